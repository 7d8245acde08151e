// Option processing of a run: reading every option, then checking, completing and turning the
// options into the settings of the main object, phase by phase, first failure fatal.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_types.h"
#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "foundation/thread_pool.h"
#include "likelihood/copying_hmm.h"
#include "run/data_file.h"
#include "run/output_files.h"
#include "run/value_checks.h"
#include "run/veltrane.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"
#include "sequence/codons.h"
#include "sequence/frequencies.h"

static_assert(kOptionUnsetInt == kUnsetInt, "one unset sentinel for integer options");
static_assert(kOptionUnsetDouble == kUnsetDouble, "one unset sentinel for real options");
static_assert(kMoveProbabilitySlots == kMoveTypes, "one move probability per move type");

namespace {

const std::string kOrigin = "Veltrane::initialize(): ";

// Trace field codes: the scalar columns, then the first per-site column.
constexpr int kFirstScalarField = -1;
constexpr int kLastScalarField = 10;
constexpr int kFirstSiteField = 11;

bool given(int value) { return value != kUnsetInt; }
bool given(double value) { return value != kUnsetDouble; }

bool improper(int code) { return code == PRIOR_IMPROPER_UNIFORM || code == PRIOR_IMPROPER_INVERSE; }

// Moves that cannot apply because every block is one unit long or there is at most one block;
// their zero probability is not an error.
struct InapplicableMoves {
  bool slot[kMoveTypes] = {};
  void zero(Vector<double>& prMOVE, int s) {
    prMOVE[s] = 0.0;
    slot[s] = true;
  }
};

// One model parameter with a prior: its option values and where its settings go.
struct PriorParameter {
  const char* name;
  std::string* priorName;
  std::vector<double>* param;
  int* code;
  double* pair;
  int fixedListLength;  // a fixed prior may also give this many values; -1 for none
};

void setSeed(Veltrane& v, const RunOptions& o, Random& random) {
  v.seedFromClock = !given(o.seed);
  if (!given(o.seed)) return;
  std::cout << "Setting seed for random number generator to " << o.seed << "\n";
  if (o.seed > 0) randomError("Random must be seeded with a negative integer");
  random.reseed(o.seed);
}

// ` "text"`: a keyword value as read, for the messages that reject it.
std::string quoted(const std::string& text) { return " \"" + printable(text) + "\""; }

void checkModels(Veltrane& v, RunOptions& o) {
  const std::string omegaGiven = o.omegaModel;
  const std::string rhoGiven = o.rhoModel;
  o.omegaModel = toLower(o.omegaModel);
  o.rhoModel = toLower(o.rhoModel);
  v.omegaModel = o.omegaModel;
  v.rhoModel = o.rhoModel;

  if (v.omegaModel.empty()) {
    error(kOrigin + "OMEGA_MODEL is a required option");
  } else if (v.omegaModel == "constant") {
    v.prMOVE[EXTEND_OBLOCK] = 0.0;
    v.prMOVE[SPLIT_OBLOCK] = 0.0;
    v.prMOVE[MERGE_OBLOCK] = 0.0;
  } else if (v.omegaModel == "variable") {
    if (!given(v.oBlockPrior)) error(kOrigin + "for variable omega model, must give option oBlock");
  } else if (v.omegaModel == "independent") {
    if (given(v.oBlockPrior) && v.oBlockPrior != 1.0) {
      warning(kOrigin + "for independent omega model oBlock should not be set. Ignoring oBlock");
    }
    v.oBlockPrior = 1.0;
  } else {
    error(kOrigin + "OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not" +
          quoted(omegaGiven));
  }

  if (v.rhoModel.empty()) {
    error(kOrigin + "RHO_MODEL is a required option");
  } else if (v.rhoModel == "constant") {
    v.prMOVE[EXTEND_RBLOCK] = 0.0;
    v.prMOVE[SPLIT_RBLOCK] = 0.0;
    v.prMOVE[MERGE_RBLOCK] = 0.0;
  } else if (v.rhoModel == "variable") {
    if (!given(v.rBlockPrior)) error(kOrigin + "for variable rho model, must give option rBlock");
  } else if (v.rhoModel == "independent") {
    if (given(v.rBlockPrior) && v.rBlockPrior != 1.0) {
      warning("Veltrane::initialize(); for independent rho model rBlock should not be set. Ignoring rBlock");
    }
    v.rBlockPrior = 1.0;
  } else {
    error(kOrigin + "RHO_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not" +
          quoted(rhoGiven));
  }
}

// Asked of the file system, never by opening: opening a pipe would wait for a writer.
bool fileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// An output that is the same file as an input or as the other output is refused before any
// file is opened for writing, whatever `overwrite` says.
void checkOutputsAreNotInputs(const Veltrane& v, const std::string& controlFile,
                              const std::vector<std::string>& externalFiles) {
  std::vector<std::pair<std::string, std::string>> inputs;
  if (!v.hapfile.empty()) {
    inputs.push_back({"the alignment (FASTA = " + v.hapfile + ")", v.hapfile});
  }
  inputs.push_back({"the control file " + controlFile, controlFile});
  for (const std::string& e : externalFiles) inputs.push_back({"the external file " + e, e});
  const struct {
    const char* key;
    const std::string* name;
  } outputs[] = {{"outfile", &v.outfile}, {"datafile", &v.datafile}};
  for (const auto& out : outputs) {
    if (out.name->empty()) continue;
    for (const auto& in : inputs) {
      if (sameFile(*out.name, in.second)) {
        error(kOrigin + out.key + " " + *out.name + " is the same file as " + in.first +
              ": choose another name");
      }
    }
  }
  if (!v.outfile.empty() && !v.datafile.empty() && sameFile(v.outfile, v.datafile)) {
    error(kOrigin + "outfile " + v.outfile + " and datafile " + v.datafile +
          " are the same file: choose two names");
  }
}

void checkOutputFiles(const Veltrane& v, RunOptions& o) {
  for (const auto& [key, name] : {std::pair<const char*, const std::string*>{"outfile", &v.outfile},
                                  {"datafile", &v.datafile}}) {
    if (!name->empty() && nameWithoutComment(*name) != *name) {
      warning(kOrigin + key + " \"" + printable(*name) +
              "\" ends with blanks or a comment, which are part of the name: put comments on "
              "lines of their own");
    }
  }
  const std::string overwriteGiven = o.overwrite;
  o.overwrite = toLower(o.overwrite);
  if (o.overwrite != "true" && o.overwrite != "false") {
    warning(kOrigin + "overwrite must be TRUE or FALSE, not" + quoted(overwriteGiven) +
            ". Defaulting to false");
    o.overwrite = "false";
  }
  // A resumed run continues its own outputs; the checkpoint says how much of them to keep.
  if (!o.resume.empty()) {
    if (v.outfile.empty() && v.datafile.empty()) error(kOrigin + "no outfile and no datafile");
    return;
  }
  if (o.overwrite != "true") {
    for (const std::string* name : {&v.outfile, &v.datafile}) {
      if (!name->empty() && fileExists(*name)) error(kOrigin + *name + " already exists");
    }
  }
  for (const std::string* name : {&v.outfile, &v.datafile}) {
    if (!name->empty() && !canWrite(*name)) error(kOrigin + *name + " cannot open for writing");
  }
  if (v.outfile.empty() && v.datafile.empty()) error(kOrigin + "no outfile and no datafile");
}

// A two-valued text option: false for `usual` (or empty), true for "missing"; fatal otherwise.
bool readsAsMissing(std::string& value, const char* name, const char* usual) {
  value = toLower(value);
  if (value.empty() || value == usual) return false;
  if (value == "missing") return true;
  error(kOrigin + name + " must be " + usual + " or missing");
}

void readAlignment(Veltrane& v, RunOptions& o) {
  CodonReading reading;
  reading.ambiguousAsMissing = readsAsMissing(o.ambiguous, "ambiguous", "error");
  reading.terminalGapsAsMissing = readsAsMissing(o.terminalGaps, "terminalGaps", "indel");
  v.ambiguousAsMissing = reading.ambiguousAsMissing;
  v.terminalGapsAsMissing = reading.terminalGapsAsMissing;
  if (v.hapfile.empty()) error(kOrigin + "must specify a name for FASTA file");
  const std::string meant = nameWithoutComment(v.hapfile);
  if (!fileExists(v.hapfile) && meant != v.hapfile && fileExists(meant)) {
    error(kOrigin + "the alignment \"" + printable(v.hapfile) + "\" does not exist, but \"" +
          meant + "\" does: after a text value the rest of the line is part of it, so put "
                  "comments on lines of their own and remove blanks at the end");
  }
  const std::string problem = alignmentFileProblem(v.hapfile);
  if (!problem.empty()) error(kOrigin + problem);
  v.dna.readFASTA(v.hapfile.c_str());
  if (v.dna.n == 0) {
    error(kOrigin + "the alignment " + v.hapfile +
          " holds no FASTA record (no line begins with '>')");
  }
  dnaToCodons(v.dna, reading, v.n, v.L, v.haplotype, v.ambiguousCodons);
  const AmbiguousCodons& a = v.ambiguousCodons;
  if (reading.ambiguousAsMissing) {
    std::cout << "Read as missing data: " << a.ambiguousCodons << " ambiguous codons in "
              << a.ambiguousSequences << " of " << v.n << " sequences\n";
  }
  if (reading.terminalGapsAsMissing) {
    std::cout << "Read as unknown codons: " << a.terminalCodons << " gap codons at the ends of "
              << a.terminalSequences << " of " << v.n << " sequences\n";
  }
  if (v.n == 1) {
    warning(kOrigin + "the alignment holds one sequence: the likelihood is flat, so the run "
                      "samples the prior");
  }
}

void checkPriorValues(const PriorParameter& p, int code) {
  const std::vector<double>& x = *p.param;
  const std::string prefix = kOrigin + p.name;
  switch (code) {
    case PRIOR_FIXED:
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] < 0) error(prefix + "[" + std::to_string(i + 1) + "] is fixed at a negative number");
      }
      break;
    case PRIOR_UNIFORM:
      if (x[0] < 0) error(prefix + " uniform prior left bound is negative");
      if (x[1] < 0) error(prefix + " uniform prior right bound is negative");
      if (x[0] >= x[1]) error(prefix + " uniform right bound is less than left");
      break;
    case PRIOR_EXPONENTIAL:
      if (x[0] <= 0) error(prefix + " exponential parameter must be positive");
      break;
    case PRIOR_GAMMA:
      if (x[0] <= 0) error(prefix + " gamma 1st (shape) parameter must be positive");
      if (x[1] <= 0) error(prefix + " gamma 2nd (scale) parameter must be positive");
      break;
    default:
      break;
  }
}

