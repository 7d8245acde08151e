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
#include "foundation/bounded_input.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"
#include "foundation/thread_pool.h"
#include "foundation/trace_layout.h"
#include "likelihood/copying_hmm.h"
#include "run/data_file.h"
#include "run/output_files.h"
#include "run/value_checks.h"
#include "run/veltrane.h"
#include "sampler/learned_priors.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"
#include "sampler/starting_state.h"
#include "sequence/alignment_file.h"
#include "sequence/codons.h"
#include "sequence/frequencies.h"

// Turns raw option values into the checked settings of a run. Veltrane::readAndCheckOptions, at
// the end, fills one RunOptions from the control file and the command line, then hands it through
// the phases above it, which write into the run's settings, priors, alignment and chain. The
// phases depend on their order: block models are read before block lengths, the alignment before
// anything that needs its length L, and move probabilities are scaled only after the phases that
// switch moves off. Some phases also rewrite the options themselves, for example to lower case.
static_assert(kOptionUnsetInt == kUnsetInt, "one unset sentinel for integer options");
static_assert(kOptionUnsetDouble == kUnsetDouble, "one unset sentinel for real options");
// The probabilities are copied slot by slot up to kMoveTypes, so a shorter option array would be
// read past its end and a longer one would lose its last entries.
static_assert(kMoveProbabilitySlots == kMoveTypes, "one move probability per move type");

namespace {

const std::string kOrigin = "Veltrane::initialize(): ";
const char* const kAlreadyExists =
    " already exists: choose another name, or set overwrite = true (or give -overwrite true) to "
    "replace it";

bool given(int value) { return value != kUnsetInt; }
bool given(double value) { return value != kUnsetDouble; }

bool improper(int code) { return code == PRIOR_IMPROPER_UNIFORM || code == PRIOR_IMPROPER_INVERSE; }

// Moves that cannot apply because every block is one unit long or there is at most one block;
// their zero probability is not an error.
struct InapplicableMoves {
  // Kept apart from the probability itself because a zero has two meanings: set by a rule here it
  // is accepted, typed by the user for a move the model needs it is refused in
  // checkMoveProbabilities().
  bool slot[kMoveTypes] = {};
  void zero(double* prMOVE, int s) {
    prMOVE[s] = 0.0;
    slot[s] = true;
  }
};

// One model parameter with a prior: its option values and where its settings go.
struct PriorParameter {
  const char* name;
  std::string* priorName;
  std::vector<double>* param;
  PriorSpec* prior;
  // For omega this is L and for rho L - 1: with 100 codons, a fixed omega prior may list 100
  // values and a fixed rho prior 99.
  int fixedListLength;  // a fixed prior may also give this many values; -1 for none
};

// Whether the generator takes its seed from the clock (no seed given).
bool setSeed(const RunOptions& o, Random& random) {
  if (!given(o.seed)) return true;
  std::cout << "Setting seed for random number generator to " << o.seed << "\n";
  if (o.seed > 0) {
    error(kOrigin + "seed must be a negative whole number (or 0), not " + std::to_string(o.seed) +
          ": give seed = -" + std::to_string(o.seed) +
          ", or leave seed out to take one from the "
          "clock");
  }
  random.reseed(o.seed);
  return false;
}

// ` "text"`: a keyword value as read, for the messages that reject it.
std::string quoted(const std::string& text) { return " \"" + printable(text) + "\""; }

// A block model as read (lower case): fatal for any other than the three.
BlockModel readBlockModel(const std::string& name, const char* option, const std::string& asGiven) {
  // The name must already be in lower case; asGiven serves only the message, so the user sees the
  // text as typed. error() does not return, which is why nothing follows the last call.
  if (name.empty()) error(kOrigin + option + " is a required option");
  if (name == "constant") return BlockModel::Constant;
  if (name == "variable") return BlockModel::Variable;
  if (name == "independent") return BlockModel::Independent;
  error(kOrigin + option + " must equal CONSTANT, VARIABLE or INDEPENDENT, not" + quoted(asGiven));
}

// "a, b" or "m0, v0, a0, b0" as the message shows them.
std::string listText(const std::vector<double>& values) {
  std::string text;
  for (std::size_t i = 0; i < values.size(); ++i) text += (i ? ", " : "") + valueText(values[i]);
  return text;
}

// A learned block-start prior: `name` + "Prior" = beta with `name` + "Param" = a, b, both
// positive, on a variable model whose mean block length (`name`) is not fixed as well. Its
// starting block prior is the prior mean a / (a + b), set as the mean block length (a + b) / a.
void readBlockStartPrior(const char* name, const std::string& modelName, std::string& priorName,
                         const std::vector<double>& param, double& meanLength,
                         BlockStartPrior& prior) {
  const std::string option = std::string(name) + "Prior";
  const std::string paramOption = std::string(name) + "Param";
  const std::string given = priorName;
  priorName = toLower(priorName);
  if (priorName.empty()) {
    if (!param.empty()) {
      error(kOrigin + paramOption + " is given but " + option + " is not (give " + option +
            " = beta)");
    }
    return;
  }
  if (priorName != kBetaBlockPriorName) {
    error(kOrigin + option + " = \"" + printable(given) +
          "\" is not a known block prior; the known block prior is beta");
  }
  if (param.size() != 2) {
    error(kOrigin + option + " = beta needs " + paramOption +
          " = a, b (two numbers, the beta prior on the block-start probability), not " +
          std::to_string(param.size()) + (param.size() == 1 ? " number" : " numbers"));
  }
  if (!(param[0] > 0) || !(param[1] > 0)) {
    error(kOrigin + paramOption + " = " + listText(param) +
          ": both parameters of the beta prior must be positive");
  }
  if (toLower(modelName) != "variable") {
    error(kOrigin + option + " = beta learns the block lengths of the variable model only (" +
          (name[0] == 'o' ? "OMEGA_MODEL" : "RHO_MODEL") + " = variable)");
  }
  if (meanLength != kUnsetDouble) {
    error(kOrigin + name + " fixes the mean block length that " + option +
          " = beta learns: give one of them");
  }
  prior.learned = true;
  prior.a = param[0];
  prior.b = param[1];
  meanLength = (prior.a + prior.b) / prior.a;
}

// A hierarchical value prior: `name` + "Prior" = hierarchical with `name` + "Param" = m0, v0,
// a0, b0 (v0, a0 and b0 positive). The options are turned into the log-normal prior of the
// starting m and s, which the other checks and the starting state then read.
void readHierarchicalPrior(const char* name, std::string& priorName, std::vector<double>& param,
                           HierarchicalPrior& prior) {
  if (toLower(priorName) != kHierarchicalPriorName) return;
  const std::string option = std::string(name) + "Prior";
  const std::string paramOption = std::string(name) + "Param";
  if (param.size() != 4) {
    error(kOrigin + option + " = hierarchical needs " + paramOption +
          " = m0, v0, a0, b0 (four numbers: the normal prior of m and the inverse-gamma prior of "
          "s^2), not " +
          std::to_string(param.size()) + (param.size() == 1 ? " number" : " numbers"));
  }
  if (!(param[1] > 0) || !(param[2] > 0) || !(param[3] > 0)) {
    error(kOrigin + paramOption + " = " + listText(param) +
          ": v0, a0 and b0 of the hierarchical prior must be positive");
  }
  prior.learned = true;
  prior.m0 = param[0];
  prior.v0 = param[1];
  prior.a0 = param[2];
  prior.b0 = param[3];
  priorName = ::priorName(PRIOR_LOG_NORMAL);
  param = {hierarchicalStartM(prior), hierarchicalStartS(prior)};
}

// A two-component omega prior: omegaPrior = mixture with omegaParam = m0, v0, a0, b0 of the
// class below 1, the same of the class above 1, then aw, bw of the weight's beta prior (v0,
// a0, b0, aw and bw positive, m0 < 0 for the class below and > 0 for the one above). Like the
// hierarchical prior it becomes the log-normal of its starting low class for the other checks
// and the starting state. rhoPrior = mixture is refused: rho has no class above 1.
void readMixturePrior(RunOptions& o, MixturePrior& prior) {
  if (toLower(o.rhoPrior) == kMixturePriorName) {
    error(kOrigin +
          "rhoPrior = mixture: the two-component prior is for omega only (omegaPrior = mixture)");
  }
  if (toLower(o.omegaPrior) != kMixturePriorName) return;
  const std::vector<double>& param = o.omegaParam;
  if (param.size() != 10) {
    error(kOrigin +
          "omegaPrior = mixture needs omegaParam = m0, v0, a0, b0 of the class below 1, the same "
          "of the class above 1, and aw, bw of the weight of the class above 1 (ten numbers), "
          "not " +
          std::to_string(param.size()) + (param.size() == 1 ? " number" : " numbers"));
  }
  for (int i : {1, 2, 3, 5, 6, 7, 8, 9}) {
    if (!(param[i] > 0)) {
      error(kOrigin + "omegaParam = " + listText(param) +
            ": v0, a0 and b0 of each class and aw, bw of the mixture prior must be positive");
    }
  }
  if (!(param[0] < 0) || !(param[4] > 0)) {
    error(kOrigin + "omegaParam = " + listText(param) +
          ": the class means of the mixture prior need m0 < 0 below 1 and m0 > 0 above 1");
  }
  prior.learned = true;
  prior.low = HierarchicalPrior{false, param[0], param[1], param[2], param[3]};
  prior.high = HierarchicalPrior{false, param[4], param[5], param[6], param[7]};
  prior.aw = param[8];
  prior.bw = param[9];
  const MixtureValues start = mixtureStart(prior);
  o.omegaPrior = ::priorName(PRIOR_LOG_NORMAL);
  o.omegaParam = {start.mLow, start.sLow};
}

void readLearnedPriors(RunPriors& priors, RunOptions& o) {
  readBlockStartPrior("oblock", o.omegaModel, o.oblockPrior, o.oblockParam,
                      priors.oBlock.meanLength, priors.oBlockBeta);
  readBlockStartPrior("rblock", o.rhoModel, o.rblockPrior, o.rblockParam, priors.rBlock.meanLength,
                      priors.rBlockBeta);
  readHierarchicalPrior("omega", o.omegaPrior, o.omegaParam, priors.omegaHyper);
  readHierarchicalPrior("rho", o.rhoPrior, o.rhoParam, priors.rhoHyper);
  readMixturePrior(o, priors.omegaMixture);
}

// The option strings are lower-cased in place, so the originals are copied first for the messages.
// The block length is only required or overridden here; its range is checked later by
// checkBlockSetting().
void checkModels(RunPriors& priors, RunOptions& o) {
  const std::string omegaGiven = o.omegaModel;
  const std::string rhoGiven = o.rhoModel;
  o.omegaModel = toLower(o.omegaModel);
  o.rhoModel = toLower(o.rhoModel);
  RunPriors& p = priors;

  p.omegaModel = readBlockModel(o.omegaModel, "OMEGA_MODEL", omegaGiven);
  // A constant model has a single block, so there is no boundary to shift, nothing to split and
  // nothing to merge.
  if (p.omegaModel == BlockModel::Constant) {
    p.prMOVE[EXTEND_OBLOCK] = 0.0;
    p.prMOVE[SPLIT_OBLOCK] = 0.0;
    p.prMOVE[MERGE_OBLOCK] = 0.0;
  } else if (p.omegaModel == BlockModel::Variable) {
    if (!given(p.oBlock.meanLength))
      error(kOrigin + "for variable omega model, must give option oBlock");
  } else {
    // A length of exactly 1 agrees with the independent model and passes in silence; another value
    // gets a warning and is then replaced by 1, which later makes the end probability 1.
    if (given(p.oBlock.meanLength) && p.oBlock.meanLength != 1.0) {
      warning(kOrigin + "for independent omega model oBlock should not be set. Ignoring oBlock");
    }
    p.oBlock.meanLength = 1.0;
  }

  p.rhoModel = readBlockModel(o.rhoModel, "RHO_MODEL", rhoGiven);
  if (p.rhoModel == BlockModel::Constant) {
    p.prMOVE[EXTEND_RBLOCK] = 0.0;
    p.prMOVE[SPLIT_RBLOCK] = 0.0;
    p.prMOVE[MERGE_RBLOCK] = 0.0;
  } else if (p.rhoModel == BlockModel::Variable) {
    if (!given(p.rBlock.meanLength))
      error(kOrigin + "for variable rho model, must give option rBlock");
  } else {
    if (given(p.rBlock.meanLength) && p.rBlock.meanLength != 1.0) {
      warning(
          "Veltrane::initialize(); for independent rho model rBlock should not be set. Ignoring "
          "rBlock");
    }
    p.rBlock.meanLength = 1.0;
  }
}

// Asked of the file system, never by opening: opening a pipe would wait for a writer.
bool fileExists(const std::string& name) {
  struct stat info;
  return stat(name.c_str(), &info) == 0;
}

// Every file a run writes: its outputs and the scratch files beside them (the data file's
// records and temporary, the checkpoint's temporary), each with the words that name it.
std::vector<std::pair<std::string, std::string>> filesWritten(const RunSettings& settings,
                                                              const RunOptions& o) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!settings.outfile.empty()) out.push_back({"outfile " + settings.outfile, settings.outfile});
  if (!settings.datafile.empty()) {
    const std::string& d = settings.datafile;
    out.push_back({"datafile " + d, d});
    if (DataFileWriter::renameable(d)) {
      const std::string records = DataFileWriter::recordsPath(d);
      out.push_back({"the records " + records + " of datafile " + d, records});
      out.push_back({"the temporary file " + d + ".part of datafile " + d, d + ".part"});
    }
  }
  if (!o.checkpoint.empty()) {
    out.push_back({"checkpoint " + o.checkpoint, o.checkpoint});
    out.push_back({"the temporary file " + o.checkpoint + ".part of checkpoint " + o.checkpoint,
                   o.checkpoint + ".part"});
  }
  return out;
}

