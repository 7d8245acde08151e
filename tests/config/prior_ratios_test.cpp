// Log prior ratios against the densities they come from, the worked examples, and the fatal
// texts for priors that cannot be used.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "config/priors.h"
#include "tests/support/fatal_capture.h"

namespace {

// Normalised log densities, written from the distributions themselves.
double logDensity(int type, const double* par, double y) {
  // The meaning of a and b depends on the type: bounds, rate, shape and scale, or log-mean and
  // log-sd. Entries 2 to 4 are read for the mixture only, so two-element arrays do for the other
  // types.
  const double a = par[0], b = par[1];
  switch (type) {
    case PRIOR_UNIFORM:
      // The values compared through this function must lie inside the support, or the difference
      // of two -INFINITY results would be NaN.
      return (y >= a && y <= b) ? -std::log(b - a) : -INFINITY;
    case PRIOR_EXPONENTIAL:
      return std::log(a) - a * y;
    case PRIOR_GAMMA:
      // The normalising constants matter: they cancel in a change, but a split has two new
      // densities against one old, which leaves one constant over.
      return (a - 1) * std::log(y) - y / b - std::lgamma(a) - a * std::log(b);
    case PRIOR_EXPONENTIAL_RATIO:
      return -2 * std::log(1 + y);
    case PRIOR_INVERSE:
      return (y >= a && y <= b) ? -std::log(y * std::log(b / a)) : -INFINITY;
    case PRIOR_LOG_NORMAL: {
      const double z = (std::log(y) - a) / b;
      // The y inside the log is the Jacobian of moving from ln y to y.
      return -0.5 * z * z - std::log(y * b * std::sqrt(2 * M_PI));
    }
    case PRIOR_LOG_NORMAL_MIXTURE: {
      // Density of ln y in one class. The shared 1 / y is applied once, after the classes are
      // weighted with par[4] for the second and 1 - par[4] for the first.
      const auto normal = [&](double m, double s) {
        const double z = (std::log(y) - m) / s;
        return std::exp(-0.5 * z * z) / (s * std::sqrt(2 * M_PI));
      };
      return std::log(((1 - par[4]) * normal(a, b) + par[4] * normal(par[2], par[3])) / y);
    }
    case PRIOR_IMPROPER_UNIFORM:
      return 0;
    case PRIOR_IMPROPER_INVERSE:
      return -std::log(y);
  }
  // A type without a case gives NaN, which fails any EXPECT_NEAR it enters.
  return NAN;
}

struct Prior {
  const char* name;
  int type;
  double par[5];
};
// Rows with fewer than five parameters are filled with zeros. Each row runs through the change,
// split and merge tests, so its support must cover their values, which span 0.12 to 9.5.
const Prior kProper[] = {
    {"uniform", PRIOR_UNIFORM, {0.1, 10}},
    {"exponential", PRIOR_EXPONENTIAL, {2, 0}},
    {"gamma", PRIOR_GAMMA, {2.5, 0.4}},
    {"exponential_ratio", PRIOR_EXPONENTIAL_RATIO, {0, 0}},
    {"inverse", PRIOR_INVERSE, {0.01, 50}},
    {"log_normal", PRIOR_LOG_NORMAL, {-0.5, 1.3}},
    {"log_normal_mixture", PRIOR_LOG_NORMAL_MIXTURE, {-1, 0.6, 1.2, 0.8, 0.3}},
};

TEST(PriorRatios, ChangeIsTheLogRatioOfTheDensities) {
  // Moves up, down, nowhere (log ratio 0) and across nearly the whole uniform range.
  const double pairs[][2] = {{0.3, 0.7}, {4.0, 1.2}, {1.0, 1.0}, {0.15, 9.5}};
  for (const Prior& p : kProper) {
    for (const auto& xy : pairs) {
      const double expected = logDensity(p.type, p.par, xy[1]) - logDensity(p.type, p.par, xy[0]);
      EXPECT_NEAR(logRatioPriors_change(xy[0], xy[1], p.type, p.par), expected, 1e-10)
          << p.name << " " << xy[0] << " -> " << xy[1];
    }
  }
  // The improper priors have no normalised density, so their ratios are checked directly: a
  // constant gives 0, and 1 / y gives ln(2 / 5) for 2 -> 5.
  const double none[2] = {0, 0};
  EXPECT_EQ(logRatioPriors_change(2.0, 5.0, PRIOR_IMPROPER_UNIFORM, none), 0.0);
  EXPECT_NEAR(logRatioPriors_change(2.0, 5.0, PRIOR_IMPROPER_INVERSE, none), std::log(2.0 / 5.0),
              1e-15);
}

TEST(PriorRatios, SplitCarriesTheBlockOddsAndMergeIsItsNegative) {
  // Each row is the old value followed by the two that replace it, with the old one lying between
  // them.
  const double values[][3] = {{1.0, 0.6, 1.5}, {0.2, 0.12, 0.9}, {3.0, 2.9, 3.2}};
  for (double p : {0.5, 0.25, 0.9}) {
    for (const Prior& pr : kProper) {
      for (const auto& v : values) {
        // A split adds one block, hence the odds p / (1 - p) once: 0 in logs for p = 0.5, -ln 3
        // for 0.25 and ln 9 for 0.9.
        const double expected = std::log(p / (1 - p)) + logDensity(pr.type, pr.par, v[1]) +
                                logDensity(pr.type, pr.par, v[2]) -
                                logDensity(pr.type, pr.par, v[0]);
        const double split = logRatioPriors_split(v[0], v[1], v[2], pr.type, pr.par, p);
        EXPECT_NEAR(split, expected, 1e-10) << pr.name << " p " << p;
        // Merge takes the two old values first and the joint value last, so this is the exact
        // reverse of the split above.
        EXPECT_NEAR(logRatioPriors_merge(v[1], v[2], v[0], pr.type, pr.par, p), -split, 1e-10)
            << pr.name << " p " << p;
      }
    }
  }
}

TEST(PriorRatios, WorkedExamples) {
  const double uniform[2] = {0.1, 10}, rate2[2] = {2, 0}, shape1[2] = {1, 3}, none[2] = {0, 0};
  const double inverse[2] = {0.5, 4};
  EXPECT_EQ(logRatioPriors_change(5, 12, PRIOR_UNIFORM, uniform), kLogZeroDensity);
  EXPECT_EQ(logRatioPriors_change(5, 10, PRIOR_UNIFORM, uniform), 0.0);  // bounds are inclusive
  EXPECT_EQ(logRatioPriors_change(5, 0.1, PRIOR_UNIFORM, uniform), 0.0);
  // -2 * (1.5 - 1) = -1.
  EXPECT_EQ(logRatioPriors_change(1, 1.5, PRIOR_EXPONENTIAL, rate2), -1.0);
  // Shape 1 reduces the gamma to an exponential of mean 3, so the result is -(5 - 2) / 3 = -1.
  EXPECT_DOUBLE_EQ(logRatioPriors_change(2, 5, PRIOR_GAMMA, shape1), -1.0);
  EXPECT_DOUBLE_EQ(logRatioPriors_change(0, 1, PRIOR_EXPONENTIAL_RATIO, none), -2 * std::log(2.0));
  EXPECT_EQ(logRatioPriors_change(1, 4.5, PRIOR_INVERSE, inverse), kLogZeroDensity);
  // Only the proposed value is checked against the bounds; either new block may fall outside.
  EXPECT_EQ(logRatioPriors_split(1, 0.2, 2, PRIOR_INVERSE, inverse, 0.3), kLogZeroDensity);
  // The second new value, 11, is the one beyond the upper bound of 10; the inverse case above has
  // the first one below its lower bound.
  EXPECT_EQ(logRatioPriors_split(1, 2, 11, PRIOR_UNIFORM, uniform, 0.3), kLogZeroDensity);
  // Far in a tail, where each class's density underflows alone, the mixture's ratio is still
  // that of its closer class: ln(0.3 / 0.8) - z^2 / 2 + ln(1 / y) against y = 1.
  const double mixture[5] = {-1, 0.6, 1.2, 0.8, 0.3};
  const double far = std::exp(60.0);
  // zFar is 73.5 and zOne is -1.5. At `far` the exponents are about -5168 for the first class and
  // -2701 for the second, both far below what exp can represent in a double.
  const double zFar = (60.0 - 1.2) / 0.8, zOne = -1.2 / 0.8;
  // At `far` the first class is negligible, but at y = 1 it outweighs the second about 2.4 to 1.
  // The log1p term carries that share, and the -60 is ln(1 / y).
  EXPECT_NEAR(logRatioPriors_change(1, far, PRIOR_LOG_NORMAL_MIXTURE, mixture),
              -0.5 * (zFar * zFar - zOne * zOne) - 60.0 -
                  std::log1p(0.7 / 0.3 * 0.8 / 0.6 * std::exp(-0.5 * (1 / 0.36 - zOne * zOne))),
              1e-9);
  // With p = 1/2 the block odds vanish.
  EXPECT_DOUBLE_EQ(logRatioPriors_split(1, 1, 1, PRIOR_EXPONENTIAL, rate2, 0.5),
                   std::log(2.0) - 2.0);
}

TEST(LnGamma, MatchesKnownValues) {
  // Gamma(1) = Gamma(2) = 1, so the expected log is 0 and the tolerance has to be absolute.
  EXPECT_NEAR(lnGamma(1), 0, 1e-9);
  EXPECT_NEAR(lnGamma(2), 0, 1e-9);
  EXPECT_NEAR(lnGamma(0.5), std::log(std::sqrt(M_PI)), 1e-9);
  // Gamma(10) = 9! = 362880.
  EXPECT_NEAR(lnGamma(10), std::log(362880.0), 1e-9);
  EXPECT_NEAR(lnGamma(3.7), std::lgamma(3.7), 1e-9);
}

TEST(PriorRatios, UnusablePriorsEndTheRunWithTheirOwnText) {
  // Has to outlive the loop: while it is in force a fatal report arrives as a FatalReport
  // exception that the test can catch.
  CaptureFatal guard;
  const double par[2] = {1, 2};
  struct Case {
    std::function<void()> call;
    std::string text;
  };
  // The improper priors appear only under split and merge. In a change their arbitrary constant
  // cancels, but a different number of blocks would leave it in the ratio.
  const Case cases[] = {
      {[&] { logRatioPriors_change(1, 2, PRIOR_FIXED, par); },
       "Veltrane::logRatioPriors_change(): distribution not found"},
      {[&] { logRatioPriors_change(1, 2, PRIOR_NONE, par); },
       "Veltrane::logRatioPriors_change(): distribution not found"},
      {[&] { logRatioPriors_change(1, 2, 11, par); },
       "Veltrane::logRatioPriors_change(): distribution not found"},
      {[&] { logRatioPriors_split(1, 2, 3, PRIOR_IMPROPER_UNIFORM, par, 0.3); },
       "Veltrane::logRatioPriors_split(): cannot use improper uniform distribution in RJMCMC"},
      {[&] { logRatioPriors_split(1, 2, 3, PRIOR_IMPROPER_INVERSE, par, 0.3); },
       "Veltrane::logRatioPriors_split(): cannot use improper inverse distribution in RJMCMC"},
      {[&] { logRatioPriors_split(1, 2, 3, PRIOR_FIXED, par, 0.3); },
       "Veltrane::logRatioPriors_split(): distribution not found"},
      {[&] { logRatioPriors_merge(1, 2, 3, PRIOR_IMPROPER_UNIFORM, par, 0.3); },
       "Veltrane::logRatioPriors_merge(): cannot use improper uniform distribution in RJMCMC"},
      {[&] { logRatioPriors_merge(1, 2, 3, PRIOR_IMPROPER_INVERSE, par, 0.3); },
       "Veltrane::logRatioPriors_merge(): cannot use improper inverse distribution in RJMCMC"},
      {[&] { logRatioPriors_merge(1, 2, 3, PRIOR_NONE, par, 0.3); },
       "Veltrane::logRatioPriors_merge(): distribution not found"},
  };
  for (const Case& c : cases) {
    try {
      c.call();
      // Reached only when the call returns normally. It records the failure without throwing, so
      // the remaining cases still run.
      ADD_FAILURE() << "no fatal report for " << c.text;
    } catch (const FatalReport& report) {
      // The whole text is compared, including the "ERROR: " prefix and the line end that the table
      // leaves out.
      EXPECT_EQ(std::string(report.what()), "ERROR: " + c.text + "\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

}  // namespace