// Name, parameter count, values; then the code and the leading parameters are stored. Entries
// of the stored pair beyond the code's count are 0.
void readPrior(const PriorParameter& p) {
  if (p.priorName->empty() && !p.param->empty()) {
    error(kOrigin + "the prior on " + p.name + " is missing: " + p.name + "Param is given but " +
          p.name + "Prior is not (known priors: " + knownPriorNames() + ")");
  }
  const int code = priorCode(*p.priorName, p.name);
  const int count = priorParameterCount(code);
  const int values = static_cast<int>(p.param->size());
  const bool fixedList = code == PRIOR_FIXED && p.fixedListLength >= 0 && values == p.fixedListLength;
  if (values != count && !fixedList) error(kOrigin + "wrong # parameters for prior on " + p.name);
  checkPriorValues(p, code);
  *p.code = code;
  for (int i = 0; i < 2; ++i) p.pair[i] = (i < count && i < values) ? (*p.param)[i] : 0.0;
}

bool fixed(int code) { return code == PRIOR_FIXED; }

void checkPriors(Veltrane& v, RunOptions& o) {
  const PriorParameter parameters[] = {
      {"mu", &o.muPrior, &o.muParam, &v.muPrior, v.muPriorParam, -1},
      {"kappa", &o.kappaPrior, &o.kappaParam, &v.kaPrior, v.kaPriorParam, -1},
      {"omega", &o.omegaPrior, &o.omegaParam, &v.omPrior, v.omPriorParam, v.L},
      {"rho", &o.rhoPrior, &o.rhoParam, &v.rhPrior, v.rhPriorParam, v.L - 1},
      {"indel", &o.indelPrior, &o.indelParam, &v.inPrior, v.inPriorParam, -1}};
  for (const PriorParameter& p : parameters) readPrior(p);

  // A parameter whose starting value must be drawn needs a prior to draw it from.
  const struct {
    int code;
    bool startGiven;
    const char* name;
  } drawn[] = {{v.muPrior, given(o.muStart), "mu"},
               {v.kaPrior, given(o.kappaStart), "kappa"},
               {v.omPrior, !o.omegaStart.empty(), "omega"},
               {v.rhPrior, !o.rhoStart.empty() || v.L < 2, "rho"}};
  for (const auto& d : drawn) {
    if (d.code == PRIOR_NONE && !d.startGiven) {
      error(kOrigin + "the prior on " + d.name + " is missing: give " + d.name +
            "Prior (known priors: " + knownPriorNames() + ")");
    }
  }

  if (v.omegaModel == "variable" && improper(v.omPrior)) {
    error(kOrigin + "improper prior on omega under variable model");
  }
  if (v.rhoModel == "variable" && improper(v.rhPrior)) {
    error(kOrigin + "improper prior on rho under variable model");
  }

  if (improper(v.muPrior) && !given(o.muStart)) error(kOrigin + "improper prior requires that muStart be set");
  if (improper(v.kaPrior) && !given(o.kappaStart)) {
    error(kOrigin + "improper prior requires that kappaStart be set");
  }
  if (improper(v.inPrior) && !given(o.indelStart)) {
    error(kOrigin + "improper prior requires that indelStart be set");
  }
  if (improper(v.omPrior) && o.omegaStart.empty()) {
    error(kOrigin + "improper prior requires that omegaStart be set");
  }
  if (improper(v.rhPrior) && o.rhoStart.empty()) error(kOrigin + "improper prior requires that rhoStart be set");
}

