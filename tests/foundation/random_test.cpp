// Tests of the random number generator: the exact uniform stream, the shared spare normal
// deviate, the draw counts and shapes of the distributions, and the error reports.
#include "foundation/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "tests/foundation/child_process.h"
#include "tests/support/fatal_capture.h"

namespace {

// A plain re-statement of the combined generator with its shuffle table, advancing each
// congruential generator with 64-bit products (s = A * s mod M) instead of Schrage's method.
class ReferenceUniform {
 public:
  // Warms up as the shuffle method requires: of the 40 steps of the first generator, those for j =
  // 39 down to 32 are thrown away and the other 32 fill the table from slot 31 down to slot 0. The
  // second generator keeps its starting state until next() runs.
  explicit ReferenceUniform(std::int64_t seed) {
    // Seeds 0 and -1 both give state 1; a state of 0 would stay 0 under multiplication. The
    // argument must be zero or negative, since a positive seed would give a negative state.
    s1_ = seed == 0 ? 1 : -seed;
    s2_ = s1_;
    for (int j = 39; j >= 0; --j) {
      s1_ = 40014 * s1_ % 2147483563;
      if (j < 32) table_[j] = s1_;
    }
    last_ = table_[0];
  }
  // The previous output picks the slot, so the slot must be computed before last_ is overwritten,
  // and the table entry must be read before the new s1_ replaces it. Both products stay below
  // 10^14, far inside 64 bits.
  double next() {
    s1_ = 40014 * s1_ % 2147483563;
    s2_ = 40692 * s2_ % 2147483399;
    // last_ lies in 1..2147483562, so the quotient stays in 0..31: the largest value divided by
    // 67108862 is just under 32 and truncates to 31.
    const int j = static_cast<int>(last_ / 67108862);
    last_ = table_[j] - s2_;
    table_[j] = s1_;
    // A difference of exactly 0 is wrapped as well as a negative one. Equal table entry and s2_
    // therefore give 2147483562, and the result can never be 0.
    if (last_ < 1) last_ += 2147483562;
    // Multiplies by the reciprocal rather than dividing, because the two can round differently and
    // the tests compare doubles for exact equality.
    return (1.0 / 2147483563.0) * static_cast<double>(last_);
  }

