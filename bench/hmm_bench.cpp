// Benchmarks of the copying model: full and local passes and the assembly at one site, on an
// alignment of 40 influenza HA1 sequences with warm emission caches; and full passes right
// after the models are rebuilt, with and without a few per cent of codons read as NNN.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "likelihood/blocks.h"
#include "likelihood/copying_hmm.h"
#include "likelihood/hmm_wiring.h"
#include "model/codon_model.h"
#include "sequence/codons.h"
#include "sequence/dna.h"

namespace {

constexpr int kOmegaBlocks = 8;
constexpr double kRho = 0.05;
constexpr int kLocalSites = 10;
constexpr unsigned kMaskSeed = 20261222;

// The alignment, ordered as read, with kOmegaBlocks equal omega blocks and one rho block per
// interval, wired to a model whose caches have been filled by one pair of full passes.
struct Workload {
  int n = 0;
  int L = 0;
  Matrix<int> haplotype;
  Matrix<int> orderings;
  std::vector<double> pi;
  std::vector<double> sqrtPi;
  double phi = 0.2;
  std::vector<std::unique_ptr<CodonModel>> models;
  std::vector<OmegaBlock> omegaBlocks;
  std::vector<OmegaBlock*> omegaBlockOf;
  std::vector<RhoBlock> rhoBlocks;
  std::vector<RhoBlock*> rhoBlockOf;
  std::vector<char> indelSite;
  AmbiguousCodons ambiguous;
  std::unique_ptr<ModelBuilder> builder;
  CopyingHmm hmm;

  // `maskPerMille` codons in a thousand, drawn with a fixed seed, are read as NNN.
  explicit Workload(int norders, int maskPerMille = 0,
                    LikelihoodMode mode = LikelihoodMode::Exact) {
    DNA dna;
    dna.readFASTA(VT_BENCH_FASTA);
    dnaToCodons(dna, n, L, haplotype);
    if (maskPerMille > 0) {
      std::mt19937 generator(kMaskSeed);
      for (int s = 0; s < n; ++s) {
        for (int k = 0; k < L; ++k) {
          if (static_cast<int>(generator() % 1000) < maskPerMille) {
            haplotype[s][k] = ambiguous.stateOf(kEverySenseCodon);
          }
        }
      }
    }
    bool indels = false;
    indelSite.assign(L, 0);
    for (int s = 0; s < n; ++s) {
      for (int k = 0; k < L; ++k) {
        if (haplotype[s][k] == kIndelState) indelSite[k] = 1, indels = true;
      }
    }
    orderings.initialize(norders, n);
    for (int i = 0; i < norders; ++i) {
      for (int p = 0; p < n; ++p) orderings[i][p] = (p + i * 7) % n;
    }
    double sum = 0;
    for (int x = 0; x < kSenseCodons; ++x) sum += 1 + x % 5;
    for (int x = 0; x < kSenseCodons; ++x) pi.push_back((1 + x % 5) / sum);
    if (indels) pi.push_back(0.05);
    for (double p : pi) sqrtPi.push_back(std::sqrt(p));

    builder = std::make_unique<ModelBuilder>(sqrtPi.data());
    omegaBlocks.resize(L);
    omegaBlockOf.resize(L);
    const int length = (L + kOmegaBlocks - 1) / kOmegaBlocks;
    for (int k = 0; k < L; ++k) {
      if (k % length == 0) {
        models.push_back(std::make_unique<CodonModel>(n, indels, ambiguous.count()));
        builder->build(*models.back(), 1.0, 2.5, 0.2 + 0.1 * (k / length));
        omegaBlocks[k].start = k;
        omegaBlocks[k].model = models.back().get();
      }
      omegaBlockOf[k] = &omegaBlocks[k - k % length];
      omegaBlockOf[k]->end = k;
    }
    rhoBlocks.resize(L - 1);
    rhoBlockOf.resize(L - 1);
    for (int m = 0; m + 1 < L; ++m) {
      rhoBlocks[m].start = rhoBlocks[m].end = m;
      rhoBlocks[m].rho = kRho;
      rhoBlockOf[m] = &rhoBlocks[m];
    }

    HmmAlignment alignment =
        hmmAlignmentOf(n, L, haplotype, indelSite.data(), pi.data(), sqrtPi.data());
    alignment.ambiguous = &ambiguous;
    alignment.mode = mode;
    HmmChain chain;
    chain.orderings = &orderings;
    chain.omegaBlockOf = omegaBlockOf.data();
    chain.rhoBlockOf = rhoBlockOf.data();
    chain.phi = &phi;
    wireHmm(hmm, alignment, chain);
    hmm.forward(0, L - 1);
    hmm.backward(0, L - 1);
  }

