// Option processing: every check and warning of the run's set-up as the real program prints it,
// and the settings it leaves behind (move probabilities, block priors, starting values, orders).
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <fstream>
#include <limits>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/random.h"
#include "foundation/thread_pool.h"
#include "likelihood/copying_hmm.h"
#include "run/veltrane.h"
#include "sampler/move_record.h"
#include "sampler/starting_state.h"
#include "tests/run/e2e_support.h"
#include "tests/support/fatal_capture.h"
#include "tests/support/run_binary.h"

#ifndef VELTRANE_BINARY
#error "VELTRANE_BINARY must name the program under test"
#endif

namespace {

// This line separates option processing from the rest of a run. Text before it is what the set-up
// printed, and finding it shows that the option checks were passed, so the tests cut the output
// here instead of comparing what the run prints later.
const char* const kMemoryLine = "Required memory size is approximately ";

// Alignments of three sequences.
const char* const kFourCodons =  // L = 4, no gaps
    ">a\nATGGCTAAACCC\n>b\nATGGCAAAGCCC\n>c\nATAGCTAAACCG\n";
// A single codon site has no interval between sites, so rho has L-1 = 0 positions and omega can
// form one block at most. The set-up then has to adjust the block moves, whatever the two models
// ask for.
const char* const kOneCodon = ">a\nATG\n>b\nATA\n>c\nGCT\n";            // L = 1
// Two codon sites leave one interval, so rho has exactly one block and nothing to extend or split,
// while omega can still have two blocks.
const char* const kTwoCodons = ">a\nATGGCT\n>b\nATAGCA\n>c\nGCTGCT\n";  // L = 2
// The gap is the whole second codon of sequence b, with codons on both sides, so it is not padding
// at a sequence end. The base options give no indelPrior, which is why this alignment makes an
// otherwise valid control file fail.
const char* const kWithGap =  // L = 4, an indel in sequence b
    ">a\nATGGCTAAACCC\n>b\nATG---AAGCCC\n>c\nATAGCTAAACCG\n";

// Uniform codon usage, so that no estimate and no zero-frequency warning is printed.
std::string uniformPi() {
  // The value is 1/61 written out as a decimal, once for each of the 61 codons that are not stop
  // codons in the standard code.
  std::string line = "pi = ";
  // The separator goes before each number except the first, so the list has no comma at either
  // end. The number is made a std::string because two character pointers can't be added.
  for (int k = 0; k < 61; ++k) line += (k ? ", " : "") + std::string("0.01639344262295082");
  return line;
}

// A control file that passes every check: both models variable, proper priors, given orders.
std::vector<std::pair<std::string, std::string>> baseOptions() {
  // Rows of the table change one or two things in this set, so it has to stay valid itself. With
  // niter = 0 a run that passes the checks does no sampling and ends quickly. The six orders
  // entries are norders * n = 2 * 3, the orderings 0 1 2 and 2 1 0. There is no outfile, seed or
  // indel prior, so cases that need one add it.
  return {{"FASTA", "aln.fasta"},
          {"OMEGA_MODEL", "variable"},
          {"oblock", "2"},
          {"RHO_MODEL", "variable"},
          {"rblock", "2"},
          {"muPrior", "inverse"},
          {"muParam", "0.01, 10"},
          {"kappaPrior", "inverse"},
          {"kappaParam", "0.1, 100"},
          {"omegaPrior", "inverse"},
          {"omegaParam", "0.01, 100"},
          {"rhoPrior", "inverse"},
          {"rhoParam", "0.001, 100"},
          {"norders", "2"},
          {"orders", "0, 1, 2, 2, 1, 0"},
          {"niter", "0"},
          {"datafile", "data.txt"}};
}

// Builds a control file in three parts: the base options without the dropped ones, the uniform pi
// line, then the extra lines. To replace a value it is enough to give it again in extra. Dropping
// is needed when a case tests that an option is absent, or when a prior without parameters must
// not inherit the base ones.
std::string controlText(const std::vector<std::string>& drop, const std::string& extra) {
  // The base options keep their order from baseOptions(), one "key = value" line each.
  std::string text;
  for (const auto& kv : baseOptions()) {
    bool dropped = false;
    // Names are compared exactly, case included, so a drop entry must be spelled as in
    // baseOptions(). An entry that matches no base option changes nothing, and the test would then
    // run with the option still set.
    for (const std::string& d : drop) dropped = dropped || d == kv.first;
    if (!dropped) text += kv.first + " = " + kv.second + "\n";
  }
  // The extra lines come last because a later line wins over an earlier one with the same key.
  // With "oblock = 4" in extra, the file holds oblock = 2 and then oblock = 4, and the run uses 4.
  // Each extra line brings its own newline.
  return text + uniformPi() + "\n" + extra;
}

// Truncates a file left by an earlier call, so that no tail of a longer old text remains. The
// stream is closed when the function returns, so the text is written out before option processing
// opens the file.
void writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path.c_str(), std::ios::out | std::ios::trunc);
  out << text;
}

// Gives the complete line of a fatal set-up error, newline included, because failing cases compare
// the whole output. A case that expects warnings first puts W(...) in front of it.
std::string E(const std::string& message) {
  return "ERROR: Veltrane::initialize(): " + message + "\n";
}
// Gives the complete line of a set-up warning. Cases with several warnings join the calls in the
// order the program prints them. Two messages are spelled out in the table instead, because their
// prefix is punctuated differently: "initialize();" for rBlock under the independent rho model and
// "initialize:" for the missing thinning interval.
std::string W(const std::string& message) {
  return "WARNING: Veltrane::initialize(): " + message + "\n";
}

// Decides how a row is judged. Fails asks for exit status 13 and an exact match of the whole
// output. Continues asks that the memory estimate is reached and compares just the text before it,
// without looking at the exit status.
enum class Outcome { Fails, Continues };

// One row of the table: how the control file departs from the base, what goes on the command line,
// and what must be printed. Rows are brace-initialised by position, so a new member belongs at the
// end with a default, as with the last one, or each row has to be edited.
struct Case {
  // Also the source of the test's name through caseName(), so two rows must still differ after
  // spaces and punctuation have become underscores.
  const char* name;
  std::vector<std::string> drop;  // base options left out
  std::string extra;              // control lines after the base (a later line wins)
  std::string args;               // command-line options
  // One of the alignments above. Its L matters to the expected text: with four codons omega takes
  // 4 values per site, but rho takes 3, one per interval.
  const char* fasta;
  Outcome outcome;
  std::string expected;                    // full output of a failing run, or all output before the
                                           // memory estimate of a run that goes on
  std::vector<std::string> existing = {};  // files present before the run
};

