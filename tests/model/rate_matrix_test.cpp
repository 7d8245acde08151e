// The symmetric codon rate matrix and the building of a codon model.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "foundation/thread_pool.h"
#include "model/codon_model.h"
#include "model/codon_pairs.h"
#include "tests/model/model_fixture.h"
#include "tests/support/fatal_capture.h"

namespace {

// Checks the rate matrix entry by entry against factors worked out by hand, then the model life
// cycle from empty caches through build and rescale to threaded batches. The matrix tests go
// through rateMatrix(), which takes plain frequencies and passes their square roots on, as
// fillRateMatrix() expects. The builder tests make one set of models serially and require the
// other routes to reproduce its matrix and eigenvalue bits. Caches are dirtied before a build
// wherever the test must show that the build empties them.
constexpr int N = kSenseCodons;

Matrix<double> rateMatrix(double mu, double kappa, double omega, const std::vector<double>& pi) {
  Matrix<double> s(N, N);
  const std::vector<double> sq = squareRoots(pi);
  fillRateMatrix(s, mu, kappa, omega, sq.data());
  return s;
}

// Counts exact zeros, which works because entries for codons more than one change apart are
// expected to be exactly 0.0, not merely small. The diagonal is left out, so a sense codon has at
// most nine: three positions with three other nucleotides each.
int offDiagonalNonZeros(const Matrix<double>& s, int x) {
  int count = 0;
  for (int y = 0; y < N; ++y) count += (y != x && s[x][y] != 0.0);
  return count;
}

// The square roots of the frequencies make the matrix symmetric, and each diagonal entry must be
// minus the sum of the rest of its row. Uneven frequencies matter here: with equal ones a mix-up
// of x and y in the roots would go unseen.
TEST(RateMatrix, IsSymmetricAndRowsSumToZeroWithUnevenFrequencies) {
  const Matrix<double> s = rateMatrix(1.3, 2.5, 0.4, unevenPi());
  for (int x = 0; x < N; ++x) {
    double sum = 0;
    double scale = 0;
    for (int y = 0; y < N; ++y) {
      EXPECT_EQ(s[x][y], s[y][x]) << x << "," << y;
      sum += s[x][y];
      scale += std::fabs(s[x][y]);
    }
    // The bound grows with the absolute sum of the row, because the terms cancel and leave
    // rounding error in proportion to their size, not an exact zero.
    EXPECT_LE(std::fabs(sum), 1e-15 * scale) << "row " << x;
    EXPECT_LT(s[x][x], 0.0);
  }
}

TEST(RateMatrix, RowOfTTTHoldsItsNineNeighboursWithTheirFactors) {
  const double mu = 0.7, kappa = 3.0, omega = 0.2;
  const std::vector<double> pi = unevenPi();
  const std::vector<double> sq = squareRoots(pi);
  const Matrix<double> s = rateMatrix(mu, kappa, omega, pi);
  struct Entry {
    int y;
    double factor;
  };
  // Columns follow the T, C, A, G state order with stops removed: TTC is 1, TCT is 4, TGT is 12 -
  // 2 = 10 and CTT is 16 - 3 = 13. TTC is a synonymous transition, so its factor is kappa = 3; TCT
  // is a transition that changes the amino acid, so it gets 3 * 0.2 = 0.6.
  const Entry expected[] = {{1, kappa},          {2, omega},  {3, omega},
                            {4, kappa * omega},  {8, omega},  {10, omega},
                            {13, kappa * omega}, {29, omega}, {45, omega}};
  for (const Entry& e : expected) {
    // A few units in the last place are allowed, since the order of the multiplications may differ
    // from the one in fillRateMatrix().
    EXPECT_DOUBLE_EQ(s[0][e.y], mu * sq[0] * sq[e.y] * e.factor) << "column " << e.y;
  }
  EXPECT_EQ(offDiagonalNonZeros(s, 0), 9);
  EXPECT_EQ(s[0][5], 0.0);  // TTT and TCC differ at two positions
}

TEST(RateMatrix, RowsNextToStopCodonsLoseThoseNeighbours) {
  const Matrix<double> s = rateMatrix(1.0, 2.0, 0.5, unevenPi());
  std::vector<int> expected(N, 9);
  // These codons are one change away from two stops, for example TTA from TAA and TGA, so 9 - 2 =
  // 7 neighbours remain. The next list holds the codons beside a single stop.
  for (const char* c : {"TTA", "TCA", "TAT", "TAC", "TGG"}) expected[codonState(c)] = 7;
  for (const char* c : {"TTG", "TCG", "TGT", "TGC", "CAA", "CAG", "CGA", "AAA", "AAG", "AGA", "GAA",
                        "GAG", "GGA"}) {
    expected[codonState(c)] = 8;
  }
  int nines = 0;
  for (int x = 0; x < N; ++x) {
    EXPECT_EQ(offDiagonalNonZeros(s, x), expected[x]) << "row " << x;
    nines += (expected[x] == 9);
  }
  // Guards the expected table itself: 61 codons less the 5 with seven and the 13 with eight
  // neighbours leaves 43. A codon listed twice or mapped to a wrong state would change this count.
  EXPECT_EQ(nines, 43);
}

// With omega = 0 the factor of every amino acid change is zero. Of the (43 * 9 + 13 * 8 + 5 * 7) /
// 2 = 263 single-change pairs only the 67 synonymous ones keep a rate.
TEST(RateMatrix, OmegaZeroKeepsOnlyTheSynonymousPairs) {
  const Matrix<double> s = rateMatrix(1.0, 2.0, 0.0, unevenPi());
  int nonZero = 0;
  for (int x = 0; x < N; ++x) {
    for (int y = x + 1; y < N; ++y) nonZero += (s[x][y] != 0.0);
  }
  EXPECT_EQ(nonZero, 67);
  // The count alone could be met by the wrong pairs, so the listed synonymous pairs are checked
  // one by one as well.
  for (const CodonPair& p : synonymousPairs()) EXPECT_GT(s[p.x][p.y], 0.0);
}

TEST(RateMatrix, NeutralParametersGiveEveryPairTheBareRate) {
  const double mu = 0.9;
  const std::vector<double> pi = unevenPi();
  const std::vector<double> sq = squareRoots(pi);
  const Matrix<double> s = rateMatrix(mu, 1.0, 1.0, pi);
  // Exact equality holds because multiplying by a factor of 1.0 changes no bit of the product.
  for (const CodonPair& p : codonPairs()) EXPECT_EQ(s[p.x][p.y], mu * sq[p.x] * sq[p.y]);
}

TEST(RateMatrix, UniformFrequenciesScaleTheDiagonalByMuOver61) {
  const double mu = 2.0, kappa = 4.0, omega = 0.3;
  const Matrix<double> s = rateMatrix(mu, kappa, omega, uniformPi());
  std::vector<double> factorSum(N, 0.0);
  for (const CodonPair& p : codonPairs()) {
    const double f = (p.transition ? kappa : 1.0) * (p.synonymous ? 1.0 : omega);
    // Each pair is listed once but adds to the rows of both its codons. For TTT the sum is 4 + 6 *
    // 0.3 + 2 * 1.2 = 8.2, which gives a diagonal of -(2 / 61) * 8.2, about -0.269.
    factorSum[p.x] += f;
    factorSum[p.y] += f;
  }
  for (int x = 0; x < N; ++x) EXPECT_NEAR(s[x][x], -(mu / 61) * factorSum[x], 1e-14) << x;
}

TEST(CodonModel, StartsEmptyWithACache62OnlyForIndels) {
  for (bool withIndel : {false, true}) {
    const int n = 4;
    CodonModel m(n, withIndel);
    ASSERT_NE(m.cache61, nullptr);
    EXPECT_EQ(m.cache61->states(), 61);
    EXPECT_EQ(m.cache62 != nullptr, withIndel);
    for (EmissionCache* c : {m.cache61.get(), m.cache62.get()}) {
      if (c == nullptr) continue;
      for (int x = 0; x < c->states(); ++x) {
        // Pairs are visited with y <= x only, as the cache holds one entry per unordered pair: 61
        // * 62 / 2 = 1891 for each of the n slots.
        for (int y = 0; y <= x; ++y) {
          for (int k = 0; k < n; ++k) ASSERT_EQ(c->pair(x, y)[k], kNotComputed);
        }
      }
    }
    EXPECT_EQ(m.mu, 0.0);
    EXPECT_EQ(m.kappa, 0.0);
    EXPECT_EQ(m.omega, 0.0);
  }
}

// Caps the process's address space a little above what it uses now, for the guard's lifetime.
class AddressSpaceCap {
 public:
  // The first field of statm is the process's virtual size in pages, so the cap is relative to
  // what is already mapped and the headroom means the same on any machine. When a step fails,
  // active_ stays false and no limit has been changed.
  explicit AddressSpaceCap(rlim_t headroom) {
    unsigned long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (statm == nullptr) return;
    const bool read = std::fscanf(statm, "%lu", &pages) == 1;
    std::fclose(statm);
    if (!read || getrlimit(RLIMIT_AS, &saved_) != 0) return;
    rlimit capped = saved_;
    // Only the soft limit is lowered. The hard limit stays as it was, which is what lets the
    // destructor raise the soft one again without privileges.
    capped.rlim_cur =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
    active_ = setrlimit(RLIMIT_AS, &capped) == 0;
  }
  ~AddressSpaceCap() {
    if (active_) setrlimit(RLIMIT_AS, &saved_);
  }
  bool active() const { return active_; }

