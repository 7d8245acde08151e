// The real program with a single sequence: the likelihood is the same for every state, so the
// chain must sample the prior. Block counts against their binomial prior, values at a site and
// at an interval, mu and kappa against their prior distributions; chi-square, fixed seeds,
// threshold p = 1e-6.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"
#include "tests/statistical/chi_square.h"
#include "tests/statistical/trace_run.h"

namespace {

using namespace chi_square;
using trace_run::prior;

constexpr int kSites = 12;
constexpr double kThreshold = 1e-6;

// One sequence of twelve codons.
const char* kOneSequence = ">only\nATGAAACCCGGGTTTAAACCCGGGTTTAAACCCGGG\n";

std::vector<std::vector<double>> runColumns(const std::string& control) {
  return trace_run::runColumns({{"one.fasta", kOneSequence}}, control);
}

// Distribution functions of the learned priors' quantities: s (whose square is Inverse-Gamma(a0,
// b0)) and a Beta(a, b) probability.
std::function<double(double)> spreadCdf(double a0, double b0) {
  return [=](double x) { return upperGammaQ(a0, b0 / (x * x)); };
}
std::function<double(double)> betaCdf(double a, double b) {
  return [=](double p) { return incompleteBeta(a, b, p); };
}

template <size_t N>
void expectEachAbove(const ChiSquare (&tests)[N]) {
  for (size_t i = 0; i < N; ++i) {
    EXPECT_GT(tests[i].p, kThreshold)
        << "quantity " << i << ": " << tests[i].statistic << " on " << tests[i].df;
  }
}

const std::string kCommon =
    "FASTA = one.fasta\nnorders = 1\norders = 0\nCHANGE_INDEL = 0\ncoutput = false\n"
    "outfile = trace.txt\n";

// Both likelihood modes: "" (exact) or the line that selects the fast one, whose mu moves
// rescale eigenvalues instead of decomposing.
class RealProgramWithOneSequence : public ::testing::TestWithParam<const char*> {};

TEST_P(RealProgramWithOneSequence, SamplesTheBlockPriorsAndTheOmegaAndRhoPriors) {
  // Codes: 7 nblocks, 8 nrblocks, L + 11 + 7 omega of site 7, 3L + 10 + 5 rho of interval 5.
  const std::vector<std::vector<double>> c = runColumns(
      kCommon + GetParam() +
      "OMEGA_MODEL = variable\noblock = 3\nRHO_MODEL = variable\nrblock = 4\n"
      "muPrior = fixed\nmuParam = 0.1\nkappaPrior = fixed\nkappaParam = 2\n"
      "omegaPrior = gamma\nomegaParam = 2, 0.5\nrhoPrior = inverse\nrhoParam = 0.01, 10\n"
      "niter = 1500000\nthinning = 100\nseed = -4242\nfields = 7, 8, 30, 51\n");
  ASSERT_EQ(c.size(), 4u);
  ASSERT_EQ(c[0].size(), 15000u);
  const ChiSquare omegaBlocks = againstBinomial(c[0], kSites - 1, 1.0 / 3.0);
  const ChiSquare rhoBlocks = againstBinomial(c[1], kSites - 2, 1.0 / 4.0);
  const ChiSquare omega = againstPrior(prior(PRIOR_GAMMA, 2, 0.5), c[2]);
  const ChiSquare rho = againstPrior(prior(PRIOR_INVERSE, 0.01, 10), c[3]);
  EXPECT_GT(omegaBlocks.p, kThreshold) << omegaBlocks.statistic << " on " << omegaBlocks.df;
  EXPECT_GT(rhoBlocks.p, kThreshold) << rhoBlocks.statistic << " on " << rhoBlocks.df;
  EXPECT_GT(omega.p, kThreshold) << omega.statistic << " on " << omega.df;
  EXPECT_GT(rho.p, kThreshold) << rho.statistic << " on " << rho.df;
}

TEST_P(RealProgramWithOneSequence, SamplesTheMuAndKappaPriors) {
  // Codes: 0 mu, 1 kappa, L + 11 omega (constant model), 3L + 10 rho (constant model).
  const std::vector<std::vector<double>> c = runColumns(
      kCommon + GetParam() +
      "OMEGA_MODEL = constant\nRHO_MODEL = constant\n"
      "muPrior = gamma\nmuParam = 3, 0.05\nkappaPrior = exponential\nkappaParam = 0.5\n"
      "omegaPrior = inverse\nomegaParam = 0.05, 20\nrhoPrior = log_normal\nrhoParam = -1, 0.8\n"
      "niter = 400000\nthinning = 40\nseed = -777\nfields = 0, 1, 23, 46\n");
  ASSERT_EQ(c.size(), 4u);
  ASSERT_EQ(c[0].size(), 10000u);
  const ChiSquare mu = againstPrior(prior(PRIOR_GAMMA, 3, 0.05), c[0]);
  const ChiSquare kappa = againstPrior(prior(PRIOR_EXPONENTIAL, 0.5), c[1]);
  const ChiSquare omega = againstPrior(prior(PRIOR_INVERSE, 0.05, 20), c[2]);
  const ChiSquare rho = againstPrior(prior(PRIOR_LOG_NORMAL, -1, 0.8), c[3]);
  EXPECT_GT(mu.p, kThreshold) << mu.statistic << " on " << mu.df;
  EXPECT_GT(kappa.p, kThreshold) << kappa.statistic << " on " << kappa.df;
  EXPECT_GT(omega.p, kThreshold) << omega.statistic << " on " << omega.df;
  EXPECT_GT(rho.p, kThreshold) << rho.statistic << " on " << rho.df;
}

// Four heated chains: with a flat likelihood every chain's target is the prior, every swap is
// taken, and the cold chain, made of pieces of all four, must still sample the priors.
TEST_P(RealProgramWithOneSequence, TheColdChainOfFourHeatedChainsSamplesThePriors) {
  // Codes: 0 mu, 1 kappa, 7 nblocks, 8 nrblocks, L + 11 + 7 omega of site 7, 3L + 10 + 5 rho.
  const std::vector<std::vector<double>> c = runColumns(
      kCommon + GetParam() +
      "OMEGA_MODEL = variable\noblock = 3\nRHO_MODEL = variable\nrblock = 4\n"
      "muPrior = gamma\nmuParam = 3, 0.05\nkappaPrior = exponential\nkappaParam = 0.5\n"
      "omegaPrior = gamma\nomegaParam = 2, 0.5\nrhoPrior = inverse\nrhoParam = 0.01, 10\n"
      "heatedChains = 4\nheat = 0.5\nswapEvery = 3\n"
      "niter = 300000\nthinning = 30\nseed = -4343\nfields = 0, 1, 7, 8, 30, 51\n");
  ASSERT_EQ(c.size(), 6u);
  ASSERT_EQ(c[0].size(), 10000u);
  const ChiSquare mu = againstPrior(prior(PRIOR_GAMMA, 3, 0.05), c[0]);
  const ChiSquare kappa = againstPrior(prior(PRIOR_EXPONENTIAL, 0.5), c[1]);
  const ChiSquare omegaBlocks = againstBinomial(c[2], kSites - 1, 1.0 / 3.0);
  const ChiSquare rhoBlocks = againstBinomial(c[3], kSites - 2, 1.0 / 4.0);
  const ChiSquare omega = againstPrior(prior(PRIOR_GAMMA, 2, 0.5), c[4]);
  const ChiSquare rho = againstPrior(prior(PRIOR_INVERSE, 0.01, 10), c[5]);
  for (const ChiSquare* x : {&mu, &kappa, &omegaBlocks, &rhoBlocks, &omega, &rho}) {
    EXPECT_GT(x->p, kThreshold) << x->statistic << " on " << x->df;
  }
}
// Learned priors through the options and the trace's learned columns, with two heated chains:
// the block-start probabilities against their beta priors, the block counts against the
// beta-binomial, m and s against their priors and the standardised log values against the
// standard normal.
TEST_P(RealProgramWithOneSequence, SamplesTheJointPriorOfLearnedPriors) {
  // Codes: 7 nblocks, 8 nrblocks, L + 11 + 7 omega of site 7, 3L + 10 + 5 rho of interval 5;
  // then oBlockP, omegaM, omegaS, rBlockP, rhoM, rhoS.
  const std::vector<std::vector<double>> c =
      runColumns(kCommon + GetParam() +
                 "OMEGA_MODEL = variable\noblockPrior = beta\noblockParam = 2, 5\n"
                 "RHO_MODEL = variable\nrblockPrior = beta\nrblockParam = 0.7, 1.5\n"
                 "muPrior = fixed\nmuParam = 0.1\nkappaPrior = fixed\nkappaParam = 2\n"
                 "omegaPrior = hierarchical\nomegaParam = -1, 0.5, 3, 2\n"
                 "rhoPrior = hierarchical\nrhoParam = 0.5, 2, 2.5, 1\n"
                 "INSERTREMOVE_OBLOCK = 0.1\nheatedChains = 2\nheat = 0.5\nswapEvery = 2\n"
                 "niter = 1000000\nthinning = 100\nseed = -4545\nfields = 7, 8, 30, 51\n");
  ASSERT_EQ(c.size(), 10u);
  ASSERT_EQ(c[0].size(), 10000u);
  std::vector<double> zOmega, zRho;
  for (size_t i = 0; i < c[0].size(); ++i) {
    zOmega.push_back((std::log(c[2][i]) - c[5][i]) / c[6][i]);
    zRho.push_back((std::log(c[3][i]) - c[8][i]) / c[9][i]);
  }
  const auto normal = [](double m0, double v0) {
    return [=](double m) { return standardNormalCdf((m - m0) / std::sqrt(v0)); };
  };
  const ChiSquare tests[] = {
      againstBetaBinomial(c[0], kSites - 1, 2, 5),
      againstBetaBinomial(c[1], kSites - 2, 0.7, 1.5),
      againstCdf(c[4], betaCdf(2, 5)),
      againstCdf(c[5], normal(-1, 0.5)),
      againstCdf(c[6], spreadCdf(3, 2)),
      againstCdf(c[7], betaCdf(0.7, 1.5)),
      againstCdf(c[8], normal(0.5, 2)),
      againstCdf(c[9], spreadCdf(2.5, 1)),
      againstCdf(zOmega, normal(0, 1)),
      againstCdf(zRho, normal(0, 1)),
  };
  expectEachAbove(tests);
}

// The mixture prior through the options and its trace columns, with two heated chains and the
// joint move: w against its beta, each class's m against its normal restricted to its side and
// s against its inverse gamma, and the mixture distribution function of a value against the
// uniform.
TEST_P(RealProgramWithOneSequence, SamplesTheJointPriorOfTheMixture) {
  // Codes: 7 nblocks, 30 omega of site 7; then oBlockP, omegaMLo, omegaSLo, omegaMHi, omegaSHi,
  // omegaW.
  const std::vector<std::vector<double>> c =
      runColumns(kCommon + GetParam() +
                 "OMEGA_MODEL = variable\noblockPrior = beta\noblockParam = 2, 5\n"
                 "RHO_MODEL = variable\nrblock = 4\nrhoPrior = exponential\nrhoParam = 2\n"
                 "muPrior = gamma\nmuParam = 3, 0.05\nkappaPrior = fixed\nkappaParam = 2\n"
                 "omegaPrior = mixture\nomegaParam = -1, 0.5, 3, 2, 0.5, 1, 2.5, 1, 2, 3\n"
                 "CHANGE_MU_OMEGA = 0.1\nheatedChains = 2\nheat = 0.5\nswapEvery = 2\n"
                 "niter = 1000000\nthinning = 100\nseed = -4546\nfields = 7, 30\n");
  ASSERT_EQ(c.size(), 8u);
  ASSERT_EQ(c[0].size(), 10000u);
  std::vector<double> u;
  for (size_t i = 0; i < c[0].size(); ++i) {
    const double x = std::log(c[1][i]);
    u.push_back((1 - c[7][i]) * standardNormalCdf((x - c[3][i]) / c[4][i]) +
                c[7][i] * standardNormalCdf((x - c[5][i]) / c[6][i]));
  }
  const auto restricted = [](double m0, double v0, bool above) {
    const double atZero = standardNormalCdf(-m0 / std::sqrt(v0));
    return [=](double m) {
      const double f = standardNormalCdf((m - m0) / std::sqrt(v0));
      return above ? (f - atZero) / (1 - atZero) : f / atZero;
    };
  };
  const ChiSquare tests[] = {
      againstBetaBinomial(c[0], kSites - 1, 2, 5),
      againstCdf(c[2], betaCdf(2, 5)),
      againstCdf(c[3], restricted(-1, 0.5, false)),
      againstCdf(c[4], spreadCdf(3, 2)),
      againstCdf(c[5], restricted(0.5, 1, true)),
      againstCdf(c[6], spreadCdf(2.5, 1)),
      againstCdf(c[7], betaCdf(2, 3)),
      againstCdf(u, [](double x) { return x; }),
  };
  expectEachAbove(tests);
}

INSTANTIATE_TEST_SUITE_P(LikelihoodModes, RealProgramWithOneSequence,
                         ::testing::Values("", "likelihood = fast\n"),
                         [](const ::testing::TestParamInfo<const char*>& p) {
                           return std::string(p.param[0] ? "fast" : "exact");
                         });

}  // namespace
