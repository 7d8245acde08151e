// Tests of the memory estimate and the storage of the forward and backward arrays.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "likelihood/copying_hmm.h"
#include "tests/likelihood/tiny_alignment.h"
#include "tests/support/fatal_capture.h"

namespace {

struct EstimateCase {
  int n, L, norders;
  std::int64_t bytes;
  double megabytes;
};

TEST(MemoryEstimate, ExactIntegerFormula) {
  const std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  const EstimateCase cases[] = {
      {50, 300, 10, 520880000, 520.88},
      {1, 1, 1, 89856, 0.089856},
      {2, 7, 3, 834944, 0.834944},
      // Beyond the 64-bit range the estimate is still formed from the exact integer.
      {100000, 100000, 100000, kMax, 800024292646055.9},
      {2147483647, 2147483647, 2147483647, kMax, 1.7014118330201303e+32},
  };
  for (const EstimateCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.n) + " " + std::to_string(c.L) + " " + std::to_string(c.norders));
    EXPECT_EQ(memoryEstimateBytes(c.n, c.L, c.norders), c.bytes);
    EXPECT_DOUBLE_EQ(memoryEstimateMegabytes(c.n, c.L, c.norders), c.megabytes);
  }
  std::ostringstream printed;
  printed << memoryEstimateMegabytes(50, 300, 10);
  EXPECT_EQ(printed.str(), "520.88");
}

TEST(HmmStorage, EveryValueStartsAtOne) {
  Design d;
  d.rows = {{1, 2, 3}, {1, 2, 4}, {5, 2, 3}, {1, 6, 3}};
  d.orders = {{0, 1, 2, 3}, {3, 2, 1, 0}};
  d.rho = {0.5, 0.5};
  d.omega = {1.0, 1.0, 1.0};
  d.buildModels = false;
  TinyAlignment a(d);
  for (int i = 0; i < a.norders; ++i)
    for (int j = 1; j < a.n; ++j)
      for (int k = 0; k < a.L; ++k)
        for (int l = 0; l <= j; ++l) {
          EXPECT_EQ(a.hmm.alphaAt(i, j, k)[l], 1.0);
          EXPECT_EQ(a.hmm.betaAt(i, j, k)[l], 1.0);
        }
  // Copier j's sites follow each other in one block per ordering.
  EXPECT_EQ(a.hmm.alphaAt(1, 2, 0), a.hmm.alphaAt(1, 1, 0) + 3 * 2);
  EXPECT_EQ(a.hmm.alphaAt(1, 3, 2), a.hmm.alphaAt(1, 1, 0) + 3 * 2 + 3 * 3 + 2 * 4);
}

TEST(HmmStorage, AnArrayTooLargeToObtainIsFatal) {
  HmmInputs in;
  in.n = 2000000;
  in.L = 10000000;
  in.norders = 1;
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

}  // namespace

// Each thread after the first adds its scratch: 62 logs, 63 stamps, n row pointers and the
// 61 doubles of the model builder (1636 bytes for n = 50); one thread adds nothing.
TEST(MemoryEstimate, EveryFurtherThreadAddsItsScratch) {
  EXPECT_EQ(threadScratchBytes(50), 1636);
  EXPECT_EQ(memoryEstimateBytes(50, 300, 10, 1), 520880000);
  EXPECT_EQ(memoryEstimateBytes(50, 300, 10, 8), 520880000 + 7 * 1636);
  EXPECT_DOUBLE_EQ(memoryEstimateMegabytes(50, 300, 10, 8), 520.891452);
  EXPECT_EQ(memoryEstimateBytes(2147483647, 2147483647, 2147483647, 15),
            std::numeric_limits<std::int64_t>::max());
}

// In the fast mode a further thread's scratch is n + 62 doubles for the passes and 61 + 61 x 61
// for the decomposition by rows (31152 bytes for n = 50); the arrays are the same size, and the
// 2L codon models keep 61 more doubles each (292800 bytes for L = 300) and their emission
// weights, 61 doubles and a flag per copier count (2L * 50 * 489 = 14670000 bytes).
TEST(MemoryEstimate, EveryFurtherThreadAddsItsFastScratch) {
  EXPECT_EQ(threadScratchBytes(50, LikelihoodMode::Fast), 31152);
  EXPECT_EQ(memoryEstimateBytes(50, 300, 10, 1, LikelihoodMode::Fast),
            520880000 + 292800 + 14670000);
  EXPECT_EQ(memoryEstimateBytes(50, 300, 10, 8, LikelihoodMode::Fast),
            520880000 + 292800 + 14670000 + 7 * 31152);
  EXPECT_DOUBLE_EQ(memoryEstimateMegabytes(50, 300, 10, 8, LikelihoodMode::Fast), 536.060864);
}
