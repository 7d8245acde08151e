// The swap of heated chains: the temperatures, the seeds of the streams, the acceptance rule on
// constructed values, and the draw of the pair with its coin from the swap stream alone.
#include "sampler/heated_swap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <vector>

namespace {

TEST(HeatedSwap, TemperaturesFallAsOneOverOnePlusIHeat) {
  EXPECT_EQ(heatedBeta(0, 0.1), 1.0);
  EXPECT_EQ(heatedBeta(0, 7.0), 1.0);
  EXPECT_EQ(heatedBeta(1, 0.1), 1.0 / 1.1);
  EXPECT_EQ(heatedBeta(3, 0.5), 0.4);
  // heat 0: every chain samples the posterior.
  EXPECT_EQ(heatedBeta(5, 0.0), 1.0);
}

TEST(HeatedSwap, SeedsOfTheStreamsAreFixedDistinctAndInTheGeneratorsRange) {
  EXPECT_EQ(heatedSeed(-100, 1), -100 - 7919);
  EXPECT_EQ(heatedSeed(-100, 3), -100 - 3 * 7919);
  EXPECT_EQ(heatedSeed(0, 1), -1 - 7919);  // 0 counts as -1
  // Near the end of the range the seed wraps back by 2^31 - 1 and stays negative.
  const int low = heatedSeed(INT_MIN + 5, 2);
  EXPECT_LT(low, 0);
  EXPECT_GT(low, INT_MIN);
  EXPECT_EQ(static_cast<long long>(low),
            static_cast<long long>(INT_MIN) + 5 - 2 * 7919 + 2147483647LL);
  std::set<int> seeds;
  for (int i = 1; i <= 8; ++i) seeds.insert(heatedSeed(-12345, i));
  seeds.insert(-12345);
  EXPECT_EQ(seeds.size(), 9u);
}

TEST(HeatedSwap, LogAcceptanceIsTheDifferenceOfTemperaturesTimesThatOfLikelihoods) {
  struct Case {
    double bi, bj, li, lj, expected;
  } cases[] = {
      {1.0, 0.5, -100.0, -90.0, 5.0},   // the hot chain holds the better state: always taken
      {1.0, 0.5, -90.0, -100.0, -5.0},  // the cold chain would lose 10 units at beta 1/2
      {0.5, 0.25, -10.0, -10.0, 0.0},   // equal likelihoods: always taken
      {1.0, 1.0, -5.0, -500.0, 0.0},    // equal temperatures: always taken
  };
  for (const Case& c : cases) {
    EXPECT_EQ(swapLogAcceptance(c.bi, c.bj, c.li, c.lj), c.expected);
  }
  // Exchanging the roles leaves the ratio as it is.
  EXPECT_EQ(swapLogAcceptance(0.5, 1.0, -90.0, -100.0), swapLogAcceptance(1.0, 0.5, -100.0, -90.0));
}

TEST(HeatedSwap, PairsAreUniformOverDistinctTemperaturesAndTheCoinIsTheRule) {
  const int K = 4;
  const double beta[K] = {1.0, 0.8, 0.6, 0.4};
  // Log-likelihoods so that every pair has a known acceptance probability.
  const double logLik[K] = {-10.0, -10.5, -11.5, -13.0};
  Random random;
  random.reseed(-31337);
  int count[K][K] = {};
  int accepted[K][K] = {};
  const int draws = 60000;
  for (int k = 0; k < draws; ++k) {
    const SwapDecision d = drawSwap(random, K, beta, logLik);
    ASSERT_GE(d.i, 0);
    ASSERT_LT(d.i, d.j);
    ASSERT_LT(d.j, K);
    ASSERT_EQ(d.logAcceptance, swapLogAcceptance(beta[d.i], beta[d.j], logLik[d.i], logLik[d.j]));
    ++count[d.i][d.j];
    if (d.accepted) ++accepted[d.i][d.j];
  }
  for (int i = 0; i < K; ++i) {
    for (int j = i + 1; j < K; ++j) {
      const double share = static_cast<double>(count[i][j]) / draws;
      EXPECT_NEAR(share, 1.0 / 6.0, 0.01) << i << "-" << j;
      const double p =
          std::exp(std::fmin(0.0, swapLogAcceptance(beta[i], beta[j], logLik[i], logLik[j])));
      const double rate = static_cast<double>(accepted[i][j]) / count[i][j];
      const double se = std::sqrt(p * (1 - p) / count[i][j]);
      EXPECT_NEAR(rate, p, 4 * se + 1e-12) << i << "-" << j;
    }
  }
  // Three draws from the swap stream per decision, nothing else.
  Random a, b;
  a.reseed(-77);
  b.reseed(-77);
  drawSwap(a, K, beta, logLik);
  b.uniform();
  b.uniform();
  b.uniform();
  EXPECT_EQ(a.uniform(), b.uniform());
}

}  // namespace

// The division of the threads among the chains: G groups, G the largest divisor of K that
// divides the threads too, so that every group has as many threads and chains as the others.
TEST(HeatedSwap, ThreadsAreDividedIntoGroupsOfEqualThreadsAndChains) {
  struct Case {
    int threads, K;
    std::vector<int> sizes;
  };
  const Case cases[] = {{1, 4, {1}},       {2, 4, {1, 1}},
                        {3, 4, {3}},       {4, 4, {1, 1, 1, 1}},
                        {6, 4, {3, 3}},    {8, 4, {2, 2, 2, 2}},
                        {7, 3, {7}},       {15, 4, {15}},
                        {9, 6, {3, 3, 3}}, {12, 6, {2, 2, 2, 2, 2, 2}},
                        {5, 8, {5}},       {0, 3, {1}}};
  for (const Case& c : cases) {
    std::vector<int> sizes;
    for (int g = 0; g < heatedGroups(c.threads, c.K); ++g) {
      sizes.push_back(heatedGroupThreads(c.threads, c.K, g));
    }
    EXPECT_EQ(sizes, c.sizes) << c.threads << " threads, " << c.K << " chains";
  }
}
