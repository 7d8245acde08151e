// The synonymous one-step pairs of the standard code and thetaS.
#include "summary/synonymous_pairs.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SynonymousPairs, SixtySevenPairsThirtyOneTransitions) {
  const auto& pairs = synonymousPairs();
  ASSERT_EQ(pairs.size(), 67u);
  int transitions = 0;
  for (const SynonymousPair& p : pairs) transitions += p.transition;
  EXPECT_EQ(transitions, 31);
  // TTT-TTC (Phe, states 0 and 1) is a transition; TTA-TTG (Leu, 2 and 3) too; TCT-TCA
  // (Ser, 4 and 6) a transversion; AGT-AGC (Ser, 41 and 42) after the three stop codons.
  EXPECT_TRUE(pairs[0].first == 0 && pairs[0].second == 1 && pairs[0].transition);
  bool tcTca = false, agtAgc = false, tctAgt = false;
  for (const SynonymousPair& p : pairs) {
    if (p.first == 4 && p.second == 6) tcTca = !p.transition;
    if (p.first == 41 && p.second == 42) agtAgc = p.transition;
    if (p.first == 4 && p.second == 41) tctAgt = true;  // two differences: not a pair
  }
  EXPECT_TRUE(tcTca);
  EXPECT_TRUE(agtAgc);
  EXPECT_FALSE(tctAgt);
}

TEST(SynonymousPairs, ThetaSOfUniformFrequencies) {
  const std::vector<double> pi(61, 1.0 / 61);
  EXPECT_NEAR(thetaS(pi, 1, 1), 4.0 * 67 / 3721, 1e-15);
  EXPECT_NEAR(thetaS(pi, 0.5, 3), 4 * 0.5 * (31 * 3 + 36) / 3721.0, 1e-15);
  std::vector<double> withIndel(pi);
  withIndel.push_back(0.9);  // the indel entry is not used
  EXPECT_EQ(thetaS(withIndel, 0.5, 3), thetaS(pi, 0.5, 3));
}

}  // namespace
