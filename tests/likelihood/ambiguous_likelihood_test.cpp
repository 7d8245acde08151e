// Codons read as missing data in the copying model: the likelihood of the sequence that comes
// last in every ordering sums over the resolutions of its own ambiguous codon, and a copied
// ambiguous codon contributes the sum of the pair emissions over its sense codons.
#include "likelihood/copying_hmm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sequence/ambiguous_codons.h"
#include "tests/likelihood/tiny_alignment.h"

namespace {

// The sense codons a codon text allows, increasing.
std::vector<int> setOf(const std::string& text) {
  const std::uint64_t bits =
      senseCodonSet(nucleotideMask(text[0]), nucleotideMask(text[1]), nucleotideMask(text[2]));
  std::vector<int> set;
  for (int s = 0; s < kSenseCodons; ++s) {
    if (bits & (std::uint64_t{1} << s)) set.push_back(s);
  }
  return set;
}

double logSum(const std::vector<double>& v) {
  const double top = *std::max_element(v.begin(), v.end());
  long double sum = 0;
  for (double x : v) sum += std::exp(static_cast<long double>(x - top));
  return top + static_cast<double>(std::log(sum));
}

struct Evaluated {
  std::vector<double> atSites;  // assembled at every site from -1 to L
  std::vector<double> perOrdering;
};

Evaluated evaluate(const Design& d) {
  TinyAlignment a(d);
  a.fullPasses();
  Evaluated e;
  for (int site = -1; site <= a.L; ++site) e.atSites.push_back(a.hmm.logLikelihood(site));
  e.perOrdering.assign(a.hmm.orderLik().begin(), a.hmm.orderLik().end());
  return e;
}

// Four sequences, sequence 3 last in both orderings; sequence 0 holds the ambiguous codon GCN
// (state 62) at sites 1 and 3, so copied-side and two-sided sums occur as well.
Design codonDesign() {
  Design d;
  d.rows = {{0, 62, 22, 62, 31},
            {0, 15, 22, 59, 31},
            {3, 14, 40, 60, 30},
            {0, 47, 22, 60, 8}};
  d.orders = {{0, 1, 2, 3}, {2, 0, 1, 3}};
  d.rho = {0.2, 3.0, 3.0, 0.05};
  d.omega = {0.3, 0.3, 1.5, 0.7, 0.7};
  d.ambiguousSets = {setOf("GCN")};
  return d;
}

// Indels at sites 1, 3 and 4 (the 62-state emissions there); sequence 2 last in both orderings.
Design indelDesign() {
  Design d;
  d.rows = {{5, 61, 12, 33, 61, 2},
            {5, 20, 12, 61, 61, 2},
            {9, 20, 13, 33, 50, 2}};
  d.orders = {{0, 1, 2}, {1, 0, 2}};
  d.rho = {1.0, 0.01, 2.5, 2 * std::log(2.0), 0.6};
  d.omega = {0.5, 2.0, 2.0, 0.1, 1.0, 1.0};
  d.phi = 0.7;
  return d;
}

TEST(AmbiguousCodonLikelihood, OwnSideIsTheLogSumOverResolutions) {
  const struct {
    const char* name;
    Design design;
    std::vector<int> sites;
  } designs[] = {{"61 states", codonDesign(), {0, 1, 4}},
                 {"62 states", indelDesign(), {1, 2, 4}}};
  for (const auto& nd : designs) {
    for (const char* text : {"NNN", "RTG", "ATH"}) {
      for (int site : nd.sites) {
        SCOPED_TRACE(std::string(nd.name) + ", " + text + " at site " + std::to_string(site));
        const std::vector<int> set = setOf(text);
        const int last = nd.design.orders[0].back();
        Design ambiguous = nd.design;
        ambiguous.ambiguousSets.push_back(set);
        ambiguous.rows[last][site] = kFirstAmbiguousState + static_cast<int>(ambiguous.ambiguousSets.size()) - 1;
        const Evaluated got = evaluate(ambiguous);

        std::vector<std::vector<double>> resolved(got.atSites.size() + got.perOrdering.size());
        for (int a : set) {
          Design r = nd.design;
          r.rows[last][site] = a;
          const Evaluated e = evaluate(r);
          for (size_t s = 0; s < e.atSites.size(); ++s) resolved[s].push_back(e.atSites[s]);
          for (size_t i = 0; i < e.perOrdering.size(); ++i) {
            resolved[e.atSites.size() + i].push_back(e.perOrdering[i]);
          }
        }
        for (size_t s = 0; s < got.atSites.size(); ++s) {
          EXPECT_NEAR(got.atSites[s], logSum(resolved[s]), 1e-10) << "assembled at " << s - 1;
        }
        for (size_t i = 0; i < got.perOrdering.size(); ++i) {
          EXPECT_NEAR(got.perOrdering[i], logSum(resolved[got.atSites.size() + i]), 1e-10)
              << "ordering " << i;
        }
      }
    }
  }
}

TEST(AmbiguousCodonLikelihood, CopiedSideSumsThePairEmissionsByHand) {
  // Sequence 1 copies sequence 0, whose codons are AAR = {AAA, AAG} at both sites. Site 0:
  // sequence 1 holds ATG; site 1: an indel, so the 62-state emissions apply. With one copied
  // sequence the path is fixed: ln L = 2 ln 0.5 + ln sum_b E0(b, ATG) + ln sum_b E1(indel, b).
  Design d;
  const std::vector<int> aar = setOf("AAR");
  ASSERT_EQ(aar, (std::vector<int>{39, 40}));  // AAA, AAG
  d.ambiguousSets = {aar};
  d.rows = {{62, 62}, {32, 61}};
  d.orders = {{0, 1}};
  d.rho = {0.7};
  d.omega = {0.4, 1.3};
  d.phi = 0.45;
  TinyAlignment a(d);
  a.fullPasses();
  const EmissionInputs in = a.emissionInputs();
  const CodonModel& m0 = *a.omegaBlockOf[0]->model;
  const CodonModel& m1 = *a.omegaBlockOf[1]->model;
  const double site0 = computeEmission(m0, false, 1, 39, 32, in) + computeEmission(m0, false, 1, 40, 32, in);
  const double site1 = computeEmission(m1, true, 1, 61, 39, in) + computeEmission(m1, true, 1, 61, 40, in);
  const double expected = 2 * std::log(0.5) + std::log(site0) + std::log(site1);
  for (int site = -1; site <= 2; ++site) {
    EXPECT_NEAR(a.hmm.logLikelihood(site), expected, 1e-12) << "assembled at " << site;
  }
  // The cached values are the sums of the pair emissions.
  EXPECT_NEAR(a.hmm.emission(0, 1, 62, 32), site0, 1e-13 * site0);
  EXPECT_NEAR(a.hmm.emission(1, 1, 62, 61), site1, 1e-13 * site1);
}

TEST(AmbiguousCodonLikelihood, TwoUnknownCodonsSumEveryPair) {
  // Both sequences fully unknown at one site: the double sum over all 61 x 61 pairs.
  Design d;
  d.ambiguousSets = {setOf("NNN")};
  d.rows = {{62}, {62}};
  d.orders = {{0, 1}};
  d.omega = {0.8};
  TinyAlignment a(d);
  const EmissionInputs in = a.emissionInputs();
  const CodonModel& m = *a.omegaBlockOf[0]->model;
  double sum = 0;
  for (int x = 0; x < kSenseCodons; ++x) {
    for (int y = 0; y < kSenseCodons; ++y) {
      sum += computeEmission(m, false, 1, x > y ? x : y, x > y ? y : x, in);
    }
  }
  EXPECT_NEAR(a.hmm.emission(0, 1, 62, 62), sum, 1e-13 * sum);
  a.fullPasses();
  EXPECT_NEAR(a.hmm.logLikelihood(0), std::log(0.5) + std::log(sum), 1e-12);
}

}  // namespace