// A variable model stores the probability that a block ends after a given unit, 1 / mean.
void checkBlockSetting(Veltrane& v, InapplicableMoves& inapplicable, const std::string& model,
                       double& blockPrior, const char* name, const char* kind, int extendSlot,
                       int splitSlot) {
  if (model == "variable") {
    if (blockPrior < 1) error(kOrigin + name + " must be greater than (or equal to) one");
    if (blockPrior == 1) {
      warning(kOrigin + name + " equals one forces each site to have its own " + kind +
              " block.\nEquivalent to INDEPENDENT model");
      inapplicable.zero(v.prMOVE, extendSlot);
      inapplicable.zero(v.prMOVE, splitSlot);
    } else {
      blockPrior = 1 / blockPrior;
    }
  } else {
    v.prMOVE[extendSlot] = 0.0;
    v.prMOVE[splitSlot] = 0.0;
  }
}

void checkFixedPriors(Veltrane& v, const RunOptions& o) {
  const struct {
    int code;
    const std::vector<double>* param;
    const char* name;
  } positive[] = {{v.muPrior, &o.muParam, "mu"}, {v.kaPrior, &o.kappaParam, "kappa"},
                  {v.inPrior, &o.indelParam, "indel"}};
  for (const auto& p : positive) {
    if (!fixed(p.code)) continue;
    for (double x : *p.param) {
      if (x <= 0) error(kOrigin + p.name + " cannot be fixed <= 0");
    }
  }

  if (fixed(v.muPrior) && given(o.muStart)) warning(kOrigin + "muPrior = fixed will override muStart");
  if (fixed(v.kaPrior) && given(o.kappaStart)) {
    warning(kOrigin + "kappaPrior = fixed will override kappaStart");
  }
  if (fixed(v.omPrior) && !o.omegaStart.empty()) {
    warning(kOrigin + "omegaPrior = fixed will override omegaStart");
  }
  if (fixed(v.rhPrior) && !o.rhoStart.empty()) warning(kOrigin + "rhoPrior = fixed will override rhoStart");
  if (fixed(v.inPrior) && given(o.indelStart)) {
    warning(kOrigin + "indelPrior = fixed will override indelStart");
  }

  if (fixed(v.muPrior)) v.prMOVE[CHANGE_MU] = 0.0;
  if (fixed(v.kaPrior)) v.prMOVE[CHANGE_KAPPA] = 0.0;
  if (fixed(v.omPrior)) {
    v.prMOVE[CHANGE_OBLOCK] = 0.0;
    v.prMOVE[EXTEND_OBLOCK] = 0.0;
    v.prMOVE[SPLIT_OBLOCK] = 0.0;
  }
  if (fixed(v.rhPrior)) {
    v.prMOVE[CHANGE_RBLOCK] = 0.0;
    v.prMOVE[EXTEND_RBLOCK] = 0.0;
    v.prMOVE[SPLIT_RBLOCK] = 0.0;
  }
  if (fixed(v.inPrior)) v.prMOVE[CHANGE_INDEL] = 0.0;
}

