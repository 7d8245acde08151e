// Metropolis-coupled chains: the temperatures, the streams and the swap of two chains' states.
#pragma once

#include <climits>

#include "foundation/random.h"
#include "sampler/acceptance.h"

// The power of the likelihood in chain i's target: beta_i = 1 / (1 + i d); chain 0 is cold.
inline double heatedBeta(int i, double d) { return i == 0 ? 1.0 : 1.0 / (1.0 + i * d); }

// The seed of chain i's stream (i >= 1): seed - 7919 i, and of the swap decisions: seed - 7919 K,
// each brought back into the generator's range by adding 2^31 - 1 while below it. Chain 0 uses
// the run's stream itself. A seed of 0 counts as -1, as the generator takes it.
inline int heatedSeed(int seed, int i) {
  long long s = (seed == 0 ? -1LL : static_cast<long long>(seed)) - 7919LL * i;
  while (s < static_cast<long long>(INT_MIN) + 1) s += 2147483647LL;
  return static_cast<int>(s);
}

// The log of the acceptance ratio of exchanging the states of the chains at beta_i and beta_j,
// whose log-likelihoods are l_i and l_j: (beta_i - beta_j)(l_j - l_i).
inline double swapLogAcceptance(double betaI, double betaJ, double logLikI, double logLikJ) {
  return (betaI - betaJ) * (logLikJ - logLikI);
}

// Draws the pair of temperatures (i < j) of a swap among K >= 2, uniformly over the pairs, and
// decides it: three uniforms from `random`, in this order: one chain, the other, the coin.
struct SwapDecision {
  int i = 0, j = 1;
  double logAcceptance = 0;
  bool accepted = false;
};

inline SwapDecision drawSwap(Random& random, int K, const double* beta, const double* logLik) {
  SwapDecision d;
  int a = static_cast<int>(random.uniform() * K);
  if (a >= K) a = K - 1;
  int b = static_cast<int>(random.uniform() * (K - 1));
  if (b >= K - 1) b = K - 2;
  if (b >= a) ++b;
  d.i = a < b ? a : b;
  d.j = a < b ? b : a;
  d.logAcceptance = swapLogAcceptance(beta[d.i], beta[d.j], logLik[d.i], logLik[d.j]);
  d.accepted = accept(d.logAcceptance, random, Coin::AlwaysDraw);
  return d;
}

// Heated chains side by side on `threads` threads: G groups of threads, G the largest divisor of
// K that divides the threads too, so that every group has as many threads and as many chains as
// every other (an iteration waits for the slowest group); group g has threads / G threads. Chain
// m moves in group m mod G, the chains of a group one after another in increasing m, each on all
// of its group's threads. Every chain's moves are a function of its own state and stream alone,
// so the division changes no result.
inline int heatedGroups(int threads, int K) {
  const int t = threads < 1 ? 1 : threads;
  int groups = 1;
  for (int g = 1; g <= K && g <= t; ++g) {
    if (K % g == 0 && t % g == 0) groups = g;
  }
  return groups;
}

inline int heatedGroupThreads(int threads, int K, int g) {
  const int t = threads < 1 ? 1 : threads;
  const int groups = heatedGroups(t, K);
  (void)g;  // every group has as many
  return t / groups;
}
