// Option processing of a run: reading every option, then checking, completing and turning the
// options into the settings of the main object, phase by phase, first failure fatal.
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "config/argument_wizard.h"
#include "config/control_wizard.h"
#include "config/option_types.h"
#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "run/veltrane.h"
#include "sampler/move_record.h"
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

void setSeed(const RunOptions& o, Random& random) {
  if (!given(o.seed)) return;
  std::cout << "Setting seed for random number generator to " << o.seed << "\n";
  if (o.seed > 0) randomError("Random must be seeded with a negative integer");
  random.reseed(o.seed);
}

void checkModels(Veltrane& v, RunOptions& o) {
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
    error(kOrigin + "OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT");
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
    error(kOrigin + "RHO_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT");
  }
}

bool fileExists(const std::string& name) {
  std::ifstream in(name.c_str());
  return in.is_open();
}

bool fileWritable(const std::string& name) {
  std::ofstream out(name.c_str(), std::ios::out | std::ios::trunc);
  return out.is_open();
}

void checkOutputFiles(const Veltrane& v, RunOptions& o) {
  o.overwrite = toLower(o.overwrite);
  if (o.overwrite != "true" && o.overwrite != "false") {
    warning(kOrigin + "overwrite must be TRUE or FALSE. Defaulting to false");
    o.overwrite = "false";
  }
  if (o.overwrite != "true") {
    for (const std::string* name : {&v.outfile, &v.datafile}) {
      if (!name->empty() && fileExists(*name)) error(kOrigin + *name + " already exists");
    }
  }
  for (const std::string* name : {&v.outfile, &v.datafile}) {
    if (!name->empty() && !fileWritable(*name)) error(kOrigin + *name + " cannot open for writing");
  }
  if (v.outfile.empty() && v.datafile.empty()) error(kOrigin + "no outfile and no datafile");
}

void readAlignment(Veltrane& v) {
  if (v.hapfile.empty()) error(kOrigin + "must specify a name for FASTA file");
  v.dna.readFASTA(v.hapfile.c_str());
  dnaToCodons(v.dna, v.n, v.L, v.haplotype);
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
  const int code = priorCode(*p.priorName);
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
  for (int s = CHANGE_OBLOCK; s <= CHANGE_ORDER; ++s) {
    if (v.prMOVE[s] < 0) error(kOrigin + "negative MCMC move probability specified");
    sum += v.prMOVE[s];
  }
  if (sum == 0) error(kOrigin + "MCMC move probabilities sum to zero");
  if (sum != 1) {
    const double scale = 1 / sum;
    for (int s = CHANGE_OBLOCK; s <= CHANGE_ORDER; ++s) v.prMOVE[s] *= scale;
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
  o.efficient = toLower(o.efficient);
  if (o.efficient.empty() || o.efficient == "true") {
    v.efficientLikelihood = true;
  } else if (o.efficient == "false") {
    v.efficientLikelihood = false;
    if (o.evaluate < 0 || o.evaluate > v.L - 1) error(kOrigin + "evaluate must lie in the interval [0,L-1]");
  } else {
    warning(kOrigin + "efficient must be true or false. Setting to true");
    v.efficientLikelihood = true;
  }
  v.stickyDebugEval = o.evaluate;
  const std::string mode = toLower(o.likelihood);
  if (mode.empty() || mode == "exact") {
    v.fastLikelihood = false;
  } else if (mode == "fast") {
    v.fastLikelihood = true;
  } else {
    error(kOrigin + "likelihood must be exact or fast, not \"" + o.likelihood + "\"");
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
  o.binary = toLower(o.binary);
  if (o.binary == "true") {
    v.writeBinary = true;
    error(kOrigin + "cannot write in binary");
  } else if (o.binary == "false" || o.binary.empty()) {
    v.writeBinary = false;
  } else {
    warning(kOrigin + "binary should equal true or false. Set to false");
    v.writeBinary = false;
  }

  o.coutput = toLower(o.coutput);
  v.coutput = !(o.coutput == "false" || o.coutput.empty());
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
    if (!given(v.thinning)) {
      warning("Veltrane::initialize: thinning interval not specified. There will be no text output");
      v.outfile.clear();
    } else if (v.thinning < 1) {
      warning(kOrigin + "thinning interval must be positive. There will be no text output");
      v.outfile.clear();
    }
  }
}

void checkIterations(const Veltrane& v) {
  if (!given(v.niter)) error(kOrigin + "niter is a required option");
  if (v.niter < 0) error(kOrigin + "niter must be non-negative");
}

}  // namespace

void Veltrane::readAndCheckOptions(int argc, char** argv, const char* controlFile, RunOptions& o) {
  prMOVE.initialize(kMoveTypes);
  niter = kUnsetInt;
  thinning = kUnsetInt;
  writeBinary = false;
  o = RunOptions();

  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, o);
  control.set_echo(false);
  arguments.set_echo(false);
  control.read_file(controlFile);
  arguments.read_arguments(argc, argv);

  hapfile = o.hapfile;
  norders = o.norders;
  niter = o.niter;
  oBlockPrior = o.oblock;
  rBlockPrior = o.rblock;
  datafile = o.datafile;
  outfile = o.outfile;
  for (int s = 0; s < kMoveTypes; ++s) prMOVE[s] = o.prMOVE[s];

  setSeed(o, *random);
  checkModels(*this, o);
  if (o.piindel == 0) prMOVE[CHANGE_INDEL] = 0.0;

  checkOutputFiles(*this, o);
  readAlignment(*this);

  checkPriors(*this, o);
  InapplicableMoves inapplicable;
  checkBlockSetting(*this, inapplicable, omegaModel, oBlockPrior, "oBlock", "omega", EXTEND_OBLOCK,
                    SPLIT_OBLOCK);
  checkBlockSetting(*this, inapplicable, rhoModel, rBlockPrior, "rBlock", "rho", EXTEND_RBLOCK,
                    SPLIT_RBLOCK);
  checkFixedPriors(*this, o);
  checkStartingValues(*this, o);
  checkShortAlignment(*this, inapplicable);
  checkMoveProbabilities(*this, inapplicable);

  estimateCodonFrequencies(*this, o);
  chooseLikelihoodMode(*this, o);
  setOrderings(*this, o);

  setOutputSwitches(*this, o);
  setTrace(*this, o);
  checkIterations(*this);
}
