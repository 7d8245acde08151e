// Effective sample size, R-hat and quantiles against known answers.
#include "foundation/posterior_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using Chains = std::vector<std::vector<double>>;

// Checks convergence statistics on simulated chains whose answers follow from a formula, and
// quantiles and autocovariances on small inputs worked by hand. The generator makes a series in
// which each value is phi times the last plus unit normal noise; shift and scale act on the output
// alone, so they leave its autocorrelation unchanged. Fixed seeds repeat the same draws on each
// run, and different seeds stand for separate chains.
std::vector<double> ar1(double phi, size_t n, unsigned seed, double shift = 0, double scale = 1) {
  std::mt19937_64 gen(seed);
  std::normal_distribution<double> normal(0, 1);
  std::vector<double> x(n);
  // The start is drawn from the stationary spread, variance 1 / (1 - phi^2), so no burn-in has to
  // be dropped; phi must lie strictly between -1 and 1.
  double v = normal(gen) / std::sqrt(1 - phi * phi);
  for (size_t i = 0; i < n; ++i) {
    v = phi * v + normal(gen);
    x[i] = shift + scale * v;
  }
  return x;
}

TEST(EffectiveSampleSize, IndependentDrawsGiveAboutN) {
  const size_t n = 4000;
  const double ess = bulkEffectiveSampleSize({ar1(0, n, 1)});
  EXPECT_GT(ess, 0.85 * n);
  EXPECT_LT(ess, 1.15 * n);
  const double pooled = bulkEffectiveSampleSize({ar1(0, n, 2), ar1(0, n, 3), ar1(0, n, 4)});
  EXPECT_GT(pooled, 0.85 * 3 * n);
  EXPECT_LT(pooled, 1.15 * 3 * n);
}

TEST(EffectiveSampleSize, AutoregressiveChainsGiveN1MinusPhiOver1PlusPhi) {
  const size_t n = 40000;
  for (double phi : {0.5, 0.9}) {
    // For phi 0.5 this is about 13333 of the 40000 draws, for phi 0.9 about 2105.
    const double expected = n * (1 - phi) / (1 + phi);
    const double ess = bulkEffectiveSampleSize({ar1(phi, n, 11)});
    EXPECT_GT(ess, 0.8 * expected) << "phi " << phi;
    EXPECT_LT(ess, 1.2 * expected) << "phi " << phi;
    // Without rank normalisation and splitting the answer is the same for normal draws.
    const double plain = effectiveSampleSize({ar1(phi, n, 11)});
    EXPECT_GT(plain, 0.8 * expected) << "phi " << phi;
    EXPECT_LT(plain, 1.2 * expected) << "phi " << phi;
  }
}

TEST(EffectiveSampleSize, AntitheticDrawsExceedNButStayCappedAndConstantsAreUndefined) {
  const size_t n = 10000;
  const double ess = effectiveSampleSize({ar1(-0.5, n, 7)});
  EXPECT_GT(ess, 1.5 * n);
  // Theory gives (1 + 0.5) / (1 - 0.5) = 3 times n, or 30000, below the cap of 10000 *
  // log10(10000) = 40000.
  EXPECT_LE(ess, n * std::log10(static_cast<double>(n)));
  EXPECT_TRUE(std::isnan(bulkEffectiveSampleSize({std::vector<double>(100, 2.5)})));
  EXPECT_TRUE(std::isnan(bulkEffectiveSampleSize({{1, 2, 3}})));
}

TEST(SplitRhat, MixedChainsStayNearOne) {
  const size_t n = 2000;
  const double rhat =
      rankNormalizedSplitRhat({ar1(0.3, n, 21), ar1(0.3, n, 22), ar1(0.3, n, 23), ar1(0.3, n, 24)});
  EXPECT_LT(rhat, 1.01);
  EXPECT_GT(rhat, 0.99);
}

TEST(SplitRhat, ShiftedMeansGiveALargeValue) {
  const size_t n = 2000;
  const double rhat = rankNormalizedSplitRhat({ar1(0.3, n, 31), ar1(0.3, n, 32, 2.0)});
  EXPECT_GT(rhat, 1.3);
}

TEST(SplitRhat, SeesAChainThatDriftsAndChainsThatDifferInSpread) {
  const size_t n = 2000;
  // One chain moves from one level to another halfway: only splitting shows it.
  std::vector<double> drifting = ar1(0.3, n, 41);
  // The drifting chain now averages about 1 over its whole length, the same as the chain shifted
  // by 1.0, so comparing unsplit means would show nothing.
  for (size_t i = n / 2; i < n; ++i) drifting[i] += 2;
  EXPECT_GT(rankNormalizedSplitRhat({drifting, ar1(0.3, n, 42, 1.0)}), 1.1);
  // Same centre, different spread: the folded values catch it.
  EXPECT_GT(rankNormalizedSplitRhat({ar1(0, n, 43, 0, 1), ar1(0, n, 44, 0, 5)}), 1.05);
}

