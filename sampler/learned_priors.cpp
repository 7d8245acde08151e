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

// A standard normal deviate restricted to z > alpha, exactly: below alpha = 0 by drawing until
// one lands above alpha (at least half do); from 0 up by the exponential proposal of rate
// lambda = (alpha + sqrt(alpha^2 + 4)) / 2 shifted to alpha, accepted with probability
// exp(-(z - lambda)^2 / 2) (at least 0.76 of them at alpha = 0, more further out), so a far
// tail costs no more than a near one.
double truncatedNormal(double alpha, Random& random) {
  // A bound that is no number (hyperparameters no chain reaches, as from a damaged saved
  // state) would never accept: it passes on instead of looping.
  if (std::isnan(alpha)) return alpha;
  if (alpha < 0) {
    for (;;) {
      const double z = polarNormal(random);
      if (z > alpha) return z;
    }
  }
  const double lambda = 0.5 * (alpha + std::sqrt(alpha * alpha + 4.0));
  for (;;) {
    const double z = alpha - std::log(1.0 - random.uniform()) / lambda;
    const double u = random.uniform();
    if (u <= std::exp(-0.5 * (z - lambda) * (z - lambda))) return z;
  }
}

// One class of a mixture: m from its normal conditional given s and the class's values,
// restricted to m < 0 (low) or m > 0 (high), then s from its inverse gamma given m.
void drawClass(const HierarchicalPrior& prior, bool high, const double* x,
               const unsigned char* classes, int K, double* m, double* s, Random& random) {
  double sum = 0;
  int count = 0;
  for (int i = 0; i < K; ++i) {
    if (classes[i] != high) continue;
    sum += x[i];
    ++count;
  }
  const double s2 = *s * *s;
  const double precision = 1.0 / prior.v0 + count / s2;
  const double mean = (prior.m0 / prior.v0 + sum / s2) / precision;
  const double sd = 1.0 / std::sqrt(precision);
  // High: m = mean + sd z with z > -mean / sd; low: m = mean - sd z with z > mean / sd.
  const double z = truncatedNormal(high ? -mean / sd : mean / sd, random);
  double drawn = high ? mean + sd * z : mean - sd * z;
  // Rounding can put a draw at the bound itself; the class means stay strictly on their sides.
  if (high && !(drawn > 0)) drawn = DBL_MIN;
  if (!high && !(drawn < 0)) drawn = -DBL_MIN;
  *m = drawn;
  double squares = 0;
  for (int i = 0; i < K; ++i) {
    if (classes[i] == high) squares += (x[i] - *m) * (x[i] - *m);
  }
  *s = std::sqrt((prior.b0 + 0.5 * squares) / random.gamma(1.0, prior.a0 + 0.5 * count));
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

// The mixture prior by data augmentation. Write theta = (m_lo, s_lo, m_hi, s_hi, w) and c_i for
// the class of value x_i (1: above). The target's terms in theta given the values are
//   pi(theta | x) ~ prior(theta) prod_i [(1 - w) N(x_i; m_lo, s_lo^2) + w N(x_i; m_hi, s_hi^2)],
// the marginal over the classes of
//   pi(theta, c | x) ~ prior(theta) prod_i w^c_i (1 - w)^(1 - c_i) N(x_i; m_c_i, s_c_i^2).
// One step draws c from pi(c | theta, x) (independent over i, P(c_i = 1) the share of the high
// class in x_i's mixture density), then w, m_lo, s_lo, m_hi, s_hi each from its full conditional
// in pi(theta, c | x): w from Beta(aw + n_hi, bw + n_lo); each m from the normal of
// drawHierarchical over its class's values times the indicator of its side, a normal
// restricted to a half line; each s^2 from Inverse-Gamma(a0 + n_c / 2, b0 + sum_c (x - m)^2 / 2).
// If theta ~ pi(theta | x), the fresh c makes (theta, c) ~ pi(theta, c | x); each conditional
// draw keeps that joint law, so the new theta is again pi(theta | x): the step, with c
// discarded, leaves the hyperparameters' conditional given the values invariant. The moves
// between two steps see theta as constant and the classes summed out (PRIOR_LOG_NORMAL_MIXTURE),
// so their ratios are those of a fixed prior, as for the other learned priors.
void drawMixture(const MixturePrior& prior, const double* x, int K, unsigned char* classes,
                 MixtureValues* v, Random& random) {
  int high = 0;
  const double par[] = {v->mLow, v->sLow, v->mHigh, v->sHigh, v->w};
  for (int i = 0; i < K; ++i) {
    classes[i] = random.uniform() < mixtureShareAbove(x[i], par) ? 1 : 0;
    high += classes[i];
  }
  const double g1 = random.gamma(1.0, prior.aw + high);
  const double g2 = random.gamma(1.0, prior.bw + (K - high));
  double w = g1 / (g1 + g2);
  // Both classes need a positive weight for the log densities.
  if (!(w > DBL_MIN)) w = DBL_MIN;
  if (!(w < 1.0 - DBL_EPSILON)) w = 1.0 - DBL_EPSILON;
  v->w = w;
  drawClass(prior.low, false, x, classes, K, &v->mLow, &v->sLow, random);
  drawClass(prior.high, true, x, classes, K, &v->mHigh, &v->sHigh, random);
}

MixtureValues mixtureStart(const MixturePrior& prior) {
  MixtureValues v;
  v.mLow = prior.low.m0;
  v.sLow = hierarchicalStartS(prior.low);
  v.mHigh = prior.high.m0;
  v.sHigh = hierarchicalStartS(prior.high);
  v.w = prior.aw / (prior.aw + prior.bw);
  return v;
}

double logClassMeansPrior(const MixturePrior& prior, double mLow, double mHigh) {
  if (!(mLow < 0) || !(mHigh > 0)) return kLogZeroDensity;
  const double dLow = mLow - prior.low.m0;
  const double dHigh = mHigh - prior.high.m0;
  return -0.5 * (dLow * dLow / prior.low.v0 + dHigh * dHigh / prior.high.v0);
}