// Length rules of a per-block starting list; the independent model repeats a single value.
void checkStartList(std::vector<double>& start, const std::string& model, int independentLength,
                    const std::string& what, const std::string& lengthText) {
  if (start.empty()) return;
  if (model == "constant") {
    if (start.size() != 1) error(kOrigin + "for constant " + what + "Model, " + what + "Start must have length 1");
  } else if (model == "variable") {
    error(kOrigin + "cannot specify " + what + "Start for variable " + what + "Model");
  } else if (model == "independent") {
    if (start.size() == 1) {
      start.assign(independentLength < 0 ? 0 : independentLength, start[0]);
    } else if (static_cast<int>(start.size()) != independentLength) {
      error(kOrigin + "for independent " + what + "Model, " + what + "Start must have length " + lengthText);
    }
  }
  for (double x : start) {
    if (x < 0) error(kOrigin + what + "Start must be non-negative");
  }
}

void checkStartingValues(const Veltrane& v, RunOptions& o) {
  if (given(o.muStart) && o.muStart <= 0) error(kOrigin + "muStart must be positive");
  if (given(o.kappaStart) && o.kappaStart <= 0) error(kOrigin + "kappaStart must be positive");
  checkStartList(o.omegaStart, v.omegaModel, v.L, "omega", "L");
  // An omega of 0 makes every non-synonymous change impossible and cannot be moved away from.
  if (!fixed(v.omPrior)) {
    for (double x : o.omegaStart) {
      if (x == 0) error(kOrigin + "omegaStart must be positive unless the omega prior is fixed");
    }
  }
  checkStartList(o.rhoStart, v.rhoModel, v.L - 1, "rho", "L-1");
  if (given(o.indelStart) && o.indelStart <= 0) error(kOrigin + "indelStart must be positive");
}

void checkShortAlignment(Veltrane& v, InapplicableMoves& inapplicable) {
  if (v.L == 1) {
    v.oBlockPrior = 1.0;
    v.rBlockPrior = 1.0;
    for (int s : {CHANGE_RBLOCK, EXTEND_RBLOCK, SPLIT_RBLOCK, EXTEND_OBLOCK, SPLIT_OBLOCK}) {
      inapplicable.zero(v.prMOVE, s);
    }
    warning(kOrigin + "L=1. There will be one omega block and no recombination.\n"
                      "Adjusting MCMC proposal probabilities");
  } else if (v.L == 2) {
    inapplicable.zero(v.prMOVE, EXTEND_RBLOCK);
    inapplicable.zero(v.prMOVE, SPLIT_RBLOCK);
    warning(kOrigin + "L=2. There will be one rho block.\nAdjusting MCMC proposal probabilities");
  }
  v.oBlockPriorRatio = std::log(v.oBlockPrior) - std::log(1 - v.oBlockPrior);
  v.rBlockPriorRatio = std::log(v.rBlockPrior) - std::log(1 - v.rBlockPrior);
}