// A file the run writes that is the same file as an input or as another file it writes is
// refused before any file is opened for writing, whatever `overwrite` says. (The checkpoint a
// run resumes from is the one it goes on writing.)
void checkOutputsAreNotInputs(const RunSettings& settings, const RunOptions& o,
                              const std::string& controlFile,
                              const std::vector<std::string>& externalFiles) {
  std::vector<std::pair<std::string, std::string>> inputs;
  if (!settings.hapfile.empty()) {
    inputs.push_back({"the alignment (FASTA = " + settings.hapfile + ")", settings.hapfile});
  }
  inputs.push_back({"the control file " + controlFile, controlFile});
  for (const std::string& e : externalFiles) inputs.push_back({"the external file " + e, e});
  const bool resuming = !o.resume.empty();
  const auto written = filesWritten(settings, o);
  for (const auto& out : written) {
    for (const auto& in : inputs) {
      if (sameFile(out.second, in.second)) {
        error(kOrigin + out.first + " is the same file as " + in.first + ": choose another name");
      }
    }
    if (resuming && out.second != o.checkpoint && sameFile(out.second, o.resume)) {
      error(kOrigin + out.first + " is the same file as the checkpoint " + o.resume +
            " this run resumes from: choose another name");
    }
  }
  for (std::size_t a = 0; a < written.size(); ++a) {
    for (std::size_t b = a + 1; b < written.size(); ++b) {
      if (sameFile(written[a].second, written[b].second)) {
        error(kOrigin + written[a].first + " and " + written[b].first +
              " are the same file: choose two names");
      }
    }
  }
}

