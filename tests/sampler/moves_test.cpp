// What single moves record, which deviates they draw, which spares and passes they use, and
// how propose_move chooses among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"
#include "tests/sampler/seed_search.h"

namespace {

// The tests compare it exactly, so a move that writes any of param0, param1, likelihood or alpha
// on a path that should leave them alone shows up at once.
constexpr double kUnwritten = 123.5;  // a record field no move should touch

// Presets accepted to true, against the outcome of a proposal that cannot be made. A move that
// must report a refusal therefore has to write false itself, and a move that must write nothing
// leaves true and 99 behind.
MoveRecord untouchedRecord() {
  MoveRecord r;
  r.moveType = 99;
  r.accepted = true;
  r.param0 = r.param1 = r.likelihood = r.alpha = kUnwritten;
  return r;
}

// Ten sites; omega blocks 0..4 and 5..9, rho blocks 0..4 and 5..8; all arrays stale.
struct TwoBlocks {
  // The sampler works on c.state and c.settings by reference, so a test can change either before
  // it builds the Sampler and read the results here afterwards.
  TestChain c;
  explicit TwoBlocks(bool indels = true) : c(testSettings(10, 3, indels), 2) {
    c.lay({0, 5}, {0.5, 1.5}, {0, 5}, {0.2, 0.7});
    // With the forward array stale from site 0 and the backward array stale up to site 9, no
    // earlier pass can be reused. The recorded engine calls then show every site a move needs.
    c.state.firstStaleAlpha = 0;
    c.state.lastStaleBeta = 9;
  }
};

using Move = void (Sampler::*)(MoveRecord&);

// Checks the length of the random stream each move uses. A block move consumes the same count
// whether it is accepted or not, while the other four draw the acceptance coin only after a
// negative log ratio, so an accepted one uses one deviate fewer.
TEST(MoveDeviates, BlockMovesAlwaysDrawTheCoinOthersOnlyWhenAlphaIsNegative) {
  struct Case {
    const char* name;
    Move move;
    // Numbers of deviates, including the coin where it is drawn. For CHANGE_MU, 1 and 2 mean that
    // the proposal takes one and a rejection adds the coin.
    int whenAccepted, whenRejected;
  };
  const Case cases[] = {
      {"CHANGE_OBLOCK", &Sampler::changeOmegaBlock, 3, 3},
      {"CHANGE_RBLOCK", &Sampler::changeRhoBlock, 3, 3},
      {"MERGE_OBLOCK", &Sampler::mergeOmegaBlocks, 2, 2},
      {"MERGE_RBLOCK", &Sampler::mergeRhoBlocks, 2, 2},
      {"CHANGE_MU", &Sampler::changeMu, 1, 2},
      {"CHANGE_KAPPA", &Sampler::changeKappa, 1, 2},
      {"CHANGE_INDEL", &Sampler::changeIndel, 1, 2},
      {"CHANGE_ORDER", &Sampler::changeOrder, 2, 3},
  };
  for (const Case& c : cases) {
    // A log-likelihood gain of 1000 or -1000 from a current value of 0 swamps the prior and
    // proposal terms, so the sign alone decides acceptance, whatever the seed draws.
    for (double logLik : {1000.0, -1000.0}) {
      TwoBlocks t;
      t.c.state.currentLikelihood = 0;
      RecordingEngine engine(logLik);
      Random random;
      random.reseed(-3);
      Sampler sampler(t.c.state, t.c.settings, engine, recordingBuild(), random);
      MoveRecord record;
      const auto before = random.draws();
      (sampler.*c.move)(record);
      EXPECT_EQ(record.accepted, logLik > 0) << c.name;
      EXPECT_EQ(random.draws() - before, logLik > 0 ? c.whenAccepted : c.whenRejected) << c.name;
    }
  }
}

// The move must return before its first draw and its first write. The record keeps its sentinels,
// even accepted = true, and the chain equals the snapshot taken before the call.
TEST(ChangeIndel, WithoutIndelsWritesNothingAndDrawsNothing) {
  TwoBlocks t(false);
  RecordingEngine engine;
  Random random;
  random.reseed(-3);
  Sampler sampler(t.c.state, t.c.settings, engine, recordingBuild(), random);
  const Snapshot before(t.c.state);
  MoveRecord record = untouchedRecord();
  sampler.changeIndel(record);
  EXPECT_EQ(random.draws(), 0);
  EXPECT_TRUE(engine.calls.empty());
  EXPECT_EQ(record.moveType, 99);
  EXPECT_TRUE(record.accepted);
  EXPECT_EQ(record.param0, kUnwritten);
  EXPECT_EQ(record.alpha, kUnwritten);
  EXPECT_TRUE(Snapshot(t.c.state) == before);
}

// A new phi makes cache62 obsolete but leaves cache61 valid. The test marks an entry of each with
// 7.0 and follows both the values and the cache pointers through an accepted and a rejected move.
TEST(ChangeIndel, GivesBlocksFreshIndelCachesAndKeepsTheirOtherCaches) {
  for (bool accept : {true, false}) {
    TwoBlocks t;
    std::vector<EmissionCache*> blockCaches;
    for (OmegaBlock* b = &t.c.state.omegaBlocks[0]; b; b = b->next) {
      *b->model->cache61->pair(3, 1) = 7.0;
      *b->model->cache62->pair(61, 2) = 7.0;
      // The raw pointer identifies the cache object itself. After the move it shows whether a
      // block still holds its own cache or has exchanged it with a spare, which the values alone
      // could not prove.
      blockCaches.push_back(b->model->cache62.get());
    }
    RecordingEngine engine(accept ? 1000 : -1000);
    Random random;
    random.reseed(-8);
    Sampler sampler(t.c.state, t.c.settings, engine, recordingBuild(), random);
    MoveRecord record;
    sampler.changeIndel(record);
    ASSERT_EQ(record.accepted, accept);
    // 0.05 is the phi the fixture starts with, so a rejected move has to leave or put back exactly
    // that value.
    EXPECT_EQ(t.c.state.phi, accept ? record.param0 : 0.05);
    int i = 0;
    for (OmegaBlock* b = &t.c.state.omegaBlocks[0]; b; b = b->next, ++i) {
      EXPECT_EQ(*b->model->cache61->pair(3, 1), 7.0);
      // After acceptance the block must read kNotComputed, because a surviving 7.0 would be an
      // emission computed with the old phi. After rejection the old phi holds again and the old
      // entry is still right.
      EXPECT_EQ(*b->model->cache62->pair(61, 2), accept ? kNotComputed : 7.0);
      EXPECT_EQ(b->model->cache62.get() == blockCaches[i], !accept);
      // The spare of the block's first site holds the other cache.
      EXPECT_EQ(t.c.state.spareModels[b->start]->cache62.get() == blockCaches[i], accept);
    }
  }
}

// The blocks start at sites 0, 4 and 9, so the rebuilt models must be the spares of those three
// sites, in chain order. Acceptance then makes each spare the block's model instead of copying its
// contents.
TEST(ChangeMu, RebuildsEveryBlockIntoTheSpareOfItsFirstSite) {
  TestChain c(testSettings(10, 3, false), 2);
  c.lay({0, 4, 9}, {0.5, 1.5, 0.9}, {0}, {0.2});
  c.state.firstStaleAlpha = 5;
  c.state.lastStaleBeta = 3;
  std::vector<CodonModel*> built;
  // These pointers are taken before the move, because an accepted move exchanges the spares with
  // the models of the blocks and the same slots would then give other objects.
  const std::vector<CodonModel*> spares = {c.state.spareModels[0], c.state.spareModels[4],
                                           c.state.spareModels[9]};
  RecordingEngine engine(1000);
  Random random;
  random.reseed(-4);
  RecordingBuild build(&built);
  Sampler sampler(c.state, c.settings, engine, build, random);
  MoveRecord record;
  sampler.changeMu(record);
  EXPECT_EQ(built, spares);
  ASSERT_TRUE(record.accepted);
  int i = 0;
  for (OmegaBlock* b = &c.state.omegaBlocks[0]; b; b = b->next, ++i) {
    EXPECT_EQ(b->model, spares[i]);
    EXPECT_EQ(b->model->mu, record.param0);
    // Only mu is proposed. Kappa, and the omega checked below, must be carried over from the old
    // model into the rebuilt one.
    EXPECT_EQ(b->model->kappa, 2.0);
  }
  EXPECT_EQ(c.state.omegaBlocks[4].model->omega, 1.5);
  // 5 < 10 - 3: the forward array is recomputed whole and read at its last site.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"F 0 10", "L 10"}));
  EXPECT_EQ(c.state.firstStaleAlpha, 9);
  // A new mu changes every site and only the forward pass was run, so the backward array has to be
  // marked stale up to the last site.
  EXPECT_EQ(c.state.lastStaleBeta, 9);
}

// Starts from arrays that are each valid for about half of the chain, as the first evaluation
// leaves them, and shows that a change within that state needs one pass instead of two.
TEST(ChangeOmegaBlock, AfterTheFirstEvaluationOfNineSitesRunsTheBackwardPassOnly) {
  TestChain c(testSettings(9, 3, false), 2);
  c.lay({0, 2, 4}, {0.5, 1.5, 0.9}, {0}, {0.2});
  RecordingEngine engine(1000);
  LikelihoodRefresh(c.state, engine, 9, true, 0).evaluateStart();
  ASSERT_EQ(c.state.firstStaleAlpha, 5);
  ASSERT_EQ(c.state.lastStaleBeta, 3);
  // Drops the calls made by evaluateStart, so that the later comparison sees the passes of the
  // move alone.
  engine.calls.clear();
  const int seed =
      seedWhere(1, [](const std::vector<double>& u) { return u[0] * 3 >= 1 && u[0] * 3 < 2; });
  Random random;
  random.reseed(-seed);
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
  MoveRecord record;
  sampler.changeOmegaBlock(record);
  // With three blocks, a first deviate between 1/3 and 2/3 picks the second one. It starts at site
  // 2 and covers sites 2 and 3, and param0 records that start.
  EXPECT_EQ(record.param0, 2);
  // The changed sites 2 and 3 leave the forward values before them usable, and the backward array
  // was already stale up to 3. One backward pass is enough, and the likelihood is read where the
  // two arrays meet.
  EXPECT_EQ(engine.calls, (std::vector<std::string>{"B 1 3", "L 1"}));
  EXPECT_EQ(c.state.firstStaleAlpha, 1);
  EXPECT_EQ(c.state.lastStaleBeta, 1);
}

// Steers an extension of the two-block chain: which block, which side, and the geometric
// deviate of the distance.
struct ExtensionCase {
  const char* what;
  bool rho;
  bool secondBlock, left;
  // False where the move is refused before it draws a distance, so the seed search need not
  // restrict the third deviate.
  bool steerDistance;
  bool (*distance)(double);
  // param0 is the boundary to be moved and param1 its new place. In the refused cases param1 is -1
  // for a step to the left and -2 for one to the right.
  double param0, param1;
  bool made;
  // Two deviates pick the block and the side, a third gives the distance and a fourth is the coin.
  // A total of 2 or 3 therefore tells how far a refused move got.
  int draws;
  std::vector<std::string> calls;
  std::vector<int> startsAfter;  // when accepted
};

// Each case steers the first deviates into one branch. The five-site step left from site 5 is
// refused because the first block covers sites 0 to 4 and would keep none, while a step of one
// leaves it four.
TEST(ExtendBlock, RecordsAndRefreshesEachBranch) {
  auto anything = [](double) { return true; };
  auto one = [](double u) { return u >= 0.1; };   // distance 1
  auto five = [](double u) { return u < 1e-4; };  // distance 5 or more
  const std::vector<ExtensionCase> cases = {
      {"first omega block to the left",
       false,
       false,
       true,
       false,
       anything,
       0,
       -1,
       false,
       2,
       {},
       {}},
      {"last omega block to the right",
       false,
       true,
       false,
       false,
       anything,
       10,
       -2,
       false,
       2,
       {},
       {}},
      {"second omega block one site left",
       false,
       true,
       true,
       true,
       one,
       5,
       4,
       true,
       4,
       {"F 0 5", "B 5 9", "L 5"},
       {0, 4}},
      {"second omega block five sites left",
       false,
       true,
       true,
       true,
       five,
       5,
       -1,
       false,
       3,
       {},
       {}},
      // Site 5 changes: not nearer the start (5 < 10 - 5 fails), so backward.
      {"first omega block one site right",
       false,
       false,
       false,
       true,
       one,
       5,
       6,
       true,
       4,
       {"F 0 4", "B 4 9", "L 4"},
       {0, 6}},
      {"last rho block to the right", true, true, false, false, anything, 10, -2, false, 2, {}, {}},
      // Intervals 4..4 change, so sites 5..4: nearer the end by the rho test (5 < 9 - 4 fails).
      {"second rho block one interval left",
       true,
       true,
       true,
       true,
       one,
       5,
       4,
       true,
       4,
       {"F 0 4", "B 4 9", "L 4"},
       {0, 4}},
  };
  for (const ExtensionCase& ec : cases) {
    for (bool accept : {true, false}) {
      // A refused move never reaches the likelihood, so running it with the second engine value
      // would repeat the same check.
      if (!ec.made && !accept) continue;
      // The first deviate chooses between the two blocks at 0.5, and the second goes left when it
      // is below 0.5. The third matters only where the case steers the distance.
      const int seed = seedWhere(3, [&](const std::vector<double>& u) {
        return (u[0] >= 0.5) == ec.secondBlock && (u[1] < 0.5) == ec.left &&
               (!ec.steerDistance || ec.distance(u[2]));
      });
      ASSERT_NE(seed, 0) << ec.what;
      TwoBlocks t;
      t.c.state.currentLikelihood = 0;
      RecordingEngine engine(accept ? 1000 : -1000);
      Random random;
      random.reseed(-seed);
      Sampler sampler(t.c.state, t.c.settings, engine, recordingBuild(), random);
      const Snapshot before(t.c.state);
      // Rho blocks are stored under their start, so moving the boundary from 5 to 4 has to take
      // the value 0.7 from slot 5 to slot 4. It is read here before the move can overwrite it.
      const double movedValue = ec.rho ? t.c.state.rhoBlocks[5].rho : 0;
      MoveRecord record = untouchedRecord();
      (ec.rho ? sampler.extendRhoBlock(record) : sampler.extendOmegaBlock(record));
      EXPECT_EQ(record.moveType, ec.rho ? EXTEND_RBLOCK : EXTEND_OBLOCK) << ec.what;
      EXPECT_EQ(record.param0, ec.param0) << ec.what;
      EXPECT_EQ(record.param1, ec.param1) << ec.what;
      EXPECT_EQ(random.draws(), ec.draws) << ec.what;
      // The comparison holds for acceptance and rejection alike, since the passes run before the
      // coin decides.
      EXPECT_EQ(engine.calls, ec.calls) << ec.what;
      if (!ec.made) {
        EXPECT_FALSE(record.accepted) << ec.what;
        EXPECT_EQ(record.likelihood, kUnwritten) << ec.what;
        EXPECT_EQ(record.alpha, kUnwritten) << ec.what;
        EXPECT_TRUE(Snapshot(t.c.state) == before) << ec.what;
        continue;
      }
      EXPECT_EQ(record.accepted, accept) << ec.what;
      EXPECT_TRUE(chainIsConsistent(t.c)) << ec.what;
      if (accept) {
        EXPECT_EQ(ec.rho ? t.c.rhoStarts() : t.c.omegaStarts(), ec.startsAfter) << ec.what;
        if (ec.rho) {
          EXPECT_EQ(t.c.state.rhoBlocks[ec.startsAfter[1]].rho, movedValue) << ec.what;
        }
      } else {
        EXPECT_TRUE(Snapshot(t.c.state) == before) << ec.what;
        if (ec.rho) {
          EXPECT_EQ(t.c.state.rhoBlocks[5].rho, movedValue) << ec.what;
        }
      }
    }
  }
}

TEST(SplitAndMerge, AreExactInversesForOmegaAndRho) {
  for (bool rho : {false, true}) {
    for (int seed = 1; seed <= 20; ++seed) {
      // One block of four sites (three intervals for rho).
      TestChain c(testSettings(rho ? 5 : 4, 3, false), 2);
      c.lay({0}, {0.8}, {0}, {0.8});
      c.state.currentLikelihood = 0;
      RecordingEngine engine(1000);
      Random random;
      random.reseed(-seed);
      Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
      MoveRecord split, merge;
      rho ? sampler.splitRhoBlock(split) : sampler.splitOmegaBlock(split);
      ASSERT_TRUE(split.accepted);
      const int newStart = static_cast<int>(split.param0);
      // Both runs have four units: four sites for omega, and the four intervals between five sites
      // for rho.
      const double f = newStart / 4.0;  // the first part's share of the units
      const double r = split.param1 / (1 - split.param1);
      const double y1 = rho ? c.state.rhoBlocks[0].rho : c.state.omegaBlocks[0].model->omega;
      const double y2 =
          rho ? c.state.rhoBlocks[newStart].rho : c.state.omegaBlocks[newStart].model->omega;
      EXPECT_DOUBLE_EQ(y1, 0.8 * std::pow(r, 1 - f));
      EXPECT_DOUBLE_EQ(y2, 0.8 * std::pow(r, -f));
      // Sets the current value back to 0 so that the merge gains 1000 just as the split did. The
      // final sum can then subtract 1000 from each alpha and leave only terms that must cancel.
      c.state.currentLikelihood = 0;
      rho ? sampler.mergeRhoBlocks(merge) : sampler.mergeOmegaBlocks(merge);
      ASSERT_TRUE(merge.accepted);
      EXPECT_EQ(merge.param0, newStart);
      EXPECT_NEAR(merge.param1, 0.8, 1e-12);
      // Same likelihood both ways: the prior and proposal terms cancel.
      EXPECT_NEAR((split.alpha - 1000) + (merge.alpha - 1000), 0, 1e-9);
      EXPECT_EQ(rho ? c.state.nrblocks : c.state.nblocks, 1);
      EXPECT_TRUE(chainIsConsistent(c));
    }
  }
}

// With few free places (fewer than a fifth of all places) the split draws one deviate for its
// place and finds it by walking the blocks. Blocks 0..1, 2, 3..5 and then single units up to
// the end: the free places are after units 0, 3 and 4.
TEST(SplitBlock, FindsASparseFreePlaceWithOneDeviateByWalkingTheBlocks) {
  std::vector<int> starts = {0, 2, 3};
  // Sixteen of the 19 places between 20 units are already boundaries, which leaves 3 free. Since
  // 3/19 is below a fifth, the walk over the blocks is used.
  for (int s = 6; s < 20; ++s) starts.push_back(s);  // 17 blocks over 20 units
  const int freePlaces[] = {0, 3, 4};
  for (bool rho : {false, true}) {
    for (int which = 0; which < 3; ++which) {
      const int seed = seedWhere(
          1, [&](const std::vector<double>& u) { return static_cast<int>(u[0] * 3) == which; });
      ASSERT_NE(seed, 0);
      // 20 sites for omega; 21 sites, so 20 intervals, for rho.
      TestChain c(testSettings(rho ? 21 : 20, 3, false), 2);
      const std::vector<double> values(starts.size(), 0.6);
      if (rho) {
        c.lay({0}, {0.6}, starts, values);
      } else {
        c.lay(starts, values, {0}, {0.6});
      }
      c.state.currentLikelihood = 0;
      RecordingEngine engine(1000);
      Random random;
      random.reseed(-seed);
      Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
      MoveRecord record;
      rho ? sampler.splitRhoBlock(record) : sampler.splitOmegaBlock(record);
      // A place is named by the unit before it, and the new block starts at the next unit. Places
      // 0, 3 and 4 thus give starts 1, 4 and 5.
      const int expected = freePlaces[which] + 1;
      EXPECT_EQ(record.param0, expected) << "rho " << rho << ", place " << which;
      EXPECT_EQ(random.draws(), 3) << "rho " << rho;  // place, u and the coin
      ASSERT_TRUE(record.accepted);
      EXPECT_EQ(rho ? c.state.nrblocks : c.state.nblocks, 18);
      const std::vector<int> after = rho ? c.rhoStarts() : c.omegaStarts();
      EXPECT_NE(std::find(after.begin(), after.end(), expected), after.end());
      EXPECT_TRUE(chainIsConsistent(c));
    }
  }
}

// Recomputes alpha from the recorded place and draw. The gain of -1.5 over -2 is small enough for
// an error in any other term to show, and alpha can be checked whether or not the coin accepts.
TEST(SplitOmegaBlock, AlphaHoldsTheJacobianAndTheProposalOdds) {
  TestChain c(testSettings(4, 3, false), 2);
  c.settings.omega = {PRIOR_EXPONENTIAL, {1.0, 0}};
  c.lay({0}, {0.8}, {0}, {0.8});
  c.state.currentLikelihood = -2;
  RecordingEngine engine(-1.5);
  Random random;
  random.reseed(-6);
  Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
  MoveRecord record;
  sampler.splitOmegaBlock(record);
  const int i1 = static_cast<int>(record.param0);
  const double u = record.param1, f = i1 / 4.0, r = u / (1 - u);
  const double w = 0.8, w1 = w * std::pow(r, 1 - f), w2 = w * std::pow(r, -f), p = 1.0 / 3.0;
  // One block: split weight min(1, 3 * 0.5) = 1, merge weight 0; two blocks: split
  // 1 * 0.5, merge min(1, 1/3 * 2) = 2/3.
  const double R = (w1 + w2) * (w1 + w2) / w * 3.0 * 1.0 * ((2.0 / 3.0) / (0.5 + 2.0 / 3.0));
  // One more block multiplies the prior by p / (1 - p) = 1/2. The exponential densities of rate 1
  // add -(w1 + w2 - w), and log(1.0) is their normalising term.
  const double prior = std::log(p / (1 - p)) + std::log(1.0) - (w1 + w2 - w);
  EXPECT_NEAR(record.alpha, prior + 0.5 + std::log(R), 1e-12);
  EXPECT_EQ(sampler.omegaSplitWeight(1), 1.0);
  EXPECT_DOUBLE_EQ(sampler.omegaSplitWeight(2), 0.5);
  EXPECT_NEAR(sampler.omegaMergeWeight(2), 2.0 / 3.0, 1e-15);
  // The end points matter most: a single block has no pair to merge, and four blocks over four
  // sites leave no place to split. A nonzero weight there would propose an impossible move.
  EXPECT_EQ(sampler.omegaMergeWeight(1), 0.0);
  EXPECT_EQ(sampler.omegaSplitWeight(4), 0.0);
}

// With one position the move can only exchange it with itself and records 0 and 0. With two, the
// sum of 1 proves that the positions differ, whichever was drawn first.
TEST(ChangeOrder, ExchangesTwoDistinctPositionsWhenThereAreTwo) {
  for (int n : {1, 2}) {
    for (int seed = 1; seed <= 10; ++seed) {
      TestChain c(testSettings(3, n, false), 2);
      c.lay({0}, {0.8}, {0}, {0.8});
      RecordingEngine engine(1000);
      Random random;
      random.reseed(-seed);
      Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
      MoveRecord record;
      sampler.changeOrder(record);
      if (n == 1) {
        EXPECT_EQ(record.param0, 0);
        EXPECT_EQ(record.param1, 0);
      } else {
        EXPECT_EQ(record.param0 + record.param1, 1);
        EXPECT_EQ(c.state.orderings[0][0], 1);  // every ordering had its two entries exchanged
        EXPECT_EQ(c.state.orderings[1][0], 0);
      }
    }
  }
}

// Gives weight to two neighbouring slots at a time. If the walk took them in the other order, a
// deviate up to 0.4 would yield the wrong move, and the overlapping pairs together fix the whole
// order.
TEST(ProposeMove, WalksTheSlotsInItsFixedOrder) {
  const int order[] = {CHANGE_MU,     CHANGE_KAPPA,  CHANGE_INDEL,  CHANGE_OBLOCK,
                       EXTEND_OBLOCK, CHANGE_RBLOCK, EXTEND_RBLOCK, CHANGE_ORDER};
  for (int k = 0; k + 1 < 8; ++k) {
    for (int seed = 1; seed <= 12; ++seed) {
      TwoBlocks t;
      for (double& p : t.c.settings.prMOVE) p = 0;
      t.c.settings.prMOVE[order[k]] = 0.4;
      t.c.settings.prMOVE[order[k + 1]] = 0.6;
      RecordingEngine engine;
      Random random;
      random.reseed(-seed);
      Sampler sampler(t.c.state, t.c.settings, engine, recordingBuild(), random);
      MoveRecord record;
      sampler.propose_move(record);
      // The slot is chosen by the first deviate of propose_move, so a second generator with the
      // same seed can predict it without disturbing the sampler's stream.
      const double u = firstDeviates(seed, 1)[0];
      EXPECT_EQ(record.moveType, u <= 0.4 ? order[k] : order[k + 1]);
    }
  }
}

// Split and merge share one slot. One block leaves only the split; ten omega blocks over ten
// sites, or nine rho blocks over nine intervals, leave only the merge, whatever the seed.
TEST(ProposeMove, SplitsOrMergesWhenOnlyOneOfThemIsPossible) {
  struct Case {
    std::vector<int> omegaStarts, rhoStarts;
    int slot, expected;
  };
  const Case cases[] = {
      {{0}, {0, 5}, SPLIT_OBLOCK, SPLIT_OBLOCK},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, {0}, SPLIT_OBLOCK, MERGE_OBLOCK},
      {{0, 5}, {0}, SPLIT_RBLOCK, SPLIT_RBLOCK},
      {{0}, {0, 1, 2, 3, 4, 5, 6, 7, 8}, SPLIT_RBLOCK, MERGE_RBLOCK},
  };
  for (const Case& c : cases) {
    for (int seed = 1; seed <= 10; ++seed) {
      TestChain t(testSettings(10, 3, false), 2);
      std::vector<double> om(c.omegaStarts.size(), 0.5), rh(c.rhoStarts.size(), 0.3);
      t.lay(c.omegaStarts, om, c.rhoStarts, rh);
      for (double& p : t.settings.prMOVE) p = 0;
      t.settings.prMOVE[c.slot] = 1;
      RecordingEngine engine;
      Random random;
      random.reseed(-seed);
      Sampler sampler(t.state, t.settings, engine, recordingBuild(), random);
      MoveRecord record;
      sampler.propose_move(record);
      EXPECT_EQ(record.moveType, c.expected);
    }
  }
}

// The weights add up to 0.5 only, so a first deviate above 0.5 passes every slot without choosing
// one. The call must still end with a move.
TEST(ProposeMove, WarnsAndDrawsAgainWhenNoMoveIsChosen) {
  const int seed = seedWhere(1, [](const std::vector<double>& u) { return u[0] > 0.5; });
  TwoBlocks t;
  for (double& p : t.c.settings.prMOVE) p = 0;
  t.c.settings.prMOVE[CHANGE_OBLOCK] = 0.5;
  t.c.settings.oBlockPrior = t.c.settings.rBlockPrior = 1;
  RecordingEngine engine;
  Random random;
  random.reseed(-seed);
  Sampler sampler(t.c.state, t.c.settings, engine, recordingBuild(), random);
  MoveRecord record;
  testing::internal::CaptureStdout();
  sampler.propose_move(record);
  const std::string out = testing::internal::GetCapturedStdout();
  // Compares only the first 52 characters, the length of one warning with its newline, because
  // later deviates may also exceed 0.5 and print it again.
  EXPECT_EQ(out.substr(0, 52), "WARNING: Veltrane::propose_move(): no move proposed\n");
  EXPECT_EQ(record.moveType, CHANGE_OBLOCK);
}

}  // namespace