 private:
  std::int64_t s1_;
  std::int64_t s2_;
  // Previous combined value, which does double duty: it is scaled into the returned deviate and it
  // selects the table slot of the next draw.
  std::int64_t last_;
  std::int64_t table_[32];
};

// The generator restarted from `seed`.
Random& seeded(Random& rng, int seed) {
  rng.reseed(seed);
  return rng;
}

TEST(RandomUniform, FirstValuesForSeedMinusOne) {
  Random rng;
  rng.reseed(-1);
  // Hexadecimal literals name the exact double, so EXPECT_EQ checks every bit; the decimals beside
  // them are only for reading.
  EXPECT_EQ(rng.uniform(), 0x1.243ae3f20f1b6p-2);  // 0.2853808990946861
  EXPECT_EQ(rng.uniform(), 0x1.037054444897fp-2);  // 0.2533581892659171
  EXPECT_EQ(rng.uniform(), 0x1.7ed8dbbe3c01fp-4);  // 0.09346853100919404
  EXPECT_EQ(rng.uniform(), 0x1.378ce78ae391cp-1);  // 0.6084968907396475
}

TEST(RandomUniform, MatchesThePlainReimplementationForManySeeds) {
  // Includes seeds whose first state is near the moduli, where a Schrage slip would show;
  // -129 draws a value of last whose slot depends on the exact divisor (draw 10), and
  // -1595968 draws a table entry equal to the second generator's state (draw 180).
  const int seeds[] = {-1,        -2,          -129,        -12345,     -1595968,
                       -20240601, -1700000000, -2147483562, -2147483647};
  Random rng;
  for (int seed : seeds) {
    rng.reseed(seed);
    ReferenceUniform reference(seed);
    for (int i = 0; i < 20000; ++i) {
      const double expected = reference.next();
      const double got = rng.uniform();
      if (got != expected) {
        ADD_FAILURE() << "seed " << seed << " draw " << i << ": " << got << " != " << expected;
        // One mismatch is enough per seed: after a slip the two streams hold different states, and
        // the remaining draws would only flood the log.
        break;
      }
    }
  }
}

TEST(RandomUniform, SeedZeroBehavesLikeMinusOne) {
  Random a;
  Random b;
  a.reseed(0);
  b.reseed(-1);
  // seed() reports the value that was passed in, not the state derived from it, so the two
  // generators differ here although their streams are identical.
  EXPECT_EQ(a.seed(), 0);
  EXPECT_EQ(b.seed(), -1);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(a.uniform(), b.uniform()) << "draw " << i;
}

TEST(RandomUniform, ReseedRefillsTheTableAndRestartsTheStream) {
  Random rng;
  rng.reseed(-77);
  std::vector<double> first;
  for (int i = 0; i < 50; ++i) first.push_back(rng.uniform());
  for (int i = 0; i < 1000; ++i) rng.uniform();  // disturb the table and last
  rng.reseed(-77);
  EXPECT_EQ(rng.seed(), -77);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(rng.uniform(), first[i]) << "draw " << i;
}

TEST(RandomUniform, StaysInsideTheOpenUnitInterval) {
  Random rng;
  rng.reseed(-4242);
  double lo = 1.0;
  double hi = 0.0;
  double sum = 0.0;
  const int n = 1000000;
  for (int i = 0; i < n; ++i) {
    const double u = rng.uniform();
    lo = std::min(lo, u);
    hi = std::max(hi, u);
    sum += u;
  }
  // The combined integer runs from 1 to 2147483562 and is scaled by 1/2147483563, which gives
  // these two bounds and keeps 0 and 1 themselves out of reach.
  EXPECT_GE(lo, 1.0 / 2147483563.0);
  EXPECT_LE(hi, 2147483562.0 / 2147483563.0);
  EXPECT_LT(lo, 1e-5);
  EXPECT_GT(hi, 1.0 - 1e-5);
  // The mean of a million uniforms has a standard deviation of about 0.00029, so 0.002 is roughly
  // seven of them. The fixed seed makes the outcome repeatable in any case.
  EXPECT_NEAR(sum / n, 0.5, 0.002);
}

TEST(RandomUniform, ClockSeedIsNegativeSecondsSinceTheEpoch) {
  const long long before = static_cast<long long>(std::time(nullptr));
  Random rng;
  const long long after = static_cast<long long>(std::time(nullptr));
  // The clock may tick while the constructor runs, so the seed is bracketed by both readings.
  // Negation swaps them: the later time gives the lower bound.
  EXPECT_LE(-after, rng.seed());
  EXPECT_GE(-before, rng.seed());
  EXPECT_EQ(rng.draws(), 0);
}

TEST(RandomDistributions, SameSeedGivesTheSameStreamOfEveryDistribution) {
  auto run = [](Random& rng) {
    std::vector<double> out;
    out.push_back(rng.normal());  // first: a fresh negative seed clears any pending spare
    out.push_back(rng.uniform());
    out.push_back(rng.geometric(0.3));
    out.push_back(rng.exponential(2.0));
    out.push_back(rng.exponentialRatio());
    out.push_back(rng.normal());
    // The scale comes first, so the shapes here are 0.4, 7 and 3.5: a fraction below one, a whole
    // number above five and a fraction above one, which take different branches.
    out.push_back(rng.gamma(1.5, 0.4));
    out.push_back(rng.gamma(2.0, 7.0));
    out.push_back(rng.gamma(0.5, 3.5));
    out.push_back(rng.inverse(0.01, 100.0));
    // Adding the draw count also catches two runs that return equal values but consume a different
    // number of uniforms.
    out.push_back(static_cast<double>(rng.draws()));
    return out;
  };
  Random a;
  Random b;
  const std::vector<double> first = run(seeded(a, -31));
  const std::vector<double> second = run(seeded(b, -31));
  // Reuses a after its first run, so this also relies on the negative reseed dropping whatever
  // spare the earlier runs left behind.
  const std::vector<double> other = run(seeded(a, -32));
  EXPECT_EQ(first, second);
  EXPECT_NE(first, other);
}

TEST(RandomDistributions, DrawCountsPerOperation) {
  Random rng;
  rng.reseed(-5);
  // After a negative reseed the first call draws a new pair and the second takes its spare.
  rng.normal();  // leave no spare pending from the start
  rng.normal();
  struct Case {
    const char* name;
    double (*draw)(Random&);
    std::int64_t draws;
  };
  // Only operations with a fixed cost are listed. A whole-number shape up to 5 costs one uniform
  // per unit of shape; normal() and the other gamma shapes reject points, so their counts vary.
  const Case cases[] = {
      {"uniform", [](Random& r) { return r.uniform(); }, 1},
      {"geometric", [](Random& r) { return static_cast<double>(r.geometric(0.25)); }, 1},
      {"exponential", [](Random& r) { return r.exponential(3.0); }, 1},
      {"exponentialRatio", [](Random& r) { return r.exponentialRatio(); }, 2},
      {"gamma shape 1", [](Random& r) { return r.gamma(2.0, 1.0); }, 1},
      {"gamma shape 2", [](Random& r) { return r.gamma(2.0, 2.0); }, 2},
      {"gamma shape 3", [](Random& r) { return r.gamma(0.5, 3.0); }, 3},
      {"gamma shape 5", [](Random& r) { return r.gamma(0.5, 5.0); }, 5},
      {"inverse", [](Random& r) { return r.inverse(1.0, 10.0); }, 1},
  };
  for (const Case& c : cases) {
    for (int rep = 0; rep < 50; ++rep) {
      const std::int64_t before = rng.draws();
      c.draw(rng);
      ASSERT_EQ(rng.draws() - before, c.draws) << c.name;
    }
  }
}

TEST(RandomDistributions, DirectFormulasOnTheUniformStream) {
  Random rng;
  Random twin;
  rng.reseed(-99);
  twin.reseed(-99);
  // The twin must consume uniforms in exactly the order rng does; one draw too many or too few
  // would shift every later comparison.
  for (int i = 0; i < 200; ++i) {
    const double u1 = twin.uniform();
    ASSERT_EQ(rng.exponential(2.5), -2.5 * std::log(u1));
    const double u2 = twin.uniform();
    ASSERT_EQ(rng.gamma(2.5, 1.0), -2.5 * std::log(u2));
    // Separate statements fix the order of the draws. Inside one expression the order of the calls
    // would be unspecified, which matters above all for the ratio below, where swapping the two
    // uniforms inverts the result.
    const double a = twin.uniform();
    const double b = twin.uniform();
    const double c = twin.uniform();
    // The sum of three exponential deviates is minus the log of the product of their uniforms, so
    // a single log serves for shape 3.
    ASSERT_EQ(rng.gamma(2.0, 3.0), 2.0 * -std::log(a * b * c));
    const double r1 = twin.uniform();
    const double r2 = twin.uniform();
    ASSERT_EQ(rng.exponentialRatio(), std::log(r1) / std::log(r2));
    const double v = twin.uniform();
    // The exponent v moves evenly through the logarithm of the range: v = 0.25 gives 0.5 * 16^0.25
    // = 1.
    ASSERT_EQ(rng.inverse(0.5, 8.0), 0.5 * std::pow(8.0 / 0.5, v));
    const double g = twin.uniform();
    // With p = 0.2, g = 0.9 gives a ratio of about 0.47 and the result 0, while g = 0.5 gives
    // about 3.11 and the result 3. Zero needs g >= 0.8, which has probability p.
    ASSERT_EQ(rng.geometric(0.2), static_cast<int>(std::ceil(std::log(g) / std::log(0.8) - 1.0)));
  }
}

// First deviates of the first call after seeding with -1, one per branch, as computed by a
// separate re-implementation of each method on the same uniform stream.
TEST(RandomDistributions, FirstValuesForSeedMinusOne) {
  struct Case {
    const char* name;
    double (*draw)(Random&);
    double expected;
  };
  const Case cases[] = {
      {"normal", [](Random& r) { return r.normal(); }, -0x1.f77d403738f08p-1},
      {"normal spare",
       [](Random& r) {
         // Discards the first deviate of the pair, so the expected value belongs to the stored
         // one.
         r.normal();
         return r.normal();
       },
       -0x1.b61e693f6729ep-1},
      {"gamma shape 0.5", [](Random& r) { return r.gamma(1.0, 0.5); }, 0x1.d39810aec2988p-4},
      {"gamma shape 7", [](Random& r) { return r.gamma(1.0, 7.0); }, 0x1.28b655b231c17p+2},
      {"gamma shape 1.5", [](Random& r) { return r.gamma(1.0, 1.5); }, 0x1.92875314419b3p+1},
      {"gamma shape 12.25", [](Random& r) { return r.gamma(1.0, 12.25); }, 0x1.0cc0b37a2b756p+3},
  };
  Random rng;
  for (const Case& c : cases) {
    rng.reseed(-1);  // a negative seed also makes normal() ignore any pending spare
    EXPECT_EQ(c.draw(rng), c.expected) << c.name;
  }
}

TEST(RandomGeometric, ProbabilityOneGivesMinusOne) {
  Random rng;
  rng.reseed(-3);
  // For p = 1 the divisor log(1 - p) is minus infinity. The log of a uniform below 1 is finite and
  // negative, so the quotient is 0 and the ceiling of 0 - 1 is -1 whatever the draw.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(rng.geometric(1.0), -1);
}

TEST(RandomGeometric, NeverNegativeAndZeroWithProbabilityP) {
  Random rng;
  rng.reseed(-8);
  const double ps[] = {0.999, 0.5, 0.1, 0.001};
  for (double p : ps) {
    const int n = 100000;
    int zeros = 0;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
      const int k = rng.geometric(p);
      ASSERT_GE(k, 0) << "p = " << p;
      zeros += k == 0;
      sum += k;
    }
    // Standard deviation of the observed fraction of zeros over n trials; the test allows five of
    // them.
    const double sd = std::sqrt(p * (1.0 - p) / n);
    EXPECT_NEAR(static_cast<double>(zeros) / n, p, 5.0 * sd + 1e-9) << "p = " << p;
    // The deviate counts failures before the first success, with mean (1 - p) / p and variance (1
    // - p) / p^2. For p = 0.1 the mean is 9 and its standard deviation over 100000 draws is 0.03,
    // so the tolerance is 0.15.
    const double mean = (1.0 - p) / p;
    const double meanSd = std::sqrt((1.0 - p) / (p * p) / n);
    EXPECT_NEAR(sum / n, mean, 5.0 * meanSd + 1e-9) << "p = " << p;
  }
}

