// One codon substitution model: the symmetric rate matrix turned into eigenvectors and
// eigenvalues, the parameters it was built with and its emission caches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/codon_counts.h"
#include "foundation/containers.h"

class ThreadPool;

constexpr double kNotComputed = -1.0;               // exact bit pattern marks an uncomputed entry
constexpr double kEmissionFloor = 0x1p-52;          // 2.220446049250313e-16
constexpr int kSetSumSize = kCodonStatesWithIndel;  // one sum per codon state

// Emission values for unordered state pairs (x >= y) and copier counts k = 0..n-1, in one
// contiguous block: pair (x, y) starts at (x(x + 1)/2 + y) * n.
class EmissionCache {
 public:
  // Every entry starts as kNotComputed. Fatal "allocation failure in Vector::initialize()"
  // when the block cannot be obtained.
  EmissionCache(int states, int n);
  EmissionCache(const EmissionCache&) = delete;
  EmissionCache& operator=(const EmissionCache&) = delete;
  double* pair(int x, int y) {
    return v_.get() + (static_cast<std::size_t>(x) * (x + 1) / 2 + y) * n_;
  }
  const double* pair(int x, int y) const {
    return v_.get() + (static_cast<std::size_t>(x) * (x + 1) / 2 + y) * n_;
  }
  void reset();  // every entry to kNotComputed (or those of the pairs given to limitResets)
  // From now on reset() empties only the listed pairs (index x(x + 1)/2 + y): those that can be
  // requested, the pairs of codons that meet at a site. nullptr: every pair. The list must
  // outlive the cache.
  void limitResets(const std::vector<int>* pairs) { resetPairs_ = pairs; }
  int states() const { return states_; }
  int n() const { return n_; }

 private:
  std::unique_ptr<double[]> v_;
  std::size_t count_;
  int states_;
  int n_;
  const std::vector<int>* resetPairs_ = nullptr;
};

// Bytes of the 62-state emission caches the 2L codon models of an alignment with indels hold
// beside their 61-state caches: 2L * 62 * 63 / 2 * n doubles. Sizes beyond the 64-bit range
// give the largest 64-bit value.
std::int64_t indelCacheBytes(int n, int L);

struct CodonModel {
  // Zero matrix, eigenvalues and parameters; caches for n copier counts, every entry
  // kNotComputed; cache62 only withIndelState; unitEigenvalues and the emission weights only
  // keepUnitEigenvalues. With ambiguous codon states, both caches also hold the states
  // 62 .. 61 + ambiguousStates. Fatal when a cache cannot be obtained.
  CodonModel(int n, bool withIndelState, int ambiguousStates = 0, bool keepUnitEigenvalues = false);
  // A third argument that is a bool would silently count ambiguous states.
  CodonModel(int n, bool withIndelState, bool) = delete;
  std::unique_ptr<EmissionCache> cache61;
  std::unique_ptr<EmissionCache> cache62;  // only when the alignment holds indels
  Matrix<double> matrix;                   // 61 x 61: S, then its eigenvectors (columns)
  Vector<double> eigenvalues;              // 61, descending
  // Per ambiguous state m, kSetSumSize doubles filled on first use after each build: the
  // eigenvector sums of its set, then the sum of its codon frequencies (see emission.h).
  std::vector<double> setSums;
  std::vector<char> setSumsReady;  // one flag per ambiguous state
  // 61 or none. A model that keeps them is decomposed for mu = 1 and its eigenvalues are these
  // times mu, whether it is built or rescaled to a new mu, so that its bits depend only on its
  // parameters (a model rebuilt from a checkpoint equals the one saved).
  Vector<double> unitEigenvalues;
  // Kept only with unit eigenvalues (the fast likelihood): per copier count k = 1..n-1,
  // kSenseCodons weights k / (k - 2 lambda_l) of the emission at a site without indels, filled
  // on first use after each build or mu rescale (see fastEmission in emission.h); one flag per k.
  std::vector<double> weights;
  std::vector<char> weightsReady;
  double mu = 0;
  double kappa = 0;
  double omega = 0;
};

