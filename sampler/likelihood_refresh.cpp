// Bringing the forward and backward arrays up to date after a change, and keeping the stale
// markers that say which parts of them still belong to the current state.
#include "sampler/likelihood_refresh.h"

// Alpha entries below firstStaleAlpha and beta entries above lastStaleBeta match the kept state,
// so passes run only until current entries of both meet at one index, where the log-likelihood is
// read. The caller changes the state, calls local or global, decides, then calls the matching
// settle method before the next refresh, because until then one array holds values of the
// proposal.
LikelihoodRefresh::LikelihoodRefresh(ChainState& state, LikelihoodEngine& engine, int L,
                                     bool efficient, int stickyDebugEval)
    : state_(state),
      engine_(engine),
      L_(L),
      efficient_(efficient),
      stickyDebugEval_(stickyDebugEval) {}

Refreshed LikelihoodRefresh::recomputeAll() {
  const int s = stickyDebugEval_;
  engine_.forward(0, s);
  engine_.backward(s, L_ - 1);
  return {engine_.logLikelihood(s), Direction::Forward};
}

Refreshed LikelihoodRefresh::local(int first, int last, int nearStartBound) {
  if (!efficient_) return recomputeAll();
  const int a = state_.firstStaleAlpha;
  const int b = state_.lastStaleBeta;
  const int d1 = a - first;
  const int d2 = last - b;
  if (d1 > 0 || d2 > 0) {
    // One array is still current into the range: extend the other one to meet it.
    if (d1 > d2) {
      if (b < last) state_.lastStaleBeta = last;
      // Alpha at first - 1 does not see the change, so only beta is rebuilt: a = 6, b = 4 and
      // range 3..4 give d1 = 3, d2 = 0 and a pass over 2..4.
      engine_.backward(first - 1, state_.lastStaleBeta);
      return {engine_.logLikelihood(first - 1), Direction::Backward};
    }
    if (a > first) state_.firstStaleAlpha = first;
    engine_.forward(state_.firstStaleAlpha, last + 1);
    return {engine_.logLikelihood(last + 1), Direction::Forward};
  }
  // Both arrays are stale over the whole range: cross it from the nearer end.
  if (first < nearStartBound - last) {
    engine_.forward(a, last + 1);
    engine_.backward(last + 1, b);
    // Beta above last does not depend on the change, so this gain survives a rejection.
    state_.lastStaleBeta = last;
    return {engine_.logLikelihood(last + 1), Direction::Forward};
  }
  engine_.forward(a, first - 1);
  state_.firstStaleAlpha = first;
  engine_.backward(first - 1, b);
  return {engine_.logLikelihood(first - 1), Direction::Backward};
}

Refreshed LikelihoodRefresh::global() {
  if (!efficient_) return recomputeAll();
  // Overwrites the array with less to lose and keeps the other for a rejection: L = 100, a = 10, b
  // = 40 gives 10 < 60, so alpha is redone.
  if (state_.firstStaleAlpha < L_ - state_.lastStaleBeta) {
    state_.firstStaleAlpha = 0;
    engine_.forward(0, L_);
    return {engine_.logLikelihood(L_), Direction::Forward};
  }
  state_.lastStaleBeta = L_ - 1;
  engine_.backward(-1, L_ - 1);
  return {engine_.logLikelihood(-1), Direction::Backward};
}

void LikelihoodRefresh::settleLocal(const Refreshed& r, int first, int last, bool accepted) {
  if (!efficient_) return;
  const bool forward = r.dir == Direction::Forward;
  if (accepted) {
    const int meet = forward ? last + 1 : first - 1;
    state_.firstStaleAlpha = meet;
    state_.lastStaleBeta = meet;
  } else if (forward) {
    // Alpha from first on holds the rejected values; beta holds none, so its marker stays.
    state_.firstStaleAlpha = first - 1;
  } else {
    state_.lastStaleBeta = last + 1;
  }
}

void LikelihoodRefresh::settleGlobal(const Refreshed& r, bool accepted) {
  if (!efficient_) return;
  const bool forward = r.dir == Direction::Forward;
  if (accepted) {
    // Forward leaves alpha current below L - 1 and no beta; backward is the mirror image.
    const int meet = forward ? L_ - 1 : 0;
    state_.firstStaleAlpha = meet;
    state_.lastStaleBeta = meet;
  } else if (forward) {
    state_.firstStaleAlpha = 0;
  } else {
    state_.lastStaleBeta = L_ - 1;
  }
}

void LikelihoodRefresh::evaluateStart() {
  state_.firstStaleAlpha = 0;
  state_.lastStaleBeta = L_ - 1;
  const int mid = (L_ - 1) / 2;
  engine_.forward(0, mid);
  engine_.backward(mid, L_ - 1);
  state_.currentLikelihood = engine_.logLikelihood(mid);
  // Both arrays are current at mid itself: L = 11 gives mid = 5 and markers 6 and 4.
  state_.firstStaleAlpha = mid + 1;
  state_.lastStaleBeta = mid - 1;
}
