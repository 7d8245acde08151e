// Rebuilding the chain from its records: every accepted move changes the state as the move did.
#include "summary/chain_rebuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Expands the omega blocks to one value per codon, so that a test compares the chain site by site
// whatever its blocks are. The vector takes its size from units() first, because fill gets only a
// raw pointer and cannot grow it. For tenCodons the result is five times 0.5, then five times 2.
std::vector<double> omegaMap(const ChainRebuild& c) {
  std::vector<double> v(c.omega().units());
  c.omega().fill(v.data());
  return v;
}

// Does for rho what omegaMap does for omega. Rho lives on the intervals between neighbouring
// codons, so the result is one shorter: 9 values for ten codons.
std::vector<double> rhoMap(const ChainRebuild& c) {
  std::vector<double> v(c.rho().units());
  c.rho().fill(v.data());
  return v;
}

// What p0 and p1 hold depends on the type. A change takes a block's start and its new value, an
// extension the old and the new start of the right-hand block, a split the new start and the
// deviate u, a merge the start of the right-hand block and the joint value. A move of mu, kappa or
// phi takes the new value in p0.
MoveRecord rec(int type, bool accepted, double p0, double p1, double lik = -50) {
  MoveRecord r;
  r.moveType = type;
  r.accepted = accepted;
  r.param0 = p0;
  r.param1 = p1;
  r.likelihood = lik;
  return r;
}

// An insertion's record: the usual fields and the values of its three blocks.
MoveRecord insertion(int type, double middle, double third, double x1, double y, double x3) {
  MoveRecord r = rec(type, true, middle, third);
  r.inserted[0] = x1;
  r.inserted[1] = y;
  r.inserted[2] = x3;
  return r;
}

// Ten codons: omega blocks 0..4 (0.5) and 5..9 (2); rho blocks over intervals 0..3 (0.1) and
// 4..8 (0.3).
ChainRebuild tenCodons() {
  StartRecord s;
  s.likelihood = -100;
  s.mu = 0.4;
  s.kappa = 3;
  s.phi = 0.02;
  // A block is given by its first unit alone. It ends before the next start, or at the last unit.
  s.oBlockStart = {0, 5};
  s.omega = {0.5, 2};
  s.rBlockStart = {0, 4};
  s.rho = {0.1, 0.3};
  ChainRebuild c;
  std::string why;
  // EXPECT and not ASSERT, since the ASSERT macros work only in functions that return void. If
  // start fails, the test is marked as failed but still runs on with this chain.
  EXPECT_TRUE(c.start(10, s, &why)) << why;
  return c;
}

using V = std::vector<double>;

// One accepted move on the chain of tenCodons and both maps expected after it, 10 omegas and 9
// rhos. Both are given even where the move concerns one of them, so that a change spilling into
// the other map fails the case.
struct MoveCase {
  const char* name;
  MoveRecord record;
  V omega;
  V rho;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of MoveCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const MoveCase& c, std::ostream* os) { *os << c.name; }

class AcceptedMove : public ::testing::TestWithParam<MoveCase> {};

TEST_P(AcceptedMove, ChangesTheMapsAsTheMoveDid) {
  const MoveCase& m = GetParam();
  ChainRebuild c = tenCodons();
  std::string why;
  ASSERT_TRUE(c.apply(m.record, &why)) << why;
  const V omega = omegaMap(c);
  const V rho = rhoMap(c);
  // The loops below index the expected maps by the size of the actual ones, so a difference in
  // length has to end the test here, before they read past the end.
  ASSERT_EQ(omega.size(), m.omega.size());
  ASSERT_EQ(rho.size(), m.rho.size());
  for (size_t i = 0; i < omega.size(); ++i)
    EXPECT_NEAR(omega[i], m.omega[i], 1e-12) << "site " << i;
  for (size_t i = 0; i < rho.size(); ++i) EXPECT_NEAR(rho[i], m.rho[i], 1e-12) << "interval " << i;
  // The chain started at -100, so -50 can only have come from the record.
  EXPECT_EQ(c.likelihood(), -50);
}

