// The program's single source of randomness and the distributions built on it.
#include "foundation/random.h"

#include <climits>
#include <cmath>
#include <ctime>

#include "foundation/diagnostics.h"

namespace {

// Generator 1 (Schrage's decomposition M1 = A1 * Q1 + R1).
constexpr std::int32_t kM1 = 2147483563;
constexpr std::int32_t kA1 = 40014;
constexpr std::int32_t kQ1 = 53668;
constexpr std::int32_t kR1 = 12211;
// Generator 2.
constexpr std::int32_t kM2 = 2147483399;
constexpr std::int32_t kA2 = 40692;
constexpr std::int32_t kQ2 = 52774;
constexpr std::int32_t kR2 = 3791;

constexpr std::int32_t kMM1 = kM1 - 1;
constexpr std::int32_t kTableSize = 32;
constexpr std::int32_t kWarmUpExtra = 8;  // table fills discarded before the table is kept
constexpr std::int32_t kDiv = 1 + kMM1 / kTableSize;
constexpr double kScale = 1.0 / 2147483563.0;
constexpr double kCap = 0.9999999999999997;
constexpr std::int32_t kInitialState2 = 123456789;

constexpr double kGammaLargeOffset = 0.75;
constexpr double kGammaLargeScale = 64.0;
constexpr int kGammaDirectProductLimit = 6;  // integral shapes below this: product of uniforms

// One spare normal deviate for the whole process, shared by every generator object.
double spareNormal = 0.0;
bool spareNormalValid = false;

// s = A * s mod M without overflow in 32-bit arithmetic.
inline std::int32_t advance(std::int32_t s, std::int32_t a, std::int32_t q, std::int32_t r,
                            std::int32_t m) {
  const std::int32_t k = s / q;
  s = a * (s - k * q) - k * r;
  if (s < 0) s += m;
  return s;
}

}  // namespace

Random::Random() {
  table_ = new std::int32_t[kTableSize]();
  tableSize_ = kTableSize;
  const long long clockSeed = -static_cast<long long>(std::time(nullptr));
  if (clockSeed > 0) randomError("Random must be seeded with a negative integer");
  state1_ = static_cast<std::int32_t>(clockSeed);
  state2_ = kInitialState2;
  last_ = 0;
  seed_ = state1_;
}

Random::~Random() { delete[] table_; }

RandomState Random::saveState() const {
  RandomState s;
  s.state1 = state1_;
  s.state2 = state2_;
  s.last = last_;
  for (int j = 0; j < RandomState::kTableSize; ++j) s.table[j] = table_[j];
  s.seed = seed_;
  s.draws = draws_;
  s.spareNormal = spareNormal;
  s.spareNormalValid = spareNormalValid;
  return s;
}

void Random::restore(const RandomState& s) {
  static_assert(RandomState::kTableSize == kTableSize, "one shuffle table size");
  state1_ = s.state1;
  state2_ = s.state2;
  last_ = s.last;
  for (int j = 0; j < RandomState::kTableSize; ++j) table_[j] = s.table[j];
  seed_ = s.seed;
  draws_ = s.draws;
  spareNormal = s.spareNormal;
  spareNormalValid = s.spareNormalValid;
}

void Random::reseed(int seed) {
  if (seed > 0) randomError("Random must be seeded with a negative integer");
  state1_ = seed;
  state2_ = kInitialState2;
  last_ = 0;
  seed_ = seed;
}

double Random::uniform() {
  ++draws_;
  if (state1_ <= 0) {
    // First draw since seeding: warm generator 1 up and fill the shuffle table.
    if (state1_ == 0) {
      state1_ = 1;
    } else {
      state1_ = static_cast<std::int32_t>(-static_cast<std::int64_t>(state1_));
    }
    state2_ = state1_;
    for (std::int32_t j = tableSize_ + kWarmUpExtra - 1; j >= 0; --j) {
      state1_ = advance(state1_, kA1, kQ1, kR1, kM1);
      if (j < tableSize_) table_[j] = state1_;
    }
    last_ = table_[0];
  }
  state1_ = advance(state1_, kA1, kQ1, kR1, kM1);
  state2_ = advance(state2_, kA2, kQ2, kR2, kM2);
  const std::int32_t j = last_ / kDiv;
  last_ = table_[j] - state2_;
  table_[j] = state1_;
  if (last_ < 1) last_ += kMM1;
  const double x = kScale * last_;
  if (x > kCap) return kCap;
  return x;
}

