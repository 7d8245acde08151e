// The memory term of an alignment with indels counts what the 2L models' 62-state caches hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "model/codon_model.h"

namespace {

TEST(CodonModelMemory, IndelCacheBytesCountTheSixtyTwoStateCaches) {
  for (const auto& [n, L] : {std::pair<int, int>{1, 1}, {25, 134}, {6, 20}}) {
    const CodonModel model(n, true);
    const std::int64_t states = model.cache62->states();
    const std::int64_t entries = states * (states + 1) / 2 * model.cache62->n();
    EXPECT_EQ(indelCacheBytes(n, L), 2LL * L * entries * 8) << n << " x " << L;
  }
  EXPECT_EQ(indelCacheBytes(25, 134), 104680800);
  EXPECT_EQ(indelCacheBytes(2147483647, 2147483647), std::numeric_limits<std::int64_t>::max());
}

}  // namespace
