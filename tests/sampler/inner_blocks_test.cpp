// Inner blocks: the insertion's values and acceptance ratio against an independent computation,
// the removal's ratio on a chain of four blocks, the removal as the exact reverse of the
// insertion, and rejected proposals that give back every slot, link, value and model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "foundation/random.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"

namespace {

constexpr int kSites = 9;  // 9 omega units, 8 rho intervals
constexpr double kBlockPrior = 1.0 / 3.0;

double logit(double u) { return std::log(u / (1.0 - u)); }
// The logistic density of scale s, written out.
double logisticDensity(double z, double s) {
  const double e = std::exp(-z / s);
  return e / (s * (1.0 + e) * (1.0 + e));
}

// The log ratio of inserting, inside a block of value x, a block of m units and value y, which
// leaves x1 before it and x3 after it, with `innerAfter` inner blocks once it is in, on an axis
// of `units` units with exponential(1) value priors: the terms one by one.
double insertionLogRatio(double x, double x1, double y, double x3, int m, int innerAfter,
                         int units) {
  const double odds = kBlockPrior / (1.0 - kBlockPrior);
  const double prior = 2.0 * std::log(odds) + (-x1 - y - x3) - (-x);
  const double jacobian = std::log(x1 * x3 * y / x);
  const double lengthProbability = (1.0 / 3.0) * std::pow(2.0 / 3.0, m - 1);
  const double forward = (1.0 / (units - 1)) * lengthProbability *
                         logisticDensity(std::log(x1 / x3), 1.0) *
                         logisticDensity(std::log(y / x), 2.0);
  const double backward = 1.0 / innerAfter;
  return prior + jacobian + std::log(backward / forward);
}

struct Axis {
  bool rho;
  int units() const { return rho ? kSites - 1 : kSites; }
};

SamplerSettings axisSettings() {
  SamplerSettings s = testSettings(kSites, 3, false);
  s.omega = {PRIOR_EXPONENTIAL, {1.0, 0}};
  s.rho = {PRIOR_EXPONENTIAL, {1.0, 0}};
  s.oBlockPrior = s.rBlockPrior = kBlockPrior;
  return s;
}

// The blocks of one axis as given, one block of 0.8 on the other.
void layOut(TestChain& c, bool rho, const std::vector<int>& starts,
            const std::vector<double>& values) {
  if (rho) {
    c.lay({0}, {0.8}, starts, values);
  } else {
    c.lay(starts, values, {0}, {0.8});
  }
}

// One axis laid out as given (the other one block of 0.8) at a current log-likelihood, an engine
// that answers `logLik`, and a sampler on the stream of seed -seed.
struct AxisRun {
  bool rho;
  TestChain c;
  RecordingEngine engine;
  Random random;
  std::unique_ptr<Sampler> sampler;

