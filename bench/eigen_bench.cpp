// One codon-model decomposition per method, on the rate matrices of real alignments: the codon
// usage of HIV env V3 and the influenza HA1 alignment (61 states) and of the abalone lysin and
// the HIV env transmission alignment (indels: their models also serve 62-state sites, from the
// same 61 x 61 decomposition), each with kappa 2 and 6 and omega 0.05, 0.4 and 2.5 at mu = 1,
// the range the chains of those alignments visit. Every benchmark cycles through the matrices.
//
// Methods: the program's decomposition (that of exact runs and that of fast runs), LAPACK's
// dsyevr and dsyevd (whichever liblapack.so.3 the system provides: the reference one, or
// OpenBLAS's through LD_LIBRARY_PATH), Eigen 3's SelfAdjointEigenSolver, and the reduction to
// tridiagonal form alone, the build of a model that would form its emissions as tridiagonal
// resolvents. Then the cost of one emission value from a built model: the program's two
// formulas, and a resolvent entry (one tridiagonal solve and one dot product).
#include <benchmark/benchmark.h>

#include <Eigen/Eigenvalues>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "model/codon_model.h"
#include "model/eigen_by_rows.h"
#include "model/emission.h"
#include "model/symmetric_eigen.h"
#include "sequence/codons.h"
#include "sequence/dna.h"

extern "C" {
void dsyevr_(const char* jobz, const char* range, const char* uplo, const int* n, double* a,
             const int* lda, const double* vl, const double* vu, const int* il, const int* iu,
             const double* abstol, int* m, double* w, double* z, const int* ldz, int* isuppz,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info);
void dsyevd_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
             double* work, const int* lwork, int* iwork, const int* liwork, int* info);
}

namespace {

constexpr int N = kSenseCodons;
constexpr int kCopiers = 20;

// The square roots of the codon usage of every alignment that can be read.
std::vector<std::vector<double>> usages() {
  const char* const files[] = {
      VT_BENCH_DATA "/hiv_env_v3.fasta", VT_BENCH_DATA "/flu_h3n2_ha1_40.fasta",
      VT_BENCH_DATA "/abalone_lysin.fasta", VT_BENCH_DATA "/hiv_env_transmission.fasta"};
  std::vector<std::vector<double>> out;
  for (const char* file : files) {
    if (!std::ifstream(file)) {
      std::fprintf(stderr, "eigen_bench: %s not found, left out\n", file);
      continue;
    }
    DNA dna;
    dna.readFASTA(file);
    int n = 0, L = 0;
    Matrix<int> haplotype;
    dnaToCodons(dna, n, L, haplotype);
    std::vector<double> count(N, 0.0);
    double total = 0;
    for (int s = 0; s < n; ++s) {
      for (int k = 0; k < L; ++k) {
        const int c = haplotype[s][k];
        if (c < N) count[c] += 1, total += 1;
      }
    }
    for (double& c : count) c = std::sqrt(c / total);
    out.push_back(count);
  }
  return out;
}

struct Cases {
  std::vector<std::vector<double>> sqrtPi;
  std::vector<Matrix<double>> matrices;
  Cases() : sqrtPi(usages()) {
    for (const std::vector<double>& root : sqrtPi) {
      for (double kappa : {2.0, 6.0}) {
        for (double omega : {0.05, 0.4, 2.5}) {
          matrices.emplace_back(N, N, 0.0);
          fillRateMatrix(matrices.back(), 1.0, kappa, omega, root.data());
        }
      }
    }
  }
};

const Cases& cases() {
  static const Cases c;
  return c;
}

void copyCase(std::size_t i, double* to) {
  const Matrix<double>& m = cases().matrices[i];
  std::copy(m.array, m.array + N * N, to);
}

void BM_ProgramExact(benchmark::State& state) {
  std::vector<double> a(N * N), d(N), e(N);
  std::size_t i = 0;
  for (auto _ : state) {
    copyCase(i, a.data());
    symmetricEigen(a.data(), N, d.data(), e.data());
    benchmark::DoNotOptimize(a.data());
    i = (i + 1) % cases().matrices.size();
  }
}
BENCHMARK(BM_ProgramExact);

void BM_ProgramFast(benchmark::State& state) {
  std::vector<double> a(N * N), d(N), e(N), work(N * N);
  std::size_t i = 0;
  for (auto _ : state) {
    copyCase(i, a.data());
    symmetricEigenByRows(a.data(), N, d.data(), e.data(), work.data());
    benchmark::DoNotOptimize(a.data());
    i = (i + 1) % cases().matrices.size();
  }
}
BENCHMARK(BM_ProgramFast);

void BM_LapackDsyevr(benchmark::State& state) {
  std::vector<double> a(N * N), w(N), z(N * N);
  std::vector<int> support(2 * N);
  const int n = N, lwork = 26 * N, liwork = 10 * N, one = 1;
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  const double zero = 0.0;
  int found = 0, info = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    copyCase(i, a.data());
    dsyevr_("V", "A", "L", &n, a.data(), &n, &zero, &zero, &one, &one, &zero, &found, w.data(),
            z.data(), &n, support.data(), work.data(), &lwork, iwork.data(), &liwork, &info);
    benchmark::DoNotOptimize(z.data());
    i = (i + 1) % cases().matrices.size();
  }
  if (info != 0) state.SkipWithError("dsyevr failed");
}
BENCHMARK(BM_LapackDsyevr);

