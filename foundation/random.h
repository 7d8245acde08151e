// The program's single source of randomness: a combined multiplicative congruential generator
// with a shuffle table, and the distributions built on it.
#pragma once

#include <cstdint>

// Everything that decides the generator's future output: both congruential states, the last
// output, the shuffle table, the seed, the draw count and the process-wide spare normal deviate.
struct RandomState {
  static constexpr int kTableSize = 32;
  std::int32_t state1 = 0;
  std::int32_t state2 = 0;
  std::int32_t last = 0;
  std::int32_t table[kTableSize] = {};
  std::int32_t seed = 0;
  std::int64_t draws = 0;
  double spareNormal = 0;
  bool spareNormalValid = false;
};

class Random {
 public:
  // Seeds from the clock: seed = -(seconds since the epoch).
  Random();
  ~Random();
  Random(const Random&) = delete;
  Random& operator=(const Random&) = delete;

  // Restarts the stream from `seed` (<= 0; 0 behaves like -1). A positive seed is fatal.
  void reseed(int seed);

  double uniform();         // in (0, 1), never 0 or 1
  int geometric(double p);  // failures before the first success; p = 1 gives -1;
                            // a count beyond the int range gives INT_MAX
  double exponential(double mean);
  double exponentialRatio();  // ln U1 / ln U2
  double normal();            // standard normal, polar method with a spare
  double gamma(double scale, double shape);
  double inverse(double lower, double upper);  // density proportional to 1/x on [lower, upper]

  int seed() const { return seed_; }
  // Number of uniform deviates drawn since construction (for tests that pin draw counts).
  std::int64_t draws() const { return draws_; }

  // The whole state, and its restoration: after restore(saveState()) the generator continues
  // with exactly the deviates it would have drawn.
  RandomState saveState() const;
  void restore(const RandomState& state);

 private:
  double gammaInteger(int n);
  double gammaSmallShape(double a);
  double gammaLargeShape(double a);

  std::int32_t state1_ = 0;
  std::int32_t state2_ = 0;
  std::int32_t last_ = 0;
  std::int32_t* table_ = nullptr;
  std::int32_t tableSize_ = 32;
  std::int32_t seed_ = 0;
  std::int64_t draws_ = 0;
};