TEST(SplitRhat, UndefinedForOneChainOrConstants) {
  // A single chain gives NaN even though it could be split into two halves.
  EXPECT_TRUE(std::isnan(rankNormalizedSplitRhat({ar1(0, 100, 5)})));
  EXPECT_TRUE(std::isnan(
      rankNormalizedSplitRhat({std::vector<double>(50, 1), std::vector<double>(50, 1)})));
}

TEST(Quantiles, InterpolateBetweenOrderStatistics) {
  std::vector<double> x = {5, 1, 4, 2, 3};
  EXPECT_DOUBLE_EQ(quantile(x, 0.5), 3);
  EXPECT_DOUBLE_EQ(quantile(x, 0.25), 2);
  // The position is 0.1 * (5 - 1) = 0.4 of the way from the first sorted value, 1, to the second,
  // 2.
  EXPECT_DOUBLE_EQ(quantile(x, 0.1), 1.4);
  EXPECT_DOUBLE_EQ(quantile(x, 1), 5);
  EXPECT_DOUBLE_EQ(quantile(x, 0), 1);
  std::vector<float> f = {0.5f, 2.0f};
  // A mass of 0.9 leaves 0.05 in each tail, so the bounds are 0.575 and 1.925.
  const QuantileSummary q = quantileSummary(f, 0.9);
  EXPECT_DOUBLE_EQ(q.median, 1.25);
  EXPECT_DOUBLE_EQ(q.lower, 0.5 + 0.05 * 1.5);
  EXPECT_DOUBLE_EQ(q.upper, 0.5 + 0.95 * 1.5);
}

TEST(NormalQuantile, KnownValues) {
  EXPECT_NEAR(normalQuantile(0.975), 1.959963984540054, 1e-14);
  EXPECT_NEAR(normalQuantile(0.5), 0, 1e-16);
  EXPECT_NEAR(normalQuantile(1e-10), -6.361340902404056, 1e-12);
  EXPECT_NEAR(normalQuantile(0.3), -0.5244005127080407, 1e-14);
}

TEST(Autocovariance, MatchesTheDirectSums) {
  const std::vector<double> x = {1, 3, 2, 5, 4, 4, 0};
  const std::vector<double> acov = autocovariance(x);
  const double m = 19.0 / 7;
  for (size_t lag = 0; lag < x.size(); ++lag) {
    double sum = 0;
    for (size_t i = 0; i + lag < x.size(); ++i) sum += (x[i] - m) * (x[i + lag] - m);
    // The divisor is the full length at every lag, not the number of products: lag 6 has one
    // product and is still divided by 7.
    EXPECT_NEAR(acov[lag], sum / x.size(), 1e-12) << "lag " << lag;
  }
}

}  // namespace

namespace {

TEST(MonteCarloStandardError, IndependentIndicatorsGiveSqrtPOneMinusPOverN) {
  std::mt19937_64 gen(5);
  std::bernoulli_distribution draw(0.3);
  const size_t n = 20000;
  std::vector<double> x(n);
  for (double& v : x) v = draw(gen) ? 1 : 0;
  double p = 0;
  for (double v : x) p += v;
  p /= n;
  // Uses the observed share p rather than 0.3, so chance in the draws does not widen the gap; near
  // 0.3 the error is about 0.0032.
  const double expected = std::sqrt(p * (1 - p) / n);
  EXPECT_NEAR(monteCarloStandardError({x}), expected, 0.1 * expected);
  // Two chains pool their draws.
  std::vector<double> y(n);
  for (double& v : y) v = draw(gen) ? 1 : 0;
  EXPECT_NEAR(monteCarloStandardError({x, y}), expected / std::sqrt(2.0), 0.1 * expected);
}

TEST(MonteCarloStandardError, AutoregressiveSeriesGrowsBySqrtOfOnePlusPhiOverOneMinusPhi) {
  const size_t n = 40000;
  for (double phi : {0.5, 0.9}) {
    // Stationary variance 1 / (1 - phi^2); the mean's variance is that times
    // (1 + phi) / (1 - phi) / n.
    const double expected =
        std::sqrt(1 / (1 - phi * phi) * (1 + phi) / (1 - phi) / static_cast<double>(n));
    // The expected value reduces to 1 / ((1 - phi) * sqrt(n)): 0.01 for phi 0.5 and 0.05 for phi
    // 0.9.
    EXPECT_NEAR(monteCarloStandardError({ar1(phi, n, 21)}), expected, 0.15 * expected) << phi;
  }
}

TEST(MonteCarloStandardError, ConstantValuesGiveZeroAndTooFewNaN) {
  // Constant draws have an undefined effective sample size, yet their standard error must be
  // exactly 0 and not NaN.
  EXPECT_EQ(monteCarloStandardError({std::vector<double>(50, 1.0)}), 0);
  EXPECT_TRUE(std::isnan(monteCarloStandardError({{0, 1, 1}})));
}

}  // namespace