TEST(RandomNormal, SpareIsReturnedOnEverySecondCall) {
  Random rng;
  // The twin calls only uniform(), so it never takes or replaces the spare that all generators
  // share.
  Random twin;
  rng.reseed(-11);
  twin.reseed(-11);
  for (int pair = 0; pair < 100; ++pair) {
    // The polar method on the twin's uniforms gives the pair (returned, spare).
    double x1;
    double x2;
    double r;
    // Points outside the unit disc are rejected to keep the direction uniform, and r == 0 is
    // rejected because log(r) / r has no finite value there.
    do {
      x1 = 2.0 * twin.uniform() - 1.0;
      x2 = 2.0 * twin.uniform() - 1.0;
      r = x1 * x1 + x2 * x2;
    } while (r >= 1.0 || r == 0.0);
    const double f = std::sqrt(-2.0 * std::log(r) / r);
    // The deviate built from the second coordinate is returned first and the one from the first
    // coordinate is kept as the spare; swapping them would break the exact comparison.
    ASSERT_EQ(rng.normal(), x2 * f);
    ASSERT_EQ(rng.draws(), twin.draws()) << "the first of a pair draws the loop's uniforms";
    ASSERT_EQ(rng.normal(), x1 * f);
    ASSERT_EQ(rng.draws(), twin.draws()) << "the spare costs no draw";
  }
}

