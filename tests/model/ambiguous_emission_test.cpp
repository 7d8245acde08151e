// The emission of an ambiguous codon state against every kind of partner, at sites with and
// without indels, against the sum of the separate ordered pair values over its sense codons.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/emission.h"
#include "sequence/ambiguous_codons.h"
#include "tests/model/model_fixture.h"

namespace {

std::uint64_t setOf(const char* text) {
  return senseCodonSet(nucleotideMask(text[0]), nucleotideMask(text[1]), nucleotideMask(text[2]));
}

// The emission inputs of the frequencies `pi`, their square roots, an indel rate and a table of
// ambiguous states.
EmissionInputs inputsOf(const std::vector<double>& pi, const std::vector<double>& sqrtPi,
                        const double* phi, const AmbiguousCodons& table) {
  EmissionInputs in;
  in.pi = pi.data();
  in.sqrtPi = sqrtPi.data();
  in.phi = phi;
  in.ambiguous = &table;
  return in;
}

// The sum over the resolutions of x (and of y when ambiguous) of the ordered pair value, the
// emission of an unordered pair halved when its codons differ, leaving out codons of frequency
// 0: the definition the emission of an ambiguous state follows.
double literalSum(const CodonModel& m, bool indelSite, int k, int x, int y,
                  const EmissionInputs& in) {
  auto resolutions = [&](int s) {
    return s >= kFirstAmbiguousState ? in.ambiguous->members(s) : std::vector<int>{s};
  };
  double sum = 0;
  for (int a : resolutions(x)) {
    for (int b : resolutions(y)) {
      if (in.pi[a] == 0 || in.pi[b] == 0) continue;
      const double e = computeEmission(m, indelSite, k, a > b ? a : b, a > b ? b : a, in);
      sum += a == b ? e : e / 2;
    }
  }
  return sum;
}

TEST(AmbiguousEmission, EqualsTheSumOfTheOrderedPairValuesOverItsCodons) {
  // States 62 NNN, 63 RTG (ATG, GTG), 64 ATH (ATT, ATC, ATA), 65 NTG (shares ATG, GTG with 63).
  AmbiguousCodons table;
  for (const char* text : {"NNN", "RTG", "ATH", "NTG"}) table.stateOf(setOf(text));
  for (const bool withZero : {false, true}) {
    std::vector<double> pi = unevenPi(true, 0.07);
    if (withZero) pi[32] = 0.0;  // ATG cannot be the codon read
    const std::vector<double> sqrtPi = squareRoots(pi);
    double phi = 0.6;
    const EmissionInputs in = inputsOf(pi, sqrtPi, &phi, table);
    CodonModel m(6, true, table.count());
    ModelBuilder(sqrtPi.data()).build(m, 0.3, 2.2, 1.7);
    for (const bool indelSite : {false, true}) {
      for (int k = 1; k <= 5; k += 2) {
        for (int x = 62; x <= 65; ++x) {
          std::vector<int> partners = {0, 14, 31, 32, 48, 60};
          if (indelSite) partners.push_back(kIndelState);
          for (int y = 62; y <= x; ++y) partners.push_back(y);
          for (int y : partners) {
            if (y < kSenseCodons && pi[y] == 0) continue;  // never an observed codon
            SCOPED_TRACE("zero " + std::to_string(withZero) + " indel site " +
                         std::to_string(indelSite) + " k " + std::to_string(k) + " pair " +
                         std::to_string(x) + ", " + std::to_string(y));
            const double expected = literalSum(m, indelSite, k, x, y, in);
            const double got = emission(m, indelSite, k, x, y, in);
            // Distant pairs are sums that cancel to ~1e-7: both forms carry ~1e-18 there.
            EXPECT_NEAR(got, expected, 1e-12 * expected + 1e-16);
            EXPECT_EQ(emission(m, indelSite, k, x, y, in), got);  // cached
          }
        }
      }
    }
  }
}

TEST(AmbiguousEmission, AnUnknownCodonGivesTheFrequencyOfItsPartnerWhateverTheModel) {
  // With equal codon frequencies (where every row of the transition probabilities sums to 1)
  // and no indels: NNN against codon c is pi[c], NNN against NNN is 1, for every (mu, kappa,
  // omega) and copier count. At an indel site the sense codons of NNN leave out the indel
  // state, so with it added the sum over all 62 states is (1 - piI) pi[c].
  AmbiguousCodons table;
  table.stateOf(kEverySenseCodon);
  std::vector<double> pi = uniformPi();
  pi.push_back(0.07);
  const std::vector<double> sqrtPi = squareRoots(pi);
  double phi = 0.8;
  const EmissionInputs in = inputsOf(pi, sqrtPi, &phi, table);
  ModelBuilder builder(sqrtPi.data());
  const double params[][3] = {{0.01, 1.0, 0.05}, {0.3, 2.2, 1.0}, {2.0, 8.0, 20.0}};
  for (const auto& p : params) {
    CodonModel m(6, true, table.count());
    builder.build(m, p[0], p[1], p[2]);
    for (int k = 1; k <= 5; k += 2) {
      SCOPED_TRACE("mu " + std::to_string(p[0]) + " kappa " + std::to_string(p[1]) + " omega " +
                   std::to_string(p[2]) + " k " + std::to_string(k));
      for (int c : {0, 14, 32, 60}) {
        EXPECT_NEAR(emission(m, false, k, 62, c, in), pi[c], 1e-13 * pi[c]);
        const double total =
            emission(m, true, k, 62, c, in) + computeEmission(m, true, k, kIndelState, c, in) / 2;
        EXPECT_NEAR(total, (1 - pi[kIndelState]) * pi[c], 1e-13 * pi[c]);
      }
      EXPECT_NEAR(emission(m, false, k, 62, 62, in), 1.0, 1e-13);
    }
  }
}

TEST(AmbiguousEmission, ARebuiltModelRecomputesItsSetSums) {
  AmbiguousCodons table;
  table.stateOf(kEverySenseCodon);
  const std::vector<double> pi = unevenPi();
  const std::vector<double> sqrtPi = squareRoots(pi);
  double phi = 0;
  const EmissionInputs in = inputsOf(pi, sqrtPi, &phi, table);
  CodonModel m(3, false, table.count());
  ModelBuilder builder(sqrtPi.data());
  builder.build(m, 0.3, 2.2, 0.2);
  const double before = emission(m, false, 2, 62, 10, in);
  builder.build(m, 0.3, 2.2, 5.0);
  const double after = emission(m, false, 2, 62, 10, in);
  EXPECT_NE(after, before);
  EXPECT_NEAR(after, literalSum(m, false, 2, 62, 10, in), 1e-12 * after);
}

// A mu move's rescale writes a model into a spare that last held another model, whose set sums
// were filled: the rescaled model's emissions of ambiguous states are those of the model built at
// that mu, bit for bit (the fast mode keeps unit eigenvalues), whether or not the model it is
// rescaled from had filled its own set sums.
TEST(AmbiguousEmission, ARescaledModelHasTheSetSumsOfItsEigenvectors) {
  AmbiguousCodons table;
  for (const char* text : {"NNN", "RTG", "ATH"}) table.stateOf(setOf(text));
  const std::vector<double> pi = unevenPi(true, 0.1);
  const std::vector<double> sqrtPi = squareRoots(pi);
  double phi = 0.4;
  const EmissionInputs in = inputsOf(pi, sqrtPi, &phi, table);
  ModelBuilder builder(sqrtPi.data());
  builder.decomposeByRows(true);
  for (const bool fromFilled : {false, true}) {
    SCOPED_TRACE(fromFilled ? "set sums filled before the rescale" : "set sums empty");
    CodonModel from(4, true, table.count(), true), spare(4, true, table.count(), true),
        built(4, true, table.count(), true);
    builder.build(from, 0.3, 2.2, 0.9);
    builder.build(spare, 0.8, 6.0, 0.05);  // the spare's last model: other eigenvectors
    prepareSetSums(spare, in);
    if (fromFilled) prepareSetSums(from, in);
    builder.rescaleMu(spare, from, 1.3);
    builder.build(built, 1.3, 2.2, 0.9);
    for (const bool indelSite : {false, true}) {
      for (int k = 1; k <= 3; ++k) {
        for (int x = 62; x <= 64; ++x) {
          for (int y : {0, 31, kIndelState, 62, x}) {
            if (y > x || (y == kIndelState && !indelSite)) continue;
            EXPECT_EQ(emission(spare, indelSite, k, x, y, in),
                      emission(built, indelSite, k, x, y, in))
                << "indel site " << indelSite << ", k " << k << ", pair " << x << ", " << y;
          }
        }
      }
    }
  }
}

}  // namespace

namespace {

TEST(AmbiguousEmission, MemoryOfTheExtraStates) {
  EXPECT_EQ(ambiguousStateBytes(40, 658, true, 0), 0);
  // One state: 63 x 64 / 2 - 61 x 62 / 2 = 125 pairs more in cache61, 2016 - 1953 = 63 in
  // cache62, for n = 2 copier counts of 8 bytes; 62 set sums and one flag.
  EXPECT_EQ(ambiguousStateBytes(2, 1, false, 1), 125 * 2 * 8 + 62 * 8 + 1);
  EXPECT_EQ(ambiguousStateBytes(2, 3, true, 1), 3 * ((125 + 63) * 2 * 8 + 62 * 8 + 1));
}

}  // namespace