 private:
  rlimit saved_{};
  bool active_ = false;
};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#if defined(__SANITIZE_THREAD__)
constexpr bool kThreadSanitizer = true;
#else
constexpr bool kThreadSanitizer = false;
#endif

// Many sequences make the caches the largest storage of a run: when one cannot be obtained the
// run must end with the program's own report, not an escaped exception.
TEST(CodonModel, CachesThatCannotBeObtainedEndTheRunWithAReport) {
  if (kAddressSanitizer || kThreadSanitizer) {
    GTEST_SKIP() << "the sanitizer reserves more address space than the cap";
  }
  struct Case {
    const char* failing;
    int n;
    bool withIndel;
    rlim_t headroom;
  };
  // A cache takes pairs * n * 8 bytes: 1891 * 150000 * 8 is about 2.27 GB against 268 MB of
  // headroom. In the second case 1891 * 20000 * 8 = 303 MB fits in 419 MB, but the 1953 pairs of
  // 62 states need 312 MB more.
  const Case cases[] = {
      {"cache61", 150000, false, rlim_t{256} << 20},  // cache61 about 2.3 GB
      {"cache62", 20000, true, rlim_t{400} << 20},    // cache61 303 MB fits, cache62 313 MB not
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    CaptureFatal guard;
    // Declared after the guard, so it is destroyed first and the limit is lifted before the guard
    // goes. It also ends with each case, so the next one measures its size without the old cap.
    AddressSpaceCap cap(c.headroom);
    if (!cap.active()) GTEST_SKIP() << "cannot cap the address space";
    // Only FatalReport is caught: a std::bad_alloc that escaped from the constructor would fail
    // the test.
    try {
      CodonModel m(c.n, c.withIndel);
      ADD_FAILURE() << "caches larger than the address space were obtained";
    } catch (const FatalReport& report) {
      EXPECT_EQ(std::string(report.what()), "ERROR: allocation failure in Vector::initialize()\n");
      EXPECT_EQ(report.status, 13);
    }
  }
}

TEST(ModelBuilder, RecordsTheParametersAndEmptiesBothCaches) {
  const int n = 3;
  const std::vector<double> pi = unevenPi(true, 0.1);
  const std::vector<double> sq = squareRoots(pi);
  ModelBuilder builder(sq.data());
  CodonModel m(n, true);
  for (EmissionCache* c : {m.cache61.get(), m.cache62.get()}) {
    for (int x = 0; x < c->states(); ++x) {
      for (int y = 0; y <= x; ++y) {
        // Every slot gets a value that a build must wipe; a cache left as constructed could not
        // show that build() empties it.
        for (int k = 0; k < n; ++k) c->pair(x, y)[k] = 0.5;
      }
    }
  }
  builder.build(m, 1.5, 2.5, 0.25);
  EXPECT_EQ(m.mu, 1.5);
  EXPECT_EQ(m.kappa, 2.5);
  EXPECT_EQ(m.omega, 0.25);
  for (EmissionCache* c : {m.cache61.get(), m.cache62.get()}) {
    for (int x = 0; x < c->states(); ++x) {
      for (int y = 0; y <= x; ++y) {
        for (int k = 0; k < n; ++k) ASSERT_EQ(c->pair(x, y)[k], kNotComputed);
      }
    }
  }
}

TEST(ModelBuilder, WarnsAndGoesOnWhenTheDecompositionDoesNotConverge) {
  const std::vector<double> sq = squareRoots(unevenPi());
  ModelBuilder builder(sq.data());
  CodonModel m(2, false);
  testing::internal::CaptureStdout();
  // A mu of NaN spoils the matrix so that the decomposition cannot converge. The message shows
  // omega to six significant digits, 0.123457, while the model must keep all of 0.123456789.
  builder.build(m, std::numeric_limits<double>::quiet_NaN(), 2, 0.123456789);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "WARNING: Veltrane::buildCodonModel(): eigen-decomposition did not converge for "
            "mu = nan, kappa = 2, omega = 0.123457; using the values as they stand\n");
  EXPECT_EQ(m.omega, 0.123456789);
  EXPECT_EQ(m.cache61->pair(5, 3)[1], kNotComputed);
}

