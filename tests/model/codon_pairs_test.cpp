// The table of one-step sense-codon pairs and their classes.
#include "model/codon_pairs.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include "tests/model/model_fixture.h"

TEST(CodonPairs, ClassesSplit263Into36And31And138And58) {
  int counts[2][2] = {{0, 0}, {0, 0}};  // [synonymous][transition]
  std::set<std::pair<int, int>> seen;
  for (const CodonPair& p : codonPairs()) {
    // Strict x < y together with the set admits each unordered pair once, so the counts below are
    // of pairs and not of directions.
    ASSERT_LT(p.x, p.y);
    ASSERT_GE(p.x, 0);
    ASSERT_LT(p.y, kSenseCodons);
    EXPECT_TRUE(seen.insert({p.x, p.y}).second) << p.x << "," << p.y;
    ++counts[p.synonymous][p.transition];
  }
  // The four classes add up to the size checked here: 36 + 31 + 138 + 58 = 263.
  EXPECT_EQ(codonPairs().size(), 263u);
  EXPECT_EQ(counts[1][0], 36);
  EXPECT_EQ(counts[1][1], 31);
  EXPECT_EQ(counts[0][0], 138);
  EXPECT_EQ(counts[0][1], 58);
}

TEST(CodonPairs, SynonymousListHolds67PairsOf31Transitions) {
  int transitions = 0;
  for (const CodonPair& p : synonymousPairs()) {
    EXPECT_TRUE(p.synonymous);
    transitions += p.transition;
  }
  // Both synonymous classes of the full table meet here: 36 transversions + 31 transitions = 67.
  EXPECT_EQ(synonymousPairs().size(), 67u);
  EXPECT_EQ(transitions, 31);
}

TEST(CodonPairs, KnownPairsCarryTheirClasses) {
  struct Case {
    const char* a;
    const char* b;
    bool transition;
    bool synonymous;
  };
  const Case cases[] = {
      {"TTT", "TTC", true, true},    // Phe/Phe, T<->C
      {"TTT", "TTA", false, false},  // Phe/Leu
      {"TTA", "CTA", true, true},    // Leu/Leu at the first position
      {"AGA", "CGA", false, true},   // Arg/Arg, A<->C
      {"ATG", "ATA", true, false},   // Met/Ile
      {"TGG", "TGT", false, false},  // Trp/Cys
      {"GGG", "GGA", true, true},
  };
  for (const Case& c : cases) {
    const int x = codonState(c.a);
    const int y = codonState(c.b);
    bool found = false;
    for (const CodonPair& p : codonPairs()) {
      // The table keeps the smaller state in x, so a case written in either order has to be sorted
      // before it is compared. Without `found`, a pair absent from the table would pass with
      // nothing checked.
      if (p.x == std::min(x, y) && p.y == std::max(x, y)) {
        found = true;
        EXPECT_EQ(p.transition, c.transition) << c.a << "-" << c.b;
        EXPECT_EQ(p.synonymous, c.synonymous) << c.a << "-" << c.b;
      }
    }
    EXPECT_TRUE(found) << c.a << "-" << c.b;
  }
}

namespace {

TEST(CodonPairs, ThetaSOfUniformFrequencies) {
  std::vector<double> pi(62, 1.0 / 61);
  // With mu and kappa at 1, each of the 67 synonymous pairs adds 4 pi[x] pi[y] = 4 / 61^2 = 4 /
  // 3721.
  EXPECT_NEAR(thetaS(pi.data(), 1, 1), 4.0 * 67 / 3721, 1e-15);
  // Kappa weighs only the 31 transitions and mu scales the whole sum: 4 * 0.5 * (93 + 36) / 3721 =
  // 258 / 3721.
  EXPECT_NEAR(thetaS(pi.data(), 0.5, 3), 4 * 0.5 * (31 * 3 + 36) / 3721.0, 1e-15);
  const double withoutIndel = thetaS(pi.data(), 0.5, 3);
  pi[61] = 0.9;  // the indel entry is not read
  EXPECT_EQ(thetaS(pi.data(), 0.5, 3), withoutIndel);
}

}  // namespace
