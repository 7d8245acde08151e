// The passes a refresh runs for given markers, and where it leaves the markers.
#include "sampler/likelihood_refresh.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/sampler/chain_fixture.h"

namespace {

// A case gives the markers a and b before the call: forward values below site a and backward
// values above site b count as current. In the call strings F and B are the forward and backward
// passes with their lower and upper site, and L is the site where the likelihood is read.
struct LocalCase {
  const char* what;
  int L, a, b, first, last, bound;
  std::vector<std::string> calls;
  Direction dir;
  int aAfter, bAfter;  // markers straight after the refresh
};

// A pass must cover the changed range and stop one site outside it, where the other array is
// current. With markers (3, 2) and range 5..6, the forward pass starts at 3 and ends at 7, whose
// backward value is current because 7 > 2. If neither array reaches, the other one is first
// extended to the meeting site: "B 3 8" leaves b at 2. The last two cases differ only in the
// bound, which alone turns the direction.
TEST(LocalRefresh, RunsThePassesThatMeetTheCurrentArrays) {
  const std::vector<LocalCase> cases = {
      {"backward values reach furthest into the range",
       9,
       5,
       3,
       2,
       3,
       9,
       {"B 1 3", "L 1"},
       Direction::Backward,
       5,
       3},
      {"backward, with the stale backward end raised to the range",
       9,
       8,
       1,
       2,
       3,
       9,
       {"B 1 3", "L 1"},
       Direction::Backward,
       8,
       3},
      {"forward values reach further",
       9,
       3,
       2,
       5,
       6,
       9,
       {"F 3 7", "L 7"},
       Direction::Forward,
       3,
       2},
      {"forward, with the stale forward end lowered to the range",
       9,
       6,
       0,
       5,
       8,
       9,
       {"F 5 9", "L 9"},
       Direction::Forward,
       5,
       0},
      {"both stale, range near the start",
       9,
       0,
       8,
       1,
       2,
       9,
       {"F 0 3", "B 3 8", "L 3"},
       Direction::Forward,
       0,
       2},
      {"both stale, range near the end",
       9,
       0,
       8,
       6,
       7,
       9,
       {"F 0 5", "B 5 8", "L 5"},
       Direction::Backward,
       6,
       8},
      {"one interval of two sites, both stale: backward",
       2,
       0,
       1,
       1,
       0,
       1,
       {"F 0 0", "B 0 1", "L 0"},
       Direction::Backward,
       1,
       1},
      {"the same range with the omega bound goes forward",
       2,
       0,
       1,
       1,
       0,
       2,
       {"F 0 1", "B 1 1", "L 1"},
       Direction::Forward,
       0,
       0},
  };
  // The markers are read before the move is settled, so they show only what the refresh itself
  // changes.
  for (const LocalCase& c : cases) {
    ChainState state;
    state.firstStaleAlpha = c.a;
    state.lastStaleBeta = c.b;
    RecordingEngine engine(-7.5);
    LikelihoodRefresh refresh(state, engine, c.L, true, 0);
    const Refreshed r = refresh.local(c.first, c.last, c.bound);
    EXPECT_EQ(engine.calls, c.calls) << c.what;
    EXPECT_EQ(r.dir, c.dir) << c.what;
    EXPECT_EQ(r.logLik, -7.5) << c.what;
    EXPECT_EQ(state.firstStaleAlpha, c.aAfter) << c.what;
    EXPECT_EQ(state.lastStaleBeta, c.bAfter) << c.what;
  }
}

// Acceptance puts both markers on the meeting site, last + 1 = 6 going forward or first - 1 = 2
// going backward. Rejection leaves proposal values in the array that was recomputed, so only its
// marker moves, to 2 for forward or 6 for backward, and the other keeps its value.
TEST(LocalRefresh, SettlesTheMarkersByOutcomeAndDirection) {
  struct Case {
    Direction dir;
    bool accepted;
    int a, b;
  };
  // Range 3..5 from markers (1, 7).
  const Case cases[] = {{Direction::Forward, true, 6, 6},
                        {Direction::Backward, true, 2, 2},
                        {Direction::Forward, false, 2, 7},
                        {Direction::Backward, false, 1, 6}};
  for (const Case& c : cases) {
    ChainState state;
    state.firstStaleAlpha = 1;
    state.lastStaleBeta = 7;
    RecordingEngine engine;
    LikelihoodRefresh refresh(state, engine, 9, true, 0);
    // The outcome is handed in directly with no pass run before it, so the markers depend on
    // direction, range and acceptance alone.
    refresh.settleLocal({0.0, c.dir}, 3, 5, c.accepted);
    EXPECT_EQ(state.firstStaleAlpha, c.a);
    EXPECT_EQ(state.lastStaleBeta, c.b);
  }
}

// The array with fewer current sites is overwritten, forward on a tie. With L = 9, markers (6, 2)
// leave 6 current sites in each array and go forward; (7, 2) leave 7 against 6 and go backward. A
// rejection then makes the overwritten array stale throughout, while the other keeps its marker.
TEST(GlobalRefresh, RecomputesOneWholeArrayAndSettles) {
  struct Case {
    int a, b;
    std::vector<std::string> calls;
    Direction dir;
    int acceptedA, acceptedB, rejectedA, rejectedB;
  };
  const Case cases[] = {
      {5, 3, {"F 0 9", "L 9"}, Direction::Forward, 8, 8, 0, 3},
      {6, 2, {"F 0 9", "L 9"}, Direction::Forward, 8, 8, 0, 2},
      {7, 2, {"B -1 8", "L -1"}, Direction::Backward, 0, 0, 7, 8},
  };
  for (const Case& c : cases) {
    for (bool accepted : {true, false}) {
      ChainState state;
      state.firstStaleAlpha = c.a;
      state.lastStaleBeta = c.b;
      RecordingEngine engine;
      LikelihoodRefresh refresh(state, engine, 9, true, 0);
      const Refreshed r = refresh.global();
      EXPECT_EQ(engine.calls, c.calls);
      EXPECT_EQ(r.dir, c.dir);
      refresh.settleGlobal(r, accepted);
      EXPECT_EQ(state.firstStaleAlpha, accepted ? c.acceptedA : c.rejectedA);
      EXPECT_EQ(state.lastStaleBeta, accepted ? c.acceptedB : c.rejectedB);
    }
  }
}

// In this mode range, markers and outcome have no influence: both calls make the same two passes
// meeting at the sticky site, and settling must not touch the markers.
TEST(LikelihoodRefresh, NonEfficientModeRecomputesAroundTheStickySiteAndKeepsMarkers) {
  for (int sticky : {0, 4, 8}) {
    ChainState state;
    state.firstStaleAlpha = 5;
    state.lastStaleBeta = 3;
    RecordingEngine engine;
    LikelihoodRefresh refresh(state, engine, 9, false, sticky);
    const std::string s = std::to_string(sticky);
    const std::vector<std::string> expected = {"F 0 " + s, "B " + s + " 8", "L " + s};
    refresh.settleLocal(refresh.local(2, 3, 9), 2, 3, true);
    EXPECT_EQ(engine.calls, expected);
    // The engine appends to its log, so it is emptied before the second call is compared.
    engine.calls.clear();
    refresh.settleGlobal(refresh.global(), false);
    EXPECT_EQ(engine.calls, expected);
    EXPECT_EQ(state.firstStaleAlpha, 5);
    EXPECT_EQ(state.lastStaleBeta, 3);
  }
}

// The meeting site is (L - 1) / 2 rounded down, 4 for nine sites and 0 for two or one. The markers
// end on either side of it, so b = -1 means that no backward value is stale.
TEST(LikelihoodRefresh, StartingEvaluationMeetsAtTheMiddleSite) {
  struct Case {
    int L;
    std::vector<std::string> calls;
    int a, b;
  };
  const Case cases[] = {{9, {"F 0 4", "B 4 8", "L 4"}, 5, 3},
                        {2, {"F 0 0", "B 0 1", "L 0"}, 1, -1},
                        {1, {"F 0 0", "B 0 0", "L 0"}, 1, -1}};
  for (const Case& c : cases) {
    ChainState state;
    RecordingEngine engine(-3.25);
    LikelihoodRefresh refresh(state, engine, c.L, false, 0);  // whatever the mode
    refresh.evaluateStart();
    EXPECT_EQ(engine.calls, c.calls);
    EXPECT_EQ(state.currentLikelihood, -3.25);
    EXPECT_EQ(state.firstStaleAlpha, c.a);
    EXPECT_EQ(state.lastStaleBeta, c.b);
  }
}

}  // namespace
