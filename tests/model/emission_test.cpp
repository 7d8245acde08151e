// Pair emissions against an oracle that integrates the time out without the eigenvectors.
#include "model/emission.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "model/codon_model.h"
#include "tests/model/model_fixture.h"

namespace {

constexpr int N = kSenseCodons;

// Inverse of an n x n row-major matrix by Gauss-Jordan elimination with partial pivoting.
std::vector<double> inverse(std::vector<double> m, int n) {
  std::vector<double> inv(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) inv[i * n + i] = 1.0;
  for (int col = 0; col < n; ++col) {
    // Taking the largest entry left in the column avoids dividing by a zero or tiny diagonal
    // entry. The matrix must be invertible, as the pivot is used without a check.
    int pivot = col;
    for (int r = col + 1; r < n; ++r) {
      if (std::fabs(m[r * n + col]) > std::fabs(m[pivot * n + col])) pivot = r;
    }
    // Every row operation is applied to both matrices, so that `inv` has become the inverse once
    // `m` is reduced to the identity.
    for (int j = 0; j < n; ++j) {
      std::swap(m[col * n + j], m[pivot * n + j]);
      std::swap(inv[col * n + j], inv[pivot * n + j]);
    }
    // Copied first, because the loop overwrites this very entry at j == col and the later columns
    // still need the old value. The same holds for `f` below.
    const double p = m[col * n + col];
    for (int j = 0; j < n; ++j) {
      m[col * n + j] /= p;
      inv[col * n + j] /= p;
    }
    // Rows above the pivot are cleared as well as those below, which leaves no back substitution
    // to do.
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = m[r * n + col];
      if (f == 0.0) continue;
      for (int j = 0; j < n; ++j) {
        m[r * n + j] -= f * m[col * n + j];
        inv[r * n + j] -= f * inv[col * n + j];
      }
    }
  }
  return inv;
}

// For a time T exponential with mean 2/k, the expectation of exp(-delta T / 2) exp(Q T) is
// (k/2) ((k + delta)/2 I - Q)^-1.
std::vector<double> expectedTransitions(const std::vector<double>& q, int n, double k,
                                        double delta) {
  // The density of T is (k/2) exp(-kT/2), so the integrand is the exponential of -((k + delta)/2 I
  // - Q) T and integrates to the inverse of that matrix. For a single state with Q = 0, k = 3 and
  // delta = 1 the result is 1.5 / 2 = 0.75, that is k / (k + delta).
  std::vector<double> m(q.size());
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) m[i * n + j] = (i == j ? (k + delta) / 2 : 0.0) - q[i * n + j];
  }
  std::vector<double> p = inverse(m, n);
  for (double& v : p) v *= k / 2;
  return p;
}

// The codon generator Q = D^-1/2 S D^1/2, D = diag(pi), from the symmetric rate matrix.
std::vector<double> codonGenerator(double mu, double kappa, double omega,
                                   const std::vector<double>& sq) {
  Matrix<double> s(N, N);
  fillRateMatrix(s, mu, kappa, omega, sq.data());
  std::vector<double> q(N * N);
  for (int x = 0; x < N; ++x) {
    // This scaling makes pi[x] q[x][y] symmetric in x and y, which the tests rely on when they
    // double one order of a pair. It divides by sq[x], so every codon frequency has to be above
    // zero.
    for (int y = 0; y < N; ++y) q[x * N + y] = 1 / sq[x] * s[x][y] * sq[y];
  }
  return q;
}

// Owns the frequencies, the indel rate and one built model.
struct Fixture {
  std::vector<double> pi;
  std::vector<double> sq;
  double phi;
  // Holds raw pointers to this object's own pi, sq and phi, so it is usable only while the Fixture
  // stays alive and in place.
  EmissionInputs in;
  ModelBuilder builder;
  CodonModel model;

  // Members initialize in declaration order: sq is computed from pi, and the builder is given sq's
  // data. A 62nd frequency, that of the indel state, switches indel support on; the size is read
  // from the member because `frequencies` has already been moved from. The tests use copier counts
  // k from 1 to n - 1.
  Fixture(std::vector<double> frequencies, int n, double mu, double kappa, double omega,
          double indelRate = 0.0)
      : pi(std::move(frequencies)),
        sq(squareRoots(pi)),
        phi(indelRate),
        builder(sq.data()),
        model(n, pi.size() == 62) {
    in.pi = pi.data();
    in.sqrtPi = sq.data();
    in.phi = &phi;
    builder.build(model, mu, kappa, omega);
  }
};

// The absolute part dominates for expected values below 1e-4, where the relative part falls under
// 1e-14.
double tolerance(double expected) { return 1e-14 + 1e-10 * std::fabs(expected); }