TEST(ModelBuilder, ConvergentBuildPrintsNothing) {
  const std::vector<double> sq = squareRoots(unevenPi());
  ModelBuilder builder(sq.data());
  CodonModel m(2, false);
  testing::internal::CaptureStdout();
  builder.build(m, 1.25, 3.0, 0.123456789);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Builds shared among threads: the bits of one build after another, and the warnings of the
// decompositions that did not converge in job order, whichever thread met them.
TEST(ModelBuilder, BuildingManyOnThreadsGivesTheBitsAndWarningsOfOneByOne) {
  const std::vector<double> sq = squareRoots(unevenPi(true, 0.1));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Jobs 2 and 6 fail to converge. Their kappas are 4 and 8, so the two warnings differ and a
  // swapped order shows in the output.
  const double omegas[] = {0.1, 0.5, nan, 1.0, 2.0, 0.05, nan, 4.0};
  const int count = 8;
  ModelBuilder serial(sq.data());
  std::vector<std::unique_ptr<CodonModel>> one, many;
  testing::internal::CaptureStdout();
  for (int c = 0; c < count; ++c) {
    one.push_back(std::make_unique<CodonModel>(3, true));
    serial.build(*one.back(), 0.8, 2.0 + c, omegas[c]);
  }
  const std::string expected = testing::internal::GetCapturedStdout();
  // Without this check, two empty outputs would compare equal below and prove nothing about the
  // warnings.
  ASSERT_NE(expected.find("omega = nan"), std::string::npos);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ThreadPool pool(threads);
    ModelBuilder builder(sq.data(), &pool);
    many.clear();
    std::vector<BuildJob> jobs(count);
    for (int c = 0; c < count; ++c) {
      many.push_back(std::make_unique<CodonModel>(3, true));
      many.back()->cache61->pair(4, 2)[1] = 0.5;
      jobs[c].model = many.back().get();
      jobs[c].mu = 0.8;
      jobs[c].kappa = 2.0 + c;
      jobs[c].omega = omegas[c];
    }
    testing::internal::CaptureStdout();
    builder.buildAll(jobs.data(), count);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    for (int c = 0; c < count; ++c) {
      // Compared as bytes because the models built with a NaN omega may hold NaN, which is not
      // equal to itself under ==.
      EXPECT_EQ(std::memcmp(many[c]->matrix.array, one[c]->matrix.array, sizeof(double) * N * N), 0)
          << c;
      EXPECT_EQ(std::memcmp(many[c]->eigenvalues.element, one[c]->eigenvalues.element,
                            sizeof(double) * N),
                0)
          << c;
      EXPECT_EQ(many[c]->kappa, 2.0 + c);
      EXPECT_EQ(many[c]->cache61->pair(4, 2)[1], kNotComputed);
    }
  }
}

