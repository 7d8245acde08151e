// The exact Gibbs draws of the hyperparameters a chain learns.
#include "sampler/learned_priors.h"

#include <cfloat>
#include <cmath>

#include "foundation/random.h"

namespace {

// A standard normal deviate by the polar method; the second deviate of the pair is dropped.
double polarNormal(Random& random) {
  for (;;) {
    const double x1 = 2.0 * random.uniform() - 1.0;
    const double x2 = 2.0 * random.uniform() - 1.0;
    const double r = x1 * x1 + x2 * x2;
    if (r < 1.0 && r > 0.0) return x1 * std::sqrt(-2.0 * std::log(r) / r);
  }
}

}  // namespace

double drawBlockStart(const BlockStartPrior& prior, int units, int k, Random& random) {
  const double starts = k - 1;
  const double stays = units - k;
  const double g1 = random.gamma(1.0, prior.a + starts);
  const double g2 = random.gamma(1.0, prior.b + stays);
  double p = g1 / (g1 + g2);
  // A shape far below 1 can give a deviate of 0: the split odds need 0 < p < 1.
  if (!(p > DBL_MIN)) p = DBL_MIN;
  if (!(p < 1.0 - DBL_EPSILON)) p = 1.0 - DBL_EPSILON;
  return p;
}

void drawHierarchical(const HierarchicalPrior& prior, const double* x, int K, double* m, double* s,
                      Random& random) {
  double sum = 0;
  for (int i = 0; i < K; ++i) sum += x[i];
  const double s2 = *s * *s;
  const double precision = 1.0 / prior.v0 + K / s2;
  const double mean = (prior.m0 / prior.v0 + sum / s2) / precision;
  *m = mean + polarNormal(random) / std::sqrt(precision);
  double squares = 0;
  for (int i = 0; i < K; ++i) squares += (x[i] - *m) * (x[i] - *m);
  const double shape = prior.a0 + 0.5 * K;
  const double scale = prior.b0 + 0.5 * squares;
  *s = std::sqrt(scale / random.gamma(1.0, shape));
}

double hierarchicalStartM(const HierarchicalPrior& prior) { return prior.m0; }

double hierarchicalStartS(const HierarchicalPrior& prior) {
  return std::sqrt(prior.b0 / (prior.a0 + 1.0));
}