TEST(Emission, CodonPairsMatchTheExpectedTransitionMatrix) {
  const double mu = 1.2, kappa = 2.5, omega = 0.6;
  Fixture f(unevenPi(), 6, mu, kappa, omega);
  const std::vector<double> q = codonGenerator(mu, kappa, omega, f.sq);
  for (int k : {1, 3, 5}) {
    const std::vector<double> p = expectedTransitions(q, N, k, 0.0);
    for (int x = 0; x < N; ++x) {
      for (int y = 0; y <= x; ++y) {
        // An emission covers both orders of a pair, and reversibility makes the two orders equally
        // likely, hence the factor 2 off the diagonal.
        const double expected = f.pi[x] * p[x * N + y] * (x != y ? 2 : 1);
        ASSERT_NEAR(computeEmission(f.model, false, k, x, y, f.in), expected, tolerance(expected))
            << "k " << k << " pair " << x << "," << y;
      }
    }
  }
}

TEST(Emission, UniformFrequenciesMakeThePairProbabilitiesSumToOne) {
  Fixture f(uniformPi(), 5, 0.8, 3.0, 0.4);
  for (int k = 1; k < 5; ++k) {
    double sum = 0;
    for (int x = 0; x < N; ++x) {
      // The triangle y <= x suffices, since emissions of distinct codons already count both
      // orders.
      for (int y = 0; y <= x; ++y) sum += computeEmission(f.model, false, k, x, y, f.in);
    }
    EXPECT_NEAR(sum, 1.0, 1e-12) << "k " << k;
  }
}

// With uniform codon frequencies the codon process is a proper Markov process, so the indel
// site values are those of the 62-state process in which a codon becomes an indel at rate
// omega phi piI and an indel becomes codon y at rate omega phi (1 - piI) pi[y].
TEST(Emission, IndelSitesMatchTheSixtyTwoStateProcess) {
  const double mu = 0.9, kappa = 2.0, omega = 0.7, phi = 0.8, piI = 0.15;
  std::vector<double> pi = uniformPi();
  pi.push_back(piI);
  Fixture f(pi, 6, mu, kappa, omega, phi);
  const std::vector<double> q61 = codonGenerator(mu, kappa, omega, f.sq);
  const int M = 62;
  std::vector<double> q(M * M, 0.0);
  std::vector<double> stationary(M);
  for (int x = 0; x < N; ++x) {
    for (int y = 0; y < N; ++y) q[x * M + y] = q61[x * N + y];
    // The diagonal loses what the next line sends to the indel state, 0.7 * 0.8 * 0.15 = 0.084, so
    // the row still sums to zero. The codon block must be copied first, or this subtraction would
    // be overwritten.
    q[x * M + x] -= omega * phi * piI;
    q[x * M + kIndelState] = omega * phi * piI;
    q[kIndelState * M + x] = omega * phi * (1 - piI) * pi[x];
    stationary[x] = (1 - piI) * pi[x];
  }
  // Balances the entries of the indel row, whose codon frequencies sum to one: 0.56 * 0.85 =
  // 0.476.
  q[kIndelState * M + kIndelState] = -omega * phi * (1 - piI);
  stationary[kIndelState] = piI;
  for (int k : {1, 2, 5}) {
    const std::vector<double> p = expectedTransitions(q, M, k, 0.0);
    for (int x = 0; x < M; ++x) {
      for (int y = 0; y <= x; ++y) {
        // Flow between codon x and the indel state is equal both ways, omega phi piI (1 - piI)
        // pi[x], so doubling one order is valid for indel pairs too.
        const double expected = stationary[x] * p[x * M + y] * (x != y ? 2 : 1);
        ASSERT_NEAR(computeEmission(f.model, true, k, x, y, f.in), expected, tolerance(expected))
            << "k " << k << " pair " << x << "," << y;
      }
    }
  }
}