void checkMoveProbabilities(Veltrane& v, const InapplicableMoves& inapplicable) {
  double sum = 0.0;
  for (int s = CHANGE_OBLOCK; s < kMoveTypes; ++s) {
    if (v.prMOVE[s] < 0) error(kOrigin + "negative MCMC move probability specified");
    sum += v.prMOVE[s];
  }
  if (sum == 0) error(kOrigin + "MCMC move probabilities sum to zero");
  if (sum != 1) {
    const double scale = 1 / sum;
    for (int s = CHANGE_OBLOCK; s < kMoveTypes; ++s) v.prMOVE[s] *= scale;
  }

  auto required = [&](int s, const char* name) {
    if (v.prMOVE[s] == 0 && !inapplicable.slot[s]) {
      error(kOrigin + name + " proposal probability equals zero");
    }
  };
  if (!fixed(v.omPrior)) {
    required(CHANGE_OBLOCK, "CHANGE_OBLOCK");
    if (v.omegaModel == "variable") {
      required(EXTEND_OBLOCK, "EXTEND_OBLOCK");
      required(SPLIT_OBLOCK, "SPLITMERGE_OBLOCK");
    }
  }
  if (!fixed(v.muPrior)) required(CHANGE_MU, "CHANGE_MU");
  if (!fixed(v.kaPrior)) required(CHANGE_KAPPA, "CHANGE_KAPPA");
  if (!fixed(v.rhPrior)) {
    required(CHANGE_RBLOCK, "CHANGE_RBLOCK");
    if (v.rhoModel == "variable") {
      required(EXTEND_RBLOCK, "EXTEND_RBLOCK");
      required(SPLIT_RBLOCK, "SPLITMERGE_RBLOCK");
    }
  }
}

void estimateCodonFrequencies(Veltrane& v, RunOptions& o) {
  FrequencyOptions f;
  f.pi = &o.pi;
  f.piindel = &o.piindel;
  f.indelPriorCode = v.inPrior;
  f.changeIndelProbability = v.prMOVE[CHANGE_INDEL];
  estimateFrequencies(v.haplotype, v.n, v.L, f, v.indelSite, v.maxCodon, v.pi, v.sqrtPi);
}

void chooseLikelihoodMode(Veltrane& v, RunOptions& o) {
  const std::string efficientGiven = o.efficient;
  o.efficient = toLower(o.efficient);
  if (o.efficient.empty() || o.efficient == "true") {
    v.efficientLikelihood = true;
  } else if (o.efficient == "false") {
    v.efficientLikelihood = false;
    if (o.evaluate < 0 || o.evaluate > v.L - 1) error(kOrigin + "evaluate must lie in the interval [0,L-1]");
  } else {
    warning(kOrigin + "efficient must be true or false, not" + quoted(efficientGiven) +
            ". Setting to true");
    v.efficientLikelihood = true;
  }
  v.stickyDebugEval = o.evaluate;
  const std::string mode = toLower(o.likelihood);
  if (mode.empty() || mode == "exact") {
    v.fastLikelihood = false;
  } else if (mode == "fast") {
    v.fastLikelihood = true;
  } else {
    error(kOrigin + "likelihood must be exact or fast, not" + quoted(o.likelihood));
  }
}

void setOrderings(Veltrane& v, RunOptions& o) {
  if (!given(v.norders)) error(kOrigin + "norders is a required option");
  if (v.norders <= 0) error(kOrigin + "norders must be positive");
  const int n = v.n;
  Matrix<int>& orderings = v.chain.orderings;
  if (o.orders.empty()) {
    warning("Orderings not set. The following are used...");
    orderings.resize(v.norders, n);
    o.orders = drawRandomOrderings(n, v.norders, *v.random, orderings);
    for (int s : o.orders) std::cout << s << ", ";
    std::cout << "\b\b \n";
    return;
  }
  if (static_cast<long long>(o.orders.size()) != static_cast<long long>(v.norders) * n) {
    error(kOrigin + "number of elements of orders must equal norders*n");
  }
  for (std::size_t e = 0; e < o.orders.size(); ++e) {
    if (o.orders[e] < 0 || o.orders[e] >= n) {
      error(kOrigin + "orders entry " + std::to_string(e + 1) + " is " + std::to_string(o.orders[e]) +
            ", which is not a sequence number 0 to " + std::to_string(n - 1));
    }
  }
  std::vector<char> named(n);
  for (int k = 0; k < v.norders; ++k) {
    named.assign(n, 0);
    for (int p = 0; p < n; ++p) {
      const int s = o.orders[static_cast<std::size_t>(k) * n + p];
      if (named[s]) {
        error(kOrigin + "ordering " + std::to_string(k + 1) + " in orders names sequence " +
              std::to_string(s) + " twice");
      }
      named[s] = 1;
    }
  }
  orderings.resize(v.norders, n);
  for (int k = 0; k < v.norders; ++k) {
    for (int p = 0; p < n; ++p) orderings[k][p] = o.orders[static_cast<std::size_t>(k) * n + p];
  }
}

void setOutputSwitches(Veltrane& v, RunOptions& o) {
  const std::string binaryGiven = o.binary;
  o.binary = toLower(o.binary);
  if (o.binary == "true") {
    v.writeBinary = true;
    error(kOrigin + "cannot write in binary");
  } else if (o.binary == "false" || o.binary.empty()) {
    v.writeBinary = false;
  } else {
    warning(kOrigin + "binary should equal true or false, not" + quoted(binaryGiven) +
            ". Set to false");
    v.writeBinary = false;
  }

  const std::string coutputGiven = o.coutput;
  o.coutput = toLower(o.coutput);
  v.coutput = !(o.coutput == "false" || o.coutput.empty());
  if (o.coutput != "true" && o.coutput != "false" && !o.coutput.empty()) {
    warning(kOrigin + "coutput must be true or false, not" + quoted(coutputGiven) +
            ". Setting to true");
  }
}