// The fast mode's builds on threads: decompositions by rows, each thread with its own scratch,
// and mu rescales among them give the bits of one after another on one thread.
TEST(ModelBuilder, BuildsByRowsAndMuRescalesOnThreadsGiveTheBitsOfOneByOne) {
  const std::vector<double> sq = squareRoots(unevenPi(true, 0.1));
  const int count = 9;
  ModelBuilder serial(sq.data());
  serial.decomposeByRows(true);
  std::vector<std::unique_ptr<CodonModel>> from, one, many;
  for (int c = 0; c < count; ++c) {
    from.push_back(std::make_unique<CodonModel>(3, true));
    serial.build(*from.back(), 0.8, 2.0, 0.1 + 0.4 * c);
    one.push_back(std::make_unique<CodonModel>(3, true));
    if (c % 3 == 0) {
      serial.build(*one.back(), 0.8, 2.0 + c, 0.1 + 0.4 * c);
    } else {
      // Takes kappa and omega from no argument, so they can only come from from[c], which was
      // built at mu = 0.8.
      serial.rescaleMu(*one.back(), *from[c], 1.7);
    }
  }
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    ThreadPool pool(threads);
    ModelBuilder builder(sq.data(), &pool);
    builder.decomposeByRows(true);
    many.clear();
    std::vector<BuildJob> jobs(count);
    for (int c = 0; c < count; ++c) {
      many.push_back(std::make_unique<CodonModel>(3, true));
      many.back()->cache61->pair(4, 2)[1] = 0.5;
      jobs[c].model = many.back().get();
      jobs[c].mu = c % 3 == 0 ? 0.8 : 1.7;
      // For a rescale job this differs from the kappa of its source, 3 against 2 when c = 1. The
      // comparison with one[c] therefore also requires that buildAll() does not use the job's
      // kappa when rescaleFrom is set.
      jobs[c].kappa = 2.0 + c;
      jobs[c].omega = 0.1 + 0.4 * c;
      // The sources are shared by all three thread counts, so buildAll() must only read them, and
      // they must outlive the call.
      jobs[c].rescaleFrom = c % 3 == 0 ? nullptr : from[c].get();
    }
    builder.buildAll(jobs.data(), count);
    for (int c = 0; c < count; ++c) {
      EXPECT_EQ(std::memcmp(many[c]->matrix.array, one[c]->matrix.array, sizeof(double) * N * N), 0)
          << c;
      EXPECT_EQ(std::memcmp(many[c]->eigenvalues.element, one[c]->eigenvalues.element,
                            sizeof(double) * N),
                0)
          << c;
      EXPECT_EQ(many[c]->mu, one[c]->mu) << c;
      EXPECT_EQ(many[c]->kappa, one[c]->kappa) << c;
      EXPECT_EQ(many[c]->cache61->pair(4, 2)[1], kNotComputed);
    }
  }
}

