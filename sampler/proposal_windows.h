// The proposal windows of the value moves and their tuning during the first iterations of a run.
#pragma once

#include <cmath>

#include "foundation/move_types.h"

// Tuning: during the first `tuneIterations` iterations every window is adapted from the
// acceptance of its own move, then frozen, so the chain after them is an ordinary
// Metropolis-Hastings chain and those iterations are burn-in.
//
// After every kTuneBatch (50) proposals of a move its window w takes one Robbins-Monro step on the
// log scale,  ln w += kTuneGain / sqrt(j) * (a - kTuneTarget),  a the acceptance of the batch
// and j the number of the batch. Why these:
//  - the log scale keeps w positive and makes the step a relative one;
//  - 50 proposals estimate a rate near 0.3 to about +-0.065, enough for a step of this size,
//    and give even a move proposed once in 15 iterations a batch every 750 iterations;
//  - a target of 0.3 lies between the 1-dimensional optimum of a random-walk proposal (0.44)
//    and the many-dimensional one (0.23); each value move changes one coordinate of a state
//    whose other coordinates are correlated with it, and the efficiency of a random walk is
//    within about 15 % of its best anywhere between 0.2 and 0.45, so the exact target matters
//    little while a window four times too short (the rho value move at 0.87) costs a lot;
//  - a gain of 2 lets one batch at acceptance 0.9 widen the window 3.3 times and one at 0
//    narrow it 1.8 times, so a window that starts a factor 4 off is found within a few
//    batches; the 1 / sqrt(j) decay damps the noise of later batches (sum of gains diverges,
//    sum of squares grows slowly, as a Robbins-Monro sequence needs for a short run).
// Windows are kept within [kMinWindow, kMaxWindow]: a window past 20 on the log scale would
// propose changes by a factor of e^20, where every proposal is rejected anyway.
constexpr int kTuneBatch = 50;
constexpr double kTuneTarget = 0.3;
constexpr double kTuneGain = 2.0;
constexpr double kMinWindow = 1e-3;
constexpr double kMaxWindow = 20.0;

// The move types that can have a window, a width or a reach: every one below this. The moves
// after them (the inner blocks) have fixed proposals, so a chain's saved windows keep this many.
constexpr int kWindowSlots = CHANGE_MU_OMEGA_TAPERED + 1;

// Everything the windows need saved with a chain: the windows, the tuning length and how far
// tuning has gone. Indexed by move type; moves without a window keep 1.
struct ProposalWindows {
  double window[kWindowSlots];
  long long tuneIterations = 0;  // adapt during the first this many iterations
  long long iterationsDone = 0;  // iterations completed by the sampler
  int batchProposals[kWindowSlots] = {};
  int batchAcceptances[kWindowSlots] = {};
  int batches[kWindowSlots] = {};

  ProposalWindows() {
    for (double& w : window) w = 1.0;
  }

  bool tuning() const { return iterationsDone < tuneIterations; }

  // Counts one proposal of `moveType` while tuning, and adapts its window after each batch.
  void note(int moveType, bool accepted) {
    if (!tuning()) return;
    ++batchProposals[moveType];
    if (accepted) ++batchAcceptances[moveType];
    if (batchProposals[moveType] < kTuneBatch) return;
    const double rate = static_cast<double>(batchAcceptances[moveType]) / kTuneBatch;
    const int j = ++batches[moveType];
    double w = window[moveType] *
               std::exp(kTuneGain / std::sqrt(static_cast<double>(j)) * (rate - kTuneTarget));
    if (w < kMinWindow) w = kMinWindow;
    if (w > kMaxWindow) w = kMaxWindow;
    window[moveType] = w;
    batchProposals[moveType] = 0;
    batchAcceptances[moveType] = 0;
  }
};

// The moves that have a window, and the option that sets it.
struct WindowedMove {
  int moveType;
  const char* option;
};
constexpr WindowedMove kWindowedMoves[] = {{CHANGE_MU, "muWindow"},
                                           {CHANGE_KAPPA, "kappaWindow"},
                                           {CHANGE_OBLOCK, "omegaWindow"},
                                           {CHANGE_RBLOCK, "rhoWindow"},
                                           {CHANGE_INDEL, "indelWindow"},
                                           {CHANGE_MU_OMEGA, "muOmegaWindow"},
                                           {CHANGE_MU_OMEGA_TAPERED, "muOmegaWindow"}};

// The split-merge moves' widths: a split draws the log of the ratio of its two values from a
// logistic distribution of scale s (s = 1: the classic split). They are not tuned (an acceptance
// rate of 0.3 means nothing for a move that changes the dimension), and a run writes them in its
// data file only when they are not 1.
constexpr WindowedMove kSplitWindows[] = {{SPLIT_OBLOCK, "omegaSplitWindow"},
                                          {SPLIT_RBLOCK, "rhoSplitWindow"}};

// The boundary moves' reach D > 1, the mean distance in units a boundary moves by: 1 plus a
// geometric number of success probability 1 / D. Kept in the windows of the boundary moves,
// where 1 (the default) stands for the classic success probability of 0.9 (D = 1 / 0.9). Not
// tuned either, and written in the data file only when given.
constexpr WindowedMove kExtendReaches[] = {{EXTEND_OBLOCK, "omegaExtendReach"},
                                           {EXTEND_RBLOCK, "rhoExtendReach"}};