  AxisRun(bool onRho, const std::vector<int>& starts, const std::vector<double>& values,
          double current, double logLik, int seed)
      : rho(onRho), c(axisSettings()), engine(logLik) {
    layOut(c, rho, starts, values);
    c.state.currentLikelihood = current;
    random.reseed(-seed);
    sampler = std::make_unique<Sampler>(c.state, c.settings, engine, recordingBuild(), random);
  }
  MoveRecord insert() {
    MoveRecord r;
    rho ? sampler->insertRhoBlock(r) : sampler->insertOmegaBlock(r);
    return r;
  }
  MoveRecord remove() {
    MoveRecord r;
    rho ? sampler->removeRhoBlock(r) : sampler->removeOmegaBlock(r);
    return r;
  }
  int blocks() const { return rho ? c.state.nrblocks : c.state.nblocks; }
  double valueAt(int unit) const {
    return rho ? c.state.rhoBlockOf[unit]->rho : c.state.omegaBlockOf[unit]->model->omega;
  }
};

TEST(InnerBlocks, InsertionValuesAndRatioAgreeWithAnIndependentComputation) {
  int proposed = 0;
  for (bool rho : {false, true}) {
    const int units = Axis{rho}.units();
    for (int seed = 1; seed <= 40; ++seed) {
      AxisRun run(rho, {0}, {0.8}, -2, -1.5, seed);
      const MoveRecord r = run.insert();
      EXPECT_EQ(r.moveType, rho ? INSERT_RBLOCK : INSERT_OBLOCK);
      const int i = static_cast<int>(r.param0), third = static_cast<int>(r.param1);
      // The stream: the first unit, the length, then the two values' draws.
      Random replay;
      replay.reseed(-seed);
      EXPECT_EQ(i, 1 + static_cast<int>(replay.uniform() * (units - 1)));
      EXPECT_EQ(third, std::min(units, i + 1 + replay.geometric(1.0 / 3.0)));
      if (third >= units) {  // the block would reach past the end: nothing proposed
        EXPECT_FALSE(r.accepted);
        EXPECT_EQ(run.c.state.nblocks + run.c.state.nrblocks, 2);
        continue;
      }
      ++proposed;
      const double u1 = replay.uniform(), u2 = replay.uniform();
      const double x1 = r.inserted[0], y = r.inserted[1], x3 = r.inserted[2];
      const double f = static_cast<double>(i) / (i + units - third);
      EXPECT_NEAR(std::pow(x1, f) * std::pow(x3, 1 - f), 0.8, 1e-12);
      EXPECT_NEAR(std::log(x1 / x3), logit(u1), 1e-12);
      EXPECT_NEAR(std::log(y / 0.8), 2.0 * logit(u2), 1e-12);
      const double expected = 0.5 + insertionLogRatio(0.8, x1, y, x3, third - i, 1, units);
      EXPECT_NEAR(r.alpha, expected, 1e-9 * (1 + std::fabs(expected)))
          << "rho " << rho << " seed " << seed;
      EXPECT_NEAR(r.likelihood, -1.5, 0);
      if (r.accepted) {
        EXPECT_EQ(run.blocks(), 3);
        EXPECT_EQ(run.valueAt(i - 1), x1);
        EXPECT_EQ(run.valueAt(i), y);
        EXPECT_EQ(run.valueAt(third - 1), y);
        EXPECT_EQ(run.valueAt(third), x3);
        EXPECT_EQ(run.valueAt(units - 1), x3);
      }
      EXPECT_TRUE(chainIsConsistent(run.c));
    }
  }
  EXPECT_GT(proposed, 40);  // most seeds make a proposal on both axes
}

TEST(InnerBlocks, RemovalRatioOnFourBlocks) {
  const std::vector<int> starts = {0, 3, 5, 7};
  const std::vector<double> values = {0.5, 2.0, 0.3, 1.1};
  for (bool rho : {false, true}) {
    const int units = Axis{rho}.units();
    for (int seed = 1; seed <= 8; ++seed) {
      AxisRun run(rho, starts, values, -2, -1.5, seed);
      const MoveRecord r = run.remove();
      EXPECT_EQ(r.moveType, rho ? REMOVE_RBLOCK : REMOVE_OBLOCK);
      // One of the two inner blocks, at 3 or at 5.
      const int b = r.param0 == 3 ? 1 : 2;
      ASSERT_EQ(r.param0, starts[b]);
      const double x1 = values[b - 1], y = values[b], x3 = values[b + 1];
      const int n1 = starts[b] - starts[b - 1];
      const int n3 = (b + 2 < 4 ? starts[b + 2] : units) - starts[b + 1];
      const double x = std::pow(x1, n1 / double(n1 + n3)) * std::pow(x3, n3 / double(n1 + n3));
      EXPECT_NEAR(r.param1, x, 1e-12);
      const int m = starts[b + 1] - starts[b];
      const double expected = 0.5 - insertionLogRatio(x, x1, y, x3, m, 2, units);
      EXPECT_NEAR(r.alpha, expected, 1e-9 * (1 + std::fabs(expected)))
          << "rho " << rho << " seed " << seed;
      if (r.accepted) {
        EXPECT_EQ(run.blocks(), 2);
        for (int u = starts[b - 1]; u < starts[b + 1] + n3; ++u) EXPECT_EQ(run.valueAt(u), x);
      }
      EXPECT_TRUE(chainIsConsistent(run.c));
    }
  }
}

// An insertion and the removal that undoes it, at a flat likelihood: their log ratios cancel and
// the block comes back with its value.
TEST(InnerBlocks, RemovalIsTheExactReverseOfInsertion) {
  int pairs = 0;
  for (bool rho : {false, true}) {
    for (int seed = 1; seed <= 30; ++seed) {
      AxisRun run(rho, {0}, {0.8}, 0, 1000, seed);
      const MoveRecord in = run.insert();
      if (!in.accepted) continue;
      ++pairs;
      run.c.state.currentLikelihood = 0;
      const MoveRecord out = run.remove();  // the only inner block
      ASSERT_TRUE(out.accepted);
      EXPECT_EQ(out.param0, in.param0);
      EXPECT_NEAR(out.param1, 0.8, 1e-12);
      EXPECT_NEAR((in.alpha - 1000) + (out.alpha - 1000), 0, 1e-9) << "rho " << rho;
      EXPECT_EQ(run.blocks(), 1);
      EXPECT_TRUE(chainIsConsistent(run.c));
    }
  }
  EXPECT_GT(pairs, 20);
}

TEST(InnerBlocks, RejectedProposalsGiveEverythingBack) {
  for (bool rho : {false, true}) {
    for (int seed = 1; seed <= 12; ++seed) {
      for (bool insertion : {true, false}) {
        AxisRun run = insertion ? AxisRun(rho, {0}, {0.8}, 0, -1e9, seed)
                                : AxisRun(rho, {0, 3, 5, 7}, {0.5, 2.0, 0.3, 1.1}, 0, -1e9, seed);
        const Snapshot before(run.c.state);
        const MoveRecord r = insertion ? run.insert() : run.remove();
        EXPECT_FALSE(r.accepted);
        EXPECT_TRUE(Snapshot(run.c.state) == before) << "rho " << rho << " seed " << seed;
        EXPECT_TRUE(chainIsConsistent(run.c));
      }
    }
  }
}

// Fewer than three blocks have no inner block: nothing is removed, and no draw is made.
TEST(InnerBlocks, NoRemovalWithoutAnInnerBlock) {
  for (bool rho : {false, true}) {
    AxisRun run(rho, {0, 4}, {0.5, 2.0}, 0, 0, 3);
    const Snapshot before(run.c.state);
    const MoveRecord r = run.remove();
    EXPECT_FALSE(r.accepted);
    EXPECT_TRUE(run.engine.calls.empty());
    EXPECT_TRUE(Snapshot(run.c.state) == before);
    Random fresh;
    fresh.reseed(-3);
    EXPECT_EQ(run.random.uniform(), fresh.uniform());
  }
}

}  // namespace