// The second deviate of the first pair drawn from `seed`; leaves no spare pending.
double spareOfFirstPair(int seed) {
  Random probe;
  probe.reseed(seed);
  probe.normal();
  return probe.normal();
}

TEST(RandomNormal, NegativeReseedDiscardsAPendingSpare) {
  Random fresh;
  fresh.reseed(-21);
  const double firstOfStream = fresh.normal();
  // Takes the spare. That costs no draw, so fresh.draws() still counts just the uniforms of the
  // first pair when it is compared below.
  fresh.normal();

  Random rng;
  rng.reseed(-500);
  rng.normal();  // leaves a spare pending
  rng.reseed(-21);
  const std::int64_t before = rng.draws();
  EXPECT_EQ(rng.normal(), firstOfStream);
  EXPECT_EQ(rng.draws() - before, fresh.draws());
}

TEST(RandomNormal, PendingSpareSurvivesReseedWhenAUniformCameBetween) {
  // Must run before rng leaves its own spare pending: the probe uses the same process-wide spare
  // and would discard and replace it.
  const double spare = spareOfFirstPair(-500);
  Random rng;
  rng.reseed(-500);
  rng.normal();  // pending spare == spare
  rng.reseed(-21);
  // normal() recognises a fresh seed by the negative state1. This draw turns the state positive,
  // so the reseed goes unnoticed and the spare of the -500 stream is served within the -21 stream.
  rng.uniform();  // the table is filled and state1 is positive again
  const std::int64_t before = rng.draws();
  EXPECT_EQ(rng.normal(), spare);
  EXPECT_EQ(rng.draws(), before);
}

