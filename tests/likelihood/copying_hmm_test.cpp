// Tests of the forward and backward passes and of the log-likelihood assembled at a site,
// against a naive copying model in probability space.
#include "likelihood/copying_hmm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/likelihood/tiny_alignment.h"
#include "tests/support/fatal_capture.h"

namespace {

constexpr double kTolerance = 1e-9;
const double kHalfFrequencyRho = 2 * std::log(2.0);  // f = exp(-rho/2) = 0.5 for copier 2

// Four sequences, several omega blocks, intervals on both sides of f = 0.5.
Design codonDesign() {
  Design d;
  d.rows = {{0, 14, 22, 60, 31}, {0, 15, 22, 59, 31}, {3, 14, 40, 60, 30}, {0, 47, 22, 60, 8}};
  d.orders = {{0, 1, 2, 3}, {2, 0, 3, 1}};
  // Copier j stays with probability f = exp(-rho/j). At 0.2 copiers 1 to 3 have f of about 0.82 to
  // 0.94, at 3.0 about 0.05 to 0.37. The two equal 3.0 values must remain neighbours, because the
  // rho refresh test needs one block over intervals 1..2.
  d.rho = {0.2, 3.0, 3.0, 0.05};
  d.omega = {0.3, 0.3, 1.5, 0.7, 0.7};
  return d;
}

// Indel states at two sites, so those sites use the 62-state emissions.
Design indelDesign() {
  Design d;
  d.rows = {{5, 61, 12, 33, 61, 2}, {5, 20, 12, 61, 61, 2}, {9, 20, 13, 33, 50, 2}};
  d.orders = {{0, 1, 2}, {1, 2, 0}};
  d.rho = {1.0, 0.01, 2.5, kHalfFrequencyRho, 0.6};
  // The pair of 2.0 gives the omega block over sites 1..2 that the omega refresh test asserts.
  d.omega = {0.5, 2.0, 2.0, 0.1, 1.0, 1.0};
  d.phi = 0.7;
  return d;
}

// With a single site there is no interval, so rho stays unset and the first site is also the last.
Design oneSiteDesign() {
  Design d;
  d.rows = {{7}, {7}, {36}};
  d.orders = {{0, 1, 2}, {2, 1, 0}};
  d.omega = {0.9};
  return d;
}

struct NamedDesign {
  const char* name;
  Design design;
};

// The order matters: the split-pass test picks entries 0 and 1 by index.
std::vector<NamedDesign> designs() {
  return {{"codons", codonDesign()}, {"indels", indelDesign()}, {"one site", oneSiteDesign()}};
}

// Both passes must be up to date for the current parameters before this is called. The expected
// values do not depend on the assembly site, so the naive model runs once.
void expectMatchesOracleEverywhere(TinyAlignment& a) {
  const long double expected = oracleLogLikelihood(a);
  const std::vector<long double> perOrdering = oracleOrderLikelihoods(a);
  // Goes past both ends on purpose: -1 and L to L + 2 are no sites, yet they must give the same
  // total.
  for (int site = -1; site <= a.L + 2; ++site) {
    SCOPED_TRACE("assembled at site " + std::to_string(site));
    // This call has to come before the orderLik() reads below, which check the per-ordering values
    // belonging to this assembly.
    EXPECT_NEAR(a.hmm.logLikelihood(site), static_cast<double>(expected), kTolerance);
    for (int i = 0; i < a.norders; ++i) {
      EXPECT_NEAR(a.hmm.orderLik()[i], static_cast<double>(perOrdering[i]), kTolerance);
    }
  }
}

TEST(CopyingHmmOracle, EveryAssemblySiteMatchesTheNaiveModel) {
  for (const NamedDesign& nd : designs()) {
    SCOPED_TRACE(nd.name);
    TinyAlignment a(nd.design);
    a.fullPasses();
    expectMatchesOracleEverywhere(a);
  }
}

TEST(CopyingHmmOracle, ForwardAndBackwardTotalsAgreePerCopier) {
  for (const NamedDesign& nd : designs()) {
    SCOPED_TRACE(nd.name);
    TinyAlignment a(nd.design);
    a.fullPasses();
    for (int i = 0; i < a.norders; ++i) {
      for (int j = 1; j < a.n; ++j) {
        // Slots 0..j-1 belong to the sequences that can be copied and slot j holds the log of
        // their sum. The forward total at the last site and the backward total at the first both
        // cover all sites, so they must agree.
        EXPECT_NEAR(a.hmm.alphaAt(i, j, a.L - 1)[j], a.hmm.betaAt(i, j, 0)[j], kTolerance);
      }
    }
  }
}

TEST(CopyingHmmOracle, ReversingTheSitesKeepsTheLikelihood) {
  for (const NamedDesign& nd : designs()) {
    SCOPED_TRACE(nd.name);
    TinyAlignment a(nd.design);
    // A switch picks its new source uniformly, so the chain reads the same in both directions and
    // only rounding may differ.
    TinyAlignment b(reversed(nd.design));
    a.fullPasses();
    b.fullPasses();
    EXPECT_NEAR(a.hmm.logLikelihood(-1), b.hmm.logLikelihood(-1), kTolerance);
    EXPECT_NEAR(a.hmm.logLikelihood(a.L / 2), b.hmm.logLikelihood(b.L / 2), kTolerance);
  }
}

TEST(CopyingHmmPasses, SplitPassesEqualOnePassBitForBit) {
  // The one-site design is left out because the ranges below need at least four sites. The list
  // holds copies, which outlive the temporary vectors they are taken from.
  for (const NamedDesign& nd : {designs()[0], designs()[1]}) {
    SCOPED_TRACE(nd.name);
    TinyAlignment whole(nd.design);
    TinyAlignment split(nd.design);
    whole.fullPasses();
    // Each forward piece continues from the site before it, so the pieces run in ascending order.
    split.hmm.forward(0, 1);
    split.hmm.forward(2, 2);
    split.hmm.forward(3, split.L - 1);
    // Backward pieces continue from the site after them, so the upper range has to come first.
    split.hmm.backward(3, split.L - 1);
    split.hmm.backward(0, 2);
    for (int i = 0; i < whole.norders; ++i) {
      for (int j = 1; j < whole.n; ++j) {
        for (int k = 0; k < whole.L; ++k) {
          for (int l = 0; l <= j; ++l) {
            EXPECT_EQ(split.hmm.alphaAt(i, j, k)[l], whole.hmm.alphaAt(i, j, k)[l]);
            EXPECT_EQ(split.hmm.betaAt(i, j, k)[l], whole.hmm.betaAt(i, j, k)[l]);
          }
        }
      }
    }
  }
}

// After a local change only the arrays on one side of it are recomputed, continuing from
// the values next to the change; every assembly site must then give the new likelihood.
TEST(CopyingHmmPasses, LocalRefreshAfterARhoChangeMatchesTheNaiveModel) {
  TinyAlignment a(codonDesign());
  a.fullPasses();
  RhoBlock& block = *a.rhoBlockOf[1];  // intervals 1..2
  ASSERT_EQ(block.start, 1);
  ASSERT_EQ(block.end, 2);
  block.rho = 0.08;
  // Interval m joins sites m and m + 1. A change on intervals 1..2 therefore reaches alpha from
  // site 2 on and beta up to site 2; alpha at 0..1 and beta at 3..4 are still valid and serve as
  // starting points.
  a.hmm.forward(block.start + 1, a.L - 1);
  a.hmm.backward(0, block.end);
  expectMatchesOracleEverywhere(a);
}

TEST(CopyingHmmPasses, LocalRefreshAfterAnOmegaChangeMatchesTheNaiveModel) {
  TinyAlignment a(indelDesign());
  a.fullPasses();
  OmegaBlock& block = *a.omegaBlockOf[1];  // sites 1..2, one of them an indel site
  ASSERT_EQ(block.start, 1);
  ASSERT_EQ(block.end, 2);
  ModelBuilder builder(a.sqrtPi.data());
  builder.build(*block.model, 0.4, 2.5, 0.25);
  // Omega changes the emissions of the block's own sites, so the forward pass restarts at
  // block.start itself, not one site later as after a rho change.
  a.hmm.forward(block.start, a.L - 1);
  a.hmm.backward(0, block.end);
  expectMatchesOracleEverywhere(a);
}

TEST(CopyingHmmPasses, RangesAreClampedToTheSites) {
  TinyAlignment whole(codonDesign());
  whole.fullPasses();
  TinyAlignment a(codonDesign());
  const int L = a.L;
  auto alphaSiteIs = [&](int k, bool likeWhole) {
    for (int i = 0; i < a.norders; ++i)
      for (int j = 1; j < a.n; ++j)
        for (int l = 0; l <= j; ++l) {
          // Storage starts at 1.0, and the log of a probability cannot be positive, so 1.0 marks a
          // slot that no pass has written.
          const double expected = likeWhole ? whole.hmm.alphaAt(i, j, k)[l] : 1.0;
          if (a.hmm.alphaAt(i, j, k)[l] != expected) return false;
        }
    return true;
  };
  auto betaSiteIs = [&](int k, bool likeWhole) {
    for (int i = 0; i < a.norders; ++i)
      for (int j = 1; j < a.n; ++j)
        for (int l = 0; l <= j; ++l) {
          const double expected = likeWhole ? whole.hmm.betaAt(i, j, k)[l] : 1.0;
          if (a.hmm.betaAt(i, j, k)[l] != expected) return false;
        }
    return true;
  };

  // A range whose start lies after its end is empty and must write nothing.
  a.hmm.forward(3, 1);
  a.hmm.backward(3, 1);
  for (int k = 0; k < L; ++k) EXPECT_TRUE(alphaSiteIs(k, false) && betaSiteIs(k, false)) << k;

  // With L = 5 this is cut to sites 0..2, and the next call, 3..10, to sites 3..4.
  a.hmm.forward(-4, 2);
  for (int k = 0; k < L; ++k) EXPECT_TRUE(alphaSiteIs(k, k <= 2)) << k;
  a.hmm.forward(3, L + 5);
  for (int k = 0; k < L; ++k) EXPECT_TRUE(alphaSiteIs(k, true)) << k;

  // Becomes sites 3..4, leaving 0..2 untouched until the call for -9..2 fills them.
  a.hmm.backward(L - 2, L + 7);
  for (int k = 0; k < L; ++k) EXPECT_TRUE(betaSiteIs(k, k >= L - 2)) << k;
  a.hmm.backward(-9, L - 3);
  for (int k = 0; k < L; ++k) EXPECT_TRUE(betaSiteIs(k, true)) << k;
}

struct RhoFailure {
  const char* name;
  double rho;
};

// At rho = 0 the stay probability is 1 and ln(1 - f) is not finite; a negative rho would put f
// above 1.
TEST(CopyingHmmPasses, ANonPositiveRhoOnACrossedIntervalIsFatal) {
  const RhoFailure cases[] = {{"zero", 0.0},
                              {"negative", -0.5},
                              {"not a number", std::numeric_limits<double>::quiet_NaN()},
                              // rho / 1 is negative, rho / 2 and rho / 3 round to zero
                              {"smallest positive", std::numeric_limits<double>::denorm_min()}};
  for (const RhoFailure& c : cases) {
    SCOPED_TRACE(c.name);
    Design d = codonDesign();
    d.rho = {0.2, 1.0, c.rho, 0.05};  // interval 2 lies between sites 2 and 3
    TinyAlignment a(d);
    CaptureFatal guard;
    // Both calls stand outside the try blocks, so a report raised too early fails the test. They
    // also fill sites 2 and 3, from which the failing steps start.
    a.hmm.forward(0, 2);  // does not cross interval 2
    a.hmm.backward(3, a.L - 1);
    try {
      // Entering site 3 from site 2 crosses interval 2; backward(2, 2) below crosses it from the
      // other side.
      a.hmm.forward(3, 3);
      ADD_FAILURE() << "forward crossed a bad interval without a report";
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()), "ERROR: Veltrane::forward(): P=1.0\n");
      EXPECT_EQ(report.status, 13);
    }
    try {
      a.hmm.backward(2, 2);
      ADD_FAILURE() << "backward crossed a bad interval without a report";
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()), "ERROR: Veltrane::backward(): P=1.0\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

// The two algebraic forms of a step are equal in exact arithmetic; the form is chosen by f
// alone, f >= 0.5 taking the one with ln f in front, and its bits are part of the result.
TEST(CopyingHmmPasses, TheSwitchFormIsChosenByTheStayProbability) {
  // For copier 2 these give f of about 0.82, exactly 0.5 and about 0.08: above, on and below the
  // switch point.
  for (double rho : {0.4, kHalfFrequencyRho, 5.0}) {
    SCOPED_TRACE(rho);
    Design d;
    d.rows = {{3, 17}, {4, 17}, {3, 20}};
    d.orders = {{0, 1, 2}};
    d.rho = {rho};
    d.omega = {0.6, 0.6};
    TinyAlignment a(d);
    a.hmm.forward(0, 1);
    const int j = 2;
    const double u = -rho / j;
    const double f = std::exp(u);
    // Uses u directly instead of log(f), which could round differently and break the exact
    // comparison below.
    const double lf = u;
    const double lg = std::log(1.0 - f);
    const double lnj = std::log(2.0);
    if (rho == kHalfFrequencyRho) {
      // Without an exact 0.5 the boundary case would not test that equality takes the stay form.
      ASSERT_EQ(f, 0.5);
    }
    const double* P = a.hmm.alphaAt(0, j, 0);
    const double* A = a.hmm.alphaAt(0, j, 1);
    // The ordering is 0, 1, 2, so copier and slot numbers are also sequence numbers here.
    const int own = a.haplotype[2][1];
    for (int l = 0; l < j; ++l) {
      const int other = a.haplotype[l][1];
      const double lt = std::log(a.hmm.emission(1, j, std::max(own, other), std::min(own, other)));
      // Both forms are lt + ln(f * exp(P[l]) + (1 - f) / j * exp(P[j])). This one factors out the
      // stay term, the other the switch term.
      const double stayForm =
          lt + lf + P[l] + std::log(1.0 + std::exp(lg - lf + P[j] - P[l] - lnj));
      const double moveForm =
          lt + lg - lnj + P[j] + std::log(1.0 + std::exp(lf - lg + P[l] + lnj - P[j]));
      EXPECT_EQ(A[l], f >= 0.5 ? stayForm : moveForm) << "slot " << l;
    }
  }
}

// A lone sequence has no copiers, so only the factor 1/2 per site remains: 3 ln 0.5, about -2.079.
TEST(CopyingHmmLikelihood, OneSequenceGivesHalfPerSite) {
  Design d;
  d.rows = {{5, 7, 9}};
  d.orders = {{0}, {0}};
  d.rho = {1.0, 1.0};
  d.omega = {1.0, 1.0, 1.0};
  TinyAlignment a(d);
  a.fullPasses();
  const double expected = 3 * std::log(0.5);
  for (int site : {-1, 1, 3}) {
    EXPECT_NEAR(a.hmm.logLikelihood(site), expected, 1e-12);
    EXPECT_EQ(a.hmm.orderLik()[0], expected);
    EXPECT_EQ(a.hmm.orderLik()[1], expected);
  }
}

// One site, three sequences and hand-set emissions: the ordering (0, 1, 2) has log-likelihood
// -100 and (2, 1, 0) has -102.
TEST(CopyingHmmLikelihood, OrderingsAreAveragedAsProbabilities) {
  // The same two orderings in both positions, so the larger value comes first once and second
  // once.
  const std::vector<std::vector<int>> orders[] = {{{0, 1, 2}, {2, 1, 0}}, {{2, 1, 0}, {0, 1, 2}}};
  for (const auto& order : orders) {
    Design d;
    d.rows = {{0}, {0}, {1}};
    d.orders = order;
    d.omega = {1.0};
    d.buildModels = false;
    TinyAlignment a(d);
    // Arguments are site, copier, larger state, smaller state and value. Ordering (0, 1, 2) gives
    // 1/2 for the first sequence, 2e^-50 for copier 1 and the mean of two e^-50 for copier 2,
    // hence e^-100. In (2, 1, 0) copier 1 has 2e^-52 instead, hence e^-102.
    a.setEmission(0, 1, 0, 0, 2 * std::exp(-50.0));
    a.setEmission(0, 2, 1, 0, std::exp(-50.0));
    a.setEmission(0, 1, 1, 0, 2 * std::exp(-52.0));
    a.setEmission(0, 2, 0, 0, std::exp(-50.0));
    a.fullPasses();
    const bool firstIsBest = order[0][0] == 0;
    const double result = a.hmm.logLikelihood(-1);
    EXPECT_NEAR(a.hmm.orderLik()[0], firstIsBest ? -100.0 : -102.0, 1e-12);
    EXPECT_NEAR(a.hmm.orderLik()[1], firstIsBest ? -102.0 : -100.0, 1e-12);
    // ln((e^-100 + e^-102) / 2), about -100.566; averaging the logs would give -101.
    EXPECT_NEAR(result, -100.0 + std::log(1.0 + std::exp(-2.0)) - std::log(2.0), 1e-12);
    EXPECT_EQ(a.hmm.logLikelihood(1), result);  // the alpha totals at the last site
  }
}

}  // namespace
