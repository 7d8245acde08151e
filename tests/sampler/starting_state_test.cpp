// The starting state: the order of its draws, the layouts of the three block models, fixed and
// given values, the texts for priors that cannot be drawn from, and the random orderings.
#include "sampler/starting_state.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "config/priors.h"
#include "foundation/random.h"
#include "tests/sampler/chain_fixture.h"
#include "tests/sampler/seed_search.h"
#include "tests/support/fatal_capture.h"

namespace {

PriorSpec uniform(double a, double b) { return {PRIOR_UNIFORM, {a, b}}; }

// Replays the same stream by hand. The order is part of the result: if the start drew its values
// in another sequence, the same seed would give a different chain.
TEST(StartingState, DrawsMuKappaPhiThenEachOmegaBlockThenEachRhoBlock) {
  for (int seed = 1; seed <= 5; ++seed) {
    SamplerSettings s = testSettings(12, 3, true);
    s.mu = uniform(0, 1);
    s.kappa = uniform(1, 3);
    s.indel = uniform(0, 0.1);
    s.omega = uniform(0, 2);
    s.rho = uniform(0, 5);
    TestChain c(s, 1);
    Random random;
    random.reseed(-seed);
    c.start(random);

    // Replay the stream: one deviate per uniform draw, one per block length.
    const std::vector<double> u = firstDeviates(seed, 60);
    // Shared by the length lambda and the value draws, so it counts every deviate used. The 60
    // prepared are enough: 3 for the parameters and at most 2 for each of 12 sites and 11
    // intervals make 49.
    size_t next = 0;
    // Inverts the geometric distribution. With p = 0.3 and u = 0.5 the quotient of the logs is
    // about 1.94, less 1 is 0.94, rounded up is 1, and the length is 2.
    auto length = [&](double p) {
      return 1 + static_cast<int>(std::ceil(std::log(u[next++]) / std::log(1 - p) - 1));
    };
    // Declarators are evaluated from left to right, so the three deviates are taken in the order
    // mu, kappa, phi and scaled to their prior ranges.
    const double mu = u[next++], kappa = 1 + u[next++] * 2, phi = u[next++] * 0.1;
    std::vector<int> omegaStarts, rhoStarts;
    std::vector<double> omegas, rhos;
    // The body draws the value before the loop step draws the length. The last block's length is
    // drawn too, even though the end of the chain cuts it off.
    for (int start = 0; start < 12; start += length(s.oBlockPrior)) {
      omegaStarts.push_back(start);
      omegas.push_back(u[next++] * 2);
    }
    // Rho belongs to the intervals between sites, so twelve sites give eleven units.
    for (int start = 0; start < 11; start += length(s.rBlockPrior)) {
      rhoStarts.push_back(start);
      rhos.push_back(u[next++] * 5);
    }
    EXPECT_EQ(random.draws(), static_cast<long>(next));
    EXPECT_DOUBLE_EQ(c.state.omegaBlocks[0].model->mu, mu);
    EXPECT_DOUBLE_EQ(c.state.omegaBlocks[0].model->kappa, kappa);
    EXPECT_DOUBLE_EQ(c.state.phi, phi);
    EXPECT_EQ(c.omegaStarts(), omegaStarts);
    EXPECT_EQ(c.rhoStarts(), rhoStarts);
    for (size_t b = 0; b < omegaStarts.size(); ++b) {
      EXPECT_DOUBLE_EQ(c.state.omegaBlocks[omegaStarts[b]].model->omega, omegas[b]);
    }
    for (size_t b = 0; b < rhoStarts.size(); ++b) {
      EXPECT_DOUBLE_EQ(c.state.rhoBlocks[rhoStarts[b]].rho, rhos[b]);
    }
    EXPECT_TRUE(chainIsConsistent(c));
  }
}

struct LayoutCase {
  const char* what;
  int L;
  BlockModel omegaModel, rhoModel;
  double oBlockPrior, rBlockPrior;
  std::vector<int> omegaStarts, rhoStarts;
  long draws;  // with every value given
};

// With all values given, the remaining draws are block lengths. Constant blocks need none, four
// omega and three rho blocks take 7, and a single site takes 1 because it has no rho interval.
TEST(StartingState, LaysOutConstantAndIndependentBlocks) {
  const std::vector<LayoutCase> cases = {
      {"constant, seven sites",
       7,
       BlockModel::Constant,
       BlockModel::Constant,
       0.3,
       0.3,
       {0},
       {0},
       0},
      // A block prior of exactly 1 still draws one deviate per block.
      {"independent, four sites",
       4,
       BlockModel::Independent,
       BlockModel::Independent,
       1,
       1,
       {0, 1, 2, 3},
       {0, 1, 2},
       7},
      {"one site", 1, BlockModel::Variable, BlockModel::Variable, 0.3, 0.3, {0}, {}, 1},
      {"two sites", 2, BlockModel::Constant, BlockModel::Variable, 0.3, 0.3, {0}, {0}, 1},
  };
  for (const LayoutCase& lc : cases) {
    SamplerSettings s = testSettings(lc.L, 3, false);
    s.omegaModel = lc.omegaModel;
    s.rhoModel = lc.rhoModel;
    s.oBlockPrior = lc.oBlockPrior;
    s.rBlockPrior = lc.rBlockPrior;
    StartingValues v;
    v.muStart = 0.2;
    v.kappaStart = 3;
    v.omegaStart.assign(lc.L, 0.7);
    v.rhoStart.assign(lc.L > 1 ? lc.L - 1 : 0, 0.4);
    TestChain c(s, 1);
    Random random;
    random.reseed(-9);
    c.start(random, v);
    EXPECT_EQ(random.draws(), lc.draws) << lc.what;
    EXPECT_EQ(c.omegaStarts(), lc.omegaStarts) << lc.what;
    EXPECT_EQ(c.rhoStarts(), lc.rhoStarts) << lc.what;
    // The arrays are sized for the finest possible layout, one rho slot per interval and one spare
    // model per site, however few blocks the start lays out.
    EXPECT_EQ(c.state.rhoBlocks.size, lc.L - 1) << lc.what;
    EXPECT_EQ(c.state.spareModels.size, lc.L) << lc.what;
    EXPECT_EQ(c.state.phi, 0.0) << lc.what;  // no indels: phi is 0 and nothing is drawn for it
    EXPECT_TRUE(chainIsConsistent(c)) << lc.what;
    for (int site = 0; site < lc.L; ++site) {
      EXPECT_EQ(c.state.omegaBlockOf[site]->model->omega, 0.7) << lc.what;
      EXPECT_EQ(c.state.omegaBlockOf[site]->model->mu, 0.2) << lc.what;
    }
  }
}

// Here mu = 5 and the omegas of 1 must lose to the fixed 0.3 and 0.9. The fixed rhos differ by
// interval and include 0, which must be kept as a value.
TEST(StartingState, FixedPriorsOverrideStartingValues) {
  SamplerSettings s = testSettings(4, 3, false);
  s.omegaModel = s.rhoModel = BlockModel::Independent;
  s.oBlockPrior = s.rBlockPrior = 1;
  s.mu = {PRIOR_FIXED, {0.3, 0}};
  s.omega = {PRIOR_FIXED, {0.9, 0}};
  s.rho = {PRIOR_FIXED, {0.1, 0}};
  StartingValues v;
  v.muStart = 5;
  v.kappaStart = 2;
  v.omegaStart = {1, 1, 1, 1};
  v.omegaFixed = {0.9};
  v.rhoFixed = {0.1, 0.0, 0.3};
  TestChain c(s, 1);
  Random random;
  random.reseed(-2);
  c.start(random, v);
  EXPECT_EQ(c.state.omegaBlocks[0].model->mu, 0.3);
  for (int site = 0; site < 4; ++site) EXPECT_EQ(c.state.omegaBlockOf[site]->model->omega, 0.9);
  const double rhos[] = {0.1, 0.0, 0.3};
  for (int m = 0; m < 3; ++m) EXPECT_EQ(c.state.rhoBlockOf[m]->rho, rhos[m]);
  EXPECT_EQ(random.draws(), 4 + 3);  // only the block lengths
}

// Replaces one prior at a time with a default PriorSpec and leaves the others drawable, so the
// message can name only that parameter. Indels are on because phi is not drawn without them.
TEST(StartingState, APriorWithoutADrawEndsTheRunNamingTheParameter) {
  CaptureFatal guard;
  const char* names[] = {"mu", "kappa", "indel", "omega", "rho"};
  for (int which = 0; which < 5; ++which) {
    SamplerSettings s = testSettings(5, 3, true);
    PriorSpec* priors[] = {&s.mu, &s.kappa, &s.indel, &s.omega, &s.rho};
    *priors[which] = PriorSpec{};
    TestChain c(s, 1);
    Random random;
    random.reseed(-2);
    try {
      c.start(random);
      // Reached only if start returns normally, which would mean that the undrawable prior was
      // accepted.
      ADD_FAILURE() << names[which];
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()),
                std::string("ERROR: Veltrane::initialize(): cannot draw from the prior on ") +
                    names[which] + "\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

TEST(RandomOrderings, EachPositionTakesOneDrawFromTheRemainingSequences) {
  constexpr int kSeed = -4711;
  Random random;
  random.reseed(kSeed);
  Random twin;
  twin.reseed(kSeed);
  Matrix<int> orderings;
  const std::int64_t before = random.draws();
  const std::vector<int> drawn = drawRandomOrderings(3, 2, random, orderings);
  // Two orderings of three positions take six deviates: the last position uses one although a
  // single sequence is left.
  EXPECT_EQ(random.draws() - before, 6);

  // Replay: position 0 picks floor(3u) of {0, 1, 2}, position 1 floor(2u) of the two left,
  // whose last entry filled the gap; position 2 takes what remains whatever u is.
  std::vector<int> expected;
  for (int i = 0; i < 2; ++i) {
    int w[3] = {0, 1, 2};
    for (int p = 0; p < 3; ++p) {
      const int r = static_cast<int>(twin.uniform() * (3 - p));
      expected.push_back(w[r]);
      // Moves the last remaining entry into the gap. If position 0 picks index 0, the list becomes
      // {2, 1, 2}, and position 1 chooses from its first two entries.
      w[r] = w[2 - p];
    }
  }
  EXPECT_EQ(drawn, expected);
  ASSERT_EQ(orderings.rows, 2);
  ASSERT_EQ(orderings.cols, 3);
  for (int i = 0; i < 2; ++i) {
    // The returned vector holds the orderings one after another, so entry p of ordering i is at i
    // * 3 + p and must agree with the matrix.
    for (int p = 0; p < 3; ++p) EXPECT_EQ(orderings[i][p], drawn[i * 3 + p]);
  }
}

TEST(RandomOrderings, EveryOrderingIsAPermutation) {
  Random random;
  random.reseed(-99);
  Matrix<int> orderings;
  const std::vector<int> drawn = drawRandomOrderings(7, 5, random, orderings);
  ASSERT_EQ(drawn.size(), 35u);
  bool someDiffer = false;
  for (int i = 0; i < 5; ++i) {
    std::vector<int> row(orderings[i], orderings[i] + 7);
    // Compares with the first ordering before the sort below destroys the drawn order. Without
    // this check, returning one permutation five times would pass.
    if (i > 0 && !std::equal(row.begin(), row.end(), orderings[0])) someDiffer = true;
    std::sort(row.begin(), row.end());
    // Sorted, a permutation of seven is exactly 0 to 6, so a repeated or lost sequence breaks the
    // match at some position.
    for (int p = 0; p < 7; ++p) EXPECT_EQ(row[p], p) << "ordering " << i;
  }
  EXPECT_TRUE(someDiffer);
}

}  // namespace
