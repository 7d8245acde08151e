// Codons read as missing data in the copying model: a pair with an ambiguous codon contributes
// the sum of the ordered pair values over the resolutions, so the likelihood of the sequence
// that comes last in every ordering sums over the resolutions of its own ambiguous codon (with
// that site's pairs taken as ordered values), and a fully unknown sequence carries no
// information about the model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "likelihood/copying_hmm.h"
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
  d.rows = {{0, 62, 22, 62, 31}, {0, 15, 22, 59, 31}, {3, 14, 40, 60, 30}, {0, 47, 22, 60, 8}};
  d.orders = {{0, 1, 2, 3}, {2, 0, 1, 3}};
  d.rho = {0.2, 3.0, 3.0, 0.05};
  d.omega = {0.3, 0.3, 1.5, 0.7, 0.7};
  d.ambiguousSets = {setOf("GCN")};
  return d;
}

// Indels at sites 1, 3 and 4 (the 62-state emissions there); sequence 2 last in both orderings.
Design indelDesign() {
  Design d;
  d.rows = {{5, 61, 12, 33, 61, 2}, {5, 20, 12, 61, 61, 2}, {9, 20, 13, 33, 50, 2}};
  d.orders = {{0, 1, 2}, {1, 0, 2}};
  d.rho = {1.0, 0.01, 2.5, 2 * std::log(2.0), 0.6};
  d.omega = {0.5, 2.0, 2.0, 0.1, 1.0, 1.0};
  d.phi = 0.7;
  return d;
}

// The log of the mean of exp(v) over the orderings.
double logMean(const std::vector<double>& v) {
  return logSum(v) - std::log(static_cast<double>(v.size()));
}

TEST(AmbiguousCodonLikelihood, OwnSideIsTheLogSumOverResolutionsOfTheOrderedValues) {
  const struct {
    const char* name;
    Design design;
    std::vector<int> sites;
  } designs[] = {{"61 states", codonDesign(), {0, 1, 4}}, {"62 states", indelDesign(), {1, 2, 4}}};
  for (const auto& nd : designs) {
    for (const char* text : {"NNN", "RTG", "ATH"}) {
      for (int site : nd.sites) {
        SCOPED_TRACE(std::string(nd.name) + ", " + text + " at site " + std::to_string(site));
        const std::vector<int> set = setOf(text);
        const int last = nd.design.orders[0].back();
        const int position = static_cast<int>(nd.design.rows.size()) - 1;
        Design ambiguous = nd.design;
        ambiguous.ambiguousSets.push_back(set);
        ambiguous.rows[last][site] =
            kFirstAmbiguousState + static_cast<int>(ambiguous.ambiguousSets.size()) - 1;
        const Evaluated got = evaluate(ambiguous);

        // Independently: per resolution, the long-double copying model in which the last
        // copier's pairs at `site` take ordered values; summed over the resolutions.
        std::vector<std::vector<double>> resolved(got.perOrdering.size());
        for (int a : set) {
          Design r = nd.design;
          r.rows[last][site] = a;
          const TinyAlignment t(r);
          const std::vector<long double> e = oracleOrderLikelihoods(t, site, position);
          for (size_t i = 0; i < e.size(); ++i) resolved[i].push_back(static_cast<double>(e[i]));
        }
        std::vector<double> expected;
        for (size_t i = 0; i < got.perOrdering.size(); ++i) {
          expected.push_back(logSum(resolved[i]));
          EXPECT_NEAR(got.perOrdering[i], expected.back(), 1e-10) << "ordering " << i;
        }
        for (size_t s = 0; s < got.atSites.size(); ++s) {
          EXPECT_NEAR(got.atSites[s], logMean(expected), 1e-10) << "assembled at " << s - 1;
        }
      }
    }
  }
}

TEST(AmbiguousCodonLikelihood, AgreesWithTheCopyingModelFromItsDefinition) {
  // Ambiguous codons on both sides (sequence 0 holds GCN at sites 1 and 3, copied and copying)
  // and an NNN of the last sequence at an indel site.
  for (Design d : {codonDesign(), indelDesign()}) {
    if (d.ambiguousSets.empty()) {
      d.ambiguousSets = {setOf("NNN"), setOf("YTN")};
      d.rows[0][2] = 63;
      d.rows[2][3] = 62;
    }
    TinyAlignment a(d);
    a.fullPasses();
    const double got = a.hmm.logLikelihood(2);
    const std::vector<long double> oracle = oracleOrderLikelihoods(a);
    for (size_t i = 0; i < oracle.size(); ++i) {
      EXPECT_NEAR(a.hmm.orderLik()[i], static_cast<double>(oracle[i]), 1e-10) << "ordering " << i;
    }
    EXPECT_NEAR(got, static_cast<double>(oracleLogLikelihood(a)), 1e-10);
  }
}

// Two sequences under (mu, kappa, omega per site, rho) models far apart: the log-likelihood
// with sequence 1 all NNN, and with sequence 1 unknown only at its ends (ragged) minus that of
// the alignment with those sites left out.
struct Uninformative {
  std::vector<double> unknown, ragged;
};

