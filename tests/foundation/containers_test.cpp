// Tests of the array templates: layout, value construction, copy, assignment and resize rules.
#include "foundation/containers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/foundation/child_process.h"
#include "tests/support/fatal_capture.h"

namespace {

// An empty vector still has a non-null element pointer, and resizing to the size it already has
// keeps that pointer.
TEST(VectorTest, EmptyVectorHasStorageAndStaysEmptyOnResizeToZero) {
  Vector<double> v;
  EXPECT_TRUE(v.initialized);
  EXPECT_NE(v.element, nullptr);
  EXPECT_EQ(v.size, 0);
  const double* before = v.element;
  v.resize(0);
  EXPECT_EQ(v.element, before);
  EXPECT_EQ(v.size, 0);
  EXPECT_EQ(v.begin(), v.end());
}

TEST(VectorTest, ResizeToTheSameSizeKeepsEntriesAndStorage) {
  Vector<int> v(4);
  for (int i = 0; i < 4; ++i) v[i] = 10 + i;
  const int* before = v.element;
  v.resize(4);
  EXPECT_EQ(v.element, before);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], 10 + i);
  // Each entry is written before it is read, since the test does not rely on old entries surviving
  // a change of size.
  v.resize(7);
  EXPECT_EQ(v.size, 7);
  for (int i = 0; i < 7; ++i) v[i] = i;  // all seven entries are writable
  EXPECT_EQ(v[6], 6);
}

TEST(VectorTest, ValueConstructionCopyAndAssignmentAreDeep) {
  Vector<double> a(3, 2.5);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(a[i], 2.5);
  Vector<double> b(a);
  b[0] = -1.0;
  EXPECT_EQ(a[0], 2.5);
  // The target starts with five entries, so the assignment has to shrink it as well as copy.
  Vector<double> c(5, 0.0);
  c = a;
  EXPECT_EQ(c.size, 3);
  EXPECT_NE(c.element, a.element);
  c[1] = 9.0;
  EXPECT_EQ(a[1], 2.5);
  c = c;  // self-assignment keeps the entries
  EXPECT_EQ(c[1], 9.0);
}

TEST(VectorTest, NestedVectorsCopyTheirInnerStorage) {
  Vector<Vector<int>> outer(2, Vector<int>(3, 7));
  Vector<Vector<int>> copy(outer);
  // Had the copy only duplicated the inner pointers, this write would show in outer[1][2] too.
  copy[1][2] = 0;
  EXPECT_EQ(outer[1][2], 7);
  EXPECT_EQ(copy[0].size, 3);
  EXPECT_NE(copy[0].element, outer[0].element);
}

TEST(MatrixTest, RowsAreContiguousRowMajor) {
  Matrix<int> m(3, 4);
  EXPECT_EQ(m.rows, 3);
  EXPECT_EQ(m.cols, 4);
  for (int i = 0; i < 3; ++i) {
    // element holds one pointer per row into the single block array, spaced by the number of
    // columns.
    EXPECT_EQ(m.element[i], m.array + i * 4);
    for (int j = 0; j < 4; ++j) m[i][j] = 10 * i + j;
  }
  // Entry k belongs to row k / 4 and column k % 4: k = 6 is row 1, column 2 and holds 12.
  for (int k = 0; k < 12; ++k) EXPECT_EQ(m.array[k], 10 * (k / 4) + k % 4);
}

TEST(MatrixTest, AssignmentReshapesTheTargetToTheSource) {
  Matrix<double> source(2, 3);
  for (int k = 0; k < 6; ++k) source.array[k] = k + 0.5;
  // Both shapes hold six entries, so an assignment that compared only the count would keep three
  // rows of two; the row pointer checks below catch that.
  Matrix<double> target(3, 2, -1.0);
  target = source;
  EXPECT_EQ(target.rows, 2);
  EXPECT_EQ(target.cols, 3);
  EXPECT_NE(target.array, source.array);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(target.element[i], target.array + i * 3);
    for (int j = 0; j < 3; ++j) EXPECT_EQ(target[i][j], source[i][j]);
  }
}