TEST(RandomNormal, ReseedWithZeroKeepsAPendingSpare) {
  // Seed 0 leaves state1 at 0, which is not negative, so the pending spare is still served.
  const double spare = spareOfFirstPair(-600);
  Random rng;
  rng.reseed(-600);
  rng.normal();
  rng.reseed(0);
  const std::int64_t before = rng.draws();
  EXPECT_EQ(rng.normal(), spare);
  EXPECT_EQ(rng.draws(), before);
}

TEST(RandomNormal, SpareIsSharedByAllGenerators) {
  const double spare = spareOfFirstPair(-700);
  Random a;
  a.reseed(-700);
  a.normal();  // the spare is now pending for the whole process
  Random b;
  b.reseed(-701);
  // Without this draw b would still look freshly seeded, and its normal() would discard the spare
  // left by a.
  b.uniform();
  EXPECT_EQ(b.normal(), spare);
}

TEST(RandomNormal, MomentsOfTheStandardNormal) {
  Random rng;
  rng.reseed(-13);
  const int n = 200000;
  double sum = 0.0;
  double sumSq = 0.0;
  int inside = 0;
  for (int i = 0; i < n; ++i) {
    const double x = rng.normal();
    sum += x;
    sumSq += x * x;
    inside += std::fabs(x) < 1.0;
  }
  // The three tolerances are each about five standard deviations for 200000 draws: 0.0022 for the
  // mean, 0.0032 for the mean square and 0.0010 for the fraction within one unit of zero.
  EXPECT_NEAR(sum / n, 0.0, 0.012);
  EXPECT_NEAR(sumSq / n, 1.0, 0.015);
  EXPECT_NEAR(static_cast<double>(inside) / n, 0.6826894921, 0.005);
}