// A model that keeps its unit eigenvalues has the same bits whether it was built at a mu or
// rescaled to it from a model of another mu (so a run rebuilt from a checkpoint goes on with
// the bits of the run saved); its eigenvalues are mu times those of mu = 1, to rounding.
TEST(ModelBuilder, AModelKeepingUnitEigenvaluesHasTheSameBitsBuiltOrRescaled) {
  const std::vector<double> sq = squareRoots(unevenPi(true, 0.1));
  for (bool byRows : {false, true}) {
    SCOPED_TRACE(byRows ? "decomposed by rows" : "decomposed by columns");
    ModelBuilder builder(sq.data());
    builder.decomposeByRows(byRows);
    CodonModel first(3, true, 0, true), rescaled(3, true, 0, true), twice(3, true, 0, true),
        built(3, true, 0, true), plain(3, true);
    builder.build(first, 0.37, 2.5, 0.8);
    builder.rescaleMu(rescaled, first, 1.9);
    builder.rescaleMu(twice, rescaled, 0.61);
    // Goes from 0.37 to 1.9, 0.61 and back to 1.9, writing over a model already in use. Scaling by
    // ratios of mu would gather rounding at each step; one product of the unit eigenvalues and the
    // new mu does not depend on the path.
    builder.rescaleMu(rescaled, twice, 1.9);
    builder.build(built, 1.9, 2.5, 0.8);
    EXPECT_EQ(std::memcmp(rescaled.matrix.array, built.matrix.array, sizeof(double) * N * N), 0);
    EXPECT_EQ(
        std::memcmp(rescaled.eigenvalues.element, built.eigenvalues.element, sizeof(double) * N),
        0);
    EXPECT_EQ(rescaled.mu, 1.9);
    builder.build(plain, 1.9, 2.5, 0.8);
    for (int l = 0; l < N; ++l) {
      // Without unit eigenvalues the matrix is decomposed at mu = 1.9 itself, so only closeness
      // can be asked. The 1 in the bound covers the eigenvalue near zero, where a relative bound
      // would shrink to nothing.
      EXPECT_NEAR(built.eigenvalues[l], plain.eigenvalues[l],
                  1e-12 * (1 + std::fabs(plain.eigenvalues[l])));
    }
  }
}

}  // namespace