// Bytes that `ambiguousStates` ambiguous codon states add to `models` codon models for n
// copier counts: the extra rows of both caches (of cache61 only without indels) and the set
// sums. 0 without ambiguous states.
std::int64_t ambiguousStateBytes(int n, int models, bool withIndelState, int ambiguousStates);

// Writes the 61 x 61 symmetric rate matrix S for (mu, kappa, omega) from the square roots of
// the codon frequencies: S[x][y] = mu * sqrtPi[x] * sqrtPi[y] * K * W for one-step pairs, the
// diagonal minus the row sum.
void fillRateMatrix(Matrix<double>& matrix, double mu, double kappa, double omega,
                    const double* sqrtPi);

// One model to build and the parameters to build it with; status is the decomposition's.
struct BuildJob {
  CodonModel* model = nullptr;
  double mu = 0;
  double kappa = 0;
  double omega = 0;
  int status = 0;
  // Set: `model` becomes this model with mu in place of its mu (see ModelBuilder::rescaleMu),
  // and kappa and omega are not read.
  const CodonModel* rescaleFrom = nullptr;
};

// How the parameters of a proposal are put into codon models. The program builds through a
// ModelBuilder; tests may substitute something cheaper that records the values.
class ModelBuild {
 public:
  virtual ~ModelBuild() = default;
  virtual void build(CodonModel& model, double mu, double kappa, double omega) = 0;
  // Builds jobs[0 .. count), possibly at the same time; here one after the other. Jobs with
  // rescaleFrom come only from callers that have asked rescalesMu().
  virtual void buildAll(BuildJob* jobs, int count) {
    for (int c = 0; c < count; ++c) build(*jobs[c].model, jobs[c].mu, jobs[c].kappa, jobs[c].omega);
  }
  // Whether buildAll takes jobs that rescale mu (BuildJob::rescaleFrom).
  virtual bool rescalesMu() const { return false; }
};

// Builds models in place: fills the matrix, decomposes it, records the parameters and resets
// both caches, the set sums and the emission weights. A decomposition that does not converge is
// reported as a warning.
class ModelBuilder final : public ModelBuild {
 public:
  // With a pool, buildAll shares its jobs among the pool's threads.
  explicit ModelBuilder(const double* sqrtPi, ThreadPool* pool = nullptr);
  void build(CodonModel& model, double mu, double kappa, double omega) override;
  // Builds jobs[0 .. count): thread w of the pool takes the w-th of its size() contiguous shares
  // of the jobs. The warnings for decompositions that did not converge follow afterwards, from
  // this thread, in job order.
  void buildAll(BuildJob* jobs, int count) override;
  bool rescalesMu() const override { return true; }
  // Makes `to` the model of `from` with mu in place of from.mu: the rate matrix is linear in
  // mu, so the eigenvectors and their set sums are copied and the eigenvalues scaled by
  // mu / from.mu (when both keep unit eigenvalues: those times mu); both caches and the emission
  // weights are reset. Equal to build(to, mu, from.kappa, from.omega) to rounding, and bit for bit
  // when both keep them.
  void rescaleMu(CodonModel& to, const CodonModel& from, double mu) const;
  // Decompose with symmetricEigenByRows (faster; equal to symmetricEigen to rounding).
  // One n x n scratch per thread; call during set-up, never while the chain runs.
  void decomposeByRows(bool on);

 private:
  int buildQuietly(CodonModel& model, double mu, double kappa, double omega, int thread);

  const double* sqrtPi_;
  ThreadPool* pool_;
  std::vector<double> scratch_;  // kSenseCodons doubles lent to the decomposition, per thread
  bool byRows_ = false;
  std::vector<double> work_;  // n x n scratch of the decomposition by rows, per thread
};
