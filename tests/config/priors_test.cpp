// Prior codes, parameter counts and draws of starting values.
#include "config/priors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "foundation/random.h"
#include "tests/support/fatal_capture.h"

namespace {

// A fixed seed makes every run draw the same sequence, so the tolerances on sampled averages below
// either hold or fail repeatably.
constexpr int kSeed = -4711;

// priorCode both returns the code and lower-cases the caller's string in place, so a mutable copy
// of the name is passed and checked afterwards. An empty name is no error: it gives PRIOR_NONE.
TEST(PriorCode, NamesMatchWithoutRegardToCaseAndAreLowered) {
  const struct {
    const char* name;
    int code;
    const char* lowered;
  } cases[] = {
      {"", PRIOR_NONE, ""},
      {"Fixed", PRIOR_FIXED, "fixed"},
      {"UNIFORM", PRIOR_UNIFORM, "uniform"},
      {"Improper_Uniform", PRIOR_IMPROPER_UNIFORM, "improper_uniform"},
      {"exponential", PRIOR_EXPONENTIAL, "exponential"},
      {"Gamma", PRIOR_GAMMA, "gamma"},
      {"exponential_RATIO", PRIOR_EXPONENTIAL_RATIO, "exponential_ratio"},
      {"inverse", PRIOR_INVERSE, "inverse"},
      {"IMPROPER_INVERSE", PRIOR_IMPROPER_INVERSE, "improper_inverse"},
      {"Log_Normal", PRIOR_LOG_NORMAL, "log_normal"},
  };
  for (const auto& c : cases) {
    std::string name = c.name;
    EXPECT_EQ(priorCode(name, "mu"), c.code) << c.name;
    EXPECT_EQ(name, c.lowered);
  }
}

// Only case is forgiven: a trailing blank, a tab or a hyphen in place of an underscore makes the
// name unknown. The message shows the name before lower-casing and mentions the parameter twice,
// as kappaPrior and as kappa.
TEST(PriorCode, UnknownNamesAreFatalShownAsGivenWithTheKnownNames) {
  CaptureFatal guard;
  // A tab is shown escaped, so that the message shows what was read.
  const std::pair<const char*, const char*> cases[] = {{"Normal", "Normal"},
                                                       {"gamma ", "gamma "},
                                                       {"log-normal", "log-normal"},
                                                       {"fixed\t", "fixed\\x09"}};
  for (const auto& [bad, shown] : cases) {
    std::string name = bad;
    try {
      priorCode(name, "kappa");
      ADD_FAILURE() << "accepted " << bad;
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()),
                "ERROR: Veltrane::initialize(): kappaPrior = \"" + std::string(shown) +
                    "\" is not a known prior distribution (the prior on kappa); the known "
                    "priors are fixed, uniform, improper_uniform, exponential, gamma, "
                    "exponential_ratio, inverse, improper_inverse, log_normal\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

TEST(PriorParameterCount, CountsByCode) {
  // Indexed by the numeric code, so the entries have to follow any renumbering of the PRIOR_
  // constants.
  const int expected[] = {0, 1, 2, 0, 1, 2, 0, 2, 0, 2};
  for (int code = 0; code < 10; ++code)
    EXPECT_EQ(priorParameterCount(code), expected[code]) << code;
}

// Each draw must consume the same deviates as the distribution it names, with the parameters in
// the right roles: a twin generator replays the expected value bit for bit.
TEST(DrawFromPrior, EachCodeDrawsItsDistributionWithParametersInTheirRoles) {
  // The lambdas fix the parameter roles. The exponential's first parameter is a rate, so
  // Random::exponential gets 1 / 4; the gamma's are shape then scale, which Random::gamma takes in
  // the opposite order. Where two are used they differ, so a swap changes the values.
  const struct {
    int code;
    double p0, p1;
    double (*expected)(Random&, double, double);
  } cases[] = {
      {PRIOR_UNIFORM, 2.0, 7.0,
       [](Random& r, double a, double b) { return a + r.uniform() * (b - a); }},
      {PRIOR_EXPONENTIAL, 4.0, 0.0,
       [](Random& r, double a, double) { return r.exponential(1.0 / a); }},
      {PRIOR_GAMMA, 2.5, 0.3, [](Random& r, double a, double b) { return r.gamma(b, a); }},
      {PRIOR_EXPONENTIAL_RATIO, 0.0, 0.0,
       [](Random& r, double, double) { return r.exponentialRatio(); }},
      {PRIOR_INVERSE, 0.01, 100.0, [](Random& r, double a, double b) { return r.inverse(a, b); }},
      {PRIOR_LOG_NORMAL, -1.0, 0.5,
       [](Random& r, double a, double b) { return std::exp(a + b * r.normal()); }},
  };
  for (const auto& c : cases) {
    Random drawn;
    Random twin;
    drawn.reseed(kSeed);
    twin.reseed(kSeed);
    // The generators share one spare normal deviate, so each runs its draws in one go.
    double got[5], want[5];
    for (double& x : got) x = drawFromPrior(c.code, c.p0, c.p1, "omega", drawn);
    for (double& x : want) x = c.expected(twin, c.p0, c.p1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << "code " << c.code << " draw " << i;
    // Equal values alone would miss a deviate taken after the last draw; the counts catch it.
    EXPECT_EQ(drawn.draws(), twin.draws()) << "code " << c.code;
  }
}

TEST(DrawFromPrior, DrawsFollowTheirDistributions) {
  Random random;
  random.reseed(kSeed);
  // With this many draws the standard error of the gamma mean is sqrt(0.5 / 20000) = 0.005, so the
  // tolerance of 0.03 is about six of them.
  const int draws = 20000;
  double gammaSum = 0, exponentialSum = 0, lowUniform = 1e300, highUniform = -1e300;
  int inverseBelowOne = 0;
  for (int i = 0; i < draws; ++i) {
    gammaSum += drawFromPrior(PRIOR_GAMMA, 2, 0.5, "omega", random);  // shape 2, scale 0.5
    exponentialSum += drawFromPrior(PRIOR_EXPONENTIAL, 4, 0, "mu", random);
    const double u = drawFromPrior(PRIOR_UNIFORM, 3, 5, "kappa", random);
    lowUniform = std::min(lowUniform, u);
    highUniform = std::max(highUniform, u);
    const double x = drawFromPrior(PRIOR_INVERSE, 0.01, 100, "rho", random);
    // ASSERT ends the test at the first value out of bounds instead of reporting up to 20000 of
    // them.
    ASSERT_GE(x, 0.01);
    ASSERT_LE(x, 100);
    if (x < 1) ++inverseBelowOne;  // half the decades lie below 1
  }
  // The mean of a gamma is shape times scale, 2 * 0.5.
  EXPECT_NEAR(gammaSum / draws, 1.0, 0.03);
  EXPECT_NEAR(exponentialSum / draws, 0.25, 0.01);
  EXPECT_GE(lowUniform, 3.0);
  EXPECT_LE(highUniform, 5.0);
  // The extremes also have to come close to the bounds. A hundredth is 0.005 of the width 2, so
  // about 100 of the 20000 draws should fall in each end strip.
  EXPECT_LT(lowUniform, 3.01);
  EXPECT_GT(highUniform, 4.99);
  EXPECT_NEAR(static_cast<double>(inverseBelowOne) / draws, 0.5, 0.02);
}

TEST(DrawFromPrior, CodesWithoutADrawAreFatalNamingTheParameter) {
  CaptureFatal guard;
  Random random;
  random.reseed(kSeed);
  const struct {
    int code;
    const char* parameter;
  } cases[] = {{PRIOR_NONE, "mu"},
               {PRIOR_FIXED, "kappa"},
               {PRIOR_IMPROPER_UNIFORM, "omega"},
               {PRIOR_IMPROPER_INVERSE, "rho"},
               {PRIOR_NONE, "indel"}};
  for (const auto& c : cases) {
    try {
      drawFromPrior(c.code, 1, 2, c.parameter, random);
      ADD_FAILURE() << "drew from code " << c.code;
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()),
                std::string("ERROR: Veltrane::initialize(): cannot draw from the prior on ") +
                    c.parameter + "\n");
      EXPECT_EQ(report.status, 13);
    }
  }
  // The report comes before a random number is used, so a refused draw does not advance the
  // generator's sequence.
  EXPECT_EQ(random.draws(), 0);
}

// A lower bound of 0 would make the normalising constant ln(b / a) infinite. The refusal comes
// from the random package, so it has that package's wording, without the ERROR prefix or the
// parameter name.
TEST(DrawFromPrior, InverseBoundsAreCheckedWhenDrawing) {
  CaptureFatal guard;
  Random random;
  random.reseed(kSeed);
  try {
    drawFromPrior(PRIOR_INVERSE, 0, 10, "rho", random);
    ADD_FAILURE() << "drew with a lower bound of 0";
  } catch (const FatalReport& report) {
    EXPECT_EQ(
        std::string(report.what()),
        "Random Package run-time error...\nLower bound for inverse distribution must be positive\n"
        "...now exiting to system...\n");
  }
}

}  // namespace