  // Copier-site-slot cells one pass over `sites` sites writes.
  std::int64_t cells(int sites, int norders) const {
    return static_cast<std::int64_t>(norders) * sites * (n - 1) * (n + 2) / 2;
  }
};

void BM_ForwardFullPass(benchmark::State& state) {
  const int norders = static_cast<int>(state.range(0));
  Workload w(norders);
  for (auto _ : state) {
    w.hmm.forward(0, w.L - 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w.cells(w.L, norders));
  state.counters["L"] = w.L;
  state.counters["n"] = w.n;
}
BENCHMARK(BM_ForwardFullPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_BackwardFullPass(benchmark::State& state) {
  const int norders = static_cast<int>(state.range(0));
  Workload w(norders);
  for (auto _ : state) {
    w.hmm.backward(0, w.L - 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w.cells(w.L, norders));
}
BENCHMARK(BM_BackwardFullPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

// What a block move costs: a refresh of a few sites and the assembly next to them.
void BM_LocalRefreshAndAssembly(benchmark::State& state) {
  Workload w(1);
  const int first = w.L / 2;
  for (auto _ : state) {
    w.hmm.forward(first, first + kLocalSites - 1);
    benchmark::DoNotOptimize(w.hmm.logLikelihood(first + kLocalSites - 1));
  }
  state.SetItemsProcessed(state.iterations() * w.cells(kLocalSites, 1));
}
BENCHMARK(BM_LocalRefreshAndAssembly)->Unit(benchmark::kMicrosecond);

void BM_LogLikelihoodMidSite(benchmark::State& state) {
  Workload w(1);
  for (auto _ : state) benchmark::DoNotOptimize(w.hmm.logLikelihood(w.L / 2));
}
BENCHMARK(BM_LogLikelihoodMidSite)->Unit(benchmark::kMicrosecond);

// What a mu or kappa move costs: every model rebuilt, so every emission is computed afresh
// during the pass. Argument: codons per thousand read as NNN.
void BM_ForwardAfterRebuild(benchmark::State& state) {
  Workload w(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    for (std::size_t m = 0; m < w.models.size(); ++m) {
      w.builder->build(*w.models[m], 1.0, 2.5, 0.2 + 0.1 * static_cast<double>(m));
    }
    w.hmm.forward(0, w.L - 1);
    benchmark::ClobberMemory();
  }
  state.counters["ambiguousStates"] = w.ambiguous.count();
}
BENCHMARK(BM_ForwardAfterRebuild)->Arg(0)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

// Warm caches with codons read as NNN: the passes themselves.
void BM_ForwardFullPassMasked(benchmark::State& state) {
  Workload w(1, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    w.hmm.forward(0, w.L - 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ForwardFullPassMasked)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond);

// The same passes in linear space with rescaling.
void BM_FastForwardFullPass(benchmark::State& state) {
  const int norders = static_cast<int>(state.range(0));
  Workload w(norders, 0, LikelihoodMode::Fast);
  for (auto _ : state) {
    w.hmm.forward(0, w.L - 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w.cells(w.L, norders));
}
BENCHMARK(BM_FastForwardFullPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_FastBackwardFullPass(benchmark::State& state) {
  const int norders = static_cast<int>(state.range(0));
  Workload w(norders, 0, LikelihoodMode::Fast);
  for (auto _ : state) {
    w.hmm.backward(0, w.L - 1);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * w.cells(w.L, norders));
}
BENCHMARK(BM_FastBackwardFullPass)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_FastLocalRefreshAndAssembly(benchmark::State& state) {
  Workload w(1, 0, LikelihoodMode::Fast);
  const int first = w.L / 2;
  for (auto _ : state) {
    w.hmm.forward(first, first + kLocalSites - 1);
    benchmark::DoNotOptimize(w.hmm.logLikelihood(first + kLocalSites - 1));
  }
  state.SetItemsProcessed(state.iterations() * w.cells(kLocalSites, 1));
}
BENCHMARK(BM_FastLocalRefreshAndAssembly)->Unit(benchmark::kMicrosecond);

void BM_FastLogLikelihoodMidSite(benchmark::State& state) {
  Workload w(1, 0, LikelihoodMode::Fast);
  for (auto _ : state) benchmark::DoNotOptimize(w.hmm.logLikelihood(w.L / 2));
}
BENCHMARK(BM_FastLogLikelihoodMidSite)->Unit(benchmark::kMicrosecond);

}  // namespace
