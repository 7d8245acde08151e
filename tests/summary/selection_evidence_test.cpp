// Prior probabilities of omega > 1 against their closed forms and the program's own prior
// draws, the incomplete gamma function, and Bayes factors with their caps on built chains.
#include "summary/selection_evidence.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "config/priors.h"
#include "foundation/random.h"
#include "summary/posterior_summary.h"

namespace {

// The table of priors feeds two independent checks: priorProbabilityAboveOne must match the
// hand-worked value to 1e-12, and the share of drawFromPrior results above 1 must match it
// statistically. A parameter read in a different sense by one of the two functions therefore shows
// up as a disagreement. The later tests go on from there: they fill ChainSamples by hand, pass
// them with an OmegaPrior to summarize, and check the values per codon and the text of
// findingsReport. Beyond the constant table the tests share no state.
struct PriorCase {
  const char* name;
  int code;
  double p0;
  double p1;
  double expected;  // closed form, worked by hand
};

// The meaning of p0 and p1 depends on the code: bounds for inverse and uniform, rate for
// exponential, shape and scale for gamma, mean and standard deviation of the log for log-normal.
// An inverse prior has density proportional to 1/omega, so across 1 the answer is
// ln(p1)/ln(p1/p0): for 0.1 to 1000 that is ln(1000)/ln(10000) = 0.75. For gamma of shape 2 and
// scale 0.5, x = 1/0.5 = 2 and exp(-x)(1 + x) = 3 exp(-2).
const PriorCase kPriors[] = {
    {"inverse across 1", PRIOR_INVERSE, 0.01, 100, 0.5},
    {"inverse skewed", PRIOR_INVERSE, 0.1, 1000, 0.75},
    {"inverse below 1", PRIOR_INVERSE, 0.01, 0.5, 0},
    {"inverse above 1", PRIOR_INVERSE, 2, 5, 1},
    {"uniform", PRIOR_UNIFORM, 0, 4, 0.75},
    {"uniform above 1", PRIOR_UNIFORM, 2, 3, 1},
    {"exponential rate 2", PRIOR_EXPONENTIAL, 2, 0, std::exp(-2.0)},
    {"gamma shape 2 scale 0.5", PRIOR_GAMMA, 2, 0.5, 3 * std::exp(-2.0)},
    {"gamma shape 1 scale 3", PRIOR_GAMMA, 1, 3, std::exp(-1.0 / 3)},
    {"gamma shape 0.5 scale 2", PRIOR_GAMMA, 0.5, 2, std::erfc(std::sqrt(0.5))},
    {"exponential ratio", PRIOR_EXPONENTIAL_RATIO, 0, 0, 0.5},
    {"log-normal centred", PRIOR_LOG_NORMAL, 0, 1, 0.5},
    {"log-normal shifted", PRIOR_LOG_NORMAL, 1, 2, 0.6914624612740131},  // Phi(0.5)
};

TEST(PriorProbability, ClosedFormOfEachPriorType) {
  for (const PriorCase& c : kPriors) {
    EXPECT_NEAR(priorProbabilityAboveOne(c.code, c.p0, c.p1), c.expected, 1e-12) << c.name;
  }
  // An improper prior has no finite total mass to take a share of, so the answer is NaN, which
  // cannot be mistaken for the real 0 of a range below 1.
  for (int code : {0, 1, 3, 8, 42}) {  // none, fixed, the improper ones, unknown
    EXPECT_TRUE(std::isnan(priorProbabilityAboveOne(code, 0.5, 2))) << code;
  }
}

// The closed forms read the parameters as the sampler does: the share of its own prior draws
// above 1 agrees within 5 standard errors.
TEST(PriorProbability, AgreesWithTheSamplersPriorDraws) {
  Random random;
  // The fixed seed repeats the same draws on each run, so a failure here can be reproduced.
  random.reseed(-2024);
  const int draws = 100000;
  for (const PriorCase& c : kPriors) {
    int above = 0;
    for (int i = 0; i < draws; ++i) above += drawFromPrior(c.code, c.p0, c.p1, "omega", random) > 1;
    const double share = static_cast<double>(above) / draws;
    // Binomial standard error from the expected share: at 0.5 it is sqrt(0.25 / 100000), about
    // 0.0016, so the test allows about 0.008.
    const double se = std::sqrt(c.expected * (1 - c.expected) / draws);
    // Where the expected share is 0 or 1 the standard error is 0, and a single draw on the wrong
    // side shifts the share by 1e-5, far beyond the 1e-12 that is left.
    EXPECT_NEAR(share, c.expected, 5 * se + 1e-12) << c.name;
  }
}

TEST(UpperRegularizedGamma, KnownValuesOnBothBranches) {
  // Whole-number shapes reduce to exp(-x) times a finite sum and shape 0.5 to erfc(sqrt(x)), which
  // gives exact references. At x = 0 each of them is 1.
  for (double x : {0.0, 0.1, 0.9, 2.5, 7.0, 30.0}) {
    EXPECT_NEAR(upperRegularizedGamma(1, x), std::exp(-x), 1e-14) << x;
    EXPECT_NEAR(upperRegularizedGamma(2, x), std::exp(-x) * (1 + x), 1e-14) << x;
    EXPECT_NEAR(upperRegularizedGamma(0.5, x), std::erfc(std::sqrt(x)), 1e-14) << x;
    EXPECT_NEAR(upperRegularizedGamma(3, x), std::exp(-x) * (1 + x + x * x / 2), 1e-14) << x;
  }
  EXPECT_TRUE(std::isnan(upperRegularizedGamma(0, 1)));
}

TEST(OmegaPriorHeader, ReadsCodeAndParameters) {
  const OmegaPrior p = omegaPriorFromHeader({{"omPrior", "5"}, {"omPriorParam", "2, 0.5"}});
  EXPECT_TRUE(p.known);
  EXPECT_EQ(p.code, PRIOR_GAMMA);
  EXPECT_EQ(p.p0, 2);
  EXPECT_EQ(p.p1, 0.5);
  EXPECT_EQ(priorText(p), "gamma of shape 2 and scale 0.5");
  // A missing parameter line or a code that is not a number leaves the prior unknown.
  EXPECT_FALSE(omegaPriorFromHeader({{"omPrior", "5"}}).known);
  EXPECT_FALSE(omegaPriorFromHeader({{"omPrior", "x"}, {"omPriorParam", "2, 0.5"}}).known);
}

// One chain over three codons: codon 1 always above 1, codon 2 above 1 in `k` of n states,
// codon 3 always below 1.
std::vector<ChainSamples> builtChain(int n, int k) {
  std::array<bool, kScalars> present{};
  present[kMu] = true;
  ChainSamples c;
  c.reset(3, present);
  for (int i = 0; i < n; ++i) {
    // The states of codon 2 above 1 come first and the rest follow in one run, so its share is
    // exactly k/n.
    const double omega[3] = {2.0, i < k ? 1.5 : 0.5, 0.2};
    const double rho[2] = {0.1, 0.1};
    // Only the first scalar changes from state to state; the language sets the remaining ones to
    // zero.
    const double scalars[kScalars] = {0.1 * i};
    c.add(omega, rho, scalars);
  }
  return {c};
}

TEST(BayesFactor, PosteriorOddsOverPriorOddsCappedByTheStates) {
  // Posterior odds 0.8/0.2 = 4 over prior odds 1. The next line reaches 4 the other way, with odds
  // 1 over 0.2/0.8 = 0.25.
  EXPECT_DOUBLE_EQ(bayesFactor(0.8, 0.5, 100), 4);
  EXPECT_DOUBLE_EQ(bayesFactor(0.5, 0.2, 100), 4);
  EXPECT_DOUBLE_EQ(bayesFactor(1, 0.5, 100), 100);   // cap: odds 100:1
  EXPECT_DOUBLE_EQ(bayesFactor(0, 0.5, 100), 0.01);  // cap: odds 1:100
  // The cap applies to the posterior odds and not to the factor itself: 100 over prior odds 0.25
  // gives 400.
  EXPECT_DOUBLE_EQ(bayesFactor(1, 0.2, 100), 400);
  EXPECT_DOUBLE_EQ(bayesFactor(0.995, 0.5, 100), 100);  // odds 199 beyond what 100 states show
  // Prior odds of 0 or infinity leave nothing to divide by, so no factor is defined.
  for (double prior : {0.0, 1.0, std::nan("")})
    EXPECT_TRUE(std::isnan(bayesFactor(0.5, prior, 100)));
  EXPECT_TRUE(std::isnan(bayesFactor(0.5, 0.5, 0)));
}

TEST(BayesFactor, PerCodonColumnsOfBuiltChains) {
  OmegaPrior exponential;  // rate 1: P(omega > 1) = exp(-1) before any data
  exponential.known = true;
  exponential.code = PRIOR_EXPONENTIAL;
  exponential.p0 = 1;
  const double prior = std::exp(-1.0);
  const double priorOdds = prior / (1 - prior);
  const PosteriorSummary s = summarize(builtChain(40, 30), 0.95, exponential);
  EXPECT_DOUBLE_EQ(s.sites[0].priorAbove, prior);
  EXPECT_DOUBLE_EQ(s.sites[0].priorBelow, 1 - prior);
  // All 40 states lie above 1, so the odds count as 40:1; over prior odds of about 0.582 the
  // factor is about 68.7.
  EXPECT_DOUBLE_EQ(s.sites[0].bfAbove, 40 / priorOdds);          // capped
  EXPECT_DOUBLE_EQ(s.sites[0].bfBelow, (1.0 / 40) * priorOdds);  // capped
  EXPECT_DOUBLE_EQ(s.sites[1].aboveOne, 0.75);
  EXPECT_DOUBLE_EQ(s.sites[1].belowOne, 0.25);
  EXPECT_NEAR(s.sites[1].bfAbove, 3 / priorOdds, 1e-12);
  EXPECT_NEAR(s.sites[1].bfBelow, (1.0 / 3) * priorOdds, 1e-12);
  EXPECT_DOUBLE_EQ(s.sites[2].bfBelow, 40 * priorOdds);
  // Codon 1 is above 1 in each state, so its indicator does not vary and has no Monte Carlo error.
  EXPECT_EQ(s.sites[0].mcseAbove, 0);
  EXPECT_GT(s.sites[1].mcseAbove, 0);

  // A fixed prior decides each codon from its value; no Bayes factor.
  OmegaPrior fixed = exponential;
  fixed.code = PRIOR_FIXED;
  const PosteriorSummary f = summarize(builtChain(40, 30), 0.95, fixed);
  EXPECT_EQ(f.sites[0].priorAbove, 1);
  EXPECT_EQ(f.sites[2].priorAbove, 0);
  EXPECT_EQ(f.sites[2].priorBelow, 1);
  EXPECT_TRUE(std::isnan(f.sites[0].bfAbove));
  // A trace carries no prior.
  const PosteriorSummary t = summarize(builtChain(40, 30), 0.95);
  EXPECT_TRUE(std::isnan(t.sites[1].priorAbove));
  EXPECT_TRUE(std::isnan(t.sites[1].bfAbove));
  EXPECT_NE(findingsReport(t).find("prior of omega: not known from a trace"), std::string::npos);
}

TEST(ChainAgreement, SpreadAndRhatPerCodon) {
  std::vector<ChainSamples> chains = builtChain(40, 30);
  // The second chain has codon 2 above 1 in 10 of 40 states, so the shares are 0.75 and 0.25 and
  // the spread is 0.5, beyond the 0.2 that triggers the warning.
  chains.push_back(builtChain(40, 10)[0]);
  const PosteriorSummary s = summarize(chains, 0.95, OmegaPrior());
  EXPECT_DOUBLE_EQ(s.sites[1].spread, 0.5);
  EXPECT_DOUBLE_EQ(s.sites[0].spread, 0);
  EXPECT_GT(s.sites[1].rhat, 1.1);
  EXPECT_TRUE(std::isnan(s.sites[0].rhat));  // constant omega
  EXPECT_NE(findingsReport(s).find("Warning: the chains disagree by more than 0.2 in "
                                   "P(omega > 1) at codons 2: calls there are not yet to be "
                                   "trusted; run the chains longer.\n"),
            std::string::npos)
      << findingsReport(s);
}

}  // namespace