void checkOutputFiles(const RunSettings& settings, RunOptions& o) {
  for (const auto& [key, name] :
       {std::pair<const char*, const std::string*>{"outfile", &settings.outfile},
        {"datafile", &settings.datafile}}) {
    if (!name->empty() && nameWithoutComment(*name) != *name) {
      warning(kOrigin + key + " \"" + printable(*name) +
              "\" ends with blanks or a comment, which are part of the name: put comments on "
              "lines of their own");
    }
  }
  // Opening a pipe to write waits for a reader, and the probe below would end that reader's
  // input: outputs are regular files or devices.
  for (const auto& [key, name] :
       {std::pair<const char*, const std::string*>{"outfile", &settings.outfile},
        {"datafile", &settings.datafile}}) {
    if (!name->empty() && specialFileKind(*name) == "a pipe (FIFO)") {
      error(kOrigin + key + " " + *name +
            " is a pipe (FIFO): outputs are regular files or devices (such as /dev/null)");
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
    if (settings.outfile.empty() && settings.datafile.empty())
      error(kOrigin + "no outfile and no datafile");
    return;
  }
  if (o.overwrite != "true") {
    for (const std::string* name : {&settings.outfile, &settings.datafile}) {
      if (!name->empty() && fileExists(*name)) error(kOrigin + *name + kAlreadyExists);
    }
    // The records beside a data file are replaced by a fresh run as well.
    if (!settings.datafile.empty() && DataFileWriter::renameable(settings.datafile)) {
      const std::string records = DataFileWriter::recordsPath(settings.datafile);
      if (fileExists(records)) {
        error(kOrigin + records + " already exists (the records of datafile " + settings.datafile +
              "): continue its run with -resume, or set overwrite = true");
      }
    }
  }
  for (const std::string* name : {&settings.outfile, &settings.datafile}) {
    if (!name->empty() && !canWrite(*name)) error(kOrigin + *name + " cannot open for writing");
  }
  if (settings.outfile.empty() && settings.datafile.empty())
    error(kOrigin + "no outfile and no datafile");
}

// A two-valued text option: false for `usual` (or empty), true for "missing"; fatal otherwise.
bool readsAsMissing(std::string& value, const char* name, const char* usual) {
  value = toLower(value);
  if (value.empty() || value == usual) return false;
  if (value == "missing") return true;
  error(kOrigin + name + " must be " + usual + " or missing");
}

// The data file's header names the alignment on one line: a name with a line break in it would
// end that line early, and the summary could not read the file back.
void checkAlignmentNameFitsTheDataFile(const RunSettings& settings) {
  if (settings.datafile.empty() || settings.hapfile.find_first_of("\r\n") == std::string::npos) {
    return;
  }
  error(kOrigin + "the alignment's name \"" + printable(settings.hapfile) +
        "\" holds a line break, which the data file's header cannot record: rename the file");
}

Alignment readAlignment(const std::string& hapfile, RunOptions& o) {
  Alignment alignment;
  CodonReading reading;
  reading.ambiguousAsMissing = readsAsMissing(o.ambiguous, "ambiguous", "error");
  reading.terminalGapsAsMissing = readsAsMissing(o.terminalGaps, "terminalGaps", "indel");
  alignment.ambiguousAsMissing = reading.ambiguousAsMissing;
  alignment.terminalGapsAsMissing = reading.terminalGapsAsMissing;
  if (hapfile.empty()) error(kOrigin + "must specify a name for FASTA file");
  const std::string meant = nameWithoutComment(hapfile);
  if (!fileExists(hapfile) && meant != hapfile && fileExists(meant)) {
    error(kOrigin + "the alignment \"" + printable(hapfile) + "\" does not exist, but \"" + meant +
          "\" does: after a text value the rest of the line is part of it, so put "
          "comments on lines of their own and remove blanks at the end");
  }
  const std::string problem = alignmentFileProblem(hapfile);
  if (!problem.empty()) error(kOrigin + problem);
  const AlignmentRecords records = readAlignmentFile(hapfile);
  if (records.dna.n == 0) {
    error(kOrigin + "the alignment " + hapfile +
          " holds no FASTA record (no line begins with '>')");
  }
  for (const std::string& w : identicalSequenceWarnings(hapfile, records)) warning(w);
  alignment.dna = records.dna;
  dnaToCodons(alignment.dna, reading, alignment.n, alignment.L, alignment.haplotype,
              alignment.ambiguousCodons);
  const AmbiguousCodons& a = alignment.ambiguousCodons;
  if (reading.ambiguousAsMissing) {
    std::cout << "Read as missing data: " << a.ambiguousCodons << " ambiguous codons in "
              << a.ambiguousSequences << " of " << alignment.n << " sequences\n";
  }
  if (reading.terminalGapsAsMissing) {
    std::cout << "Read as unknown codons: " << a.terminalCodons << " gap codons at the ends of "
              << a.terminalSequences << " of " << alignment.n << " sequences\n";
  }
  if (alignment.n == 1) {
    warning(kOrigin +
            "the alignment holds one sequence: the likelihood is flat, so the run "
            "samples the prior");
  }
  return alignment;
}

// Reads x[0] and x[1] without looking at the size, so it must be called after readPrior() has
// matched the number of values to the code. A fixed list may have another length and is therefore
// walked by its own size.
void checkPriorValues(const PriorParameter& p, int code) {
  const std::vector<double>& x = *p.param;
  const std::string prefix = kOrigin + p.name;
  switch (code) {
    case PRIOR_FIXED:
      for (std::size_t i = 0; i < x.size(); ++i) {
        if (x[i] < 0)
          error(prefix + "[" + std::to_string(i + 1) + "] is fixed at a negative number");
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
  // A fixed prior may give one value per unit. For L = 1 the rho list has length 0, so a fixed rho
  // prior with no values at all passes here.
  const bool fixedList =
      code == PRIOR_FIXED && p.fixedListLength >= 0 && values == p.fixedListLength;
  if (values != count && !fixedList) error(kOrigin + "wrong # parameters for prior on " + p.name);
  checkPriorValues(p, code);
  p.prior->type = code;
  // At most the first two values are kept; a long fixed list stays whole in the options. The
  // comparison with the number of values matters for the empty rho list of a one-codon alignment,
  // where reading the first value would go past the end.
  for (int i = 0; i < 2; ++i) p.prior->param[i] = (i < count && i < values) ? (*p.param)[i] : 0.0;
}

bool fixed(int code) { return code == PRIOR_FIXED; }

void checkPriors(RunPriors& priors, const Alignment& alignment, RunOptions& o) {
  // Rho belongs to the intervals between neighbouring codons, hence L - 1 where omega has L. The
  // entries with -1 accept no list beyond the usual parameter count.
  const PriorParameter parameters[] = {
      {"mu", &o.muPrior, &o.muParam, &priors.mu, -1},
      {"kappa", &o.kappaPrior, &o.kappaParam, &priors.kappa, -1},
      {"omega", &o.omegaPrior, &o.omegaParam, &priors.omega, alignment.L},
      {"rho", &o.rhoPrior, &o.rhoParam, &priors.rho, alignment.L - 1},
      {"indel", &o.indelPrior, &o.indelParam, &priors.indel, -1}};
  for (const PriorParameter& p : parameters) readPrior(p);

  // A parameter whose starting value must be drawn needs a prior to draw it from.
  const struct {
    int code;
    bool startGiven;
    const char* name;
  } drawn[] = {{priors.mu.type, given(o.muStart), "mu"},
               {priors.kappa.type, given(o.kappaStart), "kappa"},
               {priors.omega.type, !o.omegaStart.empty(), "omega"},
               {priors.rho.type, !o.rhoStart.empty() || alignment.L < 2, "rho"}};
  for (const auto& d : drawn) {
    // An alignment of one codon has no interval, so rho counts as started there and needs no
    // prior.
    if (d.code == PRIOR_NONE && !d.startGiven) {
      error(kOrigin + "the prior on " + d.name + " is missing: give " + d.name +
            "Prior (known priors: " + knownPriorNames() + ")");
    }
  }

  // The number of values changes under a variable model, and an improper density has no
  // normalising constant with which to weigh one value more or fewer.
  if (priors.omegaModel == BlockModel::Variable && improper(priors.omega.type)) {
    error(kOrigin + "improper prior on omega under variable model");
  }
  if (priors.rhoModel == BlockModel::Variable && improper(priors.rho.type)) {
    error(kOrigin + "improper prior on rho under variable model");
  }

  // An improper prior cannot be sampled, so there is no way to draw a first value from it. The
  // same reason holds for the other parameters below.
  if (improper(priors.mu.type) && !given(o.muStart))
    error(kOrigin + "improper prior requires that muStart be set");
  if (improper(priors.kappa.type) && !given(o.kappaStart)) {
    error(kOrigin + "improper prior requires that kappaStart be set");
  }
  if (improper(priors.indel.type) && !given(o.indelStart)) {
    error(kOrigin + "improper prior requires that indelStart be set");
  }
  if (improper(priors.omega.type) && o.omegaStart.empty()) {
    error(kOrigin + "improper prior requires that omegaStart be set");
  }
  if (improper(priors.rho.type) && o.rhoStart.empty())
    error(kOrigin + "improper prior requires that rhoStart be set");
}

// The probability that a block ends after a given unit: 1 / the mean length for a variable
// model (1 for the independent one); a constant model keeps the mean length as given.
void checkBlockSetting(RunPriors& priors, InapplicableMoves& inapplicable, BlockModel model,
                       BlockPrior& blockPrior, const char* name, const char* kind, int extendSlot,
                       int splitSlot) {
  // With a mean length of 10 under a variable model, the end probability becomes 1 / 10 = 0.1. A
  // mean of exactly 1 gives 1, which is already stored, so that branch only switches the moves
  // off.
  const double mean = blockPrior.meanLength;
  blockPrior.endProbability = mean;
  if (model == BlockModel::Variable) {
    if (mean < 1) error(kOrigin + name + " must be greater than (or equal to) one");
    if (mean == 1) {
      warning(kOrigin + name + " equals one forces each site to have its own " + kind +
              " block.\nEquivalent to INDEPENDENT model");
      // Blocks of one unit have no room to move a boundary or to split; zero() records the reason
      // so that the missing probability is not reported as an error.
      inapplicable.zero(priors.prMOVE, extendSlot);
      inapplicable.zero(priors.prMOVE, splitSlot);
    } else {
      blockPrior.endProbability = 1 / mean;
    }
  } else {
    // No mark is needed for these: checkMoveProbabilities() asks for the extend and split moves
    // only under a variable model.
    priors.prMOVE[extendSlot] = 0.0;
    priors.prMOVE[splitSlot] = 0.0;
  }
}

void checkFixedPriors(RunPriors& priors, const RunOptions& o) {
  // Omega and rho are left out: checkPriorValues() has already refused negative fixed values, and
  // a zero is not an error at this point.
  const struct {
    int code;
    const std::vector<double>* param;
    const char* name;
  } positive[] = {{priors.mu.type, &o.muParam, "mu"},
                  {priors.kappa.type, &o.kappaParam, "kappa"},
                  {priors.indel.type, &o.indelParam, "indel"}};
  for (const auto& p : positive) {
    if (!fixed(p.code)) continue;
    for (double x : *p.param) {
      if (x <= 0) error(kOrigin + p.name + " cannot be fixed <= 0");
    }
  }

  // A start beside a fixed prior only earns a warning, since the fixed value wins and the run can
  // go on.
  if (fixed(priors.mu.type) && given(o.muStart))
    warning(kOrigin + "muPrior = fixed will override muStart");
  if (fixed(priors.kappa.type) && given(o.kappaStart)) {
    warning(kOrigin + "kappaPrior = fixed will override kappaStart");
  }
  if (fixed(priors.omega.type) && !o.omegaStart.empty()) {
    warning(kOrigin + "omegaPrior = fixed will override omegaStart");
  }
  if (fixed(priors.rho.type) && !o.rhoStart.empty())
    warning(kOrigin + "rhoPrior = fixed will override rhoStart");
  if (fixed(priors.indel.type) && given(o.indelStart)) {
    warning(kOrigin + "indelPrior = fixed will override indelStart");
  }

  // A fixed parameter must not move, so its probability goes to 0 and the later scaling shares it
  // among the rest: weights 1, 1 and 2 with the last one fixed become 0.5, 0.5 and 0.
  if (fixed(priors.mu.type)) priors.prMOVE[CHANGE_MU] = 0.0;
  if (fixed(priors.kappa.type)) priors.prMOVE[CHANGE_KAPPA] = 0.0;
  if (fixed(priors.omega.type)) {
    priors.prMOVE[CHANGE_OBLOCK] = 0.0;
    priors.prMOVE[EXTEND_OBLOCK] = 0.0;
    priors.prMOVE[SPLIT_OBLOCK] = 0.0;
  }
  if (fixed(priors.rho.type)) {
    priors.prMOVE[CHANGE_RBLOCK] = 0.0;
    priors.prMOVE[EXTEND_RBLOCK] = 0.0;
    priors.prMOVE[SPLIT_RBLOCK] = 0.0;
  }
  if (fixed(priors.indel.type)) priors.prMOVE[CHANGE_INDEL] = 0.0;
}

// Length rules of a per-block starting list; the independent model repeats a single value.
void checkStartList(std::vector<double>& start, BlockModel model, int independentLength,
                    const std::string& what, const std::string& lengthText) {
  if (start.empty()) return;
  if (model == BlockModel::Constant) {
    if (start.size() != 1)
      error(kOrigin + "for constant " + what + "Model, " + what + "Start must have length 1");
  } else if (model == BlockModel::Variable) {
    // The number of blocks is itself random under a variable model, so a list has no fixed length
    // to match.
    error(kOrigin + "cannot specify " + what + "Start for variable " + what + "Model");
  } else {
    if (start.size() == 1) {
      // With L = 3 a single omegaStart of 0.5 becomes 0.5, 0.5, 0.5. For rho and L = 1 the length
      // is 0 and the list ends up empty.
      start.assign(independentLength < 0 ? 0 : independentLength, start[0]);
    } else if (static_cast<int>(start.size()) != independentLength) {
      error(kOrigin + "for independent " + what + "Model, " + what + "Start must have length " +
            lengthText);
    }
  }
  for (double x : start) {
    if (x < 0) error(kOrigin + what + "Start must be non-negative");
  }
}

void checkStartingValues(const RunPriors& priors, const Alignment& alignment, RunOptions& o) {
  // These scalars must be above 0, whereas checkStartList() lets a 0 through; for omega the loop
  // below then narrows that.
  if (given(o.muStart) && o.muStart <= 0) error(kOrigin + "muStart must be positive");
  if (given(o.kappaStart) && o.kappaStart <= 0) error(kOrigin + "kappaStart must be positive");
  checkStartList(o.omegaStart, priors.omegaModel, alignment.L, "omega", "L");
  // An omega of 0 makes every non-synonymous change impossible and cannot be moved away from.
  if (!fixed(priors.omega.type)) {
    for (double x : o.omegaStart) {
      if (x == 0) error(kOrigin + "omegaStart must be positive unless the omega prior is fixed");
    }
  }
  checkStartList(o.rhoStart, priors.rhoModel, alignment.L - 1, "rho", "L-1");
  if (given(o.indelStart) && o.indelStart <= 0) error(kOrigin + "indelStart must be positive");
}

void checkShortAlignment(RunPriors& priors, const Alignment& alignment,
                         InapplicableMoves& inapplicable) {
  // This overwrites what checkBlockSetting() stored, so it has to run after it: one codon is one
  // unit, and its block surely ends there.
  if (alignment.L == 1) {
    for (BlockPrior* b : {&priors.oBlock, &priors.rBlock}) {
      b->meanLength = 1.0;
      b->endProbability = 1.0;
    }
    for (int s : {CHANGE_RBLOCK, EXTEND_RBLOCK, SPLIT_RBLOCK, EXTEND_OBLOCK, SPLIT_OBLOCK}) {
      inapplicable.zero(priors.prMOVE, s);
    }
    warning(kOrigin +
            "L=1. There will be one omega block and no recombination.\n"
            "Adjusting MCMC proposal probabilities");
  } else if (alignment.L == 2) {
    // Two codons share one interval, so rho has a single unit with no boundary to move and nothing
    // to split. This branch leaves omega's moves alone.
    inapplicable.zero(priors.prMOVE, EXTEND_RBLOCK);
    inapplicable.zero(priors.prMOVE, SPLIT_RBLOCK);
    warning(kOrigin + "L=2. There will be one rho block.\nAdjusting MCMC proposal probabilities");
  }
  for (BlockPrior* b : {&priors.oBlock, &priors.rBlock}) {
    // The log odds that a block ends: for 0.1 it is log(0.1) - log(0.9), about -2.197. An end
    // probability of 1 gives infinity, which the data file writes as 0.
    b->logRatio = std::log(b->endProbability) - std::log(1 - b->endProbability);
  }
}

// Expects final weights: a move switched off after this call would leave the rest summing to less
// than 1.
void checkMoveProbabilities(RunPriors& priors, const InapplicableMoves& inapplicable) {
  double sum = 0.0;
  for (int s = CHANGE_OBLOCK; s < kMoveTypes; ++s) {
    if (priors.prMOVE[s] < 0) error(kOrigin + "negative MCMC move probability specified");
    sum += priors.prMOVE[s];
  }
  if (sum == 0) error(kOrigin + "MCMC move probabilities sum to zero");
  // Weights need not sum to 1: 1, 1 and 2 add up to 4 and become 0.25, 0.25 and 0.5.
  if (sum != 1) {
    const double scale = 1 / sum;
    for (int s = CHANGE_OBLOCK; s < kMoveTypes; ++s) priors.prMOVE[s] *= scale;
  }

  auto required = [&](int s, const char* name) {
    // A free parameter needs its own move in order to be sampled; a zero is accepted only where
    // InapplicableMoves marked it.
    if (priors.prMOVE[s] == 0 && !inapplicable.slot[s]) {
      error(kOrigin + name + " proposal probability equals zero");
    }
  };
  // The requirements follow the model: boundary and split moves are asked for only where blocks
  // can vary. CHANGE_INDEL is not among them, since piindel = 0 turns it off.
  if (!fixed(priors.omega.type)) {
    required(CHANGE_OBLOCK, "CHANGE_OBLOCK");
    if (priors.omegaModel == BlockModel::Variable) {
      required(EXTEND_OBLOCK, "EXTEND_OBLOCK");
      required(SPLIT_OBLOCK, "SPLITMERGE_OBLOCK");
    }
  }
  if (!fixed(priors.mu.type)) required(CHANGE_MU, "CHANGE_MU");
  if (!fixed(priors.kappa.type)) required(CHANGE_KAPPA, "CHANGE_KAPPA");
  if (!fixed(priors.rho.type)) {
    required(CHANGE_RBLOCK, "CHANGE_RBLOCK");
    if (priors.rhoModel == BlockModel::Variable) {
      required(EXTEND_RBLOCK, "EXTEND_RBLOCK");
      required(SPLIT_RBLOCK, "SPLITMERGE_RBLOCK");
    }
  }
}

void estimateCodonFrequencies(Alignment& alignment, const RunPriors& priors, RunOptions& o) {
  FrequencyOptions f;
  f.pi = &o.pi;
  f.piindel = &o.piindel;
  f.indelPriorCode = priors.indel.type;
  // Taken from the scaled table, so this phase has to follow checkMoveProbabilities(); a 0 here
  // may come from a fixed prior or from piindel = 0.
  f.changeIndelProbability = priors.prMOVE[CHANGE_INDEL];
  estimateFrequencies(alignment.haplotype, alignment.n, alignment.L, f, alignment.indelSite,
                      alignment.maxCodon, alignment.pi, alignment.sqrtPi);
}

void chooseLikelihoodMode(RunSettings& settings, const Alignment& alignment, RunOptions& o) {
  const std::string efficientGiven = o.efficient;
  o.efficient = toLower(o.efficient);
  if (o.efficient.empty() || o.efficient == "true") {
    settings.efficientLikelihood = true;
  } else if (o.efficient == "false") {
    settings.efficientLikelihood = false;
    // The position counts from 0, so 100 codons allow 0 to 99. It is tested only when the
    // efficient mode is switched off, though it is stored in either case.
    if (o.evaluate < 0 || o.evaluate > alignment.L - 1)
      error(kOrigin + "evaluate must lie in the interval [0,L-1]");
  } else {
    warning(kOrigin + "efficient must be true or false, not" + quoted(efficientGiven) +
            ". Setting to true");
    settings.efficientLikelihood = true;
  }
  settings.stickyDebugEval = o.evaluate;
  const std::string mode = toLower(o.likelihood);
  if (mode.empty() || mode == "exact") {
    settings.fastLikelihood = false;
  } else if (mode == "fast") {
    settings.fastLikelihood = true;
  } else {
    error(kOrigin + "likelihood must be exact or fast, not" + quoted(o.likelihood));
  }
}

// Returns a norders by n table; a given list is accepted only if each row names each sequence
// exactly once.
Matrix<int> readOrderings(int norders, int n, Random& random, RunOptions& o) {
  if (!given(norders)) error(kOrigin + "norders is a required option");
  if (norders <= 0) error(kOrigin + "norders must be positive");
  Matrix<int> orderings;
  if (o.orders.empty()) {
    warning("Orderings not set. The following are used...");
    orderings.resize(norders, n);
    // The drawn list is stored back into the options and printed, so that a user can give the same
    // orderings again.
    o.orders = drawRandomOrderings(n, norders, random, orderings);
    for (int s : o.orders) std::cout << s << ", ";
    // On a terminal, the two backspaces and the blank wipe the comma left after the last number.
    std::cout << "\b\b \n";
    return orderings;
  }
  // The product is formed in 64 bits, since 50000 orderings of 50000 sequences would be
  // 2500000000, beyond a 32-bit int.
  if (static_cast<long long>(o.orders.size()) != static_cast<long long>(norders) * n) {
    error(kOrigin + "number of elements of orders must equal norders*n");
  }
  for (std::size_t e = 0; e < o.orders.size(); ++e) {
    if (o.orders[e] < 0 || o.orders[e] >= n) {
      error(kOrigin + "orders entry " + std::to_string(e + 1) + " is " +
            std::to_string(o.orders[e]) + ", which is not a sequence number 0 to " +
            std::to_string(n - 1));
    }
  }
  // A row of n entries in range with no repeat must name all n sequences, so testing for repeats
  // is enough to prove it a permutation.
  std::vector<char> named(n);
  for (int k = 0; k < norders; ++k) {
    named.assign(n, 0);
    for (int p = 0; p < n; ++p) {
      // Rows follow one another in the list: with n = 5, place 3 of ordering 2 (both from 0) is
      // entry 2 * 5 + 3 = 13.
      const int s = o.orders[static_cast<std::size_t>(k) * n + p];
      if (named[s]) {
        error(kOrigin + "ordering " + std::to_string(k + 1) + " in orders names sequence " +
              std::to_string(s) + " twice");
      }
      named[s] = 1;
    }
  }
  orderings.resize(norders, n);
  for (int k = 0; k < norders; ++k) {
    for (int p = 0; p < n; ++p) orderings[k][p] = o.orders[static_cast<std::size_t>(k) * n + p];
  }
  return orderings;
}

void setOutputSwitches(RunSettings& settings, RunOptions& o) {
  const std::string binaryGiven = o.binary;
  o.binary = toLower(o.binary);
  if (o.binary == "true") {
    settings.writeBinary = true;
    // Asking for binary is refused outright, because the data file is written as text.
    error(kOrigin + "cannot write in binary");
  } else if (o.binary == "false" || o.binary.empty()) {
    settings.writeBinary = false;
  } else {
    warning(kOrigin + "binary should equal true or false, not" + quoted(binaryGiven) +
            ". Set to false");
    settings.writeBinary = false;
  }

  const std::string coutputGiven = o.coutput;
  o.coutput = toLower(o.coutput);
  // Text other than false or nothing switches this on, which is what the warning below reports for
  // a misspelt word.
  settings.coutput = !(o.coutput == "false" || o.coutput.empty());
  if (o.coutput != "true" && o.coutput != "false" && !o.coutput.empty()) {
    warning(kOrigin + "coutput must be true or false, not" + quoted(coutputGiven) +
            ". Setting to true");
  }
}

// The default trace: every scalar, then all omega columns (or omega of site 0 for a constant
// model), then all rho columns (or rho of interval 0).
std::vector<int> defaultFields(const RunPriors& priors, int L) {
  std::vector<int> fields;
  for (int c = traceFirstField(); c <= traceLastScalarField(); ++c) fields.push_back(c);
  if (priors.omegaModel != BlockModel::Constant) {
    // One run of column numbers covers block starts and values together, so it relies on the
    // layout numbering the two groups next to each other.
    for (int c = traceOmegaBlockStartField(0); c <= traceOmegaField(L - 1, L); ++c)
      fields.push_back(c);
  } else {
    fields.push_back(traceOmegaField(0, L));
  }
  if (priors.rhoModel != BlockModel::Constant) {
    for (int c = traceRhoBlockStartField(0, L); c <= traceLastField(L); ++c) fields.push_back(c);
  } else {
    fields.push_back(traceRhoField(0, L));
  }
  return fields;
}

void setTrace(RunSettings& settings, const RunPriors& priors, int L, const RunOptions& o) {
  settings.fields = o.fields;
  settings.thinning = o.thinning;
  if (settings.outfile.empty() && (given(settings.thinning) || !settings.fields.empty())) {
    warning(kOrigin + "outfile not specified. There will be no text output");
  }
  if (!settings.outfile.empty()) {
    if (settings.fields.empty()) settings.fields = defaultFields(priors, L);
    // With no data file the trace is the only output: a run that would write nothing is refused.
    if (!given(settings.thinning)) {
      if (settings.datafile.empty()) {
        error(kOrigin + "thinning is required with outfile (a positive integer)");
      }
      warning(
          "Veltrane::initialize: thinning interval not specified. There will be no text output");
      settings.clearedOutfile = settings.outfile;
      settings.outfile.clear();
    } else if (settings.thinning < 1) {
      // Even beside a data file: a trace named but never written would be left empty.
      error(kOrigin + "thinning interval must be positive (read " +
            std::to_string(settings.thinning) + ")");
    }
  }
}

// The joint mu-omega moves change mu and omega together: both must be free, and the tapered
// form needs an omega prior with two positive bounds.
void checkJointMoves(const RunPriors& priors) {
  for (int s : {CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED}) {
    if (!(priors.prMOVE[s] > 0)) continue;
    const std::string name = s == CHANGE_MU_OMEGA ? "CHANGE_MU_OMEGA" : "CHANGE_MU_OMEGA_TAPERED";
    if (fixed(priors.mu.type))
      error(kOrigin + name + " changes mu, which a fixed mu prior does not allow");
    if (fixed(priors.omega.type)) {
      error(kOrigin + name + " changes omega, which a fixed omega prior does not allow");
    }
  }
  if (priors.prMOVE[CHANGE_MU_OMEGA_TAPERED] > 0) {
    // The inverse prior qualifies by its type alone; a uniform prior on 0 to 10 does not, but one
    // on 0.1 to 10 does.
    const bool bounded = priors.omega.type == PRIOR_INVERSE ||
                         (priors.omega.type == PRIOR_UNIFORM && priors.omega.param[0] > 0);
    if (!bounded) {
      error(kOrigin +
            "CHANGE_MU_OMEGA_TAPERED needs an omega prior with two positive bounds "
            "(inverse, or uniform with a positive left bound)");
    }
  }
}

// Inner blocks are blocks of a variable model whose values move. With a mean block length of 1
// every unit is a block of its own and nothing can be inserted or removed, as nothing can be
// split or merged: the moves are not proposed.
void checkInnerBlockMoves(RunPriors& priors) {
  const struct {
    int slot;
    const char* name;
    const char* kind;
    BlockModel model;
    const PriorSpec& prior;
    const BlockPrior& blocks;
  } axes[] = {
      {INSERT_OBLOCK, "INSERTREMOVE_OBLOCK", "omega", priors.omegaModel, priors.omega,
       priors.oBlock},
      {INSERT_RBLOCK, "INSERTREMOVE_RBLOCK", "rho", priors.rhoModel, priors.rho, priors.rBlock}};
  for (const auto& a : axes) {
    if (!(priors.prMOVE[a.slot] > 0)) continue;
    if (a.model != BlockModel::Variable) {
      error(kOrigin + a.name + " inserts and removes " + a.kind +
            " blocks, which only the variable " + a.kind + " model has");
    }
    if (fixed(a.prior.type)) {
      error(kOrigin + a.name + " changes " + a.kind + ", which a fixed " + a.kind +
            " prior does not allow");
    }
    // The exact comparison works because checkBlockSetting() leaves a mean of 1 untouched. Zeroing
    // must precede checkMoveProbabilities(), which then shares the weight among the other moves.
    if (a.blocks.endProbability == 1.0) priors.prMOVE[a.slot] = 0.0;
  }
}

// The joint moves' probabilities: empty for 0, else a finite number of 0 or more.
void readJointMoveProbabilities(RunPriors& priors, const RunOptions& o) {
  const struct {
    const std::string* text;
    int slot;
    const char* name;
  } options[] = {{&o.changeMuOmega, CHANGE_MU_OMEGA, "CHANGE_MU_OMEGA"},
                 {&o.changeMuOmegaTapered, CHANGE_MU_OMEGA_TAPERED, "CHANGE_MU_OMEGA_TAPERED"},
                 {&o.insertRemoveOblock, INSERT_OBLOCK, "INSERTREMOVE_OBLOCK"},
                 {&o.insertRemoveRblock, INSERT_RBLOCK, "INSERTREMOVE_RBLOCK"}};
  for (const auto& p : options) {
    if (p.text->empty()) continue;
    double x;
    // The negated comparison is also true for a NaN, which a plain test for x < 0 would let
    // through. numberIn() stands first so that an unset x is never compared.
    if (!numberIn(*p.text, &x) || !(x >= 0) || !std::isfinite(x)) {
      error(kOrigin + p.name + " must be a finite move probability of 0 or more, not \"" + *p.text +
            "\"");
    }
    // This replaces the value copied from the option array, so it must run after that copy and
    // before the checks of the joint moves.
    priors.prMOVE[p.slot] = x;
  }
}

// A window option: empty for the default 1, else a positive finite number of at most the
// tuner's largest window (a step of e^20 already leaves every prior's useful range).
double windowValue(const std::string& text, const char* name) {
  if (text.empty()) return 1.0;
  double x;
  const bool number = numberIn(text, &x);
  if (!number || !(x > 0) || !std::isfinite(x)) {
    error(kOrigin + name +
          " must be a positive finite number (a half-width on the log scale), not \"" + text +
          "\"");
  }
  static_assert(kMaxWindow == 20.0, "the message names the largest window");
  if (x > kMaxWindow) {
    error(kOrigin + name +
          " must be at most 20 (a half-width on the log scale: a step by a factor of e^20 or "
          "more is always rejected), not \"" +
          text + "\"");
  }
  return x;
}

// A boundary move's reach: empty for the classic draw (kept as 1), else a finite mean distance
// in units of more than 1 and at most the L codons (no boundary can move further).
double extendReach(const std::string& text, const char* name, int L) {
  if (text.empty()) return 1.0;
  double x;
  const bool number = numberIn(text, &x);
  if (!number || !(x > 1) || !std::isfinite(x)) {
    error(kOrigin + name + " must be a finite mean distance in units of more than 1, not \"" +
          text + "\"");
  }
  if (x > L) {
    error(kOrigin + name + " must be at most the " + std::to_string(L) +
          " codons of the alignment (no boundary moves further), not \"" + text + "\"");
  }
  return x;
}

ProposalWindows readProposalWindows(int niter, int L, const RunOptions& o) {
  const std::string* text[] = {&o.muWindow,    &o.kappaWindow,   &o.omegaWindow,  &o.rhoWindow,
                               &o.indelWindow, &o.muOmegaWindow, &o.muOmegaWindow};
  ProposalWindows windows;
  int i = 0;
  for (const WindowedMove& m : kWindowedMoves) {
    windows.window[m.moveType] = windowValue(*text[i++], m.option);
  }
  windows.window[SPLIT_OBLOCK] = windowValue(o.omegaSplitWindow, "omegaSplitWindow");
  windows.window[SPLIT_RBLOCK] = windowValue(o.rhoSplitWindow, "rhoSplitWindow");
  windows.window[EXTEND_OBLOCK] = extendReach(o.omegaExtendReach, "omegaExtendReach", L);
  windows.window[EXTEND_RBLOCK] = extendReach(o.rhoExtendReach, "rhoExtendReach", L);
  if (!o.tune.empty()) {
    double x;
    const bool number = numberIn(o.tune, &x);
    if (!number || !(x >= 0) || x != std::floor(x) || x > 2147483647.0) {
      error(kOrigin + "tune must be a whole number of iterations (0 or more), not \"" + o.tune +
            "\"");
    }
    windows.tuneIterations = static_cast<long long>(x);
  }
  if (windows.tuneIterations > niter) {
    warning(kOrigin + "tune is longer than niter: the windows are tuned during the whole run");
  }
  return windows;
}

// Omega sweeps: empty for none, else a whole number of iterations, 0 (none) or more than the
// codons, so that every period has iterations for the other moves whatever the number of
// blocks (with as many periods as blocks, nothing but omega values would ever change again);
// they change omega, so the omega prior must not be fixed.
int readOmegaSweep(const RunPriors& priors, int L, const RunOptions& o) {
  if (o.omegaSweepEvery.empty()) return 0;
  double x;
  const bool number = numberIn(o.omegaSweepEvery, &x);
  if (!number || !(x >= 0) || x != std::floor(x) || x > 2147483647.0) {
    error(kOrigin + "omegaSweepEvery must be a whole number of iterations (0 or more), not \"" +
          o.omegaSweepEvery + "\"");
  }
  // With 300 codons, 300 is refused and 301 accepted: there can be up to 300 omega blocks, and a
  // sweep over them must leave at least one iteration of the period free.
  if (x > 0 && x <= L) {
    error(kOrigin + "omegaSweepEvery must be 0 or more than the " + std::to_string(L) +
          " codons, so that other moves have iterations of their own; not \"" + o.omegaSweepEvery +
          "\"");
  }
  if (x > 0 && fixed(priors.omega.type)) {
    error(kOrigin + "omegaSweepEvery changes omega, which a fixed omega prior does not allow");
  }
  return static_cast<int>(x);
}

void checkIterations(const RunSettings& settings) {
  if (!given(settings.niter)) error(kOrigin + "niter is a required option");
  if (settings.niter < 0) error(kOrigin + "niter must be non-negative");
}

// Checkpoints: where they go, how often, and which one this run continues from. Checkpoints
// need outputs that can be cut back, so every output must be a regular file.
void setCheckpoints(RunSettings& settings, const RunOptions& o) {
  settings.checkpointFile = o.checkpoint;
  settings.resumeFile = o.resume;
  if (given(o.checkpointEvery)) {
    if (!std::isfinite(o.checkpointEvery) || o.checkpointEvery < 0) {
      error(kOrigin + "checkpointEvery must be a finite number of minutes, 0 or more");
    }
    settings.checkpointEvery = o.checkpointEvery;
  }
  if (settings.checkpointFile.empty() && settings.resumeFile.empty()) return;
  // Refused before anything else: reading a device would never end, opening a pipe would wait.
  const std::string resumeKind = specialFileKind(settings.resumeFile);
  if (!resumeKind.empty()) {
    error("Veltrane::resume(): checkpoint " + settings.resumeFile + " is " + resumeKind +
          "; it must be a regular file");
  }
  for (const std::string* name : {&settings.outfile, &settings.datafile}) {
    if (!name->empty() && !DataFileWriter::renameable(*name)) {
      error(kOrigin + "checkpoints need outputs that are regular files; " + *name + " is not one");
    }
  }
  if (!settings.checkpointFile.empty()) {
    if (!DataFileWriter::renameable(settings.checkpointFile)) {
      error(kOrigin + "checkpoint " + settings.checkpointFile + " must be a regular file");
    }
    // A fresh run does not replace another run's checkpoint unless told to.
    if (settings.resumeFile.empty() && toLower(o.overwrite) != "true" &&
        fileExists(settings.checkpointFile)) {
      error(kOrigin + settings.checkpointFile + kAlreadyExists);
    }
    const std::string part = settings.checkpointFile + ".part";
    // canWrite leaves an existing temporary as it is: it may be that of a run still going.
    if (!canWrite(part)) {
      error(kOrigin + "checkpoint " + settings.checkpointFile + " cannot be written");
    }
  }
}

// Heated chains: heatedChains a whole number of 1 or more, heat a finite number of 0 or more,
// swapEvery a whole number of 1 or more (each empty: its default).
void setHeatedChains(RunSettings& settings, const RunOptions& o) {
  // Shared by heatedChains and swapEvery. The upper bound keeps the cast within int, and the
  // negated comparison with 1 refuses a NaN as well.
  const auto whole = [](const std::string& text, const char* name, int fallback) {
    if (text.empty()) return fallback;
    double x;
    if (!numberIn(text, &x) || !(x >= 1) || x != std::floor(x) || x > 2147483647.0) {
      error(kOrigin + name + " must be a whole number of 1 or more, not \"" + text + "\"");
    }
    return static_cast<int>(x);
  };
  settings.heatedChains = whole(o.heatedChains, "heatedChains", 1);
  settings.swapEvery = whole(o.swapEvery, "swapEvery", 1);
  // The default stays unless a heat is given; 0 is a legal value, so an empty text, not a 0, means
  // unset.
  settings.heat = 0.1;
  if (!o.heat.empty()) {
    double x;
    if (!numberIn(o.heat, &x) || !(x >= 0) || !std::isfinite(x)) {
      error(kOrigin + "heat must be a finite number of 0 or more, not \"" + o.heat + "\"");
    }
    settings.heat = x;
  }
  if (settings.heatedChains > 64) error(kOrigin + "heatedChains must be at most 64");
}

// What identifies the run for its checkpoints: every option as given except those that only
// say where checkpoints go, how often, whether files may be replaced, whether progress is
// shown and how many threads run (the output is the same for every count); and the bytes of the
// alignment.
RunFingerprint runFingerprint(const std::string& version, const std::string& hapfile,
                              const std::vector<OptionEntry>& entries) {
  std::ostringstream settings;
  settings << version << '\n';
  std::string perSetting;
  for (const OptionEntry& e : entries) {
    const std::string key = toLower(e.key);
    if (key == "checkpoint" || key == "checkpointevery" || key == "resume" || key == "coutput" ||
        key == "overwrite" || key == "threads") {
      continue;
    }
    const std::string::size_type lineStart = static_cast<std::string::size_type>(settings.tellp());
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
    char hash[24];
    std::snprintf(hash, sizeof hash, "%016llx",
                  static_cast<unsigned long long>(contentHash(settings.str().substr(lineStart))));
    perSetting += (perSetting.empty() ? "" : " ") + e.key + "=" + hash;
  }
  RunFingerprint f;
  f.settings = contentHash(settings.str());
  f.perSetting = perSetting;
  std::ifstream in(hapfile.c_str(), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  f.alignment = contentHash(bytes.str());
  return f;
}

// threads: empty for 1; otherwise a whole number, optionally followed by blanks and a comment.
// 0 means every core the process may use; more threads than that are allowed with a warning.
int readThreads(const RunOptions& o) {
  const std::string& text = o.threads;
  if (text.empty()) return 1;
  std::size_t p = 0;
  // The sign is read by hand so that -0 passes as 0 while -2 gets its own message.
  const bool negative = text[p] == '-';
  if (text[p] == '-' || text[p] == '+') ++p;
  const std::size_t digits = p;
  long long value = 0;
  while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
    // Growth stops once the value reaches 1000000000, so it stays below 10000000000 and cannot
    // overflow; the remaining digits are still consumed, and such a number is refused later as
    // more than 4096.
    if (value < 1000000000LL) value = value * 10 + (text[p] - '0');
    ++p;
  }
  // At least one digit is needed, so a lone "-" or "x" fails; "8 # all" passes, since blanks and
  // then a comment may follow.
  bool whole = p > digits;
  while (whole && p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\r')) ++p;
  if (whole && p < text.size() && text[p] != '#') whole = false;
  if (!whole)
    error(kOrigin + "threads must be a whole number (0 for every available core), not \"" + text +
          "\"");
  if (negative && value != 0)
    error(kOrigin + "threads must not be negative (0 means every available core)");
  const int cores = availableCores();
  if (value == 0) {
    return cores;
  }
  if (value > 4096) error(kOrigin + "threads must be at most 4096");
  const int threads = static_cast<int>(value);
  if (threads > cores) {
    warning(kOrigin + "threads = " + std::to_string(threads) + " is more than the " +
            std::to_string(cores) + " cores this process may use");
  }
  return threads;
}

}  // namespace

void Veltrane::readAndCheckOptions(int argc, char** argv, const char* controlFile, RunOptions& o) {
  settings = RunSettings();
  priors = RunPriors();
  o = RunOptions();

  ControlWizard control;
  ArgumentWizard arguments;
  registerOptions(control, arguments, o);
  control.set_echo(false);
  arguments.set_echo(false);
  if (controlText_ != nullptr) {
    std::istringstream text(*controlText_);
    control.read_stream(text, controlFile);
  } else {
    control.read_file(controlFile);
  }
  arguments.read_arguments(argc, argv);
  // The options as given, before the checks complete them: what identifies the run.
  RunOptions asGiven = o;
  std::vector<OptionEntry> givenEntries;
  {
    ControlWizard unusedControl;
    ArgumentWizard unusedArguments;
    registerOptions(unusedControl, unusedArguments, asGiven, &givenEntries);
  }
  // A chain of a run of several: its own seed, outputs and threads; only the first checks where
  // the run's checkpoints go.
  if (hasRole_) {
    o.seed = role_.seed;
    o.outfile = role_.outfile;
    o.datafile = role_.datafile;
    o.threads = std::to_string(role_.threads);
    if (!role_.orders.empty()) o.orders = role_.orders;
    if (role_.index > 0) o.checkpoint.clear();
  }
  checkFiniteOptions(o);

  settings.hapfile = o.hapfile;
  settings.norders = o.norders;
  settings.niter = o.niter;
  priors.oBlock.meanLength = o.oblock;
  priors.rBlock.meanLength = o.rblock;
  settings.datafile = o.datafile;
  settings.outfile = o.outfile;
  for (int s = 0; s < kMoveTypes; ++s) priors.prMOVE[s] = o.prMOVE[s];
  readJointMoveProbabilities(priors, o);

  settings.seedFromClock = setSeed(o, *random);
  readLearnedPriors(priors, o);
  checkModels(priors, o);
  if (o.piindel == 0) priors.prMOVE[CHANGE_INDEL] = 0.0;

  checkOutputsAreNotInputs(settings, o, controlFile, control.externalFiles());
  checkOutputFiles(settings, o);
  checkAlignmentNameFitsTheDataFile(settings);
  alignment = readAlignment(settings.hapfile, o);

  checkPriors(priors, alignment, o);
  checkPriorRange("mu", priors.mu.type, o.muParam);
  checkPriorRange("kappa", priors.kappa.type, o.kappaParam);
  checkPriorRange("omega", priors.omega.type, o.omegaParam);
  checkPriorRange("rho", priors.rho.type, o.rhoParam);
  checkPriorRange("indel", priors.indel.type, o.indelParam);
  InapplicableMoves inapplicable;
  checkBlockSetting(priors, inapplicable, priors.omegaModel, priors.oBlock, "oBlock", "omega",
                    EXTEND_OBLOCK, SPLIT_OBLOCK);
  checkBlockSetting(priors, inapplicable, priors.rhoModel, priors.rBlock, "rBlock", "rho",
                    EXTEND_RBLOCK, SPLIT_RBLOCK);
  checkFixedPriors(priors, o);
  checkJointMoves(priors);
  checkInnerBlockMoves(priors);
  checkStartingValues(priors, alignment, o);
  checkRhoPositive(alignment.L, priors.rho.type, o.rhoParam, o.rhoStart);
  checkShortAlignment(priors, alignment, inapplicable);
  checkMoveProbabilities(priors, inapplicable);

  estimateCodonFrequencies(alignment, priors, o);
  chooseLikelihoodMode(settings, alignment, o);
  // The orderings alone can exceed the memory: at least what one thread needs must fit before
  // they are drawn or copied (the whole estimate follows once the threads are known).
  if (settings.norders > 0) {
    checkMemoryLimit(memoryEstimateMegabytes(
        alignment.n, alignment.L, settings.norders, 1,
        settings.fastLikelihood ? LikelihoodMode::Fast : LikelihoodMode::Exact));
  }
  chain.orderings = readOrderings(settings.norders, alignment.n, *random, o);

  setOutputSwitches(settings, o);
  setTrace(settings, priors, alignment.L, o);
  checkIterations(settings);
  priors.windows = readProposalWindows(settings.niter, alignment.L, o);
  priors.omegaSweepEvery = readOmegaSweep(priors, alignment.L, o);
  settings.threads = readThreads(o);
  setCheckpoints(settings, o);
  setHeatedChains(settings, o);
  if (!settings.checkpointFile.empty() || !settings.resumeFile.empty()) {
    settings.fingerprint = runFingerprint(veltraneVersion, settings.hapfile, givenEntries);
  }
}
