// The linear-space passes against the log-space ones and the naive model: every assembly site,
// local refreshes, split passes, long alignments and extreme recombination rates.
#include "likelihood/fast_pass.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "foundation/random.h"
#include "likelihood/copying_hmm.h"
#include "tests/likelihood/tiny_alignment.h"
#include "tests/support/fatal_capture.h"

namespace {

constexpr double kTolerance = 1e-9;

Design withMode(Design d, LikelihoodMode mode) {
  d.mode = mode;
  return d;
}

Design codonDesign() {
  Design d;
  d.rows = {{0, 14, 22, 60, 31}, {0, 15, 22, 59, 31}, {3, 14, 40, 60, 30}, {0, 47, 22, 60, 8}};
  d.orders = {{0, 1, 2, 3}, {2, 0, 3, 1}};
  d.rho = {0.2, 3.0, 3.0, 0.05};
  d.omega = {0.3, 0.3, 1.5, 0.7, 0.7};
  return d;
}

Design indelDesign() {
  Design d;
  d.rows = {{5, 61, 12, 33, 61, 2}, {5, 20, 12, 61, 61, 2}, {9, 20, 13, 33, 50, 2}};
  d.orders = {{0, 1, 2}, {1, 2, 0}};
  d.rho = {1.0, 0.01, 2.5, 2 * std::log(2.0), 0.6};
  d.omega = {0.5, 2.0, 2.0, 0.1, 1.0, 1.0};
  d.phi = 0.7;
  return d;
}

// Rates at which a copier almost never switches (f rounds to 1 for the smallest), and one at
// which it forgets its source at every interval.
Design extremeRhoDesign() {
  Design d = codonDesign();
  d.rho = {1e-9, 1e-17, 400.0, 1e-13};
  return d;
}

// A copier that could not leave its sources for 250 intervals (rho 1e-300: f rounds to 1),
// one of which it matches everywhere and one nowhere, and then can: the path on the source it
// does not match is more than e^709 times less likely than the sum, so the switch term of the
// log-space step is beyond the doubles. Both directions cross the long stretch first.
Design leftBehindDesign() {
  Design d;
  const int L = 300;
  d.rows = {std::vector<int>(L, 14), std::vector<int>(L, 47), std::vector<int>(L, 14)};
  d.orders = {{0, 1, 2}, {1, 0, 2}};
  d.rho.assign(L - 1, 1e-300);
  for (int m = 250; m < L - 1; ++m) d.rho[m] = 0.05;
  d.omega.assign(L, 0.4);
  return d;
}

// `n` random sequences of `L` codons with an indel site every 17 sites, random rho per
// interval between 1e-6 and 20 and omega changing every 50 sites.
Design randomDesign(int n, int L, int seed) {
  Random random;
  random.reseed(seed);
  Design d;
  d.rows.assign(n, std::vector<int>(L));
  for (int k = 0; k < L; ++k) {
    // A few codons per site, as in a real alignment.
    const int base = static_cast<int>(random.uniform() * 58);
    for (int s = 0; s < n; ++s) {
      d.rows[s][k] = base + static_cast<int>(random.uniform() * random.uniform() * 3);
      if (k % 17 == 5 && random.uniform() < 0.3) d.rows[s][k] = kIndelState;
    }
  }
  d.orders.resize(2);
  for (int p = 0; p < n; ++p) {
    d.orders[0].push_back(p);
    d.orders[1].push_back((p * 5 + 3) % n);
  }
  for (int m = 0; m + 1 < L; ++m)
    d.rho.push_back(std::exp(std::log(1e-6) + random.uniform() * std::log(2e7)));
  for (int k = 0; k < L; ++k) d.omega.push_back(0.1 + 0.4 * (k / 50));
  return d;
}

struct NamedDesign {
  const char* name;
  Design design;
  bool oracle;  // small enough for the naive model
};

std::vector<NamedDesign> designs() {
  Design oneSite;
  oneSite.rows = {{7}, {7}, {36}};
  oneSite.orders = {{0, 1, 2}, {2, 1, 0}};
  oneSite.omega = {0.9};
  return {{"codons", codonDesign(), true},
          {"indels", indelDesign(), true},
          {"one site", oneSite, true},
          {"codons reversed", reversed(codonDesign()), true},
          {"extreme rho", extremeRhoDesign(), true},
          {"a copier left far behind", leftBehindDesign(), false},
          {"a copier left far behind, reversed", reversed(leftBehindDesign()), false},
          {"random 7 x 60", randomDesign(7, 60, -5), true},
          {"long: 12 x 3000", randomDesign(12, 3000, -9), false}};
}

// Both models assembled at every site, and each ordering's value, within the tolerance.
void expectAgreeEverywhere(TinyAlignment& exact, TinyAlignment& fast) {
  for (int site = -1; site <= exact.L + 1; ++site) {
    SCOPED_TRACE("assembled at site " + std::to_string(site));
    const double e = exact.hmm.logLikelihood(site);
    const double f = fast.hmm.logLikelihood(site);
    ASSERT_TRUE(std::isfinite(f));
    EXPECT_NEAR(f, e, kTolerance);
    for (int i = 0; i < exact.norders; ++i) {
      EXPECT_NEAR(fast.hmm.orderLik()[i], exact.hmm.orderLik()[i], kTolerance) << "ordering " << i;
    }
  }
}

TEST(FastPasses, AgreeWithTheLogSpacePassesAndTheNaiveModelAtEverySite) {
  for (const NamedDesign& nd : designs()) {
    SCOPED_TRACE(nd.name);
    TinyAlignment exact(nd.design);
    TinyAlignment fast(withMode(nd.design, LikelihoodMode::Fast));
    exact.fullPasses();
    fast.fullPasses();
    expectAgreeEverywhere(exact, fast);
    if (nd.oracle) {
      EXPECT_NEAR(fast.hmm.logLikelihood(fast.L / 2),
                  static_cast<double>(oracleLogLikelihood(fast)), kTolerance);
    }
  }
}

// The scaled values of every (copier, site) sum to one and the log scales stay finite, so a
// long alignment whose probabilities are far below the smallest double is still represented.
TEST(FastPasses, ScaledValuesSumToOneOnALongAlignment) {
  TinyAlignment fast(withMode(randomDesign(12, 3000, -9), LikelihoodMode::Fast));
  fast.fullPasses();
  const FastHmm& h = fast.hmm.fast();
  ASSERT_LT(fast.hmm.logLikelihood(0), -800.0);  // e^-800 is no double
  for (int i = 0; i < fast.norders; ++i) {
    for (int j = 1; j < fast.n; ++j) {
      for (int k = 0; k < fast.L; ++k) {
        double a = 0, b = 0;
        for (int l = 0; l < j; ++l) a += h.forwardAt(i, j, k)[l], b += h.backwardAt(i, j, k)[l];
        ASSERT_NEAR(a, 1.0, 1e-12) << i << " " << j << " " << k;
        ASSERT_NEAR(b, 1.0, 1e-12) << i << " " << j << " " << k;
        ASSERT_TRUE(std::isfinite(h.forwardLogScale(i, j, k)));
        ASSERT_TRUE(std::isfinite(h.backwardLogScale(i, j, k)));
      }
    }
  }
}

// A range recomputed in pieces gives the same bits as one pass over all sites, so local
// refreshes add no error of their own.
TEST(FastPasses, SplitPassesEqualOnePassBitForBit) {
  const Design d = withMode(indelDesign(), LikelihoodMode::Fast);
  TinyAlignment whole(d);
  TinyAlignment split(d);
  whole.fullPasses();
  split.hmm.forward(0, 1);
  split.hmm.forward(2, 2);
  split.hmm.forward(3, split.L - 1);
  split.hmm.backward(3, split.L - 1);
  split.hmm.backward(0, 2);
  const FastHmm& w = whole.hmm.fast();
  const FastHmm& s = split.hmm.fast();
  for (int i = 0; i < whole.norders; ++i) {
    for (int j = 1; j < whole.n; ++j) {
      for (int k = 0; k < whole.L; ++k) {
        for (int l = 0; l < j; ++l) {
          EXPECT_EQ(s.forwardAt(i, j, k)[l], w.forwardAt(i, j, k)[l]);
          EXPECT_EQ(s.backwardAt(i, j, k)[l], w.backwardAt(i, j, k)[l]);
        }
        EXPECT_EQ(s.forwardLogScale(i, j, k), w.forwardLogScale(i, j, k));
        EXPECT_EQ(s.backwardLogScale(i, j, k), w.backwardLogScale(i, j, k));
      }
    }
  }
}

// After a change of one rho block or one omega block only the arrays on one side of it are
// recomputed; every assembly site then agrees with the log-space model recomputed in full.
TEST(FastPasses, LocalRefreshesAgreeWithFullLogSpacePasses) {
  for (bool rhoChange : {true, false}) {
    SCOPED_TRACE(rhoChange ? "rho block" : "omega block");
    const Design d = indelDesign();
    TinyAlignment exact(d);
    TinyAlignment fast(withMode(d, LikelihoodMode::Fast));
    fast.fullPasses();
    int first = 0, last = 0;
    for (TinyAlignment* a : {&exact, &fast}) {
      if (rhoChange) {
        RhoBlock& block = *a->rhoBlockOf[1];  // interval 1 alone
        block.rho = 0.08;
        first = block.start + 1;
        last = block.end;
      } else {
        OmegaBlock& block = *a->omegaBlockOf[1];  // sites 1..2, one of them an indel site
        ModelBuilder(a->sqrtPi.data()).build(*block.model, 0.4, 2.5, 0.25);
        first = block.start;
        last = block.end;
      }
    }
    exact.fullPasses();
    fast.hmm.forward(first, fast.L - 1);
    fast.hmm.backward(0, last);
    expectAgreeEverywhere(exact, fast);
  }
}

TEST(FastPasses, ANonPositiveRhoOnACrossedIntervalIsFatal) {
  for (double rho : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    SCOPED_TRACE(rho);
    Design d = withMode(codonDesign(), LikelihoodMode::Fast);
    d.rho = {0.2, 1.0, rho, 0.05};  // interval 2 lies between sites 2 and 3
    TinyAlignment a(d);
    CaptureFatal guard;
    a.hmm.forward(0, 2);
    a.hmm.backward(3, a.L - 1);
    try {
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

// A model whose mu is replaced by rescaling its eigenvalues gives the emissions of a model
// decomposed afresh, to the rounding of a decomposition (the smallest emissions are sums with
// cancellation, so their relative error is larger).
TEST(FastPasses, RescalingMuMatchesAFreshDecomposition) {
  std::vector<double> sqrtPi;
  double sum = 0;
  for (int x = 0; x < kSenseCodons; ++x) sum += 1 + x % 7;
  std::vector<double> pi;
  for (int x = 0; x < kSenseCodons; ++x) pi.push_back((1 + x % 7) / sum);
  for (double p : pi) sqrtPi.push_back(std::sqrt(p));
  ModelBuilder builder(sqrtPi.data());
  CodonModel from(4, false), scaled(4, false), fresh(4, false);
  builder.build(from, 0.3, 2.5, 0.6);
  builder.rescaleMu(scaled, from, 1.7);
  builder.build(fresh, 1.7, 2.5, 0.6);
  EXPECT_EQ(scaled.mu, 1.7);
  EXPECT_EQ(scaled.kappa, 2.5);
  EXPECT_EQ(scaled.omega, 0.6);
  EmissionInputs in;
  in.pi = pi.data();
  in.sqrtPi = sqrtPi.data();
  for (int x = 0; x < kSenseCodons; ++x) {
    for (int y = 0; y <= x; y += 3) {
      for (int k = 1; k < 4; ++k) {
        const double a = computeEmission(scaled, false, k, x, y, in);
        const double b = computeEmission(fresh, false, k, x, y, in);
        ASSERT_NEAR(a, b, 1e-10 * b + 1e-16) << x << " " << y << " " << k;
      }
    }
  }
}

}  // namespace

namespace {

// The linear-space arrays are obtained without exceptions and report as the log-space ones.
TEST(FastStorage, AnArrayTooLargeToObtainIsFatal) {
  for (int n : {2000000, 200000}) {
    HmmInputs in;
    in.n = n;
    in.L = 10000000;
    in.norders = 1;
    in.mode = LikelihoodMode::Fast;
    CopyingHmm hmm;
    hmm.wire(in);
    CaptureFatal guard;
    try {
      hmm.allocate();
      ADD_FAILURE() << "allocation of an impossible block succeeded";
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()),
                "ERROR: Veltrane::initialize(): failed to allocate alpha[]\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

}  // namespace
