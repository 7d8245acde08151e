// The values of the two blocks a split makes of one block, and of the block a merge makes of
// two: the sampler proposes them, the summary's rebuild of a chain repeats them.
#pragma once

#include <cmath>

struct SplitValues {
  double first;   // the block that keeps the start
  double second;  // the new block
};

// A block of value x over `length` units gets a new block at its `before`-th unit
// (0 < before < length). With f = before / length and r = u / (1 - u) the first part takes
// x r^(1 - f) and the new block x r^(-f), so that the length-weighted geometric mean
// first^f * second^(1 - f) stays x. Needs 0 < u < 1.
inline SplitValues splitValues(double x, int before, int length, double u) {
  const double f = static_cast<double>(before) / length;
  const double r = u / (1.0 - u);
  return {x * std::pow(r, 1.0 - f), x * std::pow(r, -f)};
}

// The inverse: the value of the block that two blocks of values `first` (its first `before`
// units) and `second` (the rest of `length` units) merge into, their length-weighted geometric
// mean.
inline double mergedValue(double first, double second, int before, int length) {
  const double f = static_cast<double>(before) / length;
  return std::pow(first, f) * std::pow(second, 1.0 - f);
}
