// Geometric counts beyond the int range saturate, and still take exactly one deviate.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "foundation/random.h"

namespace {

TEST(GeometricLimits, CountsBeyondTheIntRangeSaturate) {
  // p = 1e-300: ln(1 - p) rounds to 0; p = 1e-12: about 1e12 failures; p = nan: no count.
  for (double p : {1e-300, 1e-12, std::nan("")}) {
    Random random;
    random.reseed(-9);
    const std::int64_t before = random.draws();
    EXPECT_EQ(random.geometric(p), INT_MAX) << p;
    EXPECT_EQ(random.draws() - before, 1) << p;
  }
}

TEST(GeometricLimits, OrdinaryCountsAreUnchanged) {
  Random a;
  Random b;
  a.reseed(-9);
  b.reseed(-9);
  for (double p : {1.0, 0.5, 0.25, 1e-6}) {
    const double u = b.uniform();
    const int expected = static_cast<int>(std::ceil(std::log(u) / std::log(1.0 - p) - 1.0));
    EXPECT_EQ(a.geometric(p), expected) << p;
  }
}

}  // namespace
