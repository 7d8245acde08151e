// The typed parts the main object is composed of: what the options set (run settings, priors),
// what the alignment gives, and what the run records.
#pragma once

#include <string>
#include <vector>

#include "foundation/containers.h"
#include "foundation/unset.h"
#include "run/checkpoint.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"
#include "sampler/sampler.h"
#include "sequence/ambiguous_codons.h"
#include "sequence/dna.h"

// "constant", "variable" or "independent": the name of a block model in the options and in the
// data file.
inline const char* blockModelName(BlockModel model) {
  switch (model) {
    case BlockModel::Constant:
      return "constant";
    case BlockModel::Independent:
      return "independent";
    default:
      return "variable";
  }
}

// The prior on the block lengths of omega or rho.
struct BlockPrior {
  // The mean block length: oBlock or rBlock as given (unset when not given); 1 for the
  // independent model and for an alignment too short to hold two blocks.
  double meanLength = kUnsetDouble;
  // The probability that a block ends after a given unit, 1 / meanLength, which the sampler
  // reads and the data file holds; a constant model, which has no block ends, keeps the mean
  // as given.
  double endProbability = kUnsetDouble;
  // log(endProbability) - log(1 - endProbability): not finite without a proper block prior.
  double logRatio = 0;
};

// The priors of a run and the moves that explore them, each in the shape the sampler reads.
struct RunPriors {
  PriorSpec mu, kappa, omega, rho, indel;
  BlockModel omegaModel = BlockModel::Variable;
  BlockModel rhoModel = BlockModel::Variable;
  BlockPrior oBlock, rBlock;
  double prMOVE[kMoveTypes] = {};  // move probabilities, indexed by move type
  // The proposal windows and tuning length as set.
  ProposalWindows windows;
  // Iterations from the start of one omega sweep to the next (0: no sweeps).
  int omegaSweepEvery = 0;
  // Learned priors (off unless their options are given); omega and rho then hold the starting
  // log-normal of a hierarchical prior, oBlock and rBlock the starting block prior.
  BlockStartPrior oBlockBeta, rBlockBeta;
  HierarchicalPrior omegaHyper, rhoHyper;
  MixturePrior omegaMixture;  // omega then holds the starting log-normal of its low class
};

// True when `w` holds windows other than the classic ones or tunes them.
inline bool windowsChanged(const ProposalWindows& w) {
  if (w.tuneIterations > 0) return true;
  for (const WindowedMove& m : kWindowedMoves) {
    if (w.window[m.moveType] != 1.0) return true;
  }
  return false;
}

// What the options say about the run itself: its length, files, trace, switches, threads,
// checkpoints and heated chains.
struct RunSettings {
  int niter = kUnsetInt;
  int thinning = kUnsetInt;
  int norders = kUnsetInt;
  std::string hapfile;
  std::string outfile;
  std::string datafile;
  std::vector<int> fields;  // the trace's columns
  // An outfile cleared for want of a valid thinning interval: created empty once set-up has
  // succeeded, as the trace of such a run has always been.
  std::string clearedOutfile;
  bool writeBinary = false;
  bool coutput = true;
  bool efficientLikelihood = true;
  int stickyDebugEval = 0;
  bool fastLikelihood = false;  // likelihood = fast: linear-space passes with rescaling
  int threads = 1;              // threads the passes and the model builds run on
  // Long runs: where checkpoints go (empty: none) and how many minutes apart, the checkpoint
  // this run continues from (empty: a fresh run), and what identifies the run.
  std::string checkpointFile;
  double checkpointEvery = 5.0;
  std::string resumeFile;
  RunFingerprint fingerprint;
  bool seedFromClock = false;  // no seed was given: the generator took it from the clock
  // Heated chains: K, the heat step d (chain i at beta_i = 1 / (1 + i d)), the swap interval.
  int heatedChains = 1;
  double heat = 0.1;
  int swapEvery = 1;
  // A chain of a run with a stop rule: why and when the run stopped (the data file's last
  // key); empty otherwise.
  std::string stopNote;
};

// The alignment as codon states, and what follows from it alone.
struct Alignment {
  DNA dna;
  int n = 0;
  int L = 0;
  int maxCodon = 61;
  Matrix<int> haplotype;   // n x L codon states
  Vector<char> indelSite;  // L flags
  Vector<double> pi;       // maxCodon entries
  Vector<double> sqrtPi;
  AmbiguousCodons ambiguousCodons;     // the sets of the codon states above 61
  bool ambiguousAsMissing = false;     // ambiguous = missing (written to the data file)
  bool terminalGapsAsMissing = false;  // terminalGaps = missing (written to the data file)
};

// What the run records: the starting state, the record the current iteration fills, timings,
// and after the run the windows the chain used and the heated chains' acceptance counts.
struct RunRecords {
  int iteration = 0;  // the iteration being run
  StartRecord startRecord;
  MoveRecord moveRecord;
  double memTime = 0;
  double compTime = 0;
  ProposalWindows windows;
  // With K > 1: by temperature, the moves and accepted moves of the chain there; by adjacent
  // pair (i, i + 1), the swaps proposed and accepted between them.
  std::vector<long long> movesAt, acceptedAt, swapsTried, swapsAccepted;
};