// Mean scale*shape and variance scale^2*shape in each branch: exponential, product of
// uniforms, integral rejection, small non-integral and large non-integral shapes.
TEST(RandomGamma, MeanAndVarianceInEveryBranch) {
  struct Case {
    double scale;
    double shape;
  };
  const Case cases[] = {{2.0, 1.0}, {0.5, 3.0}, {1.0, 5.0}, {3.0, 7.0}, {1.0, 40.0},
                        {1.0, 0.1}, {2.0, 0.5}, {1.0, 0.9}, {0.7, 1.5}, {1.0, 12.25}};
  Random rng;
  rng.reseed(-17);
  for (const Case& c : cases) {
    const int n = 100000;
    double sum = 0.0;
    double sumSq = 0.0;
    for (int i = 0; i < n; ++i) {
      const double x = rng.gamma(c.scale, c.shape);
      ASSERT_GE(x, 0.0);
      sum += x;
      sumSq += x * x;
    }
    const double mean = sum / n;
    // Divides by n rather than n - 1; at 100000 draws the difference is far below the tolerance.
    const double var = sumSq / n - mean * mean;
    const double trueMean = c.scale * c.shape;
    const double trueVar = c.scale * c.scale * c.shape;
    // For scale 3 and shape 7 the mean is 21 and the variance 63, so the mean of 100000 draws has
    // a standard deviation of about 0.025 and the tolerance is about 0.125.
    EXPECT_NEAR(mean, trueMean, 5.0 * std::sqrt(trueVar / n))
        << "scale " << c.scale << " shape " << c.shape;
    // The sample variance has variance sigma^4 (2 + excess kurtosis) / n; the excess is 6/shape.
    const double kurtosisExcess = 6.0 / c.shape;
    // The kurtosis term dominates at small shapes: for scale 1 and shape 0.1 the excess is 60, so
    // this is 0.1 * sqrt(62 / 100000), about 0.0025, against 0.00045 without it.
    const double varSd = trueVar * std::sqrt((2.0 + kurtosisExcess) / n);
    EXPECT_NEAR(var, trueVar, 5.0 * varSd) << "scale " << c.scale << " shape " << c.shape;
  }
}

TEST(RandomGamma, IntegralShapeSevenUsesRejection) {
  Random rng;
  rng.reseed(-19);
  std::int64_t total = 0;
  const int n = 2000;
  for (int i = 0; i < n; ++i) {
    const std::int64_t before = rng.draws();
    rng.gamma(1.0, 7.0);
    const std::int64_t used = rng.draws() - before;
    ASSERT_GE(used, 3);  // one point in the half disc and one acceptance coin at least
    total += used;
  }
  EXPECT_NE(total, 7 * n);  // not the product of seven uniforms
}

TEST(RandomInverse, EqualProbabilityPerDecade) {
  Random rng;
  rng.reseed(-23);
  const int n = 120000;
  std::vector<int> perDecade(12, 0);
  for (int i = 0; i < n; ++i) {
    const double x = rng.inverse(1e-6, 1e6);
    ASSERT_GE(x, 1e-6);
    ASSERT_LE(x, 1e6);
    // Shifts the exponent range -6..5 to the indices 0..11: x = 5 has floor(log10) = 0 and lands
    // in slot 6. Only the upper bound itself would give 12, and the uniform stays below 1.
    const int decade = static_cast<int>(std::floor(std::log10(x))) + 6;
    ASSERT_GE(decade, 0);
    ASSERT_LT(decade, 12);
    ++perDecade[decade];
  }
  const double expected = n / 12.0;
  // Binomial standard deviation of one slot: with 10000 expected out of 120000 it is about 96, so
  // a slot may be off by about 479.
  const double sd = std::sqrt(n * (1.0 / 12.0) * (11.0 / 12.0));
  for (int d = 0; d < 12; ++d) EXPECT_NEAR(perDecade[d], expected, 5.0 * sd) << "decade " << d;
}

std::string randomReport(const std::string& message) {
  return "Random Package run-time error...\n" + message + "\n...now exiting to system...\n";
}