TEST(MatrixTest, ValueConstructionCopyAndSameShapeResize) {
  Matrix<int> m(2, 2, 5);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(m.array[k], 5);
  m[1][0] = 8;
  Matrix<int> copy(m);
  copy[1][0] = 0;
  EXPECT_EQ(m[1][0], 8);
  const int* before = m.array;
  m.resize(2, 2);
  EXPECT_EQ(m.array, before);
  EXPECT_EQ(m[1][0], 8);
  // 4 by 1 has as many entries as 2 by 2, yet the rows must be laid out anew: row 3 now starts at
  // entry 3.
  m.resize(4, 1);
  EXPECT_EQ(m.rows, 4);
  EXPECT_EQ(m.cols, 1);
  EXPECT_EQ(m.element[3], m.array + 3);
  Matrix<int> empty;
  EXPECT_TRUE(empty.initialized);
  EXPECT_EQ(empty.rows, 0);
  EXPECT_EQ(empty.cols, 0);
}

TEST(LowerTriangularMatrixTest, RowIStartsAtTriangularNumber) {
  LowerTriangularMatrix<double> t(61);
  EXPECT_EQ(t.n, 61);
  // 61 * 62 / 2 = 1891 entries, diagonal included. Row 60 begins after the 60 * 61 / 2 = 1830
  // entries of the rows before it.
  EXPECT_EQ(t.size, 1891);
  EXPECT_EQ(t.element[60], t.array + 1830);
  for (int i = 0; i < 61; ++i) EXPECT_EQ(t.element[i], t.array + i * (i + 1) / 2);
  // Filling row after row visits every entry once, in storage order.
  int k = 0;
  for (int i = 0; i < 61; ++i) {
    for (int j = 0; j <= i; ++j) t[i][j] = k++;
  }
  for (int e = 0; e < t.size; ++e) EXPECT_EQ(t.array[e], e);
}

TEST(LowerTriangularMatrixTest, ValueConstructionCopiesTheValueIntoEveryEntry) {
  LowerTriangularMatrix<std::vector<int>> t(3, std::vector<int>{1, 2});
  EXPECT_EQ(t.size, 6);
  // The entries are separate copies, so lengthening the one at [2][2] leaves its neighbour with
  // two elements.
  t[2][2].push_back(3);
  EXPECT_EQ(t[2][1].size(), 2u);
  EXPECT_EQ(t[0][0], (std::vector<int>{1, 2}));
  LowerTriangularMatrix<int> empty;
  EXPECT_TRUE(empty.initialized);
  EXPECT_EQ(empty.n, 0);
  EXPECT_EQ(empty.size, 0);
}

// Sizes that cannot be obtained are fatal, named by template and operation.
TEST(ContainerFailures, ImpossibleSizesReportTheTemplateAndOperation) {
  CaptureFatal guard;
  struct Case {
    void (*make)();
    const char* expected;
  };
  // Each template has its own wording, and resize() names itself rather than initialize(). For
  // 70000 rows the count is 70000 * 70001 / 2 = 2450035000, above the largest 32-bit int,
  // 2147483647, so the size is refused.
  const Case cases[] = {
      {[] { Vector<int> v(-1); }, "ERROR: allocation failure in Vector::initialize()\n"},
      {[] { Vector<int> v(-3, 1); }, "ERROR: allocation failure in Vector::initialize()\n"},
      {[] {
         // The vector is first built with a valid size, so the expected report has to come from
         // resize().
         Vector<int> v(2);
         v.resize(-1);
       },
       "ERROR: allocation failure in Vector::resize()\n"},
      {[] { Matrix<double> m(-1, 2); },
       "ERROR: array allocation failure in Matrix::initialize()\n"},
      {[] {
         Matrix<double> m(2, 2);
         m.resize(2, -2);
       },
       "ERROR: array allocation failure in Matrix::resize()\n"},
      {[] { LowerTriangularMatrix<double> t(-1); },
       "Run-time error in LowerTriangularMatrix::array allocation failure in "
       "LowerTriangularMatrix::initialize()\nExiting to system...\n"},
      // 70000 rows would need more than 2^31 - 1 entries.
      {[] { LowerTriangularMatrix<char> t(70000); },
       "Run-time error in LowerTriangularMatrix::array allocation failure in "
       "LowerTriangularMatrix::initialize()\nExiting to system...\n"},
  };
  for (const Case& c : cases) {
    try {
      c.make();
      ADD_FAILURE() << "no report for: " << c.expected;
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()), c.expected);
      EXPECT_EQ(report.status, 13);
    }
  }
}

TEST(ContainerFailures, AllocationFailureEndsTheProcessWith13) {
  // No capture is active here, so the failure really exits; the child process keeps that from
  // ending the test program.
  const ChildResult r = runInChild([] { Vector<double> v(-1); });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, "ERROR: allocation failure in Vector::initialize()\n");
}

}  // namespace
