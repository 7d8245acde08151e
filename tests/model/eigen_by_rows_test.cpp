// The decomposition arranged for speed against the standard one: the same eigenvalues, an
// orthonormal basis that rebuilds the matrix, and for codon models the same emissions, all to
// rounding.
#include "model/eigen_by_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/random.h"
#include "model/codon_model.h"
#include "model/emission.h"
#include "model/symmetric_eigen.h"
#include "tests/model/model_fixture.h"

namespace {

// Largest deviation of V V^T from the identity and of V diag(d) V^T from `a`, relative to the
// largest |eigenvalue|.
double worstResidual(const std::vector<double>& a, const std::vector<double>& v,
                     const std::vector<double>& d, int n) {
  double scale = 1e-300, worst = 0;
  for (double x : d) scale = std::fmax(scale, std::fabs(x));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double vvt = 0, vdvt = 0;
      for (int l = 0; l < n; ++l) {
        vvt += v[i * n + l] * v[j * n + l];
        vdvt += v[i * n + l] * d[l] * v[j * n + l];
      }
      worst = std::fmax(worst, std::fabs(vvt - (i == j ? 1.0 : 0.0)));
      worst = std::fmax(worst, std::fabs(vdvt - a[i * n + j]) / scale);
    }
  }
  return worst;
}

void expectLikeTheStandard(const std::vector<double>& a, int n, const char* what) {
  SCOPED_TRACE(what);
  std::vector<double> v1 = a, v2 = a, d1(n), d2(n), e1(n), e2(n), work(n * n);
  ASSERT_EQ(symmetricEigen(v1.data(), n, d1.data(), e1.data()), 0);
  ASSERT_EQ(symmetricEigenByRows(v2.data(), n, d2.data(), e2.data(), work.data()), 0);
  double scale = 1e-300;
  for (double x : d1) scale = std::fmax(scale, std::fabs(x));
  for (int l = 0; l < n; ++l) {
    EXPECT_NEAR(d2[l], d1[l], 1e-13 * scale) << l;
    if (l > 0) {
      EXPECT_GE(d2[l - 1], d2[l]) << l;
    }
  }
  EXPECT_LT(worstResidual(a, v2, d2, n), 1e-12);
}

TEST(SymmetricEigenByRows, MatchesTheStandardDecompositionToRounding) {
  Random random;
  random.reseed(-17);
  for (int trial = 0; trial < 12; ++trial) {
    const std::vector<double> sq = squareRoots(trial % 2 ? uniformPi() : unevenPi());
    Matrix<double> s(kSenseCodons, kSenseCodons);
    fillRateMatrix(s, 0.01 + 3 * random.uniform(), 0.2 + 20 * random.uniform(),
                   0.01 + 5 * random.uniform(), sq.data());
    expectLikeTheStandard(std::vector<double>(s.array, s.array + kSenseCodons * kSenseCodons),
                          kSenseCodons, "codon rate matrix");
  }
  for (int n : {1, 2, 3, 7, 16}) {
    std::vector<double> a(n * n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = random.uniform() - 0.5;
    }
    expectLikeTheStandard(a, n, "random");
    std::vector<double> repeated(n * n, 0.0);
    for (int i = 0; i < n; ++i) repeated[i * n + i] = i % 2 ? 1.0 : 0.0;
    expectLikeTheStandard(repeated, n, "diagonal with repeated and zero eigenvalues");
  }
}

// Models built by a builder that decomposes by rows give the emissions of the standard build
// (which do not depend on the basis chosen within an eigenspace), also with zero frequencies.
TEST(SymmetricEigenByRows, ABuilderByRowsGivesTheSameEmissions) {
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "codons of zero frequency" : "every codon used");
    std::vector<double> pi = unevenPi();
    if (sparse) {
      double sum = 0;
      for (int x = 0; x < kSenseCodons; ++x) sum += pi[x] = x % 5 == 0 ? pi[x] : 0.0;
      for (double& p : pi) p /= sum;
    }
    const std::vector<double> sq = squareRoots(pi);
    ModelBuilder standard(sq.data());
    ModelBuilder byRows(sq.data());
    byRows.decomposeByRows(true);
    CodonModel a(4, false), b(4, false);
    standard.build(a, 0.7, 3.0, 0.4);
    byRows.build(b, 0.7, 3.0, 0.4);
    EmissionInputs in;
    in.pi = pi.data();
    in.sqrtPi = sq.data();
    for (int x = 0; x < kSenseCodons; ++x) {
      for (int y = 0; y <= x; ++y) {
        if (pi[x] == 0 || pi[y] == 0) continue;
        for (int k = 1; k < 4; ++k) {
          const double e1 = computeEmission(a, false, k, x, y, in);
          const double e2 = computeEmission(b, false, k, x, y, in);
          ASSERT_NEAR(e2, e1, 1e-10 * e1 + 1e-16) << x << " " << y << " " << k;
        }
      }
    }
  }
}

}  // namespace