TEST(Emission, IndelSiteCodonPairsShiftTheEigenvaluesByTheIndelLossRate) {
  const double mu = 1.1, kappa = 3.0, omega = 0.45, phi = 1.3, piI = 0.2;
  Fixture f(unevenPi(true, piI), 4, mu, kappa, omega, phi);
  const std::vector<double> q = codonGenerator(mu, kappa, omega, f.sq);
  const double delta = 2 * omega * phi * piI;
  for (int k : {1, 3}) {
    const std::vector<double> g = expectedTransitions(q, N, k, delta);
    // Weight of lineages that turned into an indel and came back, redrawing their codon from pi:
    // the chance of being a codon after T, less the chance k / (k + delta) of never having left.
    // For k = 1 that is 0.2 / 2.17 + 0.8 - 1 / 1.234, about 0.082.
    const double back = k * piI / (k + 2 * omega * phi) + (1 - piI) - k / (k + delta);
    for (const auto& xy : {std::make_pair(0, 0), std::make_pair(1, 0), std::make_pair(32, 32),
                           std::make_pair(45, 0), std::make_pair(60, 12), std::make_pair(60, 59)}) {
      const int x = xy.first, y = xy.second;
      const double expected =
          (1 - piI) * f.pi[x] * (f.pi[y] * back + g[x * N + y]) * (x != y ? 2 : 1);
      EXPECT_NEAR(computeEmission(f.model, true, k, x, y, f.in), expected, tolerance(expected))
          << "k " << k << " pair " << x << "," << y;
    }
  }
}

TEST(Emission, IndelPairsFollowTheirClosedForms) {
  const double omega = 0.6, phi = 0.9, piI = 0.3;
  Fixture f(unevenPi(true, piI), 8, 1.0, 2.0, omega, phi);
  const double r = 2 * omega * phi;
  double previous = 1.0;
  for (int k = 1; k < 8; ++k) {
    // Over the exponential time, the chance of no turnover averages k / (k + r). With r = 1.08 and
    // k = 1 the value is 0.3 * (0.3 + 0.7 / 2.08), about 0.191.
    EXPECT_DOUBLE_EQ(computeEmission(f.model, true, k, kIndelState, kIndelState, f.in),
                     piI * (piI + (1 - piI) * k / (k + r)));
    for (int y : {0, 17, 60}) {
      EXPECT_NEAR(computeEmission(f.model, true, k, kIndelState, y, f.in),
                  2 * piI * (1 - piI) * f.pi[y] * r / (k + r), 1e-15);
    }
    const double e = computeEmission(f.model, true, k, kIndelState, 17, f.in);
    // More copiers mean a shorter mean time 2/k, so a mismatch with the indel state becomes rarer.
    // Starting `previous` at 1 lets the first probability pass.
    EXPECT_LT(e, previous) << "k " << k;
    previous = e;
  }
}

TEST(Emission, ZeroIndelFrequencyFloorsIndelPairsAndKeepsCodonValues) {
  Fixture f(unevenPi(true, 0.0), 4, 1.0, 2.0, 0.5, 0.7);
  for (int k : {1, 3}) {
    EXPECT_EQ(computeEmission(f.model, true, k, kIndelState, kIndelState, f.in), kEmissionFloor);
    EXPECT_EQ(computeEmission(f.model, true, k, kIndelState, 5, f.in), kEmissionFloor);
    for (const auto& xy : {std::make_pair(0, 0), std::make_pair(13, 0), std::make_pair(60, 44)}) {
      // With piI = 0 both delta and the weight of returning lineages vanish, so the indel-site
      // formula reduces to the plain one.
      EXPECT_DOUBLE_EQ(computeEmission(f.model, true, k, xy.first, xy.second, f.in),
                       computeEmission(f.model, false, k, xy.first, xy.second, f.in));
    }
  }
}

TEST(Emission, ValuesThatComeOutZeroAreFloored) {
  // Without mutation nothing changes: distinct codon pairs have probability zero.
  Fixture still(unevenPi(), 3, 0.0, 2.0, 0.5);
  for (int x = 0; x < N; ++x) {
    for (int y = 0; y < x; ++y)
      ASSERT_EQ(computeEmission(still.model, false, 2, x, y, still.in), kEmissionFloor);
    EXPECT_DOUBLE_EQ(computeEmission(still.model, false, 2, x, x, still.in), still.pi[x]);
  }
  // With omega zero indels never turn over.
  Fixture frozen(unevenPi(true, 0.2), 3, 1.0, 2.0, 0.0, 0.8);
  // Here r = 2 omega phi is 0, which removes the factor r / (k + r) of an indel-codon pair.
  EXPECT_EQ(computeEmission(frozen.model, true, 1, kIndelState, 7, frozen.in), kEmissionFloor);
}

