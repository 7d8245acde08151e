// Whole-chain properties of the moves: a rejected proposal gives back the state exactly, the
// stale markers are never optimistic, and the efficient and recomputing modes agree.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "foundation/random.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"
#include "tests/sampler/toy_hmm_engine.h"

namespace {

using Move = void (Sampler::*)(MoveRecord&);
// Ties a move's method to the constant it must report in MoveRecord::moveType; the same constant
// indexes prMOVE and the counts below.
struct NamedMove {
  const char* name;
  int type;
  Move move;
};
// Merges are listed although testSettings gives them no probability of their own; calling the
// methods directly tests them regardless of how propose_move chooses.
const NamedMove kMoves[] = {
    {"CHANGE_OBLOCK", CHANGE_OBLOCK, &Sampler::changeOmegaBlock},
    {"EXTEND_OBLOCK", EXTEND_OBLOCK, &Sampler::extendOmegaBlock},
    {"SPLIT_OBLOCK", SPLIT_OBLOCK, &Sampler::splitOmegaBlock},
    {"MERGE_OBLOCK", MERGE_OBLOCK, &Sampler::mergeOmegaBlocks},
    {"CHANGE_MU", CHANGE_MU, &Sampler::changeMu},
    {"CHANGE_KAPPA", CHANGE_KAPPA, &Sampler::changeKappa},
    {"CHANGE_RBLOCK", CHANGE_RBLOCK, &Sampler::changeRhoBlock},
    {"EXTEND_RBLOCK", EXTEND_RBLOCK, &Sampler::extendRhoBlock},
    {"SPLIT_RBLOCK", SPLIT_RBLOCK, &Sampler::splitRhoBlock},
    {"MERGE_RBLOCK", MERGE_RBLOCK, &Sampler::mergeRhoBlocks},
    {"CHANGE_INDEL", CHANGE_INDEL, &Sampler::changeIndel},
    {"CHANGE_ORDER", CHANGE_ORDER, &Sampler::changeOrder},
};

// Proposals come back with a likelihood no coin can accept.
class RejectingEngine : public LikelihoodEngine {
 public:
  void forward(int, int) override {}
  void backward(int, int) override {}
  // Against a current log-likelihood of 0 the ratio is exp(-1e300), which is 0 in a double, while
  // the value stays finite.
  double logLikelihood(int) override { return -1e300; }
};

// Says whether a move has anything to act on. With 12 sites there are at most 12 omega blocks but
// 11 rho blocks, because rho lives on the intervals between sites. Extending is allowed even with
// a single block, so those methods must cope with having no boundary to shift.
bool applicable(const NamedMove& m, const ChainState& s, int L) {
  if (m.type == MERGE_OBLOCK) return s.nblocks > 1;
  if (m.type == SPLIT_OBLOCK) return s.nblocks < L;
  if (m.type == MERGE_RBLOCK) return s.nrblocks > 1;
  if (m.type == SPLIT_RBLOCK) return s.nrblocks < L - 1;
  return true;
}

TEST(RejectedMoves, GiveBackTheWholeStateExactly) {
  std::map<int, int> made;  // proposals that changed something before being undone
  for (int seed = 1; seed <= 40; ++seed) {
    TestChain c(testSettings(12, 3, true), 3);
    Random random;
    random.reseed(-seed);
    c.start(random);
    // The starting state is not evaluated here, so the value that -1e300 is compared with is set
    // by hand.
    c.state.currentLikelihood = 0;
    RejectingEngine engine;
    Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
    for (const NamedMove& m : kMoves) {
      for (int repeat = 0; repeat < 4; ++repeat) {
        if (!applicable(m, c.state, c.settings.L)) continue;
        const Snapshot before(c.state);
        MoveRecord record;
        // Preset to the wrong answer, so the move must write false itself to pass.
        record.accepted = true;
        (sampler.*m.move)(record);
        EXPECT_EQ(record.moveType, m.type) << m.name;
        EXPECT_FALSE(record.accepted) << m.name;
        // Stops the whole test, because later moves would start from a damaged state and report
        // misleading failures.
        ASSERT_TRUE(Snapshot(c.state) == before) << m.name << " seed " << seed;
        ASSERT_TRUE(chainIsConsistent(c)) << m.name;
        // A nonzero likelihood in the record shows that the proposal got as far as asking the
        // engine; one that gave up earlier proves nothing about undoing and is not counted.
        if (record.likelihood != 0) ++made[m.type];
      }
    }
  }
  // Without this, a move that gave up every time would pass the comparisons above.
  for (const NamedMove& m : kMoves) EXPECT_GT(made[m.type], 0) << m.name << " never proposed";
}

struct MarkerCase {
  const char* what;
  int L, n, norders;
  std::vector<char> indelSite;  // empty: no indels
  bool variable;
};

SamplerSettings settingsFor(const MarkerCase& mc) {
  // A filled indelSite also selects 62 codon states instead of 61.
  SamplerSettings s = testSettings(mc.L, mc.n, !mc.indelSite.empty());
  if (mc.L <= 2) {
    // No rho boundary to move, split or merge with a single interval.
    s.prMOVE[EXTEND_RBLOCK] = s.prMOVE[SPLIT_RBLOCK] = 0;
    // Takes over the 0.1 each of extend and split, giving 0.3, so the move probabilities still sum
    // to 1.
    s.prMOVE[CHANGE_RBLOCK] += 0.2;
  }
  if (!mc.variable) {
    s.oBlockPrior = s.rBlockPrior = 1;
    s.omegaModel = s.rhoModel = BlockModel::Independent;
    // With a fixed layout only values may change. The sums are taken before the two lines that
    // zero their terms; in the other order that probability would be lost. Each change move rises
    // from 0.1 to 0.3.
    s.prMOVE[CHANGE_OBLOCK] += s.prMOVE[EXTEND_OBLOCK] + s.prMOVE[SPLIT_OBLOCK];
    s.prMOVE[CHANGE_RBLOCK] += s.prMOVE[EXTEND_RBLOCK] + s.prMOVE[SPLIT_RBLOCK];
    s.prMOVE[EXTEND_OBLOCK] = s.prMOVE[SPLIT_OBLOCK] = 0;
    s.prMOVE[EXTEND_RBLOCK] = s.prMOVE[SPLIT_RBLOCK] = 0;
  }
  return s;
}

std::vector<char> noIndels(int L) { return std::vector<char>(L, 0); }

TEST(StaleMarkers, AreNeverOptimisticOverLongRuns) {
  const std::vector<MarkerCase> cases = {
      {"twelve sites with indels, three orderings",
       12,
       3,
       3,
       {0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1},
       true},
      {"nine sites, four sequences, two orderings", 9, 4, 2, {}, true},
      {"independent blocks", 7, 3, 2, {0, 1, 0, 0, 0, 0, 1}, false},
      {"three sites", 3, 2, 1, {}, true},
      {"two sites", 2, 3, 2, {1, 0}, true},
  };
  for (const MarkerCase& mc : cases) {
    TestChain c(settingsFor(mc), mc.norders);
    Random random;
    random.reseed(-11);
    c.start(random);
    ToyHmmEngine engine(c.state, mc.L, mc.indelSite.empty() ? noIndels(mc.L) : mc.indelSite);
    // Must come before the first proposal: it fills the engine's tables and the current likelihood
    // that the moves then update.
    LikelihoodRefresh(c.state, engine, mc.L, true, 0).evaluateStart();
    Sampler sampler(c.state, c.settings, engine, recordingBuild(), random);
    std::map<int, int> accepted, rejected;
    for (int it = 0; it < 4000; ++it) {
      MoveRecord record;
      sampler.propose_move(record);
      (record.accepted ? accepted : rejected)[record.moveType]++;
      // Compares the likelihood carried through partial updates with a full recomputation after
      // each proposal, accepted or not. The tolerance allows for rounding.
      ASSERT_NEAR(engine.fromScratch(), c.state.currentLikelihood, 1e-8)
          << mc.what << ", iteration " << it << ", move " << record.moveType;
      // Looks at the tables themselves, so a marker calling a stale column current is caught even
      // before a likelihood uses that column.
      ASSERT_TRUE(engine.currentOutsideMarkers(c.state.firstStaleAlpha, c.state.lastStaleBeta))
          << mc.what << ", iteration " << it << ", move " << record.moveType;
      ASSERT_TRUE(chainIsConsistent(c)) << mc.what << ", iteration " << it;
    }
    // The run must have exercised both outcomes of the value moves it could make.
    for (int type : {CHANGE_OBLOCK, CHANGE_MU, CHANGE_KAPPA, CHANGE_RBLOCK, CHANGE_ORDER}) {
      if (type == CHANGE_ORDER && mc.n < 2) continue;
      EXPECT_GT(accepted[type], 0) << mc.what << " move " << type;
      EXPECT_GT(rejected[type], 0) << mc.what << " move " << type;
    }
  }
}

TEST(LikelihoodModes, EfficientAndRecomputingRunsGiveTheSameChain) {
  const std::vector<char> indels = {0, 1, 0, 0, 0, 0, 0, 0, 1, 0};
  // The first, a middle and the last of the ten sites, as the site where the recomputing run
  // evaluates.
  for (int sticky : {0, 4, 9}) {
    SamplerSettings s = testSettings(10, 3, true);
    TestChain fast(s, 2);
    // Set after fast has taken its own copy of the settings, so only slow recomputes.
    s.efficientLikelihood = false;
    s.stickyDebugEval = sticky;
    TestChain slow(s, 2);
    Random r1, r2;
    // Equal seeds on separate generators give both chains the same draws, as long as each consumes
    // them in the same order.
    r1.reseed(-5);
    r2.reseed(-5);
    fast.start(r1);
    slow.start(r2);
    ToyHmmEngine e1(fast.state, 10, indels), e2(slow.state, 10, indels);
    LikelihoodRefresh(fast.state, e1, 10, true, 0).evaluateStart();
    LikelihoodRefresh(slow.state, e2, 10, false, sticky).evaluateStart();
    Sampler a(fast.state, fast.settings, e1, recordingBuild(), r1);
    Sampler b(slow.state, slow.settings, e2, recordingBuild(), r2);
    for (int it = 0; it < 3000; ++it) {
      MoveRecord x, y;
      a.propose_move(x);
      b.propose_move(y);
      ASSERT_EQ(x.moveType, y.moveType) << "iteration " << it;
      ASSERT_EQ(x.accepted, y.accepted) << "iteration " << it;
      // Proposed values come from the same draws and must match exactly; likelihoods are summed
      // along different paths and may differ by rounding.
      ASSERT_EQ(x.param0, y.param0) << "iteration " << it;
      ASSERT_EQ(x.param1, y.param1) << "iteration " << it;
      ASSERT_NEAR(x.likelihood, y.likelihood, 1e-9) << "iteration " << it;
      ASSERT_NEAR(x.alpha, y.alpha, 1e-9) << "iteration " << it;
    }
    EXPECT_EQ(fast.omegaStarts(), slow.omegaStarts());
    EXPECT_EQ(fast.rhoStarts(), slow.rhoStarts());
    // Equal counts show that neither mode used an extra random number, even one that left the
    // compared results alone.
    EXPECT_EQ(r1.draws(), r2.draws());
  }
}

}  // namespace