int Random::geometric(double p) {
  const double u = uniform();
  const double failures = std::ceil(std::log(u) / std::log(1.0 - p) - 1.0);
  // A tiny p can give more failures than an int holds (or, when ln(1 - p) rounds to 0, an
  // infinite count): the count saturates.
  if (failures < -1.0 || !(failures < static_cast<double>(INT_MAX))) return INT_MAX;
  return static_cast<int>(failures);
}

double Random::exponential(double mean) {
  double u;
  do {
    u = uniform();
  } while (u == 0.0);
  return -mean * std::log(u);
}

double Random::exponentialRatio() {
  double u1;
  do {
    u1 = uniform();
  } while (u1 == 0.0);
  double u2;
  do {
    u2 = uniform();
  } while (u2 == 0.0);
  return std::log(u1) / std::log(u2);
}

double Random::normal() {
  if (state1_ < 0) {
    // Freshly seeded with a negative seed: a spare from the old stream is stale.
    spareNormalValid = false;
  } else if (spareNormalValid) {
    spareNormalValid = false;
    return spareNormal;
  }
  double x1;
  double x2;
  double r;
  do {
    x1 = 2.0 * uniform() - 1.0;
    x2 = 2.0 * uniform() - 1.0;
    r = x1 * x1 + x2 * x2;
  } while (r >= 1.0 || r == 0.0);
  const double f = std::sqrt(-2.0 * std::log(r) / r);
  spareNormal = x1 * f;
  spareNormalValid = true;
  return x2 * f;
}

double Random::gamma(double scale, double shape) {
  if (scale <= 0.0) randomError("Error in gamma: 1st parameter should be >0");
  if (shape <= 0.0) randomError("Error in gamma: 2nd parameter should be >0");
  if (shape == 1.0) return exponential(scale);
  // Shapes beyond the int range cannot be held as an integral count; they take Best's method.
  if (shape <= static_cast<double>(INT_MAX)) {
    const int n = static_cast<int>(shape);
    if (shape == static_cast<double>(n)) return scale * gammaInteger(n);
  }
  if (shape < 1.0) return scale * gammaSmallShape(shape);
  return scale * gammaLargeShape(shape);
}

double Random::gammaInteger(int n) {
  if (n < 1) randomError("Error in routine gamma");
  if (n < kGammaDirectProductLimit) {
    double product = 1.0;
    for (int j = 0; j < n; ++j) product *= uniform();
    return -std::log(product);
  }
  // Rejection from a Cauchy-like envelope (ratio of a uniform point in the half disc).
  const double a = n - 1;
  const double s = std::sqrt(2.0 * a + 1.0);
  double x;
  double y;
  double e;
  do {
    do {
      double t1;
      double t2;
      do {
        t1 = uniform();
        t2 = 2.0 * uniform() - 1.0;
      } while (t1 * t1 + t2 * t2 > 1.0);
      y = t2 / t1;
      x = s * y + a;
    } while (x <= 0.0);
    e = (1.0 + y * y) * std::exp(a * std::log(x / a) - s * y);
  } while (uniform() > e);
  return x;
}

double Random::gammaSmallShape(double a) {
  const double e = std::exp(1.0);
  const double b = (e + a) / e;
  for (;;) {
    const double u1 = uniform();
    const double u2 = uniform();
    const double p = b * u1;
    if (p <= 1.0) {
      const double x = std::pow(p, 1.0 / a);
      if (u2 <= std::exp(-x)) return x;
    } else {
      const double x = -std::log((b - p) / a);
      if (u2 <= std::pow(x, a - 1.0)) return x;
    }
  }
}

double Random::gammaLargeShape(double a) {
  const double b = a - 1.0;
  const double c = 3.0 * a - kGammaLargeOffset;
  for (;;) {
    const double u = uniform();
    const double v = uniform();
    const double w = u * (1.0 - u);
    const double y = std::sqrt(c / w) * (u - 0.5);
    const double x = b + y;
    if (x < 0.0) continue;
    const double z = kGammaLargeScale * w * w * w * v * v;
    if (z <= 1.0 - 2.0 * y * y / x) return x;
    if (std::log(z) <= 2.0 * (b * std::log(x / b) - y)) return x;
  }
}

double Random::inverse(double lower, double upper) {
  if (lower <= 0.0) randomError("Lower bound for inverse distribution must be positive");
  if (upper <= lower) {
    randomError("Upper bound must be greater than lower bound for inverse distribution");
  }
  return lower * std::pow(upper / lower, uniform());
}
