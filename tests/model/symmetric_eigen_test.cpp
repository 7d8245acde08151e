// The symmetric eigen-decomposition: its three steps and the decomposition of codon models.
#include "model/symmetric_eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/codon_model.h"
#include "tests/model/model_fixture.h"

namespace {

using Rows = std::vector<std::vector<double>>;

// Largest deviation of V V^T from the identity and of V diag(d) V^T from the matrix `a`.
struct Residuals {
  double orthogonality = 0;
  double reconstruction = 0;
};

// Both matrices are stored by rows, with eigenvector l in column l of v, so v[i * n + l] is its
// component i. Two small residuals together show a valid decomposition whatever the signs of the
// vectors or the choice of basis for equal eigenvalues.
Residuals residuals(const std::vector<double>& a, const std::vector<double>& v,
                    const std::vector<double>& d, int n) {
  Residuals r;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      double vvt = 0;
      double vdvt = 0;
      for (int l = 0; l < n; ++l) {
        vvt += v[i * n + l] * v[j * n + l];
        vdvt += v[i * n + l] * d[l] * v[j * n + l];
      }
      r.orthogonality = std::fmax(r.orthogonality, std::fabs(vvt - (i == j ? 1.0 : 0.0)));
      r.reconstruction = std::fmax(r.reconstruction, std::fabs(vdvt - a[i * n + j]));
    }
  }
  return r;
}

std::vector<double> flatten(const Rows& rows) {
  std::vector<double> a;
  for (const auto& row : rows) a.insert(a.end(), row.begin(), row.end());
  return a;
}

// Columns must move together with their eigenvalues. The tie between the two 3s is settled by
// putting column 2 first, so the top row reads 20, 10, 0; keeping the original order of equals
// would give 10, 20, 0. Pinning the tie keeps the bits of a model reproducible.
TEST(SortEigen, OrdersDescendingAndTheLastOfEqualValuesWins) {
  double d[] = {1, 3, 3};
  // Column j of the matrix is tagged with the values 10j + row.
  double a[] = {0, 10, 20, 1, 11, 21, 2, 12, 22};
  sortEigen(d, a, 3);
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], 3);
  EXPECT_EQ(d[2], 1);
  const double expected[] = {20, 10, 0, 21, 11, 1, 22, 12, 2};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(a[i], expected[i]) << i;
}