// The default trace: every scalar, then all omega columns (or omega of site 0 for a constant
// model), then all rho columns (or rho of interval 0).
std::vector<int> defaultFields(const Veltrane& v) {
  const int L = v.L;
  std::vector<int> fields;
  for (int c = kFirstScalarField; c <= kLastScalarField; ++c) fields.push_back(c);
  if (v.omegaModel != "constant") {
    for (int c = kFirstSiteField; c <= 2 * L + 10; ++c) fields.push_back(c);
  } else {
    fields.push_back(L + kFirstSiteField);
  }
  if (v.rhoModel != "constant") {
    for (int c = 2 * L + 11; c <= 4 * L + 8; ++c) fields.push_back(c);
  } else {
    fields.push_back(3 * L + 10);
  }
  return fields;
}

void setTrace(Veltrane& v, const RunOptions& o) {
  v.fields = o.fields;
  v.thinning = o.thinning;
  if (v.outfile.empty() && (given(v.thinning) || !v.fields.empty())) {
    warning(kOrigin + "outfile not specified. There will be no text output");
  }
  if (!v.outfile.empty()) {
    if (v.fields.empty()) v.fields = defaultFields(v);
    // With no data file the trace is the only output: a run that would write nothing is refused.
    if (!given(v.thinning)) {
      if (v.datafile.empty()) {
        error(kOrigin + "thinning is required with outfile (a positive integer)");
      }
      warning("Veltrane::initialize: thinning interval not specified. There will be no text output");
      v.clearedOutfile = v.outfile;
      v.outfile.clear();
    } else if (v.thinning < 1) {
      if (v.datafile.empty()) {
        error(kOrigin + "thinning interval must be positive (read " +
              std::to_string(v.thinning) + ")");
      }
      warning(kOrigin + "thinning interval must be positive. There will be no text output");
      v.clearedOutfile = v.outfile;
      v.outfile.clear();
    }
  }
}

// The joint mu-omega moves change mu and omega together: both must be free, and the tapered
// form needs an omega prior with two positive bounds.
void checkJointMoves(const Veltrane& v) {
  for (int s : {CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED}) {
    if (!(v.prMOVE[s] > 0)) continue;
    const std::string name = s == CHANGE_MU_OMEGA ? "CHANGE_MU_OMEGA" : "CHANGE_MU_OMEGA_TAPERED";
    if (fixed(v.muPrior)) error(kOrigin + name + " changes mu, which a fixed mu prior does not allow");
    if (fixed(v.omPrior)) {
      error(kOrigin + name + " changes omega, which a fixed omega prior does not allow");
    }
  }
  if (v.prMOVE[CHANGE_MU_OMEGA_TAPERED] > 0) {
    const bool bounded = v.omPrior == PRIOR_INVERSE ||
                         (v.omPrior == PRIOR_UNIFORM && v.omPriorParam[0] > 0);
    if (!bounded) {
      error(kOrigin + "CHANGE_MU_OMEGA_TAPERED needs an omega prior with two positive bounds "
                      "(inverse, or uniform with a positive left bound)");
    }
  }
}

// The number a text option holds, ignoring a trailing comment and blanks; false when the rest
// is not exactly one number.
bool numberIn(const std::string& text, double* x) {
  std::string t = text.substr(0, text.find('#'));
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
  char* end = nullptr;
  *x = std::strtod(t.c_str(), &end);
  return end == t.c_str() + t.size();
}

// The joint moves' probabilities: empty for 0, else a finite number of 0 or more.
void readJointMoveProbabilities(Veltrane& v, const RunOptions& o) {
  const struct {
    const std::string* text;
    int slot;
    const char* name;
  } options[] = {{&o.changeMuOmega, CHANGE_MU_OMEGA, "CHANGE_MU_OMEGA"},
                 {&o.changeMuOmegaTapered, CHANGE_MU_OMEGA_TAPERED, "CHANGE_MU_OMEGA_TAPERED"}};
  for (const auto& p : options) {
    if (p.text->empty()) continue;
    double x;
    if (!numberIn(*p.text, &x) || !(x >= 0) || !std::isfinite(x)) {
      error(kOrigin + p.name + " must be a finite move probability of 0 or more, not \"" + *p.text + "\"");
    }
    v.prMOVE[p.slot] = x;
  }
}

// A window option: empty for the default 1, else a positive finite number.
double windowValue(const std::string& text, const char* name) {
  if (text.empty()) return 1.0;
  double x;
  const bool number = numberIn(text, &x);
  if (!number || !(x > 0) || !std::isfinite(x)) {
    error(kOrigin + name + " must be a positive finite number (a half-width on the log scale), not \"" +
          text + "\"");
  }
  return x;
}

