// The moves against the real copying model and real codon models on a tiny alignment: after
// every move the likelihood the chain holds equals a fresh evaluation of its state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "model/codon_model.h"
#include "sampler/likelihood_refresh.h"
#include "sampler/sampler.h"
#include "tests/sampler/chain_fixture.h"

namespace {

TEST(CopyingModel, TheChainAlwaysHoldsTheLikelihoodOfItsState) {
  const int L = 6, n = 3, norders = 2;
  SamplerSettings s = testSettings(L, n, true);
  TestChain c(s, norders);

  // Codon frequencies with an indel frequency, and a small alignment with gaps at two sites.
  Random random;
  random.reseed(-17);
  std::vector<double> pi(62), sqrtPi(62);
  double total = 0;
  for (int x = 0; x < 61; ++x) total += pi[x] = 0.5 + random.uniform();
  for (int x = 0; x < 61; ++x) pi[x] = pi[x] / total;
  pi[61] = 0.05;
  for (int x = 0; x < 62; ++x) sqrtPi[x] = std::sqrt(pi[x]);
  Matrix<int> haplotype(n, L);
  std::vector<char> indelSite(L, 0);
  for (int i = 0; i < n; ++i) {
    for (int k = 0; k < L; ++k) haplotype[i][k] = static_cast<int>(random.uniform() * 61);
  }
  haplotype[1][2] = 61;
  haplotype[0][4] = 61;
  indelSite[2] = indelSite[4] = 1;

  ModelBuilder builder(sqrtPi.data());
  buildStartingState(c.state, c.settings, StartingValues(), c.slotModels(), c.spareModels(),
                     builder, random);

  HmmAlignment alignment =
      hmmAlignmentOf(n, L, haplotype, indelSite.data(), pi.data(), sqrtPi.data());
  CopyingHmm hmm, fresh;
  wireHmm(hmm, alignment, hmmChainOf(c.state));
  wireHmm(fresh, alignment, hmmChainOf(c.state));
  LikelihoodRefresh(c.state, hmm, L, true, 0).evaluateStart();
  Sampler sampler(c.state, c.settings, hmm, builder, random);

  int accepted = 0;
  for (int it = 0; it < 1500; ++it) {
    MoveRecord record;
    sampler.propose_move(record);
    accepted += record.accepted;
    fresh.forward(0, L - 1);
    ASSERT_NEAR(fresh.logLikelihood(L), c.state.currentLikelihood, 1e-8)
        << "iteration " << it << ", move " << record.moveType;
    ASSERT_TRUE(chainIsConsistent(c)) << "iteration " << it;
  }
  EXPECT_GT(accepted, 100);
  EXPECT_LT(accepted, 1400);
}

}  // namespace
