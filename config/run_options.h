// The option table of a run: every key's working value or destination, its default, and the
// registration of all keys with the control-file and command-line readers.
#pragma once

#include <string>
#include <vector>

#include "config/option_types.h"
#include "foundation/move_types.h"
#include "foundation/unset.h"

class ArgumentWizard;
class ControlWizard;

// An integer or real option still holding these was not given.
constexpr int kOptionUnsetInt = kUnsetInt;
constexpr double kOptionUnsetDouble = kUnsetDouble;

// Default move probabilities, indexed by move type (slots 0, 1, 5 and 11 are no options).
constexpr int kMoveProbabilitySlots = kMoveTypes;
constexpr double kDefaultChangeOblock = 0.1;
constexpr double kDefaultExtendOblock = 0.1;
constexpr double kDefaultSplitMergeOblock = 0.2;
constexpr double kDefaultChangeMu = 1.0 / 15.0;
constexpr double kDefaultChangeKappa = 1.0 / 15.0;
constexpr double kDefaultChangeRblock = 0.1;
constexpr double kDefaultExtendRblock = 0.1;
constexpr double kDefaultSplitMergeRblock = 0.2;
constexpr double kDefaultChangeIndel = 1.0 / 15.0;
constexpr double kDefaultChangeOrder = 0.0;
constexpr double kDefaultChangeMuOmega = 0.0;
constexpr double kDefaultChangeMuOmegaTapered = 0.0;

// Values as read, before checking. After option processing the starting values hold what the
// starting state needs: omegaStart expanded to L entries and rhoStart to L - 1 entries for the
// independent models, and omegaParam / rhoParam the full lists of a fixed prior.
struct RunOptions {
  RunOptions();

  std::string hapfile;     // FASTA
  std::vector<double> pi;  // codon usage; empty: estimated
  double piindel = kOptionUnsetDouble;
  int norders = kOptionUnsetInt;
  std::vector<int> orders;  // empty: random orderings
  int seed = kOptionUnsetInt;

  std::string muPrior, kappaPrior, omegaPrior, rhoPrior, indelPrior;
  std::vector<double> muParam, kappaParam, omegaParam, rhoParam, indelParam;

  double muStart = kOptionUnsetDouble;
  double kappaStart = kOptionUnsetDouble;
  std::vector<double> omegaStart;
  std::vector<double> rhoStart;
  double indelStart = kOptionUnsetDouble;

  double oblock = kOptionUnsetDouble;
  double rblock = kOptionUnsetDouble;
  int niter = kOptionUnsetInt;
  std::string omegaModel;
  std::string rhoModel;
  std::string binary = "false";

  // Move probabilities, indexed by move type; defaults in slots 2 to 15.
  double prMOVE[kMoveProbabilitySlots];

  std::string datafile;
  std::string outfile;
  std::vector<int> fields;
  int thinning = kOptionUnsetInt;
  std::string efficient = "true";
  int evaluate = 0;
  std::string coutput = "true";
  std::string overwrite = "false";
  std::string threads = "1";  // a whole number read as text, so that a value that is none is caught
  std::string checkpoint;     // empty: no checkpoints
  double checkpointEvery = kOptionUnsetDouble;  // minutes between checkpoints
  std::string resume;                           // checkpoint to continue from
  std::string ambiguous;                        // "error" (also when empty) or "missing"
  std::string terminalGaps;                     // "indel" (also when empty) or "missing"

  // The joint moves' probabilities, the proposal windows (half-widths on the log scale) and the
  // tuning length, as text: they are checked as numbers, with messages naming the option, when
  // the options are processed (empty: the default).
  std::string changeMuOmega = "0", changeMuOmegaTapered = "0";
  // The move probabilities of inner omega and rho blocks (insertion and removal, half each).
  std::string insertRemoveOblock = "0", insertRemoveRblock = "0";
  std::string muWindow = "1", kappaWindow = "1", omegaWindow = "1", rhoWindow = "1",
              indelWindow = "1", muOmegaWindow = "1";
  std::string tune = "0";
  // The width of the split proposal of omega and of rho blocks (1: the classic split).
  std::string omegaSplitWindow = "1", rhoSplitWindow = "1";
  // The mean distance of a boundary move of omega and of rho blocks (empty: the classic
  // 1 + a geometric number of success probability 0.9, a mean of 1/0.9).
  std::string omegaExtendReach, rhoExtendReach;
  // Iterations from the start of one omega sweep to the next (0: no sweeps).
  std::string omegaSweepEvery = "0";
  std::string likelihood;  // exact (default) or fast

  // Heated chains: how many chains, the heat step d of beta_i = 1 / (1 + i d), and how many
  // iterations apart a swap is proposed; as text, checked when the options are processed.
  std::string heatedChains = "1", heat = "0.1", swapEvery = "1";

  // Learned block priors: "beta" makes the block-start probability unknown with a Beta(a, b)
  // prior given by the Param list (empty: the fixed oblock / rblock).
  std::string oblockPrior, rblockPrior;
  std::vector<double> oblockParam, rblockParam;
};

// The tasks --help groups the options by, in the order it shows them.
enum class OptionGroup { Input, Model, Priors, Start, Run, LongRuns, Speed, Moves, Mixing };

// What --help says of an option: the type and the values a user writes, in words ("whole
// number", "1 or more"), one line of meaning, and for --help OPTION any further sentences.
struct OptionDoc {
  OptionGroup group = OptionGroup::Run;
  const char* type = "";
  const char* values = "";
  const char* meaning = "";
  const char* more = "";
};

// One registered key, its type code, its destination inside the options and its help.
struct OptionEntry {
  std::string key;
  int type = 0;
  OptionDestination destination;
  OptionDoc doc;
};

// Registers the option keys, in table order, with both readers under the same key, type and
// destination inside `options`; with `entries`, also lists them there in the same order, with
// their help. An option is added by one line of registerOptions(), its help included.
void registerOptions(ControlWizard& control, ArgumentWizard& arguments, RunOptions& options,
                     std::vector<OptionEntry>* entries = nullptr);