TEST(Emission, CacheReturnsStoredBitsUntilTheModelIsRebuilt) {
  Fixture f(unevenPi(true, 0.1), 4, 1.0, 2.0, 0.5, 0.6);
  const double first = emission(f.model, false, 2, 30, 7, f.in);
  EXPECT_EQ(first, computeEmission(f.model, false, 2, 30, 7, f.in));
  EXPECT_EQ(f.model.cache61->pair(30, 7)[2], first);
  // One lookup fills just the entry of its own copier count, in the cache for its own kind of
  // site.
  EXPECT_EQ(f.model.cache61->pair(30, 7)[1], kNotComputed);
  EXPECT_EQ(f.model.cache62->pair(30, 7)[2], kNotComputed);

  // A stored entry is returned as it stands, without recomputation.
  f.model.cache61->pair(30, 7)[2] = 0.125;
  f.model.cache62->pair(61, 7)[3] = 0.375;
  EXPECT_EQ(emission(f.model, false, 2, 30, 7, f.in), 0.125);
  EXPECT_EQ(emission(f.model, true, 3, 61, 7, f.in), 0.375);

  // Rebuilding has to clear both caches; otherwise the planted 0.125 and 0.375 would be returned
  // below for a model whose omega has changed.
  f.builder.build(f.model, 1.0, 2.0, 1.5);
  const double rebuilt = emission(f.model, false, 2, 30, 7, f.in);
  EXPECT_EQ(rebuilt, computeEmission(f.model, false, 2, 30, 7, f.in));
  EXPECT_NE(rebuilt, first);
  EXPECT_EQ(emission(f.model, true, 3, 61, 7, f.in),
            computeEmission(f.model, true, 3, 61, 7, f.in));
}

}  // namespace

// The fast likelihood's formula: the oracle's values (through the model's own formula) for
// every pair and copier count, with uneven and uniform frequencies.
TEST(WeightedEmission, EqualsTheEigenvalueSumToRounding) {
  for (const std::vector<double>& pi : {unevenPi(), uniformPi()}) {
    const std::vector<double> sq = squareRoots(pi);
    EmissionInputs in;
    in.pi = pi.data();
    in.sqrtPi = sq.data();
    ModelBuilder builder(sq.data());
    builder.decomposeByRows(true);
    CodonModel model(6, false, 0, true);
    builder.build(model, 1.3, 2.5, 0.6);
    for (int k = 1; k < 6; ++k) {
      for (int x = 0; x < N; ++x) {
        for (int y = 0; y <= x; ++y) {
          const double expected = computeEmission(model, false, k, x, y, in);
          ASSERT_NEAR(weightedEmission(model, k, x, y, in), expected, tolerance(expected))
              << "k " << k << " pair " << x << "," << y;
        }
      }
    }
  }
}

// The weights are formed once per copier count and belong to the model's eigenvalues: after a
// rebuild or a mu rescale into a model whose weights were formed for other values, the values
// are bit for bit those of a model built afresh with the new parameters; indel sites and models
// without weights keep the exact mode's formula.
TEST(WeightedEmission, FollowsEveryRebuildAndMuRescale) {
  const std::vector<double> pi = unevenPi(true, 0.1);
  const std::vector<double> sq = squareRoots(pi);
  double phi = 0.4;
  EmissionInputs in;
  in.pi = pi.data();
  in.sqrtPi = sq.data();
  in.phi = &phi;
  ModelBuilder builder(sq.data());
  builder.decomposeByRows(true);
  auto fastModel = [] { return CodonModel(5, true, 0, true); };
  auto fillWeights = [&](CodonModel& m) {
    for (int k = 1; k < 5; ++k) fastEmission(m, false, k, 40, 3, in);
  };
  CodonModel fresh = fastModel();
  builder.build(fresh, 2.0, 3.0, 0.7);
  const double expected = weightedEmission(fresh, 3, 52, 17, in);

  CodonModel rebuilt = fastModel();
  builder.build(rebuilt, 0.5, 1.5, 2.0);
  fillWeights(rebuilt);
  builder.build(rebuilt, 2.0, 3.0, 0.7);
  EXPECT_EQ(fastEmission(rebuilt, false, 3, 52, 17, in), expected);

  CodonModel source = fastModel();
  builder.build(source, 0.5, 3.0, 0.7);
  fillWeights(source);
  CodonModel rescaled = fastModel();
  builder.build(rescaled, 0.9, 1.5, 2.0);
  fillWeights(rescaled);
  builder.rescaleMu(rescaled, source, 2.0);
  EXPECT_EQ(fastEmission(rescaled, false, 3, 52, 17, in), expected);
  for (int k = 1; k < 5; ++k) {
    EXPECT_EQ(fastEmission(rescaled, false, k, 40, 3, in), weightedEmission(fresh, k, 40, 3, in))
        << "k " << k;
  }

  EXPECT_EQ(fastEmission(rescaled, true, 3, 52, 17, in),
            computeEmission(fresh, true, 3, 52, 17, in));
  CodonModel exact(5, true);
  builder.build(exact, 2.0, 3.0, 0.7);
  EXPECT_EQ(fastEmission(exact, false, 3, 52, 17, in),
            computeEmission(exact, false, 3, 52, 17, in));
}