// GoogleTest finds this overload by the argument's type and uses it when it prints a parameter, so
// a failure shows the row's name instead of a dump of the struct's bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// The rows are grouped by the kind of option they test. Most depart from the base in one respect,
// so that the message can have one cause. Rows with two faults fix the order of the checks
// instead: "threads checked after niter" sets threads = x and niter = -1 and expects the niter
// message alone, and "outputs checked before the alignment" leaves out both FASTA and datafile and
// expects the complaint about outputs.
const std::vector<Case>& cases() {
  // A local static is built at the first call and then kept, so the reference handed out stays
  // valid for the whole run of the tests. An empty expected text in a row that continues is a
  // check too: it demands that no warning at all is printed.
  static const std::vector<Case> table = {
      {"everything valid", {}, "", "", kFourCodons, Outcome::Continues, ""},
      // Seed.
      {"positive seed",
       {},
       "seed = 5\n",
       "",
       kFourCodons,
       Outcome::Fails,
       "Setting seed for random number generator to 5\nERROR: Veltrane::initialize(): seed must "
       "be a negative whole number (or 0), not 5: give seed = -5, or leave seed out to take one "
       "from the clock\n"},
      {"zero seed",
       {},
       "seed = 0\n",
       "",
       kFourCodons,
       Outcome::Continues,
       "Setting seed for random number generator to 0\n"},
      // Models.
      {"no omega model",
       {"OMEGA_MODEL"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("OMEGA_MODEL is a required option")},
      {"variable omega without oblock",
       {"oblock"},
       "OMEGA_MODEL = Variable\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("for variable omega model, must give option oBlock")},
      {"independent omega with oblock",
       {},
       "OMEGA_MODEL = INDEPENDENT\noblock = 5\n",
       "",
       kFourCodons,
       Outcome::Continues,
       W("for independent omega model oBlock should not be set. Ignoring oBlock")},
      {"independent omega with oblock 1",
       {},
       "OMEGA_MODEL = independent\noblock = 1\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"unknown omega model",
       {},
       "",
       "-OMEGA_MODEL none",
       kFourCodons,
       Outcome::Fails,
       E("OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not \"none\"")},
      {"omega model with a trailing comment",
       {},
       "OMEGA_MODEL = Variable # blocks\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not \"Variable # blocks\"")},
      {"no rho model",
       {"RHO_MODEL"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("RHO_MODEL is a required option")},
      {"variable rho without rblock",
       {"rblock"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("for variable rho model, must give option rBlock")},
      {"independent rho with rblock",
       {},
       "RHO_MODEL = Independent\n",
       "",
       kFourCodons,
       Outcome::Continues,
       "WARNING: Veltrane::initialize(); for independent rho model rBlock should not be set. "
       "Ignoring rBlock\n"},
      {"unknown rho model",
       {},
       "RHO_MODEL = none\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("RHO_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not \"none\"")},
      {"omega model checked before rho model",
       {"RHO_MODEL"},
       "OMEGA_MODEL = x\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT, not \"x\"")},
      // Output files.
      {"overwrite neither true nor false",
       {},
       "overwrite = maybe\n",
       "",
       kFourCodons,
       Outcome::Continues,
       W("overwrite must be TRUE or FALSE, not \"maybe\". Defaulting to false")},
      {"existing data file",
       {},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("data.txt already exists: choose another name, or set overwrite = true (or give "
         "-overwrite true) to "
         "replace it"),
       {"data.txt"}},
      {"existing trace file, bad overwrite",
       {},
       "outfile = trace.txt\nthinning = 1\noverwrite = yes\n",
       "",
       kFourCodons,
       Outcome::Fails,
       W("overwrite must be TRUE or FALSE, not \"yes\". Defaulting to false") +
           E("trace.txt already exists: choose another name, or set overwrite = true (or give "
             "-overwrite true) to "
             "replace it"),
       {"trace.txt"}},
      {"existing files replaced",
       {},
       "outfile = trace.txt\nthinning = 1\n",
       "-overwrite TRUE",
       kFourCodons,
       Outcome::Continues,
       "",
       {"trace.txt", "data.txt"}},
      {"unwritable data file",
       {},
       "datafile = no/such/dir/data.txt\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("no/such/dir/data.txt cannot open for writing")},
      {"no output at all",
       {"datafile"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("no outfile and no datafile")},
      {"outputs checked before the alignment",
       {"FASTA", "datafile"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("no outfile and no datafile")},
      {"no alignment",
       {"FASTA"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("must specify a name for FASTA file")},
      // Prior names and parameters.
      {"unknown prior name",
       {},
       "muPrior = Normal\nkappaPrior = bogus\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("muPrior = \"Normal\" is not a known prior distribution (the prior on mu); the known "
         "priors are "
         "fixed, uniform, improper_uniform, exponential, gamma, exponential_ratio, inverse, "
         "improper_inverse, "
         "log_normal")},
      {"too many parameters",
       {},
       "kappaPrior = exponential\nkappaParam = 1, 2\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("wrong # parameters for prior on kappa")},
      {"parameter for a parameterless prior",
       {},
       "muPrior = improper_uniform\nmuParam = 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("wrong # parameters for prior on mu")},
      {"parameters without a prior",
       {},
       "indelParam = 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("the prior on indel is missing: indelParam is given but indelPrior is not (known priors: "
         "fixed, "
         "uniform, improper_uniform, exponential, gamma, exponential_ratio, inverse, "
         "improper_inverse, "
         "log_normal)")},
      {"no prior to draw a start from",
       {"kappaPrior", "kappaParam"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("the prior on kappa is missing: give kappaPrior (known priors: fixed, uniform, "
         "improper_uniform, "
         "exponential, gamma, exponential_ratio, inverse, improper_inverse, log_normal)")},
      {"no prior but a start",
       {"kappaPrior", "kappaParam"},
       "kappaStart = 2\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"fixed omega with too few values",
       {},
       "omegaPrior = fixed\nomegaParam = 1, 2, 3\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("wrong # parameters for prior on omega")},
      {"fixed omega at a negative value",
       {},
       "omegaPrior = fixed\nomegaParam = 0.5, 0, -1, 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("omega[3] is fixed at a negative number")},
      {"fixed omega per site",
       {},
       "omegaPrior = FIXED\nomegaParam = 0.5, 0, 2, 1\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"fixed rho per interval",
       {},
       "rhoPrior = fixed\nrhoParam = 0.5, 1, 2\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"fixed rho with L values",
       {},
       "rhoPrior = fixed\nrhoParam = 0.5, 1, 2, 3\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("wrong # parameters for prior on rho")},
      {"uniform left bound negative",
       {},
       "omegaPrior = uniform\nomegaParam = -1, 2\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("omega uniform prior left bound is negative")},
      {"uniform right bound negative",
       {},
       "omegaPrior = uniform\nomegaParam = 1, -2\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("omega uniform prior right bound is negative")},
      {"uniform with equal bounds",
       {},
       "rhoPrior = Uniform\nrhoParam = 5, 5\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("rho uniform right bound is less than left")},
      {"exponential rate zero",
       {},
       "muPrior = exponential\nmuParam = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("mu exponential parameter must be positive")},
      {"gamma shape zero",
       {},
       "kappaPrior = gamma\nkappaParam = 0, 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("kappa gamma 1st (shape) parameter must be positive")},
      {"gamma scale negative",
       {},
       "kappaPrior = gamma\nkappaParam = 2, -1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("kappa gamma 2nd (scale) parameter must be positive")},
      // Improper priors.
      {"improper omega under variable model",
       {"omegaParam"},
       "omegaPrior = improper_inverse\n",
       "-omegaStart 1",
       kFourCodons,
       Outcome::Fails,
       E("improper prior on omega under variable model")},
      {"improper rho under variable model",
       {"rhoParam"},
       "rhoPrior = improper_uniform\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("improper prior on rho under variable model")},
      {"improper mu without start",
       {"muParam"},
       "muPrior = improper_uniform\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("improper prior requires that muStart be set")},
      {"improper kappa without start",
       {"kappaParam"},
       "kappaPrior = improper_inverse\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("improper prior requires that kappaStart be set")},
      {"improper indel without start",
       {},
       "indelPrior = improper_inverse\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("improper prior requires that indelStart be set")},
      {"improper omega without start",
       {"omegaParam"},
       "OMEGA_MODEL = constant\nomegaPrior = improper_inverse\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("improper prior requires that omegaStart be set")},
      {"improper rho without start",
       {"rhoParam"},
       "RHO_MODEL = independent\nrhoPrior = improper_uniform\n",
       "-rblock 1",
       kFourCodons,
       Outcome::Fails,
       E("improper prior requires that rhoStart be set")},
      {"improper mu with start",
       {"muParam"},
       "muPrior = improper_uniform\nmuStart = 0.5\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      // Block settings.
      {"oblock below one",
       {},
       "oblock = 0.5\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("oBlock must be greater than (or equal to) one")},
      {"oblock one",
       {},
       "oblock = 1\n",
       "-EXTEND_OBLOCK 0",
       kFourCodons,
       Outcome::Continues,
       W("oBlock equals one forces each site to have its own omega block.\nEquivalent to "
         "INDEPENDENT model")},
      {"rblock below one",
       {},
       "rblock = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("rBlock must be greater than (or equal to) one")},
      {"rblock one",
       {},
       "rblock = 1\n",
       "-SPLITMERGE_RBLOCK 0",
       kFourCodons,
       Outcome::Continues,
       W("rBlock equals one forces each site to have its own rho block.\nEquivalent to INDEPENDENT "
         "model")},
      // Fixed priors.
      {"mu fixed at zero",
       {},
       "muPrior = fixed\nmuParam = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("mu cannot be fixed <= 0")},
      {"kappa fixed at zero",
       {},
       "kappaPrior = fixed\nkappaParam = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("kappa cannot be fixed <= 0")},
      {"indel fixed at zero",
       {},
       "indelPrior = fixed\nindelParam = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("indel cannot be fixed <= 0")},
      {"fixed priors override starting values",
       {},
       "OMEGA_MODEL = independent\nRHO_MODEL = independent\n"
       "muPrior = fixed\nmuParam = 1\nkappaPrior = fixed\nkappaParam = 2\nomegaPrior = "
       "fixed\nomegaParam = 0\n"
       "rhoPrior = fixed\nrhoParam = 0.1\nindelPrior = fixed\nindelParam = 0.2\n"
       "muStart = 1\nkappaStart = 1\nomegaStart = 0\nrhoStart = 1\nindelStart = 1\nCHANGE_ORDER = "
       "1\n",
       "-oblock 1 -rblock 1",
       kFourCodons,
       Outcome::Continues,
       W("muPrior = fixed will override muStart") +
           W("kappaPrior = fixed will override kappaStart") +
           W("omegaPrior = fixed will override omegaStart") +
           W("rhoPrior = fixed will override rhoStart") +
           W("indelPrior = fixed will override indelStart")},
      // Starting values.
      {"muStart zero",
       {},
       "muStart = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("muStart must be positive")},
      {"kappaStart negative",
       {},
       "",
       "-kappaStart -1",
       kFourCodons,
       Outcome::Fails,
       E("kappaStart must be positive")},
      {"constant omega with two starts",
       {},
       "OMEGA_MODEL = constant\nomegaStart = 0.3, 0.4\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("for constant omegaModel, omegaStart must have length 1")},
      {"variable omega with a start",
       {},
       "omegaStart = 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("cannot specify omegaStart for variable omegaModel")},
      {"independent omega with two starts",
       {},
       "OMEGA_MODEL = independent\noblock = 1\nomegaStart = 0.3, 0.4\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("for independent omegaModel, omegaStart must have length L")},
      {"independent omega with one start",
       {},
       "OMEGA_MODEL = independent\noblock = 1\nomegaStart = 0.3\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"omega start negative",
       {},
       "OMEGA_MODEL = constant\nomegaStart = -0.1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("omegaStart must be non-negative")},
      {"omega start zero with a moving omega",
       {},
       "OMEGA_MODEL = constant\nomegaStart = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("omegaStart must be positive unless the omega prior is fixed")},
      {"negative omega start reported before a zero one",
       {},
       "OMEGA_MODEL = independent\noblock = 1\nomegaStart = 0, 1, -1, 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("omegaStart must be non-negative")},
      {"constant rho with two starts",
       {},
       "RHO_MODEL = constant\nrhoStart = 0.3, 0.4\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("for constant rhoModel, rhoStart must have length 1")},
      {"variable rho with a start",
       {},
       "rhoStart = 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("cannot specify rhoStart for variable rhoModel")},
      {"independent rho with L starts",
       {},
       "RHO_MODEL = independent\nrhoStart = 1, 1, 1, 1\n",
       "-rblock 1",
       kFourCodons,
       Outcome::Fails,
       E("for independent rhoModel, rhoStart must have length L-1")},
      {"independent rho with L-1 starts",
       {},
       "RHO_MODEL = independent\nrhoStart = 1, 1, 1\n",
       "-rblock 1",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"rho start negative",
       {},
       "RHO_MODEL = constant\nrhoStart = -1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("rhoStart must be non-negative")},
      {"indelStart zero",
       {},
       "indelStart = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("indelStart must be positive")},
      // Very short alignments.
      {"one codon site",
       {},
       "",
       "-EXTEND_OBLOCK 0 -CHANGE_RBLOCK 0",
       kOneCodon,
       Outcome::Continues,
       W("L=1. There will be one omega block and no recombination.\nAdjusting MCMC proposal "
         "probabilities")},
      {"two codon sites",
       {},
       "EXTEND_RBLOCK = 0\n",
       "",
       kTwoCodons,
       Outcome::Continues,
       W("L=2. There will be one rho block.\nAdjusting MCMC proposal probabilities")},
      // Move probabilities.
      {"negative move probability first",
       {},
       "CHANGE_KAPPA = 0\n",
       "-CHANGE_MU -0.1",
       kFourCodons,
       Outcome::Fails,
       E("negative MCMC move probability specified")},
      {"all move probabilities zero",
       {},
       "CHANGE_OBLOCK = 0\nEXTEND_OBLOCK = 0\nSPLITMERGE_OBLOCK = 0\nCHANGE_MU = 0\nCHANGE_KAPPA = "
       "0\n"
       "CHANGE_RBLOCK = 0\nEXTEND_RBLOCK = 0\nSPLITMERGE_RBLOCK = 0\nCHANGE_INDEL = "
       "0\nCHANGE_ORDER = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("MCMC move probabilities sum to zero")},
      {"no omega change",
       {},
       "CHANGE_OBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("CHANGE_OBLOCK proposal probability equals zero")},
      {"no omega extension",
       {},
       "EXTEND_OBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("EXTEND_OBLOCK proposal probability equals zero")},
      {"no omega split",
       {},
       "SPLITMERGE_OBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("SPLITMERGE_OBLOCK proposal probability equals zero")},
      {"no mu change",
       {},
       "CHANGE_MU = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("CHANGE_MU proposal probability equals zero")},
      {"no kappa change",
       {},
       "CHANGE_KAPPA = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("CHANGE_KAPPA proposal probability equals zero")},
      {"no rho change",
       {},
       "CHANGE_RBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("CHANGE_RBLOCK proposal probability equals zero")},
      {"no rho extension",
       {},
       "EXTEND_RBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("EXTEND_RBLOCK proposal probability equals zero")},
      {"no rho split",
       {},
       "SPLITMERGE_RBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("SPLITMERGE_RBLOCK proposal probability equals zero")},
      {"fixed omega needs no omega moves",
       {},
       "omegaPrior = fixed\nomegaParam = 1\nCHANGE_OBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"constant models need no block moves",
       {},
       "OMEGA_MODEL = constant\nRHO_MODEL = constant\nEXTEND_OBLOCK = 0\nSPLITMERGE_RBLOCK = 0\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"no order or indel moves needed",
       {},
       "CHANGE_ORDER = 0\nCHANGE_INDEL = 0\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"indels need an indel prior",
       {},
       "",
       "",
       kWithGap,
       Outcome::Fails,
       E("indels detected, so the indel rate needs a prior: set "
         "indelPrior and indelParam (for example indelPrior = exponential, indelParam = 1); if "
         "the gaps only pad the ends of sequences, terminalGaps = missing reads them as unknown "
         "codons")},
      // Likelihood mode.
      {"evaluate beyond the last site",
       {},
       "efficient = FALSE\nevaluate = 4\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("evaluate must lie in the interval [0,L-1]")},
      {"evaluate negative",
       {},
       "efficient = false\n",
       "-evaluate -1",
       kFourCodons,
       Outcome::Fails,
       E("evaluate must lie in the interval [0,L-1]")},
      {"evaluate at the last site",
       {},
       "efficient = false\nevaluate = 3\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"efficient neither true nor false",
       {},
       "efficient = yes\nevaluate = 99\n",
       "",
       kFourCodons,
       Outcome::Continues,
       W("efficient must be true or false, not \"yes\". Setting to true")},
      // Orderings.
      {"no norders",
       {"norders"},
       "",
       "",
       kFourCodons,
       Outcome::Fails,
       E("norders is a required option")},
      {"norders zero",
       {},
       "norders = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("norders must be positive")},
      {"orders one entry too many",
       {},
       "orders = 0, 1, 2, 2, 1, 0, 1\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("number of elements of orders must equal norders*n")},
      {"orders entry too large",
       {},
       "",
       "-orders 0 1 2 2 3 0",
       kFourCodons,
       Outcome::Fails,
       E("orders entry 5 is 3, which is not a sequence number 0 to 2")},
      {"orders entry negative",
       {},
       "orders = 0, -1, 2, 2, 1, 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("orders entry 2 is -1, which is not a sequence number 0 to 2")},
      {"ordering repeats a sequence",
       {},
       "orders = 0, 1, 2, 1, 1, 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("ordering 2 in orders names sequence 1 twice")},
      // Binary and console switches.
      {"binary requested",
       {},
       "binary = True\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("cannot write in binary")},
      {"binary neither true nor false",
       {},
       "binary = yes\n",
       "",
       kFourCodons,
       Outcome::Continues,
       W("binary should equal true or false, not \"yes\". Set to false")},
      {"binary false",
       {},
       "binary = FALSE\ncoutput = False\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"coutput neither true nor false",
       {},
       "coutput = no\n",
       "",
       kFourCodons,
       Outcome::Continues,
       W("coutput must be true or false, not \"no\". Setting to true")},
      // Trace fields and thinning.
      {"thinning without a trace",
       {},
       "thinning = 10\n",
       "",
       kFourCodons,
       Outcome::Continues,
       W("outfile not specified. There will be no text output")},
      {"fields without a trace",
       {},
       "",
       "-fields 0 1",
       kFourCodons,
       Outcome::Continues,
       W("outfile not specified. There will be no text output")},
      {"trace without thinning",
       {},
       "outfile = trace.txt\n",
       "",
       kFourCodons,
       Outcome::Continues,
       "WARNING: Veltrane::initialize: thinning interval not specified. There will be no text "
       "output\n"},
      {"trace with thinning zero",
       {},
       "outfile = trace.txt\nthinning = 0\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("thinning interval must be positive (read 0)")},
      // Iterations.
      {"no niter",
       {"niter"},
       "thinning = 5\n",
       "",
       kFourCodons,
       Outcome::Fails,
       W("outfile not specified. There will be no text output") + E("niter is a required option")},
      {"negative niter",
       {},
       "",
       "-niter -1",
       kFourCodons,
       Outcome::Fails,
       E("niter must be non-negative")},
      // Threads.
      {"threads negative",
       {},
       "",
       "-threads -2",
       kFourCodons,
       Outcome::Fails,
       E("threads must not be negative (0 means every available core)")},
      {"threads not a number",
       {},
       "threads = four\n",
       "",
       kFourCodons,
       Outcome::Fails,
       E("threads must be a whole number (0 for every available core), not \"four\"")},
      {"threads a fraction",
       {},
       "",
       "-threads 2.5",
       kFourCodons,
       Outcome::Fails,
       E("threads must be a whole number (0 for every available core), not \"2.5\"")},
      {"threads checked after niter",
       {},
       "threads = x\n",
       "-niter -1",
       kFourCodons,
       Outcome::Fails,
       E("niter must be non-negative")},
      {"threads with a comment",
       {},
       "threads = 1   # one\n",
       "",
       kFourCodons,
       Outcome::Continues,
       ""},
      {"threads zero", {}, "threads = 0\n", "", kFourCodons, Outcome::Continues, ""},
  };
  // Rows that continue guard the other side of a limit tested by a failing row. With L = 4,
  // evaluate = 3 passes while evaluate = 4 fails, and three fixed rho values pass while four fail.
  return table;
}

// The fixture holds no state. Each row makes its own scratch directory inside the test body, so
// files written by one run can't trigger the "already exists" error in another.
class OptionsTable : public ::testing::TestWithParam<Case> {};

// Runs the real program on one row. It writes the alignment, the control file and the files that
// should already be there, starts the program, and then judges output and status by the row's
// outcome.
TEST_P(OptionsTable, PrintsExactlyTheExpectedMessages) {
  // GetParam() returns a reference to the row of this test instance, which outlives the test body.
  const Case& c = GetParam();
  ScratchDir dir;
  // The name must be the one that FASTA has in baseOptions(), and it is given without a directory,
  // as are the output names, so the program has to run inside the scratch directory.
  dir.write("aln.fasta", c.fasta);
  dir.write("control.ini", controlText(c.drop, c.extra));
  // These files have to be in place before the program starts, since the check for existing
  // outputs is part of the set-up. Their content plays no part in the expected messages.
  for (const std::string& name : c.existing) dir.write(name, "old\n");

  // The row's options follow the control file on the command line. For a row without any, the
  // command ends in a blank, which adds no argument.
  const CommandResult result = dir.run("control.ini " + c.args);
  if (c.outcome == Outcome::Fails) {
    // The whole output is compared, so a failing run may print nothing after its error and nothing
    // unexpected before it. For seed = 5 the expected text therefore also holds the "Setting seed"
    // line that comes ahead of the error.
    EXPECT_EQ(result.output, c.expected);
    // Status 13 is the program's exit status for a fatal error. It tells a reported error from a
    // crash or from a run that went on to its end.
    EXPECT_EQ(result.status, 13);
  } else {
    // The position of the memory line is also the length of everything printed during option
    // processing.
    const std::size_t memory = result.output.find(kMemoryLine);
    // This must stop the test. If the line were missing, substr(0, npos) below would return the
    // complete output, and the comparison would fail with a confusing text instead of saying that
    // the set-up stopped early.
    ASSERT_NE(memory, std::string::npos) << "option processing did not complete:\n"
                                         << result.output;
    // Compares the text before the memory line exactly, so an extra, missing or reordered warning
    // fails the row.
    EXPECT_EQ(result.output.substr(0, memory), c.expected);
  }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name and wants each name
// once per suite. Other characters become underscores: "independent rho with L-1 starts" turns
// into independent_rho_with_L_1_starts, which still differs from the row "independent rho with L
// starts".
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name;
  // Walks the C string to its terminating zero. The cast to unsigned char is needed because
  // std::isalnum is undefined for negative values, which a plain char can hold.
  for (const char* p = info.param.name; *p; ++p)
    name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return name;
}

// Makes one test from each row, so a single case can be chosen with a filter on its name and a
// failing row does not stop the others.
INSTANTIATE_TEST_SUITE_P(Messages, OptionsTable, ::testing::ValuesIn(cases()), caseName);

// More threads than the process may use are allowed with a warning; the memory estimate counts
// the scratch of every thread after the first.
TEST(OptionsBinary, MoreThreadsThanCoresWarnAndTheEstimateCountsTheirScratch) {
  // One more than the available cores is the smallest count that draws the warning, and it does so
  // on a machine of any size. A fixed number would pass without a warning on a large enough
  // machine.
  const int threads = availableCores() + 1;
  ScratchDir dir;
  dir.write("aln.fasta", kFourCodons);
  // The base control file unchanged, so the thread count on the command line is the one cause of a
  // warning.
  dir.write("control.ini", controlText({}, ""));
  const CommandResult result = dir.run("control.ini -threads " + std::to_string(threads));
  // The expected text is built from the same functions the program's numbers should agree with,
  // because the core count differs between machines. The arguments 3, 4 and 2 are the sequences,
  // codon sites and orderings of the base run.
  std::ostringstream expected;
  expected << W("threads = " + std::to_string(threads) + " is more than the " +
                std::to_string(availableCores()) + " cores this process may use")
           << kMemoryLine << memoryEstimateMegabytes(3, 4, 2, threads) << " Megabytes\n";
  // Only the beginning is compared, since the run goes on after the estimate. As the warning and
  // the estimate form one string, nothing may be printed between them.
  EXPECT_EQ(result.output.substr(0, expected.str().size()), expected.str());
  // Too many threads are a warning and not an error, so the run must go on to a normal end.
  EXPECT_EQ(result.status, 0);
  // Compared in bytes, because for so small a problem the difference could vanish in a figure
  // rounded to megabytes. The call without a thread count is the smaller one.
  EXPECT_GT(memoryEstimateBytes(3, 4, 2, threads), memoryEstimateBytes(3, 4, 2));

  // threads = 0 takes every available core, so its estimate counts that many threads.
  const CommandResult all = dir.run("control.ini -overwrite true -threads 0");
  // The second run uses the same directory as the first, so it is given -overwrite true; a
  // data.txt already there would otherwise end it with status 13.
  std::ostringstream line;
  line << kMemoryLine << memoryEstimateMegabytes(3, 4, 2, availableCores()) << " Megabytes\n";
  // Searches for the line anywhere in the output, unlike the check above, so this part does not
  // depend on what is printed ahead of the estimate.
  EXPECT_NE(all.output.find(line.str()), std::string::npos) << all.output;
  EXPECT_EQ(all.status, 0);
}

// Random orderings come from the seeded generator before any other draw, and are printed each
// followed by ", " with the last separator rubbed out.
TEST(OptionsBinary, RandomOrderingsArePrintedAfterTheWarning) {
  // Repeats the program's random draws in the test itself and compares the printed numbers. This
  // works only while the orderings are the first thing drawn from the generator after seeding; a
  // draw added before them would change the numbers and fail the test.
  ScratchDir dir;
  dir.write("aln.fasta", kFourCodons);
  // Dropping orders makes the program draw them. The norders = 3 in the extra lines wins over the
  // 2 in the base, and the seed is negative as the option demands.
  dir.write("control.ini", controlText({"orders"}, "seed = -17\nnorders = 3\n"));
  const CommandResult result = dir.run("control.ini");

  // A separate generator given the same seed as the control file, so that it yields the same
  // sequence as the one in the program.
  Random random;
  random.reseed(-17);
  // One row per ordering and one column per sequence, which are both 3 here.
  Matrix<int> orderings(3, 3);
  std::string numbers;
  // Each number is followed by a comma and a blank, the last one too, just as the program prints
  // them while it goes.
  for (int s : drawRandomOrderings(3, 3, random, orderings)) numbers += std::to_string(s) + ", ";
  const std::string expected =
      "Setting seed for random number generator to -17\n"
      "WARNING: Orderings not set. The following are used...\n" +
      numbers + "\b\b \n";
  // The tail of the expected text is part of the comparison: two backspaces step back over the
  // last comma and blank, a blank covers the comma, then one more blank... is not there, just the
  // newline. The bytes stay in the captured output even though a terminal would hide them.
  EXPECT_EQ(result.output.substr(0, expected.size()), expected);
  // The memory line has to start exactly where the expected text ends, so no further message may
  // follow the list of orderings.
  EXPECT_EQ(result.output.find(kMemoryLine), expected.size());
}

// An outfile without a thinning interval draws a warning and turns the trace off, but by then the
// file has been created. The test fixes both halves: the file is there, and nothing, not even a
// header, is in it.
TEST(OptionsBinary, TraceFileClearedForWantOfThinningStaysEmptyOnDisk) {
  ScratchDir dir;
  dir.write("aln.fasta", kFourCodons);
  dir.write("control.ini", controlText({}, "outfile = trace.txt\n"));
  const CommandResult result = dir.run("control.ini");
  // Makes sure that option processing completed, since an early fatal error could also leave an
  // empty trace file behind.
  ASSERT_NE(result.output.find(kMemoryLine), std::string::npos) << result.output;
  // Checked before reading, so that a missing file is not taken for an empty one.
  ASSERT_TRUE(dir.exists("trace.txt"));
  EXPECT_EQ(dir.read("trace.txt"), "");
}

// In-process: the settings left behind by option processing.

// Runs option processing on a fresh main object: the base control file (absolute paths, files
// replaced) followed by `extra`; returns what it printed.
std::string processOptions(const std::string& dir, Veltrane& v, Random& random, RunOptions& options,
                           const std::string& extra, const char* fasta = kFourCodons) {
  // Files from an earlier call in the same directory are replaced, which lets a test call this
  // several times with different options.
  writeFile(dir + "/aln.fasta", fasta);
  const std::string control = dir + "/control.ini";
  // The test process does not change into the scratch directory, so FASTA and datafile are dropped
  // from the base and given again with the directory in front. The overwrite setting is needed
  // because a repeated call finds the data.txt of the one before. The caller's lines come last and
  // can still override these.
  writeFile(control,
            controlText({"FASTA", "datafile"}, "FASTA = " + dir + "/aln.fasta\ndatafile = " + dir +
                                                   "/data.txt\noverwrite = true\n" + extra));
  // The base control file sets no seed, so a fixed one here makes any draw during option
  // processing repeatable.
  random.reseed(-3);
  // The main object keeps a pointer to the caller's generator and not a copy, so the generator has
  // to live as long as the object may draw from it.
  v.random = &random;
  // A command line has to be writable characters, so the path is copied into a string whose buffer
  // can be pointed to.
  std::string argument0 = control;
  // The list ends with a null pointer like a real argv. The argument count passed below is 1, so
  // there are no command-line options and all settings come from the control file.
  char* argv[] = {&argument0[0], nullptr};
  ::testing::internal::CaptureStdout();
  // If a fatal error is turned into an exception, control leaves here with the capture of standard
  // output still on. The caller must then end the capture itself, as the last test does.
  v.readAndCheckOptions(1, argv, control.c_str(), options);
  return ::testing::internal::GetCapturedStdout();
}

// Runs option processing inside the test process, so that settings which are not printed can be
// read from the objects afterwards. A test calls process() once and then inspects v_ and options_;
// tests that loop over several control files make fresh objects for each one and share only the
// directory.
class OptionsInProcess : public ::testing::Test {
 protected:
  // The printed text is thrown away. The table tests cover the messages, and several tests here
  // provoke a warning on purpose.
  void process(const std::string& extra, const char* fasta = kFourCodons) {
    processOptions(dir_.path(), v_, random_, options_, extra, fasta);
  }
  // Reads one slot of the move probabilities as option processing left them, after moves were
  // switched off and the rest scaled.
  double pr(int slot) const { return v_.priors.prMOVE[slot]; }

  ScratchDir dir_;
  // Reseeded by process(), after which v_ points to it.
  Random random_;
  Veltrane v_;
  // Holds what belongs to the set-up and does not fit in v_, such as the starting values and the
  // full list of fixed rho values.
  RunOptions options_;
};

// The defaults add up to 0.4 for the omega blocks, 0.4 for the rho blocks and 3/15 = 0.2 for mu,
// kappa and indel, so to 1. The whole split and merge share, 0.2, sits in the split slot, and the
// merge slot is 0.
TEST_F(OptionsInProcess, DefaultMoveProbabilitiesSumToOneAndAreNotScaled) {
  process("");
  const double expected[kMoveTypes] = {0,        0,   0.1, 0.1, 0.2, 0,        1.0 / 15,
                                       1.0 / 15, 0.1, 0.1, 0.2, 0,   1.0 / 15, 0};
  // Compared exactly on purpose. Scaling by the reciprocal of a sum that is off by one rounding
  // error would change the last bits, so this fails if the defaults are scaled when they need not
  // be.
  for (int s = 0; s < kMoveTypes; ++s) EXPECT_EQ(pr(s), expected[s]) << "slot " << s;
}

// The order move adds 1 to a total of 1, so each slot is divided by 2: 0.1 becomes 0.05, 1/15
// becomes 1/30 and the order move itself 0.5. Halving a double is exact, which is why plain
// equality can be used.
TEST_F(OptionsInProcess, AnOrderMoveOfProbabilityOneHalvesEverySlot) {
  process("CHANGE_ORDER = 1\n");
  EXPECT_EQ(pr(CHANGE_OBLOCK), 0.05);
  EXPECT_EQ(pr(SPLIT_OBLOCK), 0.1);
  EXPECT_EQ(pr(CHANGE_MU), 1.0 / 30);
  EXPECT_EQ(pr(SPLIT_RBLOCK), 0.1);
  EXPECT_EQ(pr(CHANGE_ORDER), 0.5);
  // The merge slot starts at 0 and scaling leaves it there.
  EXPECT_EQ(pr(MERGE_OBLOCK), 0.0);
}

// With one rho for all intervals there are no blocks to extend or split, so 0.1 + 0.2 goes away
// and 0.7 remains. The other slots are then multiplied by 1/0.7, which takes 0.1 to about 0.143.
// CHANGE_RBLOCK stays, since the single rho value still has to be updated.
TEST_F(OptionsInProcess, AConstantRhoModelDropsItsBlockMovesBeforeScaling) {
  process("RHO_MODEL = constant\n");
  // The terms are added one by one, zeros included, instead of writing 0.7, because the rounding
  // of the sum depends on the order of the additions and the checks below ask for equal bits.
  const double sum =
      0.1 + 0.1 + 0.2 + 0.0 + 1.0 / 15 + 1.0 / 15 + 0.1 + 0.0 + 0.0 + 0.0 + 1.0 / 15 + 0.0;
  // Guards the test's own arithmetic: the sum has to be 0.7 apart from rounding before it is used.
  ASSERT_NEAR(sum, 0.7, 1e-15);
  // A reciprocal that is multiplied in, not a division of each slot, because the two can differ in
  // the last bit.
  const double scale = 1 / sum;
  EXPECT_EQ(pr(CHANGE_OBLOCK), 0.1 * scale);
  EXPECT_EQ(pr(SPLIT_OBLOCK), 0.2 * scale);
  EXPECT_EQ(pr(CHANGE_KAPPA), 1.0 / 15 * scale);
  EXPECT_EQ(pr(CHANGE_RBLOCK), 0.1 * scale);
  for (int s : {EXTEND_RBLOCK, SPLIT_RBLOCK, MERGE_RBLOCK}) EXPECT_EQ(pr(s), 0.0) << s;
}

// Two reasons to switch moves off meet here. A fixed prior leaves nothing to update, so the mu and
// rho change moves go; with L = 2 there is a single rho block, so extending and splitting would go
// even without the fixed prior.
TEST_F(OptionsInProcess, FixedPriorsAndShortAlignmentsSwitchMovesOff) {
  process("muPrior = fixed\nmuParam = 2\nrhoPrior = fixed\nrhoParam = 0.5\n", kTwoCodons);
  EXPECT_EQ(pr(CHANGE_MU), 0.0);
  for (int s : {CHANGE_RBLOCK, EXTEND_RBLOCK, SPLIT_RBLOCK}) EXPECT_EQ(pr(s), 0.0) << s;
  // Omega is neither fixed nor constant, so its change move must survive. Its exact value depends
  // on the scaling, which other tests cover.
  EXPECT_GT(pr(CHANGE_OBLOCK), 0.0);
  EXPECT_EQ(v_.priors.mu.type, PRIOR_FIXED);
  EXPECT_EQ(v_.priors.mu.param[0], 2.0);
  // A fixed prior has one parameter. The second place must read 0 and not the 10 from the base
  // file's muParam.
  EXPECT_EQ(v_.priors.mu.param[1], 0.0);
}

// A mean block length of 4 means that a block ends at each site with probability p = 1/4. The log
// ratio agrees with log(p / (1 - p)): 0.25 / 0.75 = 1/3. For the rho blocks the mean is 2, so p =
// 0.5, the ratio is 1 and its logarithm 0.
TEST_F(OptionsInProcess, BlockPriorsAndTheirRatios) {
  process("oblock = 4\n");
  EXPECT_EQ(v_.priors.oBlock.meanLength, 4.0);
  EXPECT_EQ(v_.priors.oBlock.endProbability, 0.25);
  // Allows a few units in the last place, because the ratio may be computed in another order than
  // in this line. The other values are exact in binary.
  EXPECT_DOUBLE_EQ(v_.priors.oBlock.logRatio, std::log(1.0 / 3.0));
  EXPECT_EQ(v_.priors.rBlock.meanLength, 2.0);
  EXPECT_EQ(v_.priors.rBlock.endProbability, 0.5);
  EXPECT_EQ(v_.priors.rBlock.logRatio, 0.0);
}

// Covers the two models at the edge of the block formulas. The independent model ignores the given
// oblock = 7 and uses length 1, so each site ends its block. The constant model has no block
// length to turn into a probability.
TEST_F(OptionsInProcess, IndependentAndConstantModelsKeepTheirBlockPriors) {
  process("OMEGA_MODEL = Independent\noblock = 7\nRHO_MODEL = CONSTANT\n");
  EXPECT_EQ(v_.priors.omegaModel, BlockModel::Independent);
  EXPECT_EQ(v_.priors.rhoModel, BlockModel::Constant);
  EXPECT_EQ(v_.priors.oBlock.meanLength, 1.0);
  EXPECT_EQ(v_.priors.oBlock.endProbability, 1.0);
  // With p = 1 the ratio is 1 / 0, so its logarithm is plus infinity. That is the value to keep,
  // not an error.
  EXPECT_EQ(v_.priors.oBlock.logRatio, std::numeric_limits<double>::infinity());
  EXPECT_EQ(v_.priors.rBlock.endProbability, 2.0);  // the constant model keeps the value as given
  // A probability of 2 would make the ratio 2 / (1 - 2) = -2, and the logarithm of a negative
  // number is not a number. NaN is unequal even to itself, so it has to be tested with isnan.
  EXPECT_TRUE(std::isnan(v_.priors.rBlock.logRatio));
}

TEST_F(OptionsInProcess, SingleStartingValuesAreRepeatedForIndependentModels) {
  // One start stands for all positions. It is repeated L = 4 times for omega, one per site, and L
  // - 1 = 3 times for rho, one per interval, so later code can index the starts by position.
  process("OMEGA_MODEL = independent\nomegaStart = 0.3\nRHO_MODEL = independent\nrhoStart = 0.7\n");
  EXPECT_EQ(options_.omegaStart, std::vector<double>(4, 0.3));
  EXPECT_EQ(options_.rhoStart, std::vector<double>(3, 0.7));
}

// Each prior has two places for parameters, and places that are not given read 0. The file mixes
// priors with two, one, several and no parameters, and leaves mu as in the base to show that it is
// untouched by the others.
TEST_F(OptionsInProcess, PriorParametersAreStoredByCount) {
  process(
      "omegaPrior = Gamma\nomegaParam = 2, 0.5\nkappaPrior = exponential\nkappaParam = 3\n"
      "rhoPrior = fixed\nrhoParam = 0.1, 0.2, 0.3\nindelPrior = exponential_ratio\n");
  EXPECT_EQ(v_.priors.omega.type, PRIOR_GAMMA);
  EXPECT_EQ(v_.priors.omega.param[0], 2.0);
  EXPECT_EQ(v_.priors.omega.param[1], 0.5);
  EXPECT_EQ(v_.priors.kappa.type, PRIOR_EXPONENTIAL);
  EXPECT_EQ(v_.priors.kappa.param[0], 3.0);
  // The base file gives kappaParam two values, 0.1 and 100. The later line replaces the whole list
  // and not just its first entry, so no 100 may be left here.
  EXPECT_EQ(v_.priors.kappa.param[1], 0.0);
  EXPECT_EQ(v_.priors.rho.type, PRIOR_FIXED);
  EXPECT_EQ(v_.priors.rho.param[0], 0.1);
  // Only the first of the three fixed rho values goes into the prior. The second place stays 0
  // instead of taking 0.2, and the complete list is kept in options_.rhoParam, checked next.
  EXPECT_EQ(v_.priors.rho.param[1], 0.0);
  EXPECT_EQ(options_.rhoParam, (std::vector<double>{0.1, 0.2, 0.3}));
  // This prior takes no parameters, so indelPrior is accepted without an indelParam line.
  EXPECT_EQ(v_.priors.indel.type, PRIOR_EXPONENTIAL_RATIO);
  EXPECT_EQ(v_.priors.mu.type, PRIOR_INVERSE);
  EXPECT_EQ(v_.priors.mu.param[1], 10.0);
}

// The flat list is cut into rows of n = 3: entries 1 to 3 form the first ordering and entries 4 to
// 6 the second. The two rows differ, so a matrix filled by columns would be noticed.
TEST_F(OptionsInProcess, GivenOrdersBecomeTheOrderings) {
  process("norders = 2\norders = 2, 0, 1, 1, 2, 0\n");
  // The dimensions are checked with ASSERT because the loop below indexes the matrix and would
  // read outside it if they were smaller.
  ASSERT_EQ(v_.chain.orderings.rows, 2);
  ASSERT_EQ(v_.chain.orderings.cols, 3);
  const int expected[2][3] = {{2, 0, 1}, {1, 2, 0}};
  for (int k = 0; k < 2; ++k) {
    for (int p = 0; p < 3; ++p) EXPECT_EQ(v_.chain.orderings[k][p], expected[k][p]);
  }
  EXPECT_EQ(v_.settings.norders, 2);
  EXPECT_EQ(v_.alignment.n, 3);
  EXPECT_EQ(v_.alignment.L, 4);
}

// When no fields are named, the trace takes the scalars plus the parts that the models give a
// meaning. A constant omega has one value, so code 15 remains and the block starts 11 to 14 and
// the copies 16 to 18 go; a constant rho likewise keeps just 22.
TEST_F(OptionsInProcess, DefaultTraceFieldsFollowTheModels) {
  // L = 4: codes 11..14 oBlockStart, 15..18 omega, 19..21 rBlockStart, 22..24 rho.
  const std::vector<int> scalars = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  const struct {
    const char* models;
    // The codes expected after the scalars. They depend on L, so another alignment would need
    // other numbers.
    std::vector<int> tail;
  } cases[] = {
      {"", {11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24}},
      {"OMEGA_MODEL = constant\n", {15, 19, 20, 21, 22, 23, 24}},
      {"RHO_MODEL = constant\n", {11, 12, 13, 14, 15, 16, 17, 18, 22}},
  };
  for (const auto& c : cases) {
    // New objects for each case, so that the fields of the case before can't carry over.
    Veltrane v;
    Random random;
    RunOptions options;
    // Both an outfile and a thinning interval are given, since without either one there is no
    // trace and the default fields would not be tested.
    processOptions(dir_.path(), v, random, options,
                   "outfile = " + dir_.file("trace.txt") + "\nthinning = 2\n" + c.models);
    std::vector<int> expected = scalars;
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    // Compares the order as well as the set of codes.
    EXPECT_EQ(v.settings.fields, expected) << c.models;
    EXPECT_EQ(v.settings.thinning, 2);
    EXPECT_EQ(v.settings.outfile, dir_.file("trace.txt"));
  }
}

// Accepts the switch words in any mixture of case and falls back to true for a word it does not
// know. The range of evaluate is checked only when the efficient likelihood is off, so -5 is
// stored as given in the last case, where "maybe" has set efficient back to true.
TEST_F(OptionsInProcess, ConsoleAndLikelihoodSwitches) {
  const struct {
    const char* lines;
    bool coutput;
    bool efficient;
    int evaluate;
  } cases[] = {
      {"", true, true, 0},
      {"coutput = FALSE\n", false, true, 0},
      {"coutput = \"\"\n", false, true, 0},
      {"coutput = no\n", true, true, 0},
      {"efficient = False\nevaluate = 2\n", true, false, 2},
      {"efficient = maybe\nevaluate = -5\n", true, true, -5},
  };
  for (const auto& c : cases) {
    Veltrane v;
    Random random;
    RunOptions options;
    // Starts from the opposite of the expected value, so the check fails if option processing
    // leaves the switch alone instead of setting it.
    v.settings.coutput = !c.coutput;
    processOptions(dir_.path(), v, random, options, c.lines);
    EXPECT_EQ(v.settings.coutput, c.coutput) << c.lines;
    EXPECT_EQ(v.settings.efficientLikelihood, c.efficient) << c.lines;
    EXPECT_EQ(v.settings.stickyDebugEval, c.evaluate) << c.lines;
    EXPECT_FALSE(v.settings.writeBinary);
  }
}

// Checks in process what the table checks on the real program: a fatal error carries the full
// message and status 13, and processing goes no further.
TEST_F(OptionsInProcess, ErrorsEndProcessingWithStatus13) {
  // While this guard is alive a fatal error arrives as a FatalReport exception instead of ending
  // the process, which would take the whole test program with it. It therefore has to be made
  // before process() is called.
  CaptureFatal guard;
  try {
    process("niter = -2\n");
    // Reached only if no exception was thrown. ADD_FAILURE is needed because the checks in the
    // handler would otherwise be skipped and the test would pass.
    ADD_FAILURE() << "a negative niter was accepted";
  } catch (const FatalReport& report) {
    ::testing::internal::GetCapturedStdout();
    // The exception left process() before the capture of standard output was ended, so it is ended
    // first; otherwise the next test to start a capture would find one still open.
    EXPECT_EQ(std::string(report.what()),
              "ERROR: Veltrane::initialize(): niter must be non-negative\n");
    EXPECT_EQ(report.status, 13);
  }
}

}  // namespace