void setProposalWindows(Veltrane& v, const RunOptions& o) {
  const std::string* text[] = {&o.muWindow,    &o.kappaWindow, &o.omegaWindow,  &o.rhoWindow,
                               &o.indelWindow, &o.muOmegaWindow, &o.muOmegaWindow};
  v.windows = ProposalWindows();
  int i = 0;
  for (const WindowedMove& m : kWindowedMoves) {
    v.windows.window[m.moveType] = windowValue(*text[i++], m.option);
  }
  if (!o.tune.empty()) {
    double x;
    const bool number = numberIn(o.tune, &x);
    if (!number || !(x >= 0) || x != std::floor(x) || x > 2147483647.0) {
      error(kOrigin + "tune must be a whole number of iterations (0 or more), not \"" + o.tune + "\"");
    }
    v.windows.tuneIterations = static_cast<long long>(x);
  }
  if (v.windows.tuneIterations > v.niter) {
    warning(kOrigin + "tune is longer than niter: the windows are tuned during the whole run");
  }
}

void checkIterations(const Veltrane& v) {
  if (!given(v.niter)) error(kOrigin + "niter is a required option");
  if (v.niter < 0) error(kOrigin + "niter must be non-negative");
}

// Checkpoints: where they go, how often, and which one this run continues from. Checkpoints
// need outputs that can be cut back, so every output must be a regular file.
void setCheckpoints(Veltrane& v, const RunOptions& o) {
  v.checkpointFile = o.checkpoint;
  v.resumeFile = o.resume;
  if (given(o.checkpointEvery)) {
    if (!std::isfinite(o.checkpointEvery) || o.checkpointEvery < 0) {
      error(kOrigin + "checkpointEvery must be a finite number of minutes, 0 or more");
    }
    v.checkpointEvery = o.checkpointEvery;
  }
  if (v.checkpointFile.empty() && v.resumeFile.empty()) return;
  for (const std::string* name : {&v.outfile, &v.datafile}) {
    if (!name->empty() && !DataFileWriter::renameable(*name)) {
      error(kOrigin + "checkpoints need outputs that are regular files; " + *name + " is not one");
    }
  }
  if (!v.checkpointFile.empty()) {
    const std::string records = v.datafile.empty() ? "" : DataFileWriter::recordsPath(v.datafile);
    for (const std::string& other : {v.hapfile, v.outfile, v.datafile, records}) {
      if (v.checkpointFile == other) {
        error(kOrigin + "checkpoint " + v.checkpointFile + " must not be another file of the run");
      }
    }
    if (!DataFileWriter::renameable(v.checkpointFile)) {
      error(kOrigin + "checkpoint " + v.checkpointFile + " must be a regular file");
    }
    // A fresh run does not replace another run's checkpoint unless told to.
    if (v.resumeFile.empty() && toLower(o.overwrite) != "true" && fileExists(v.checkpointFile)) {
      error(kOrigin + v.checkpointFile + " already exists");
    }
    const std::string part = v.checkpointFile + ".part";
    if (!canWrite(part)) {
      error(kOrigin + "checkpoint " + v.checkpointFile + " cannot be written");
    }
    std::remove(part.c_str());
  }
}

// Heated chains: heatedChains a whole number of 1 or more, heat a finite number of 0 or more,
// swapEvery a whole number of 1 or more (each empty: its default).
void setHeatedChains(Veltrane& v, const RunOptions& o) {
  const auto whole = [](const std::string& text, const char* name, int fallback) {
    if (text.empty()) return fallback;
    double x;
    if (!numberIn(text, &x) || !(x >= 1) || x != std::floor(x) || x > 2147483647.0) {
      error(kOrigin + name + " must be a whole number of 1 or more, not \"" + text + "\"");
    }
    return static_cast<int>(x);
  };
  v.heatedChains = whole(o.heatedChains, "heatedChains", 1);
  v.swapEvery = whole(o.swapEvery, "swapEvery", 1);
  v.heat = 0.1;
  if (!o.heat.empty()) {
    double x;
    if (!numberIn(o.heat, &x) || !(x >= 0) || !std::isfinite(x)) {
      error(kOrigin + "heat must be a finite number of 0 or more, not \"" + o.heat + "\"");
    }
    v.heat = x;
  }
  if (v.heatedChains > 64) error(kOrigin + "heatedChains must be at most 64");
}