void BM_LapackDsyevd(benchmark::State& state) {
  std::vector<double> a(N * N), w(N);
  const int n = N, lwork = 1 + 6 * N + 2 * N * N, liwork = 3 + 5 * N;
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  int info = 0;
  std::size_t i = 0;
  for (auto _ : state) {
    copyCase(i, a.data());
    dsyevd_("V", "L", &n, a.data(), &n, w.data(), work.data(), &lwork, iwork.data(), &liwork,
            &info);
    benchmark::DoNotOptimize(a.data());
    i = (i + 1) % cases().matrices.size();
  }
  if (info != 0) state.SkipWithError("dsyevd failed");
}
BENCHMARK(BM_LapackDsyevd);

void BM_EigenSelfAdjoint(benchmark::State& state) {
  Eigen::Matrix<double, N, N, Eigen::RowMajor> a;
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix<double, N, N>> solver;
  std::size_t i = 0;
  for (auto _ : state) {
    copyCase(i, a.data());
    solver.compute(a);
    benchmark::DoNotOptimize(solver.eigenvectors().data());
    i = (i + 1) % cases().matrices.size();
  }
}
BENCHMARK(BM_EigenSelfAdjoint);

// The reduction to tridiagonal form with its orthogonal matrix: what a resolvent model builds.
void BM_TridiagonalOnly(benchmark::State& state) {
  std::vector<double> a(N * N), d(N), e(N);
  std::size_t i = 0;
  for (auto _ : state) {
    copyCase(i, a.data());
    tridiagonalize(a.data(), N, d.data(), e.data());
    benchmark::DoNotOptimize(a.data());
    i = (i + 1) % cases().matrices.size();
  }
}
BENCHMARK(BM_TridiagonalOnly);

// One emission value of a built model, each request a new (k, x, y): range(0) 0 is the
// exact mode's formula (two divisions per eigenvalue), 1 the fast mode's weighted sum.
void BM_EmissionValue(benchmark::State& state) {
  const std::vector<double>& root = cases().sqrtPi.front();
  std::vector<double> pi(N + 1, 0.0);
  for (int x = 0; x < N; ++x) pi[x] = root[x] * root[x];
  EmissionInputs in;
  in.pi = pi.data();
  in.sqrtPi = root.data();
  ModelBuilder builder(root.data());
  builder.decomposeByRows(true);
  CodonModel model(kCopiers, false, 0, true);
  builder.build(model, 1.5, 3.0, 0.4);
  const bool weighted = state.range(0) == 1;
  int x = 0, y = 0, k = 1;
  for (auto _ : state) {
    benchmark::DoNotOptimize(weighted ? weightedEmission(model, k, x, y, in)
                                      : computeEmission(model, false, k, x, y, in));
    if (++y > x) {
      y = 0;
      x = x == N - 1 ? 0 : x + 1;
    }
    k = k == kCopiers - 1 ? 1 : k + 1;
  }
}
BENCHMARK(BM_EmissionValue)->Arg(0)->Arg(1);

// A resolvent entry: (k I - 2T) z = q_y by the LDL^T recurrences of the tridiagonal matrix
// (factors formed once per k, as a model would keep them), then the dot product with q_x.
void BM_ResolventValue(benchmark::State& state) {
  std::vector<double> q(N * N), d(N), e(N);
  copyCase(0, q.data());
  tridiagonalize(q.data(), N, d.data(), e.data());  // q: rows are the codons' coordinates
  std::vector<double> pivot(kCopiers * N), lower(kCopiers * N);
  for (int k = 1; k < kCopiers; ++k) {
    double* p = pivot.data() + k * N;
    double* m = lower.data() + k * N;
    p[0] = k - 2 * d[0];
    for (int r = 1; r < N; ++r) {
      m[r] = -2 * e[r] / p[r - 1];
      p[r] = k - 2 * d[r] - m[r] * (-2 * e[r]);
    }
    for (int r = 0; r < N; ++r) p[r] = 1.0 / p[r];
  }
  std::vector<double> z(N);
  int x = 0, y = 0, k = 1;
  for (auto _ : state) {
    const double* p = pivot.data() + k * N;
    const double* m = lower.data() + k * N;
    const double* b = q.data() + y * N;
    z[0] = b[0];
    for (int r = 1; r < N; ++r) z[r] = b[r] - m[r] * z[r - 1];
    z[N - 1] *= p[N - 1];
    for (int r = N - 2; r >= 0; --r) z[r] = z[r] * p[r] - m[r + 1] * z[r + 1];
    const double* a = q.data() + x * N;
    double s = 0;
    for (int r = 0; r < N; ++r) s += a[r] * z[r];
    benchmark::DoNotOptimize(s);
    if (++y > x) {
      y = 0;
      x = x == N - 1 ? 0 : x + 1;
    }
    k = k == kCopiers - 1 ? 1 : k + 1;
  }
}
BENCHMARK(BM_ResolventValue);

}  // namespace
