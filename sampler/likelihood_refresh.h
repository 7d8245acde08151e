// Bringing the forward and backward arrays up to date after a change, and keeping the stale
// markers that say which parts of them still belong to the current state.
#pragma once

#include "likelihood/likelihood_engine.h"
#include "sampler/chain_state.h"

enum class Direction { Forward, Backward };

// The log-likelihood of a proposed state and the array that was brought up to date for it.
struct Refreshed {
  double logLik = 0;
  Direction dir = Direction::Forward;
};

// Owns the markers firstStaleAlpha and lastStaleBeta of the chain state: every pass the moves
// cause goes through here, and after the decision `settleLocal` / `settleGlobal` leaves the
// markers conservative for whichever state was kept.
class LikelihoodRefresh {
 public:
  // L codon sites; in the non-efficient mode every evaluation recomputes the forward values up
  // to `stickyDebugEval` and the backward values from there, and the markers are left alone.
  LikelihoodRefresh(ChainState& state, LikelihoodEngine& engine, int L, bool efficient,
                    int stickyDebugEval);

  // For a change to the emissions or transitions of sites first..last only (last may be
  // first - 1 for a change of one interval's rho). When both arrays are stale over the whole
  // range the forward direction is taken if first < nearStartBound - last; nearStartBound is L,
  // or L - 1 for the rho value and boundary moves.
  Refreshed local(int first, int last, int nearStartBound);
  // For a change that touches every site (mu, kappa, the indel rate, the orderings).
  Refreshed global();

  // Resets the markers once the proposal evaluated by local(first, last, ...) is kept or undone.
  void settleLocal(const Refreshed& r, int first, int last, bool accepted);
  void settleGlobal(const Refreshed& r, bool accepted);

  // The evaluation of the starting state: both passes meet at the middle site, whose
  // log-likelihood becomes currentLikelihood; the markers end at mid + 1 and mid - 1.
  void evaluateStart();

 private:
  Refreshed recomputeAll();

  ChainState& state_;
  LikelihoodEngine& engine_;
  int L_;
  bool efficient_;
  int stickyDebugEval_;
};