const double w = 0.5;
// The ratio of the left half's value to the right half's after a split, u / (1 - u) = 0.8 / 0.2.
// Both split cases use u = 0.8.
const double r4 = 4;  // u = 0.8
// Split of block 0..4 at site 1 (f = 1/5) and of rho block 4..8 at interval 7 (f = 3/5).
const double s1 = w * std::pow(r4, 1 - 0.2), s2 = w * std::pow(r4, -0.2);
// With f the left half's share of the length, the left value is the old one times r^(1 - f) and
// the right one the old one times r^(-f). Here q1 is about 0.522 and q2 about 0.131: their ratio
// is 4, and q1^0.6 * q2^0.4 gives back 0.3.
const double q1 = 0.3 * std::pow(r4, 1 - 0.6), q2 = 0.3 * std::pow(r4, -0.6);

// Extensions in either direction have one record form: the right-hand block's start and where it
// moves to. So 4 to 1 in rho takes intervals 1..3 from the first block, and 4 to 8 leaves the
// second block interval 8 alone. The names become test names, so they must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, AcceptedMove,
    ::testing::Values(MoveCase{"change_omega",
                               rec(CHANGE_OBLOCK, true, 5, 7),
                               {w, w, w, w, w, 7, 7, 7, 7, 7},
                               {.1, .1, .1, .1, .3, .3, .3, .3, .3}},
                      // Second block extends left by one: it moves to slot 4.
                      MoveCase{"extend_omega_left",
                               rec(EXTEND_OBLOCK, true, 5, 4),
                               {w, w, w, w, 2, 2, 2, 2, 2, 2},
                               {.1, .1, .1, .1, .3, .3, .3, .3, .3}},
                      // First block extends right by two: the second block moves to slot 7.
                      MoveCase{"extend_omega_right",
                               rec(EXTEND_OBLOCK, true, 5, 7),
                               {w, w, w, w, w, w, w, 2, 2, 2},
                               {.1, .1, .1, .1, .3, .3, .3, .3, .3}},
                      MoveCase{"split_omega",
                               rec(SPLIT_OBLOCK, true, 1, 0.8),
                               {s1, s2, s2, s2, s2, 2, 2, 2, 2, 2},
                               {.1, .1, .1, .1, .3, .3, .3, .3, .3}},
                      MoveCase{"merge_omega",
                               rec(MERGE_OBLOCK, true, 5, 1.25),
                               V(10, 1.25),
                               {.1, .1, .1, .1, .3, .3, .3, .3, .3}},
                      MoveCase{"change_rho",
                               rec(CHANGE_RBLOCK, true, 0, 0.05),
                               {w, w, w, w, w, 2, 2, 2, 2, 2},
                               {.05, .05, .05, .05, .3, .3, .3, .3, .3}},
                      MoveCase{"extend_rho_left",
                               rec(EXTEND_RBLOCK, true, 4, 1),
                               {w, w, w, w, w, 2, 2, 2, 2, 2},
                               {.1, .3, .3, .3, .3, .3, .3, .3, .3}},
                      MoveCase{"extend_rho_right",
                               rec(EXTEND_RBLOCK, true, 4, 8),
                               {w, w, w, w, w, 2, 2, 2, 2, 2},
                               {.1, .1, .1, .1, .1, .1, .1, .1, .3}},
                      MoveCase{"split_rho",
                               rec(SPLIT_RBLOCK, true, 7, 0.8),
                               {w, w, w, w, w, 2, 2, 2, 2, 2},
                               {.1, .1, .1, .1, q1, q1, q1, q2, q2}},
                      MoveCase{"merge_rho",
                               rec(MERGE_RBLOCK, true, 4, 0.2),
                               {w, w, w, w, w, 2, 2, 2, 2, 2},
                               V(9, 0.2)},
                      // mu becomes 0.8 and every omega is divided by c = 2.
                      MoveCase{"joint_mu_omega",
                               rec(CHANGE_MU_OMEGA, true, 0.8, 2),
                               {.25, .25, .25, .25, .25, 1, 1, 1, 1, 1},
                               {.1, .1, .1, .1, .3, .3, .3, .3, .3}}),
    [](const ::testing::TestParamInfo<MoveCase>& p) { return std::string(p.param.name); });