TEST(RandomErrors, EachBadArgumentHasItsReport) {
  struct Case {
    void (*call)(Random&);
    const char* message;
  };
  // Some rows have two bad arguments and fix the order of the checks: gamma(0, 0) must report the
  // first parameter, and inverse(-1, -5) the lower bound rather than the order of the bounds.
  // Equal bounds are rejected too.
  const Case cases[] = {
      {[](Random& r) { r.reseed(1); }, "Random must be seeded with a negative integer"},
      {[](Random& r) { r.gamma(0.0, 2.0); }, "Error in gamma: 1st parameter should be >0"},
      {[](Random& r) { r.gamma(-1.0, 2.0); }, "Error in gamma: 1st parameter should be >0"},
      {[](Random& r) { r.gamma(0.0, 0.0); }, "Error in gamma: 1st parameter should be >0"},
      {[](Random& r) { r.gamma(1.0, 0.0); }, "Error in gamma: 2nd parameter should be >0"},
      {[](Random& r) { r.gamma(1.0, -3.0); }, "Error in gamma: 2nd parameter should be >0"},
      {[](Random& r) { r.inverse(0.0, 5.0); },
       "Lower bound for inverse distribution must be positive"},
      {[](Random& r) { r.inverse(-1.0, -5.0); },
       "Lower bound for inverse distribution must be positive"},
      {[](Random& r) { r.inverse(2.0, 2.0); },
       "Upper bound must be greater than lower bound for inverse distribution"},
      {[](Random& r) { r.inverse(3.0, 1.0); },
       "Upper bound must be greater than lower bound for inverse distribution"},
  };
  // While this guard is in scope a fatal report arrives as a FatalReport exception instead of
  // ending the process, so one test can walk through all the cases.
  CaptureFatal guard;
  Random rng;
  rng.reseed(-1);
  for (const Case& c : cases) {
    const std::int64_t before = rng.draws();
    try {
      c.call(rng);
      ADD_FAILURE() << "no report for: " << c.message;
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()), randomReport(c.message));
      EXPECT_EQ(report.status, 13);
    }
    EXPECT_EQ(rng.draws(), before) << "a rejected call draws nothing: " << c.message;
  }
}

TEST(RandomErrors, PositiveSeedEndsTheProcessWith13) {
  // No capture guard here: the exit is real, so it has to happen in a child process whose status
  // and output can be inspected.
  const ChildResult r = runInChild([] {
    Random rng;
    rng.reseed(5);
  });
  EXPECT_EQ(r.status, 13);
  EXPECT_EQ(r.output, randomReport("Random must be seeded with a negative integer"));
}

}  // namespace

namespace {

// What a generator draws next, mixing the deviates that use the spare normal and the table.
std::vector<double> mixedDraws(Random& r) {
  std::vector<double> out;
  for (int i = 0; i < 40; ++i) {
    out.push_back(r.normal());
    out.push_back(r.uniform());
    out.push_back(r.gamma(1.5, 0.7));
  }
  // The draw counter goes last, so comparing two results also requires a restored generator to
  // carry the counter on from the saved state.
  out.push_back(static_cast<double>(r.draws()));
  return out;
}

TEST(RandomState, RestoredGeneratorContinuesWithTheSameDeviates) {
  Random original;
  original.reseed(-4242);
  for (int i = 0; i < 17; ++i) original.uniform();
  original.normal();  // leaves a spare normal deviate behind
  // The state must be saved before mixedDraws() runs on the original, since those draws advance
  // the generator and use up the spare.
  const RandomState saved = original.saveState();
  ASSERT_TRUE(saved.spareNormalValid);
  const std::vector<double> expected = mixedDraws(original);

  // Another generator, whose draws have replaced the process-wide spare, takes the state over.
  Random other;
  other.reseed(-7);
  other.normal();
  other.normal();
  // The first two calls produce and use up one pair; this third one starts another and leaves a
  // foreign spare pending. restore() has to replace it, or the first normal() afterwards would
  // return the wrong deviate.
  other.normal();
  other.restore(saved);
  EXPECT_EQ(other.seed(), -4242);
  const std::vector<double> continued = mixedDraws(other);
  ASSERT_EQ(continued.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(continued[i], expected[i]) << "draw " << i;
  }
}

TEST(RandomState, StateOfAFreshlySeededGeneratorRestartsTheStream) {
  Random a;
  a.reseed(-99);
  // Saved before any draw, so the state is still marked as freshly seeded. The restored copy must
  // keep that mark for its first draws to fill the table and ignore an older spare.
  const RandomState fresh = a.saveState();
  const std::vector<double> expected = mixedDraws(a);
  Random b;
  b.restore(fresh);
  EXPECT_EQ(mixedDraws(b), expected);
}

}  // namespace