// What identifies the run for its checkpoints: every option as given except those that only
// say where checkpoints go, how often, whether files may be replaced, whether progress is
// shown and how many threads run (the output is the same for every count); and the bytes of the
// alignment.
RunFingerprint runFingerprint(const Veltrane& v, const std::vector<OptionEntry>& entries) {
  std::ostringstream settings;
  settings << v.veltraneVersion << '\n';
  for (const OptionEntry& e : entries) {
    const std::string key = toLower(e.key);
    if (key == "checkpoint" || key == "checkpointevery" || key == "resume" || key == "coutput" ||
        key == "overwrite" || key == "threads") {
      continue;
    }
    settings << key << '=';
    char text[40];
    if (int* const* i = std::get_if<int*>(&e.destination)) {
      settings << **i;
    } else if (double* const* d = std::get_if<double*>(&e.destination)) {
      std::snprintf(text, sizeof text, "%a", **d);
      settings << text;
    } else if (std::string* const* t = std::get_if<std::string*>(&e.destination)) {
      settings << (*t)->size() << ':' << **t;
    } else if (std::vector<int>* const* vi = std::get_if<std::vector<int>*>(&e.destination)) {
      for (int x : **vi) settings << x << ',';
    } else if (std::vector<double>* const* vd = std::get_if<std::vector<double>*>(&e.destination)) {
      for (double x : **vd) {
        std::snprintf(text, sizeof text, "%a", x);
        settings << text << ',';
      }
    } else if (std::vector<std::string>* const* vs =
                   std::get_if<std::vector<std::string>*>(&e.destination)) {
      for (const std::string& x : **vs) settings << x.size() << ':' << x << ',';
    }
    settings << '\n';
  }
  RunFingerprint f;
  f.settings = contentHash(settings.str());
  std::ifstream in(v.hapfile.c_str(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  f.alignment = contentHash(bytes.str());
  return f;
}

// threads: empty for 1; otherwise a whole number, optionally followed by blanks and a comment.
// 0 means every core the process may use; more threads than that are allowed with a warning.
void setThreads(Veltrane& v, const RunOptions& o) {
  const std::string& text = o.threads;
  v.threads = 1;
  if (text.empty()) return;
  std::size_t p = 0;
  const bool negative = text[p] == '-';
  if (text[p] == '-' || text[p] == '+') ++p;
  const std::size_t digits = p;
  long long value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    if (value < 1000000000LL) value = value * 10 + (text[p] - '0');
    ++p;
  }
  bool whole = p > digits;
  while (whole && p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
  if (whole && p < text.size() && text[p] != '#') whole = false;
  if (!whole) error(kOrigin + "threads must be a whole number (0 for every available core), not \"" + text + "\"");
  if (negative && value != 0) error(kOrigin + "threads must not be negative (0 means every available core)");
  const int cores = availableCores();
  if (value == 0) {
    v.threads = cores;
    return;
  }
  if (value > 4096) error(kOrigin + "threads must be at most 4096");
  v.threads = static_cast<int>(value);
  if (v.threads > cores) {
    warning(kOrigin + "threads = " + std::to_string(v.threads) + " is more than the " +
            std::to_string(cores) + " cores this process may use");
  }
}

}  // namespace

void Veltrane::readAndCheckOptions(int argc, char** argv, const char* controlFile, RunOptions& o) {
  prMOVE.initialize(kMoveTypes);
  niter = kUnsetInt;
  thinning = kUnsetInt;
  clearedOutfile.clear();
  writeBinary = false;
  o = RunOptions();

  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, o);
  control.set_echo(false);
  arguments.set_echo(false);
  control.read_file(controlFile);
  arguments.read_arguments(argc, argv);
  // The options as given, before the checks complete them: what identifies the run.
  RunOptions asGiven = o;
  std::vector<OptionEntry> givenEntries;
  {
    ControlWizard unusedControl;
    ArgumentWizard unusedArguments;
    registerOptions(unusedControl, unusedArguments, asGiven, &givenEntries);
  }
  checkFiniteOptions(o);

  hapfile = o.hapfile;
  norders = o.norders;
  niter = o.niter;
  oBlockPrior = o.oblock;
  rBlockPrior = o.rblock;
  datafile = o.datafile;
  outfile = o.outfile;
  for (int s = 0; s < kMoveTypes; ++s) prMOVE[s] = o.prMOVE[s];
  readJointMoveProbabilities(*this, o);

  setSeed(*this, o, *random);
  checkModels(*this, o);
  if (o.piindel == 0) prMOVE[CHANGE_INDEL] = 0.0;

  checkOutputsAreNotInputs(*this, controlFile, control.externalFiles());
  checkOutputFiles(*this, o);
  readAlignment(*this, o);

  checkPriors(*this, o);
  checkPriorRange("mu", muPrior, o.muParam);
  checkPriorRange("kappa", kaPrior, o.kappaParam);
  checkPriorRange("omega", omPrior, o.omegaParam);
  checkPriorRange("rho", rhPrior, o.rhoParam);
  checkPriorRange("indel", inPrior, o.indelParam);
  InapplicableMoves inapplicable;
  checkBlockSetting(*this, inapplicable, omegaModel, oBlockPrior, "oBlock", "omega", EXTEND_OBLOCK,
                    SPLIT_OBLOCK);
  checkBlockSetting(*this, inapplicable, rhoModel, rBlockPrior, "rBlock", "rho", EXTEND_RBLOCK,
                    SPLIT_RBLOCK);
  checkFixedPriors(*this, o);
  checkJointMoves(*this);
  checkStartingValues(*this, o);
  checkRhoPositive(L, rhPrior, o.rhoParam, o.rhoStart);
  checkShortAlignment(*this, inapplicable);
  checkMoveProbabilities(*this, inapplicable);

  estimateCodonFrequencies(*this, o);
  chooseLikelihoodMode(*this, o);
  setOrderings(*this, o);

  setOutputSwitches(*this, o);
  setTrace(*this, o);
  checkIterations(*this);
  setProposalWindows(*this, o);
  setThreads(*this, o);
  setCheckpoints(*this, o);
  setHeatedChains(*this, o);
  if (!checkpointFile.empty() || !resumeFile.empty()) {
    fingerprint = runFingerprint(*this, givenEntries);
  }
}