Uninformative withUnknownSequence(bool equalFrequencies) {
  const std::vector<int> known = {0, 47, 22, 60, 8, 31, 14};
  const std::vector<int> other = {3, 47, 40, 59, 8, 30, 14};
  const int first = 2, last = 4;  // sequence 1 known at sites 2..4 in the ragged case
  const struct {
    double mu, kappa, omega0, omega1, rho;
  } models[] = {{0.4, 2.5, 0.3, 0.3, 0.2},
                {0.02, 1.0, 5.0, 0.05, 3.0},
                {3.0, 9.0, 40.0, 1.0, 0.01},
                {0.8, 0.5, 0.01, 12.0, 1.0}};
  Uninformative out;
  for (const auto& m : models) {
    Design d;
    d.ambiguousSets = {setOf("NNN")};
    d.orders = {{0, 1}, {1, 0}};
    d.mu = m.mu;
    d.kappa = m.kappa;
    d.equalFrequencies = equalFrequencies;
    for (int k = 0; k < static_cast<int>(known.size()); ++k)
      d.omega.push_back(k % 2 ? m.omega1 : m.omega0);
    d.rho.assign(known.size() - 1, m.rho);
    Design u = d;
    u.rows = {known, std::vector<int>(known.size(), 62)};
    out.unknown.push_back(evaluate(u).atSites[3]);

    Design r = d;
    r.rows = {known, other};
    for (int k = 0; k < static_cast<int>(known.size()); ++k) {
      if (k < first || k > last) r.rows[1][k] = 62;
    }
    Design inner = d;
    inner.rows = {std::vector<int>(known.begin() + first, known.begin() + last + 1),
                  std::vector<int>(other.begin() + first, other.begin() + last + 1)};
    inner.omega = std::vector<double>(d.omega.begin() + first, d.omega.begin() + last + 1);
    inner.rho.assign(last - first, m.rho);
    out.ragged.push_back(evaluate(r).atSites[3] - evaluate(inner).atSites[2]);
  }
  return out;
}

TEST(AmbiguousCodonLikelihood, AnUnknownSequenceCarriesNoInformation) {
  // With equal codon frequencies the substitution model keeps every row of its transition
  // probabilities at sum 1, so an unknown codon against codon a contributes exactly pi[a]:
  // the same log-likelihood for every model, and the ragged alignment differs from the one
  // without its unknown sites by ln pi[a] per unknown codon.
  const Uninformative u = withUnknownSequence(true);
  for (size_t i = 1; i < u.unknown.size(); ++i) {
    SCOPED_TRACE("model " + std::to_string(i));
    EXPECT_NEAR(u.unknown[i], u.unknown[0], 1e-12);
    EXPECT_NEAR(u.ragged[i], u.ragged[0], 1e-12);
  }
  // The constant: ln 0.5 per site for the sequence copied, ln (1/61) per unknown codon.
  EXPECT_NEAR(u.unknown[0], 7 * (std::log(0.5) + std::log(1.0 / 61)), 1e-12);
  EXPECT_NEAR(u.ragged[0], 4 * (std::log(0.5) + std::log(1.0 / 61)), 1e-12);
}

TEST(AmbiguousCodonLikelihood, CopiedSideSumsTheOrderedPairValuesByHand) {
  // Sequence 1 copies sequence 0, whose codons are AAR = {AAA, AAG} at both sites. Site 0:
  // sequence 1 holds ATG; site 1: an indel, so the 62-state emissions apply. With one copied
  // sequence the path is fixed: ln L = 2 ln 0.5 + ln sum_b E0(b, ATG) / 2
  // + ln sum_b E1(indel, b) / 2, the resolved pairs all of two different states.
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
  const double site0 =
      (computeEmission(m0, false, 1, 39, 32, in) + computeEmission(m0, false, 1, 40, 32, in)) / 2;
  const double site1 =
      (computeEmission(m1, true, 1, 61, 39, in) + computeEmission(m1, true, 1, 61, 40, in)) / 2;
  const double expected = 2 * std::log(0.5) + std::log(site0) + std::log(site1);
  for (int site = -1; site <= 2; ++site) {
    EXPECT_NEAR(a.hmm.logLikelihood(site), expected, 1e-12) << "assembled at " << site;
  }
  // The cached values are the sums of the ordered values.
  EXPECT_NEAR(a.hmm.emission(0, 1, 62, 32), site0, 1e-13 * site0);
  EXPECT_NEAR(a.hmm.emission(1, 1, 62, 61), site1, 1e-13 * site1);
}

TEST(AmbiguousCodonLikelihood, TwoUnknownCodonsSumEveryOrderedPair) {
  // Both sequences fully unknown at one site: the double sum over all 61 x 61 ordered pairs.
  Design d;
  d.ambiguousSets = {setOf("NNN")};
  d.rows = {{62}, {62}};
  d.orders = {{0, 1}};
  d.omega = {0.8};
  TinyAlignment a(d);
  const EmissionInputs in = a.emissionInputs();
  const CodonModel& m = *a.omegaBlockOf[0]->model;
  long double sum = 0;
  for (int x = 0; x < kSenseCodons; ++x) {
    for (int y = 0; y < kSenseCodons; ++y) {
      const double e = computeEmission(m, false, 1, x > y ? x : y, x > y ? y : x, in);
      sum += x == y ? e : e / 2;
    }
  }
  EXPECT_NEAR(a.hmm.emission(0, 1, 62, 62), static_cast<double>(sum), 1e-13);
  a.fullPasses();
  EXPECT_NEAR(a.hmm.logLikelihood(0), std::log(0.5) + std::log(static_cast<double>(sum)), 1e-12);
}

}  // namespace
