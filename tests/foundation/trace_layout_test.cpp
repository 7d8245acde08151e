// The trace layout: the field codes the default trace is built from and the columns the writer
// and the reader of traces decode are one table.
#include "foundation/trace_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Expected {
  TraceRange range;
  int count;  // columns of the range for L codons
};

TEST(TraceLayout, EveryCodeFromThetaSToTheLastIsOneColumnInOrder) {
  for (int L : {1, 2, 5}) {
    const Expected ranges[] = {{TraceRange::Scalar, 12},
                               {TraceRange::OmegaBlockStart, L},
                               {TraceRange::Omega, L},
                               {TraceRange::RhoBlockStart, L - 1},
                               {TraceRange::Rho, L - 1}};
    int code = traceFirstField();
    for (const Expected& e : ranges) {
      const int first = e.range == TraceRange::Scalar ? traceFirstField() : 0;
      for (int i = 0; i < e.count; ++i, ++code) {
        const TraceColumn c = traceColumn(code, L);
        EXPECT_EQ(c.range, e.range) << "L " << L << " code " << code;
        EXPECT_EQ(c.index, first + i) << "L " << L << " code " << code;
      }
    }
    EXPECT_EQ(code - 1, traceLastField(L)) << "L " << L;
    EXPECT_EQ(traceColumn(traceLastField(L) + 1, L).range, TraceRange::Dropped);
    EXPECT_EQ(traceColumn(traceFirstField() - 1, L).range, TraceRange::Empty);
  }
}

TEST(TraceLayout, TheFieldOfEachSiteAndIntervalIsDecodedBack) {
  const int L = 7;
  for (int i = 0; i < L; ++i) {
    EXPECT_EQ(traceColumn(traceOmegaBlockStartField(i), L).range, TraceRange::OmegaBlockStart);
    EXPECT_EQ(traceColumn(traceOmegaBlockStartField(i), L).index, i);
    EXPECT_EQ(traceColumn(traceOmegaField(i, L), L).range, TraceRange::Omega);
    EXPECT_EQ(traceColumn(traceOmegaField(i, L), L).index, i);
  }
  for (int j = 0; j + 1 < L; ++j) {
    EXPECT_EQ(traceColumn(traceRhoBlockStartField(j, L), L).range, TraceRange::RhoBlockStart);
    EXPECT_EQ(traceColumn(traceRhoBlockStartField(j, L), L).index, j);
    EXPECT_EQ(traceColumn(traceRhoField(j, L), L).range, TraceRange::Rho);
    EXPECT_EQ(traceColumn(traceRhoField(j, L), L).index, j);
  }
  // The classic codes of a 12-codon alignment: omega of a constant model at L + 11, rho at 3L + 10.
  EXPECT_EQ(traceOmegaField(0, 12), 23);
  EXPECT_EQ(traceRhoField(0, 12), 46);
  EXPECT_EQ(traceLastField(12), 56);
  EXPECT_STREQ(kTraceScalarLabels[kTraceLikelihood - traceFirstField()], "likelihood");
}

}  // namespace
