// Test support: a tiny alignment with its own codon models, block maps and frequencies, wired
// to a CopyingHmm, and a naive copying model in probability space to check it against.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/containers.h"
#include "likelihood/blocks.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "model/codon_model.h"
#include "model/emission.h"

// What a tiny alignment is made of. Adjacent sites with equal omega share one omega block
// (and one model); adjacent intervals with equal rho share one rho block.
struct Design {
  std::vector<std::vector<int>> rows;    // n rows of L codon states (61 = indel)
  std::vector<std::vector<int>> orders;  // norders permutations of 0..n-1
  std::vector<double> rho;               // L - 1 intervals
  std::vector<double> omega;             // L sites
  double mu = 0.4;
  double kappa = 2.5;
  double phi = 0.3;
  bool buildModels = true;     // false: models keep zero matrices; callers pre-fill the caches
  ThreadPool* pool = nullptr;  // the threads the passes and assemblies run on; null: one
  // Sense codons of the ambiguous states 62, 63, ... that rows may hold (distinct sets).
  std::vector<std::vector<int>> ambiguousSets;
  bool equalFrequencies = false;  // true: every codon frequency 1/61
  LikelihoodMode mode = LikelihoodMode::Exact;
};

// The same alignment read from its last site to its first.
inline Design reversed(Design d) {
  for (auto& row : d.rows) row = std::vector<int>(row.rbegin(), row.rend());
  d.rho = std::vector<double>(d.rho.rbegin(), d.rho.rend());
  d.omega = std::vector<double>(d.omega.rbegin(), d.omega.rend());
  return d;
}

struct TinyAlignment {
  int n = 0;
  int L = 0;
  int norders = 0;
  bool indels = false;
  Matrix<int> haplotype;
  Matrix<int> orderings;
  std::vector<double> pi;
  std::vector<double> sqrtPi;
  double phi = 0;
  std::vector<std::unique_ptr<CodonModel>> models;
  std::vector<OmegaBlock> omegaBlocks;
  std::vector<OmegaBlock*> omegaBlockOf;
  std::vector<RhoBlock> rhoBlocks;
  std::vector<RhoBlock*> rhoBlockOf;
  std::vector<char> indelSite;
  AmbiguousCodons ambiguous;
  CopyingHmm hmm;

  explicit TinyAlignment(const Design& d)
      : n(static_cast<int>(d.rows.size())),
        L(n > 0 ? static_cast<int>(d.rows[0].size()) : static_cast<int>(d.omega.size())),
        norders(static_cast<int>(d.orders.size())),
        haplotype(n, L),
        orderings(norders, n),
        phi(d.phi),
        omegaBlocks(L),
        omegaBlockOf(L),
        rhoBlocks(L > 1 ? L - 1 : 0),
        rhoBlockOf(L > 1 ? L - 1 : 0),
        indelSite(L, 0) {
    for (int s = 0; s < n; ++s) {
      for (int k = 0; k < L; ++k) {
        haplotype[s][k] = d.rows[s][k];
        if (d.rows[s][k] == kIndelState) indels = true;
        if (d.rows[s][k] == kIndelState) indelSite[k] = 1;
      }
    }
    for (int i = 0; i < norders; ++i) {
      for (int p = 0; p < n; ++p) orderings[i][p] = d.orders[i][p];
    }
    for (const std::vector<int>& set : d.ambiguousSets) {
      std::uint64_t bits = 0;
      for (int c : set) bits |= std::uint64_t{1} << c;
      ambiguous.stateOf(bits);
    }
    // Unequal codon frequencies, so that emissions depend on the states; the indel frequency
    // sits apart from the 61 codon frequencies, which sum to one on their own.
    double sum = 0;
    const int spread = d.equalFrequencies ? 1 : 5;
    for (int x = 0; x < kSenseCodons; ++x) sum += 1 + x % spread;
    for (int x = 0; x < kSenseCodons; ++x) pi.push_back((1 + x % spread) / sum);
    if (indels) pi.push_back(0.08);
    for (double p : pi) sqrtPi.push_back(std::sqrt(p));

    ModelBuilder builder(sqrtPi.data());
    for (int k = 0; k < L; ++k) {
      if (k > 0 && d.omega[k] == d.omega[k - 1]) {
        omegaBlockOf[k] = omegaBlockOf[k - 1];
        omegaBlockOf[k]->end = k;
        continue;
      }
      models.push_back(std::make_unique<CodonModel>(n, indels, ambiguous.count()));
      if (d.buildModels) builder.build(*models.back(), d.mu, d.kappa, d.omega[k]);
      models.back()->omega = d.omega[k];
      OmegaBlock& b = omegaBlocks[k];
      b.start = b.end = k;
      b.model = models.back().get();
      omegaBlockOf[k] = &b;
    }
    for (int m = 0; m + 1 < L; ++m) {
      if (m > 0 && d.rho[m] == d.rho[m - 1]) {
        rhoBlockOf[m] = rhoBlockOf[m - 1];
        rhoBlockOf[m]->end = m;
        continue;
      }
      RhoBlock& b = rhoBlocks[m];
      b.start = b.end = m;
      b.rho = d.rho[m];
      rhoBlockOf[m] = &b;
    }

    HmmAlignment alignment =
        hmmAlignmentOf(n, L, haplotype, indelSite.data(), pi.data(), sqrtPi.data());
    alignment.ambiguous = &ambiguous;
    alignment.pool = d.pool;
    alignment.mode = d.mode;
    HmmChain chain;
    chain.orderings = &orderings;
    chain.omegaBlockOf = omegaBlockOf.data();
    chain.rhoBlockOf = rhoBlockOf.data();
    chain.phi = &phi;
    wireHmm(hmm, alignment, chain);
  }

