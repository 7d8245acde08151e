// Benchmarks of the codon model: building one model, and emissions with and without the cache.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/codon_model.h"
#include "model/emission.h"

namespace {

constexpr int kCopiers = 40;

struct Frequencies {
  std::vector<double> pi;
  std::vector<double> sqrtPi;
  double phi = 0.5;
  EmissionInputs in;

  Frequencies() : pi(kSenseCodons + 1), sqrtPi(kSenseCodons + 1) {
    double sum = 0;
    for (int i = 0; i < kSenseCodons; ++i) sum += pi[i] = 1.0 + (i * 7 % 13) / 6.0;
    for (int i = 0; i < kSenseCodons; ++i) pi[i] /= sum;
    pi[kIndelState] = 0.05;
    for (std::size_t i = 0; i < pi.size(); ++i) sqrtPi[i] = std::sqrt(pi[i]);
    in.pi = pi.data();
    in.sqrtPi = sqrtPi.data();
    in.phi = &phi;
  }
};

void BM_FillRateMatrix(benchmark::State& state) {
  Frequencies f;
  Matrix<double> s(kSenseCodons, kSenseCodons);
  for (auto _ : state) {
    fillRateMatrix(s, 1.0, 2.5, 0.3, f.sqrtPi.data());
    benchmark::DoNotOptimize(s.array);
  }
}
BENCHMARK(BM_FillRateMatrix);

// A full rebuild: matrix, decomposition and the reset of both caches for kCopiers sequences.
void BM_BuildCodonModel(benchmark::State& state) {
  Frequencies f;
  ModelBuilder builder(f.sqrtPi.data());
  CodonModel model(kCopiers, true);
  double omega = 0.3;
  for (auto _ : state) {
    builder.build(model, 1.0, 2.5, omega);
    omega = omega < 3 ? omega * 1.01 : 0.3;
    benchmark::DoNotOptimize(model.eigenvalues.element);
  }
}
BENCHMARK(BM_BuildCodonModel);

// The same with the decomposition by rows (the builder of a fast-likelihood run).
void BM_BuildCodonModelByRows(benchmark::State& state) {
  Frequencies f;
  ModelBuilder builder(f.sqrtPi.data());
  builder.decomposeByRows(true);
  CodonModel model(kCopiers, true);
  double omega = 0.3;
  for (auto _ : state) {
    builder.build(model, 1.0, 2.5, omega);
    omega = omega < 3 ? omega * 1.01 : 0.3;
    benchmark::DoNotOptimize(model.eigenvalues.element);
  }
}
BENCHMARK(BM_BuildCodonModelByRows);

// The 61-term sum of a first request (state.range(0) selects an indel site).
void BM_EmissionUncached(benchmark::State& state) {
  Frequencies f;
  ModelBuilder builder(f.sqrtPi.data());
  CodonModel model(kCopiers, true);
  builder.build(model, 1.0, 2.5, 0.3);
  const bool indelSite = state.range(0) != 0;
  int x = 0, y = 0, k = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(computeEmission(model, indelSite, k, x, y, f.in));
    if (++y > x) {
      y = 0;
      x = x == kSenseCodons - 1 ? 0 : x + 1;
    }
    k = k == kCopiers - 1 ? 1 : k + 1;
  }
}
BENCHMARK(BM_EmissionUncached)->Arg(0)->Arg(1);

// A request that finds its value in the cache.
void BM_EmissionCached(benchmark::State& state) {
  Frequencies f;
  ModelBuilder builder(f.sqrtPi.data());
  CodonModel model(kCopiers, true);
  builder.build(model, 1.0, 2.5, 0.3);
  for (int x = 0; x < kSenseCodons; ++x) {
    for (int y = 0; y <= x; ++y) {
      for (int k = 1; k < kCopiers; ++k) emission(model, false, k, x, y, f.in);
    }
  }
  int x = 0, y = 0, k = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(emission(model, false, k, x, y, f.in));
    if (++y > x) {
      y = 0;
      x = x == kSenseCodons - 1 ? 0 : x + 1;
    }
    k = k == kCopiers - 1 ? 1 : k + 1;
  }
}
BENCHMARK(BM_EmissionCached);

}  // namespace
