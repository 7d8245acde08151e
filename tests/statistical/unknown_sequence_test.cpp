// The real program with two sequences, one of them all unknown codons read as missing data:
// the unknown sequence must carry no information about the substitution model, so the chain
// samples the priors of mu, kappa and omega as with one sequence. Chi-square, fixed seed,
// threshold p = 1e-6.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/run/e2e_support.h"
#include "tests/statistical/chi_square.h"
#include "tests/statistical/trace_run.h"

namespace {

using namespace chi_square;
using trace_run::prior;

constexpr double kThreshold = 1e-6;

// The known sequence and one of unknown codons only.
const char* kTwoSequences =
    ">known\nATGAAACCCGGGTTTAAACCCGGGTTTGCAACCCGG\n"
    ">unknown\nNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNNN\n";

std::vector<std::vector<double>> runColumns(const std::string& control) {
  return trace_run::runColumns({{"two.fasta", kTwoSequences}}, control);
}

TEST(RealProgramWithAnUnknownSequence, SamplesThePriorsOfMuKappaAndOmega) {
  // Codes: 0 mu, 1 kappa, L + 11 omega (constant model), 3L + 10 rho (constant model), L = 12.
  const std::vector<std::vector<double>> c = runColumns(
      "FASTA = two.fasta\nnorders = 2\nCHANGE_INDEL = 0\ncoutput = false\noutfile = trace.txt\n"
      "ambiguous = missing\nOMEGA_MODEL = constant\nRHO_MODEL = constant\n"
      "muPrior = gamma\nmuParam = 3, 0.05\nkappaPrior = exponential\nkappaParam = 0.5\n"
      "omegaPrior = inverse\nomegaParam = 0.05, 20\nrhoPrior = log_normal\nrhoParam = -1, 0.8\n"
      "niter = 400000\nthinning = 40\nseed = -777\nfields = 0, 1, 23, 46\n");
  ASSERT_EQ(c.size(), 4u);
  ASSERT_EQ(c[0].size(), 10000u);
  const ChiSquare mu = againstPrior(prior(PRIOR_GAMMA, 3, 0.05), c[0]);
  const ChiSquare kappa = againstPrior(prior(PRIOR_EXPONENTIAL, 0.5), c[1]);
  const ChiSquare omega = againstPrior(prior(PRIOR_INVERSE, 0.05, 20), c[2]);
  const ChiSquare rho = againstPrior(prior(PRIOR_LOG_NORMAL, -1, 0.8), c[3]);
  std::printf("p: mu %.3g kappa %.3g omega %.3g rho %.3g\n", mu.p, kappa.p, omega.p, rho.p);
  EXPECT_GT(mu.p, kThreshold) << mu.statistic << " on " << mu.df;
  EXPECT_GT(kappa.p, kThreshold) << kappa.statistic << " on " << kappa.df;
  EXPECT_GT(omega.p, kThreshold) << omega.statistic << " on " << omega.df;
  EXPECT_GT(rho.p, kThreshold) << rho.statistic << " on " << rho.df;
}

}  // namespace
