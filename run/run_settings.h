// The typed parts the main object is composed of: what the options set (run settings, priors),
// what the alignment gives, and what the run records.
#pragma once

#include "foundation/unset.h"
#include "sampler/move_record.h"
#include "sampler/proposal_windows.h"
#include "sampler/sampler.h"

// "constant", "variable" or "independent": the name of a block model in the options and in the
// data file.
inline const char* blockModelName(BlockModel model) {
  switch (model) {
    case BlockModel::Constant: return "constant";
    case BlockModel::Independent: return "independent";
    default: return "variable";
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
};

// True when `w` holds windows other than the classic ones or tunes them.
inline bool windowsChanged(const ProposalWindows& w) {
  if (w.tuneIterations > 0) return true;
  for (const WindowedMove& m : kWindowedMoves) {
    if (w.window[m.moveType] != 1.0) return true;
  }
  return false;
}