TEST(ChainRebuild, BlockCountsFollowSplitsAndMerges) {
  ChainRebuild c = tenCodons();
  std::string why;
  ASSERT_TRUE(c.apply(rec(SPLIT_OBLOCK, true, 8, 0.3), &why)) << why;
  ASSERT_TRUE(c.apply(rec(SPLIT_RBLOCK, true, 2, 0.6), &why)) << why;
  ASSERT_TRUE(c.apply(rec(SPLIT_RBLOCK, true, 6, 0.6), &why)) << why;
  // The omega blocks now start at 0, 5 and 8, the rho blocks at 0, 2, 4 and 6.
  EXPECT_EQ(c.omega().blocks(), 3);
  EXPECT_EQ(c.rho().blocks(), 4);
  // This merge removes start 5, not the start 8 that the split added: 0..4 joins 5..7, and the
  // blocks left start at 0 and 8.
  ASSERT_TRUE(c.apply(rec(MERGE_OBLOCK, true, 5, 1), &why)) << why;
  EXPECT_EQ(c.omega().blocks(), 2);
}

TEST(ChainRebuild, MergeOfASplitGivesBackTheWeightedGeometricMean) {
  ChainRebuild c = tenCodons();
  std::string why;
  // Split 5..9 at site 6 (f = 1/5): the halves keep the length-weighted geometric mean.
  ASSERT_TRUE(c.apply(rec(SPLIT_OBLOCK, true, 6, 0.23), &why)) << why;
  const V split = omegaMap(c);
  // Site 5 is one codon of five and sites 6..9 are the other four, hence the weights 0.2 and 0.8.
  // With r = 0.23 / 0.77 the halves are 2 * r^0.8, about 0.76, and 2 * r^(-0.2), about 2.55, and
  // in the weighted product the powers of r cancel.
  EXPECT_NEAR(std::pow(split[5], 0.2) * std::pow(split[6], 0.8), 2.0, 1e-12);
  // Two halves both left at 2 would pass the check of the mean as well. This shows that the
  // deviate was used.
  EXPECT_NE(split[5], split[6]);
}

TEST(ChainRebuild, ScalarMovesAndMovesWithoutEffect) {
  ChainRebuild c = tenCodons();
  std::string why;
  ASSERT_TRUE(c.apply(rec(CHANGE_MU, true, 0.7, 0, -90), &why));
  ASSERT_TRUE(c.apply(rec(CHANGE_KAPPA, true, 5.5, 0, -80), &why));
  ASSERT_TRUE(c.apply(rec(CHANGE_INDEL, true, 0.05, 0, -70), &why));
  // An accepted order move changes none of the scalars checked below, but its likelihood still
  // becomes the chain's.
  ASSERT_TRUE(c.apply(rec(CHANGE_ORDER, true, 2, 3, -60), &why));
  EXPECT_EQ(c.mu(), 0.7);
  EXPECT_EQ(c.kappa(), 5.5);
  EXPECT_EQ(c.phi(), 0.05);
  EXPECT_EQ(c.likelihood(), -60);
  const V before = omegaMap(c);
  // Rejected proposals, impossible extensions and the empty record of an indel move on data
  // without indels leave everything, the likelihood included, as it was.
  for (const MoveRecord& r :
       {rec(CHANGE_OBLOCK, false, 0, 9, -1), rec(EXTEND_OBLOCK, false, 0, -1, 0),
        rec(EXTEND_RBLOCK, false, 10, -2, 0), rec(SPLIT_OBLOCK, false, 3, 0.5, -2),
        rec(CHANGE_MU, false, 9, 0, -3), MoveRecord()}) {
    // A record without effect counts as success; false is kept for records that do not fit. The
    // parameters of these rejected moves are not held against the chain: an extension to -1 or
    // from position 10 passes.
    ASSERT_TRUE(c.apply(r, &why)) << why;
  }
  // Compared exactly, without a tolerance, because nothing may have been recomputed.
  EXPECT_EQ(omegaMap(c), before);
  EXPECT_EQ(c.mu(), 0.7);
  EXPECT_EQ(c.likelihood(), -60);
}

// A record that apply must refuse, with the whole message. The text is compared exactly, so the
// way numbers are printed (0.5, not 0.500000) is part of what is tested.
struct BadCase {
  const char* name;
  MoveRecord record;
  const char* message;
};

void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class RecordThatDoesNotFit : public ::testing::TestWithParam<BadCase> {};