  EmissionInputs emissionInputs() const {
    EmissionInputs e;
    e.pi = pi.data();
    e.sqrtPi = sqrtPi.data();
    e.phi = &phi;
    e.ambiguous = &ambiguous;
    return e;
  }

  // Stores `value` as the cached emission of the pair {x, y} for k predecessors at `site`.
  void setEmission(int site, int k, int x, int y, double value) {
    CodonModel& m = *omegaBlockOf[site]->model;
    EmissionCache& cache = indelSite[site] ? *m.cache62 : *m.cache61;
    cache.pair(x > y ? x : y, x > y ? y : x)[k] = value;
  }

  void fullPasses() {
    hmm.forward(0, L - 1);
    hmm.backward(0, L - 1);
  }
};

// The emission of the pair (x, y) from its definition: computeEmission for two resolved codons,
// halved when they differ if `ordered` (the ordered pair value); with an ambiguous codon, the
// sum of the ordered values over every resolution, term by term in long double.
inline long double oracleEmission(const TinyAlignment& a, const CodonModel& model, bool indelSite,
                                  int j, int x, int y, bool ordered) {
  const EmissionInputs in = a.emissionInputs();
  auto unordered = [&](int u, int v) {
    return static_cast<long double>(
        computeEmission(model, indelSite, j, u > v ? u : v, u > v ? v : u, in));
  };
  if (x < kFirstAmbiguousState && y < kFirstAmbiguousState) {
    const long double e = unordered(x, y);
    return ordered && x != y ? e / 2 : e;
  }
  auto resolutions = [&](int s) {
    return s >= kFirstAmbiguousState ? a.ambiguous.members(s) : std::vector<int>{s};
  };
  long double sum = 0;
  for (int u : resolutions(x)) {
    for (int v : resolutions(y)) sum += u == v ? unordered(u, v) : unordered(u, v) / 2;
  }
  return sum;
}

// The copying model straight from its definition, in long double probabilities: copier j
// starts on each predecessor with probability 1/j, stays with f + (1 - f)/j and moves to each
// other predecessor with (1 - f)/j, f = exp(-rho/j); emissions are computed afresh by
// oracleEmission, with ordered values for the copier at position `orderedPosition` at site
// `orderedSite` (none by default). Returns the log-likelihood of each ordering.
inline std::vector<long double> oracleOrderLikelihoods(const TinyAlignment& a, int orderedSite = -1,
                                                       int orderedPosition = -1) {
  std::vector<long double> result;
  for (int i = 0; i < a.norders; ++i) {
    long double lik = std::pow(0.5L, a.L);
    for (int j = 1; j < a.n; ++j) {
      std::vector<long double> prob(j), next(j);
      for (int k = 0; k < a.L; ++k) {
        const CodonModel& model = *a.omegaBlockOf[k]->model;
        const int cj = a.haplotype[a.orderings[i][j]][k];
        long double stay = 0, move = 0;
        if (k > 0) {
          const long double f = std::exp(-static_cast<long double>(a.rhoBlockOf[k - 1]->rho) / j);
          stay = f + (1 - f) / j;
          move = (1 - f) / j;
        }
        for (int l = 0; l < j; ++l) {
          const int cl = a.haplotype[a.orderings[i][l]][k];
          const long double e = oracleEmission(a, model, a.indelSite[k] != 0, j, cl, cj,
                                               k == orderedSite && j == orderedPosition);
          if (k == 0) {
            next[l] = e / j;
            continue;
          }
          long double reach = 0;
          for (int m = 0; m < j; ++m) reach += prob[m] * (m == l ? stay : move);
          next[l] = e * reach;
        }
        prob.swap(next);
      }
      long double total = 0;
      for (long double p : prob) total += p;
      lik *= total;
    }
    result.push_back(std::log(lik));
  }
  return result;
}

// Log of the mean likelihood over the orderings.
inline long double oracleLogLikelihood(const TinyAlignment& a) {
  long double mean = 0;
  for (long double v : oracleOrderLikelihoods(a)) mean += std::exp(v);
  return std::log(mean / a.norders);
}
