// The widened split and merge of omega and rho blocks: the recorded u' and the acceptance ratio
// against an independent computation, and the merge as the exact reverse of the split.
#include <gtest/gtest.h>

#include <cmath>

#include "foundation/random.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"

namespace {

double sigmoid(double t) { return 1.0 / (1.0 + std::exp(-t)); }
double logit(double u) { return std::log(u / (1.0 - u)); }

// One block of four units (four sites for omega, four intervals for rho) of value 0.8, an
// exponential(1) prior for the values and a block prior of 1/3 on both axes.
struct OneBlock {
  TestChain c;
  explicit OneBlock(bool rho, double width) : c(testSettings(rho ? 5 : 4, 3, false), 2) {
    c.settings.omega = {PRIOR_EXPONENTIAL, {1.0, 0}};
    c.settings.rho = {PRIOR_EXPONENTIAL, {1.0, 0}};
    c.settings.oBlockPrior = c.settings.rBlockPrior = 1.0 / 3.0;
    c.settings.windows.window[rho ? SPLIT_RBLOCK : SPLIT_OBLOCK] = width;
    c.lay({0}, {0.8}, {0}, {0.8});
  }
};

// The log acceptance ratio of the classic split of 0.8 at newStart with the uniform draw u,
// as in the split's own test: Jacobian, place and move odds, prior ratio, likelihood gain.
double classicSplitAlpha(int newStart, double u, double logLikGain) {
  const double f = newStart / 4.0, r = u / (1 - u);
  const double w = 0.8, w1 = w * std::pow(r, 1 - f), w2 = w * std::pow(r, -f), p = 1.0 / 3.0;
  const double R = (w1 + w2) * (w1 + w2) / w * 3.0 * 1.0 * ((2.0 / 3.0) / (0.5 + 2.0 / 3.0));
  const double prior = std::log(p / (1 - p)) - (w1 + w2 - w);
  return prior + logLikGain + std::log(R);
}

TEST(WidenedSplit, RecordsTheWidenedDrawAndDividesByItsDensity) {
  for (bool rho : {false, true}) {
    for (double width : {0.4, 3.0}) {
      for (int seed = 1; seed <= 6; ++seed) {
        OneBlock b(rho, width);
        b.c.state.currentLikelihood = -2;
        RecordingEngine engine(-1.5);
        Random random;
        random.reseed(-seed);
        Sampler sampler(b.c.state, b.c.settings, engine, recordingBuild(), random);
        MoveRecord record;
        rho ? sampler.splitRhoBlock(record) : sampler.splitOmegaBlock(record);
        // The same stream: the place, then the value draw.
        Random replay;
        replay.reseed(-seed);
        replay.uniform();
        const double u = replay.uniform();
        const double widened = sigmoid(width * logit(u));
        EXPECT_NEAR(record.param1, widened, 1e-14) << "rho " << rho << " width " << width;
        // The density of u' = g(u) = sigmoid(s logit(u)) is 1 / g'(u), by the chain rule
        // g'(u) = s u' (1 - u') / (u (1 - u)).
        const double z = width * logit(u);
        const double slope = width * sigmoid(z) * sigmoid(-z) / (u * (1 - u));
        const double expected =
            classicSplitAlpha(static_cast<int>(record.param0), record.param1, 0.5) +
            std::log(slope);
        EXPECT_NEAR(record.alpha, expected, 1e-9 * (1 + std::fabs(expected)))
            << "rho " << rho << " width " << width << " seed " << seed;
        // The values are those of the classic split with u'.
        const int newStart = static_cast<int>(record.param0);
        const double r = record.param1 / (1 - record.param1), f = newStart / 4.0;
        if (record.accepted) {
          const double y1 =
              rho ? b.c.state.rhoBlocks[0].rho : b.c.state.omegaBlocks[0].model->omega;
          const double y2 = rho ? b.c.state.rhoBlocks[newStart].rho
                                : b.c.state.omegaBlocks[newStart].model->omega;
          EXPECT_DOUBLE_EQ(y1, 0.8 * std::pow(r, 1 - f));
          EXPECT_DOUBLE_EQ(y2, 0.8 * std::pow(r, -f));
        }
      }
    }
  }
}

// A split and the merge that undoes it, both at a flat likelihood: their log ratios cancel only
// if the merge adds the same density term that the split subtracts.
TEST(WidenedSplit, TheMergeIsItsExactReverse) {
  for (bool rho : {false, true}) {
    for (double width : {0.4, 3.0}) {
      for (int seed = 1; seed <= 10; ++seed) {
        OneBlock b(rho, width);
        b.c.state.currentLikelihood = 0;
        RecordingEngine engine(1000);
        Random random;
        random.reseed(-seed);
        Sampler sampler(b.c.state, b.c.settings, engine, recordingBuild(), random);
        MoveRecord split, merge;
        rho ? sampler.splitRhoBlock(split) : sampler.splitOmegaBlock(split);
        ASSERT_TRUE(split.accepted);
        b.c.state.currentLikelihood = 0;
        rho ? sampler.mergeRhoBlocks(merge) : sampler.mergeOmegaBlocks(merge);
        ASSERT_TRUE(merge.accepted);
        EXPECT_NEAR(merge.param1, 0.8, 1e-12);
        EXPECT_NEAR((split.alpha - 1000) + (merge.alpha - 1000), 0, 1e-9)
            << "rho " << rho << " width " << width << " seed " << seed;
        EXPECT_TRUE(chainIsConsistent(b.c));
      }
    }
  }
}

}  // namespace