TEST(TridiagonalQL, LeavesADiagonalMatrixUntouched) {
  double d[] = {3, -1, 2, 0.5};
  double e[] = {0, 0, 0, 0};
  double z[16] = {};
  // Step 5 in a 4 by 4 array walks the diagonal, so z starts as the identity and would collect any
  // rotation applied.
  for (int i = 0; i < 4; ++i) z[i * 5] = 1;
  EXPECT_EQ(tridiagonalQL(d, e, 4, z), 0);
  // The values stay in their unsorted order: tridiagonalQL() does not sort, which is left to
  // sortEigen().
  EXPECT_EQ(d[0], 3);
  EXPECT_EQ(d[1], -1);
  EXPECT_EQ(d[2], 2);
  EXPECT_EQ(d[3], 0.5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(z[i], i % 5 == 0 ? 1.0 : 0.0) << i;
}

TEST(SymmetricEigen, DecomposesSmallMatrices) {
  struct Case {
    const char* name;
    Rows a;
    std::vector<double> eigenvalues;  // descending; empty when not known in closed form
  };
  // The closed forms are quick to confirm: {2, 1; 1, 2} has 2 + 1 and 2 - 1, and the matrix of
  // ones has rank one and trace 3, hence 3, 0, 0. The other cases cover size one, equal
  // eigenvalues and rows whose part left of the diagonal is already zero.
  const Case cases[] = {
      {"one by one", {{-2.5}}, {-2.5}},
      {"two by two", {{2, 1}, {1, 2}}, {3, 1}},
      {"repeated eigenvalue", {{2, 0, 0}, {0, 3, 0}, {0, 0, 2}}, {3, 2, 2}},
      {"all ones", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {3, 0, 0}},
      {"zero leading row part",
       {{4, 1, 0, 0, 0}, {1, 3, 0, 0, 0}, {0, 0, 1, 0, 0}, {0, 0, 0, 2, 1}, {0, 0, 0, 1, -1}},
       {}},
      {"dense",
       {{4, -2, 1, 0.5, 3, -1},
        {-2, 5, 0.25, -3, 1, 2},
        {1, 0.25, -1, 2, -0.5, 0},
        {0.5, -3, 2, 6, 1, -2},
        {3, 1, -0.5, 1, 2, 0.75},
        {-1, 2, 0, -2, 0.75, -3}},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.a.size());
    const std::vector<double> a = flatten(c.a);
    // symmetricEigen() overwrites its input with the eigenvectors, so a copy goes in and `a` is
    // kept for the residuals.
    std::vector<double> v = a;
    std::vector<double> d(n), e(n);
    ASSERT_EQ(symmetricEigen(v.data(), n, d.data(), e.data()), 0);
    for (int l = 0; l + 1 < n; ++l) EXPECT_GE(d[l], d[l + 1]);
    // Runs zero times for the cases without known eigenvalues; those rest on the order check and
    // the residuals.
    for (std::size_t l = 0; l < c.eigenvalues.size(); ++l)
      EXPECT_NEAR(d[l], c.eigenvalues[l], 1e-14);
    const Residuals r = residuals(a, v, d, n);
    EXPECT_LT(r.orthogonality, 1e-14);
    EXPECT_LT(r.reconstruction, 1e-13);
  }
}

TEST(SymmetricEigen, CodonModelHasZeroThenNegativeEigenvaluesAndOrthonormalVectors) {
  struct Case {
    double mu, kappa, omega;
    bool uniform;
  };
  const Case cases[] = {{1.0, 2.0, 0.5, false},
                        {0.3, 8.0, 3.0, false},
                        {2.0, 1.0, 1.0, false},
                        {1.0, 2.0, 0.5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mu << " " << c.kappa << " " << c.omega << " "
                                    << (c.uniform ? "uniform" : "uneven"));
    const std::vector<double> sq = squareRoots(c.uniform ? uniformPi() : unevenPi());
    Matrix<double> s(kSenseCodons, kSenseCodons);
    fillRateMatrix(s, c.mu, c.kappa, c.omega, sq.data());
    // Kept separately because after build() the model's matrix holds the eigenvectors, not the
    // rates.
    const std::vector<double> a(s.array, s.array + kSenseCodons * kSenseCodons);

    ModelBuilder builder(sq.data());
    CodonModel m(2, false);
    builder.build(m, c.mu, c.kappa, c.omega);
    const double* lambda = m.eigenvalues.element;
    EXPECT_NEAR(lambda[0], 0.0, 1e-13);
    // Strictly negative because every omega here is positive, so single changes link all codons
    // into one connected set. With omega = 0 the set would split by synonymous changes and further
    // eigenvalues would be zero.
    for (int l = 1; l < kSenseCodons; ++l) EXPECT_LT(lambda[l], 0.0) << l;
    // Rows of the matrix sum to zero, so the eigenvector of the zero eigenvalue is flat.
    const double sign = m.matrix[0][0] < 0 ? -1.0 : 1.0;
    for (int x = 0; x < kSenseCodons; ++x) {
      // An eigenvector is fixed only up to its sign, so the first component decides it. A flat
      // vector of unit length has 1 / sqrt(61), about 0.128, in each place.
      EXPECT_NEAR(sign * m.matrix[x][0], 1 / std::sqrt(61.0), 1e-13) << x;
    }

    const std::vector<double> v(m.matrix.array, m.matrix.array + kSenseCodons * kSenseCodons);
    const std::vector<double> d(lambda, lambda + kSenseCodons);
    const Residuals r = residuals(a, v, d, kSenseCodons);
    EXPECT_LT(r.orthogonality, 1e-12);
    EXPECT_LT(r.reconstruction, 1e-12);
  }
}

}  // namespace