TEST_P(RecordThatDoesNotFit, IsRefusedWithTheMoveNamed) {
  ChainRebuild c = tenCodons();
  const V before = omegaMap(c);
  std::string why;
  EXPECT_FALSE(c.apply(GetParam().record, &why));
  EXPECT_EQ(why, GetParam().message);
  // A refusal must come before anything is written, so that no half-applied move stays in the
  // omega map.
  EXPECT_EQ(omegaMap(c), before);
}

// Positions must be block starts for a change (3 lies inside 0..4) and must not be for a split (5
// is one already). A deviate of 1 would make u / (1 - u) infinite. Block 0 has no left neighbour
// to merge with, and the last block has none on its right for a removal. Extending 5 to 0 would
// leave the first block empty, and 9 is past the last interval, 8. An insertion must fall strictly
// inside one block, which 3..6 does not. Type 16 is refused though rejected, so the type is
// checked even for rejected moves.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordThatDoesNotFit,
    ::testing::Values(
        BadCase{"change_not_a_block", rec(CHANGE_OBLOCK, true, 3, 2),
                "accepted CHANGE_OBLOCK with parameters 3, 2 does not fit the chain"},
        BadCase{"split_at_a_boundary", rec(SPLIT_OBLOCK, true, 5, 0.5),
                "accepted SPLIT_OBLOCK with parameters 5, 0.5 does not fit the chain"},
        BadCase{"split_deviate_one", rec(SPLIT_RBLOCK, true, 2, 1),
                "accepted SPLIT_RBLOCK with parameters 2, 1 does not fit the chain"},
        BadCase{"merge_first_block", rec(MERGE_OBLOCK, true, 0, 1),
                "accepted MERGE_OBLOCK with parameters 0, 1 does not fit the chain"},
        BadCase{"extend_empties_neighbour", rec(EXTEND_OBLOCK, true, 5, 0),
                "accepted EXTEND_OBLOCK with parameters 5, 0 does not fit the chain"},
        BadCase{"extend_past_own_end", rec(EXTEND_RBLOCK, true, 4, 9),
                "accepted EXTEND_RBLOCK with parameters 4, 9 does not fit the chain"},
        BadCase{"fractional_position", rec(CHANGE_RBLOCK, true, 4.5, 1),
                "accepted CHANGE_RBLOCK with parameters 4.5, 1 does not fit the chain"},
        BadCase{"second_start", rec(MOVE_START, true, 0, 0),
                "move type 1 is no move of the sampler"},
        BadCase{"unknown_type", rec(16, false, 0, 0), "move type 16 is no move of the sampler"},
        BadCase{"joint_factor_zero", rec(CHANGE_MU_OMEGA, true, 0.8, 0),
                "accepted CHANGE_MU_OMEGA with parameters 0.8, 0 does not fit the chain"},
        BadCase{"insertion_across_a_boundary", insertion(INSERT_OBLOCK, 3, 6, 1, 2, 3),
                "accepted INSERT_OBLOCK with parameters 3, 6 does not fit the chain"},
        BadCase{"insertion_at_a_block_start", insertion(INSERT_RBLOCK, 4, 6, 1, 2, 3),
                "accepted INSERT_RBLOCK with parameters 4, 6 does not fit the chain"},
        BadCase{"insertion_value_zero", insertion(INSERT_OBLOCK, 6, 8, 1, 0, 3),
                "accepted INSERT_OBLOCK with parameters 6, 8 does not fit the chain"},
        BadCase{"removal_of_the_last_block", rec(REMOVE_OBLOCK, true, 5, 1),
                "accepted REMOVE_OBLOCK with parameters 5, 1 does not fit the chain"},
        BadCase{"tapered_without_bounded_prior", rec(CHANGE_MU_OMEGA_TAPERED, true, 0.8, 2),
                "accepted CHANGE_MU_OMEGA_TAPERED with parameters 0.8, 2 does not fit the chain"}),
    [](const ::testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST(ChainRebuild, TaperedJointMoveShiftsTheOddsOfEachOmegaOnTheLogScaleOfThePrior) {
  ChainRebuild c = tenCodons();
  // Has to come before apply: without a bounded prior the same record is refused, as the case
  // tapered_without_bounded_prior shows.
  c.setOmegaPrior(7, 0.01, 100);  // inverse prior on [0.01, 100]
  std::string why;
  ASSERT_TRUE(c.apply(rec(CHANGE_MU_OMEGA_TAPERED, true, 0.8, 2), &why)) << why;
  EXPECT_EQ(c.mu(), 0.8);
  // p = ln(omega / 0.01) / ln(1e4); the odds p / (1 - p) are divided by exp(4 ln 2 / ln(1e4)).
  const double span = std::log(1e4);
  // Works out the expected value independently of the chain. For omega = 2, p is about 0.575 and
  // the odds 1.354; divided by 1.351 they are about 1.002, which maps back to an omega of about
  // 1.005. As the new p stays between 0 and 1, the result cannot leave the prior's range.
  auto shifted = [&](double omega) {
    const double p = std::log(omega / 0.01) / span;
    const double odds = p / (1 - p) / std::exp(4 * std::log(2.0) / span);
    return 0.01 * std::exp(span * odds / (1 + odds));
  };
  const V omega = omegaMap(c);
  EXPECT_NEAR(omega[0], shifted(0.5), 1e-12);
  EXPECT_NEAR(omega[9], shifted(2.0), 1e-12);
  EXPECT_LT(omega[9], 2.0);
  EXPECT_GT(omega[9], 1.0);  // less than the plain move's halving near the middle of the range
}

TEST(ChainRebuild, InsertionCutsABlockInThreeAndRemovalJoinsThem) {
  ChainRebuild c = tenCodons();
  std::string why;
  // The middle block starts at 6 and the third at 8, so 5..9 becomes 5, 6..7 and 8..9.
  ASSERT_TRUE(c.apply(insertion(INSERT_OBLOCK, 6, 8, 1.5, 9, 3), &why)) << why;
  EXPECT_EQ(omegaMap(c), (V{0.5, 0.5, 0.5, 0.5, 0.5, 1.5, 9, 9, 3, 3}));
  EXPECT_EQ(c.omega().blocks(), 4);
  // A removal names the middle block's start and the value of the joined block. Starts 6 and 8
  // both go, so the count falls by two.
  ASSERT_TRUE(c.apply(rec(REMOVE_OBLOCK, true, 6, 2), &why)) << why;
  EXPECT_EQ(omegaMap(c), (V{0.5, 0.5, 0.5, 0.5, 0.5, 2, 2, 2, 2, 2}));
  EXPECT_EQ(c.omega().blocks(), 2);
  // A rejected record changes nothing, whatever it holds.
  ASSERT_TRUE(c.apply(rec(INSERT_OBLOCK, false, 3, 6), &why));
  // Accepted, an insertion at 3 and 6 would be refused for crossing the start at 5.
  EXPECT_EQ(c.omega().blocks(), 2);
}

TEST(ChainRebuild, StartMustPartitionTheSites) {
  StartRecord s;
  s.oBlockStart = {0, 3};
  s.omega = {1, 2};
  s.rBlockStart = {1};
  s.rho = {0.1};
  ChainRebuild c;
  std::string why;
  // The omega blocks are valid here, so the refusal is due to rho alone, whose first block starts
  // at 1 and leaves interval 0 uncovered.
  EXPECT_FALSE(c.start(4, s, &why));
  EXPECT_EQ(why, "the starting rho blocks do not partition the 3 intervals");
  // Rho is made valid so that the next refusal can only come from omega, where start 4 lies
  // outside codons 0..3.
  s.rBlockStart = {0};
  s.oBlockStart = {0, 4};
  EXPECT_FALSE(c.start(4, s, &why));
  EXPECT_EQ(why, "the starting omega blocks do not partition the 4 codons");
}

TEST(ChainRebuild, OneCodonHasNoIntervals) {
  StartRecord s;
  s.oBlockStart = {0};
  s.omega = {0.3};
  ChainRebuild c;
  std::string why;
  // The rho vectors stay empty, which is a valid partition here because there are no intervals to
  // cover.
  ASSERT_TRUE(c.start(1, s, &why)) << why;
  EXPECT_EQ(c.rho().blocks(), 0);
  EXPECT_TRUE(c.apply(rec(CHANGE_OBLOCK, true, 0, 0.6), &why));
  EXPECT_EQ(c.omega().valueAt(0), 0.6);
}

}  // namespace
