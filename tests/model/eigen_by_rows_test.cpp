// The decomposition by rows gives the bits of the standard decomposition: codon rate matrices
// of many parameter sets, small matrices with repeated and zero eigenvalues, random ones.
#include "model/eigen_by_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/random.h"
#include "model/codon_model.h"
#include "model/symmetric_eigen.h"
#include "tests/model/model_fixture.h"

namespace {

void expectSameBits(const std::vector<double>& a, int n, const char* what) {
  SCOPED_TRACE(what);
  std::vector<double> v1 = a, v2 = a, d1(n), d2(n), e1(n), e2(n), work(n * n);
  const int s1 = symmetricEigen(v1.data(), n, d1.data(), e1.data());
  const int s2 = symmetricEigenByRows(v2.data(), n, d2.data(), e2.data(), work.data());
  EXPECT_EQ(s1, s2);
  EXPECT_EQ(std::memcmp(d1.data(), d2.data(), n * sizeof(double)), 0);
  EXPECT_EQ(std::memcmp(v1.data(), v2.data(), n * n * sizeof(double)), 0);
}

TEST(SymmetricEigenByRows, GivesTheBitsOfTheStandardDecomposition) {
  Random random;
  random.reseed(-17);
  for (int trial = 0; trial < 40; ++trial) {
    const double mu = 0.01 + 3 * random.uniform();
    const double kappa = 0.2 + 20 * random.uniform();
    const double omega = 0.01 + 5 * random.uniform();
    const std::vector<double> sq = squareRoots(trial % 2 ? uniformPi() : unevenPi());
    Matrix<double> s(kSenseCodons, kSenseCodons);
    fillRateMatrix(s, mu, kappa, omega, sq.data());
    expectSameBits(std::vector<double>(s.array, s.array + kSenseCodons * kSenseCodons),
                   kSenseCodons, "codon rate matrix");
  }
  for (int n : {1, 2, 3, 7, 16}) {
    std::vector<double> a(n * n);
    for (int i = 0; i < n; ++i) {
      for (int j = 0; j <= i; ++j) a[i * n + j] = a[j * n + i] = random.uniform() - 0.5;
    }
    expectSameBits(a, n, "random");
    std::vector<double> repeated(n * n, 0.0);
    for (int i = 0; i < n; ++i) repeated[i * n + i] = i % 2 ? 1.0 : 0.0;
    expectSameBits(repeated, n, "diagonal with repeated and zero eigenvalues");
  }
}

// A builder set to decompose by rows builds the same model.
TEST(SymmetricEigenByRows, ABuilderByRowsBuildsTheSameModel) {
  const std::vector<double> sq = squareRoots(unevenPi());
  ModelBuilder standard(sq.data());
  ModelBuilder byRows(sq.data());
  byRows.decomposeByRows(true);
  CodonModel a(2, false), b(2, false);
  standard.build(a, 0.7, 3.0, 0.4);
  byRows.build(b, 0.7, 3.0, 0.4);
  EXPECT_EQ(std::memcmp(a.matrix.array, b.matrix.array, sizeof(double) * kSenseCodons * kSenseCodons), 0);
  EXPECT_EQ(std::memcmp(a.eigenvalues.element, b.eigenvalues.element, sizeof(double) * kSenseCodons), 0);
}

}  // namespace
