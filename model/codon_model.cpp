// One codon substitution model: filling the rate matrix, decomposing it, emptying the caches.
#include "model/codon_model.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <sstream>
#include <string>

#include "foundation/diagnostics.h"
#include "foundation/thread_pool.h"
#include "model/codon_pairs.h"
#include "model/eigen_by_rows.h"
#include "model/symmetric_eigen.h"

namespace {

// The caches hold the entries of one vector of n doubles per state pair; running out of memory
// for them is reported as the failure to obtain those vectors.
const char* const kCacheAllocationMessage = "allocation failure in Vector::initialize()";

// Obtains a cache without letting an allocation failure escape as an exception.
EmissionCache* obtainCache(int states, int n) {
  // The nothrow form covers the cache object itself; its block of doubles is obtained inside the
  // constructor, which reports its own failure with the same message.
  EmissionCache* cache = new (std::nothrow) EmissionCache(states, n);
  if (cache == nullptr) error(kCacheAllocationMessage);
  return cache;
}

}  // namespace

// Only pairs with x >= y are stored, so 61 states take 61 * 62 / 2 = 1891 pairs of n doubles each.
// The product is formed in size_t because it can exceed an int.
EmissionCache::EmissionCache(int states, int n)
    : count_(static_cast<std::size_t>(states) * (states + 1) / 2 * static_cast<std::size_t>(n)),
      states_(states),
      n_(n) {
  v_.reset(new (std::nothrow) double[count_]);
  if (v_ == nullptr) error(kCacheAllocationMessage);
  // No pair list has been set yet, so this marks the whole block, which new left uninitialised.
  reset();
}

// With 62 states there are 1953 pairs, so n = 10 gives 156240 bytes per model and L = 100 gives
// 200 models, 31248000 bytes in all.
std::int64_t indelCacheBytes(int n, int L) {
  constexpr std::int64_t kPairs = (kSenseCodons + 1) * (kSenseCodons + 2) / 2;
  const std::int64_t perModel = kPairs * static_cast<std::int64_t>(sizeof(double)) * n;
  const std::int64_t models = 2 * static_cast<std::int64_t>(L);
  if (n < 0 || L < 0) return 0;
  // Dividing the limit by models tests for overflow without performing the multiplication that
  // could overflow; the check for zero keeps L = 0 from dividing by zero.
  if (models != 0 && perModel > std::numeric_limits<std::int64_t>::max() / models) {
    return std::numeric_limits<std::int64_t>::max();
  }
  return models * perModel;
}

void EmissionCache::reset() {
  if (resetPairs_ == nullptr) {
    std::fill(v_.get(), v_.get() + count_, kNotComputed);
    return;
  }
  // Entries of unlisted pairs keep whatever they held, possibly values of earlier parameters, so
  // the list has to cover each pair that will be looked up.
  for (int p : *resetPairs_) {
    double* first = v_.get() + static_cast<std::size_t>(p) * n_;
    std::fill(first, first + n_, kNotComputed);
  }
}

// With ambiguous states cache61 also gets a row for state 61, so that ambiguous states start at
// index 62 in both caches; 3 of them give 65 states. The vectors of unit eigenvalues and weights
// are left empty when not kept, and the builder recognises the kind of model by that size.
CodonModel::CodonModel(int n, bool withIndelState, int ambiguousStates, bool keepUnitEigenvalues)
    : cache61(
          obtainCache(ambiguousStates > 0 ? kSenseCodons + 1 + ambiguousStates : kSenseCodons, n)),
      cache62(withIndelState ? obtainCache(kSenseCodons + 1 + ambiguousStates, n) : nullptr),
      matrix(kSenseCodons, kSenseCodons, 0.0),
      eigenvalues(kSenseCodons, 0.0),
      setSums(static_cast<std::size_t>(ambiguousStates) * kSetSumSize, 0.0),
      setSumsReady(static_cast<std::size_t>(ambiguousStates), 0),
      unitEigenvalues(keepUnitEigenvalues ? kSenseCodons : 0, 0.0),
      weights(keepUnitEigenvalues ? static_cast<std::size_t>(n) * kSenseCodons : 0, 0.0),
      weightsReady(keepUnitEigenvalues ? static_cast<std::size_t>(n) : 0, 0) {}

// Counts only what exceeds the caches of a model without ambiguous states. One ambiguous state
// makes 63 states and 2016 pairs: 125 * n more doubles than the 1891 pairs of cache61, and with
// indels another 63 * n beyond the 1953 of cache62.
std::int64_t ambiguousStateBytes(int n, int models, bool withIndelState, int ambiguousStates) {
  if (ambiguousStates <= 0) return 0;
  const std::int64_t states = kSenseCodons + 1 + ambiguousStates;
  const std::int64_t pairs = states * (states + 1) / 2;
  const std::int64_t sense = kSenseCodons * (kSenseCodons + 1) / 2;
  const std::int64_t withIndel = (kSenseCodons + 1) * (kSenseCodons + 2) / 2;
  std::int64_t extraEntries = (pairs - sense) * n;
  if (withIndelState) extraEntries += (pairs - withIndel) * n;
  // The 1 added per state is its ready flag, a single char.
  const std::int64_t perModel =
      extraEntries * static_cast<std::int64_t>(sizeof(double)) +
      ambiguousStates * (kSetSumSize * static_cast<std::int64_t>(sizeof(double)) + 1);
  return perModel * models;
}

void fillRateMatrix(Matrix<double>& matrix, double mu, double kappa, double omega,
                    const double* sqrtPi) {
  double* s = matrix.array;
  // The array may still hold the eigenvectors of the previous build, and pairs absent from
  // codonPairs() must end up zero.
  for (int i = 0; i < kSenseCodons * kSenseCodons; ++i) s[i] = 0.0;
  for (const CodonPair& p : codonPairs()) {
    const double K = p.transition ? kappa : 1.0;
    const double W = p.synonymous ? 1.0 : omega;
    // The factors multiply: a nonsynonymous transition with kappa = 3 and omega = 0.2 has K * W =
    // 0.6.
    const double rate = mu * sqrtPi[p.x] * sqrtPi[p.y] * K * W;
    s[p.x * kSenseCodons + p.y] = rate;
    s[p.y * kSenseCodons + p.x] = rate;
  }
  for (int x = 0; x < kSenseCodons; ++x) {
    double* row = s + x * kSenseCodons;
    double sum = 0.0;
    for (int y = 0; y < kSenseCodons; ++y) {
      if (y != x) sum += row[y];
    }
    row[x] = -sum;
  }
}

namespace {

// Cold path: composes the warning for a decomposition that ran out of iterations.
void reportUnconverged(double mu, double kappa, double omega) {
  std::ostringstream text;
  text << "Veltrane::buildCodonModel(): eigen-decomposition did not converge for mu = " << mu
       << ", kappa = " << kappa << ", omega = " << omega << "; using the values as they stand";
  warning(text.str());
}

}  // namespace

ModelBuilder::ModelBuilder(const double* sqrtPi, ThreadPool* pool)
    : sqrtPi_(sqrtPi),
      pool_(pool),
      scratch_(static_cast<std::size_t>(kSenseCodons) * (pool != nullptr ? pool->size() : 1), 0.0) {
}

void ModelBuilder::decomposeByRows(bool on) {
  byRows_ = on;
  const std::size_t threads = pool_ != nullptr ? static_cast<std::size_t>(pool_->size()) : 1;
  work_.assign(on ? static_cast<std::size_t>(kSenseCodons) * kSenseCodons * threads : 0, 0.0);
}

// Returns the status instead of warning, so that pool threads can call it and the caller reports
// later. The thread index picks the slices of scratch_ and work_; two calls running at once need
// different indices and different models.
int ModelBuilder::buildQuietly(CodonModel& model, double mu, double kappa, double omega,
                               int thread) {
  const bool unit = model.unitEigenvalues.size == kSenseCodons;
  fillRateMatrix(model.matrix, unit ? 1.0 : mu, kappa, omega, sqrtPi_);
  double* scratch = scratch_.data() + static_cast<std::size_t>(kSenseCodons) * thread;
  double* values = unit ? model.unitEigenvalues.element : model.eigenvalues.element;
  const int status =
      byRows_ ? symmetricEigenByRows(
                    model.matrix.array, kSenseCodons, values, scratch,
                    work_.data() + static_cast<std::size_t>(kSenseCodons) * kSenseCodons * thread)
              : symmetricEigen(model.matrix.array, kSenseCodons, values, scratch);
  // The decomposition was done for mu = 1, so the eigenvalues in use are scaled here while the
  // unit ones stay untouched for later rescaling.
  if (unit) {
    for (int l = 0; l < kSenseCodons; ++l) model.eigenvalues[l] = values[l] * mu;
  }
  model.mu = mu;
  model.kappa = kappa;
  model.omega = omega;
  // Cached emissions, set sums and weights derive from the eigenvalues or eigenvectors just
  // replaced, so they must be emptied before the model is read again.
  model.cache61->reset();
  if (model.cache62) model.cache62->reset();
  std::fill(model.setSumsReady.begin(), model.setSumsReady.end(), 0);
  std::fill(model.weightsReady.begin(), model.weightsReady.end(), 0);
  return status;
}

// Works in the slices of thread 0, so it must not overlap another build on the same builder.
void ModelBuilder::build(CodonModel& model, double mu, double kappa, double omega) {
  const int status = buildQuietly(model, mu, kappa, omega, 0);
  if (status == -1) reportUnconverged(mu, kappa, omega);
}

void ModelBuilder::buildAll(BuildJob* jobs, int count) {
  if (pool_ == nullptr || pool_->size() == 1 || count < 2) {
    for (int c = 0; c < count; ++c) {
      BuildJob& job = jobs[c];
      if (job.rescaleFrom != nullptr) {
        rescaleMu(*job.model, *job.rescaleFrom, job.mu);
      } else {
        build(*job.model, job.mu, job.kappa, job.omega);
      }
    }
    return;
  }
  const int threads = pool_->size();
  auto task = [&](int w) {
    // Each share ends where the next begins, so no job is skipped or taken twice: 10 jobs on 4
    // threads split at 0, 2, 5, 7, 10. With fewer jobs than threads some shares are empty. Shares
    // run in no fixed order, so a job must not rescale from a model that another job of the batch
    // builds.
    const int first = static_cast<int>(static_cast<std::int64_t>(count) * w / threads);
    const int last = static_cast<int>(static_cast<std::int64_t>(count) * (w + 1) / threads);
    for (int c = first; c < last; ++c) {
      BuildJob& job = jobs[c];
      if (job.rescaleFrom != nullptr) {
        rescaleMu(*job.model, *job.rescaleFrom, job.mu);
        // Clears a -1 left in a reused job, which the loop after the run would otherwise report.
        job.status = 0;
      } else {
        job.status = buildQuietly(*job.model, job.mu, job.kappa, job.omega, w);
      }
    }
  };
  pool_->run(task);
  for (int c = 0; c < count; ++c) {
    if (jobs[c].status == -1) reportUnconverged(jobs[c].mu, jobs[c].kappa, jobs[c].omega);
  }
}

void ModelBuilder::rescaleMu(CodonModel& to, const CodonModel& from, double mu) const {
  std::copy(from.matrix.array, from.matrix.array + kSenseCodons * kSenseCodons, to.matrix.array);
  if (from.unitEigenvalues.size == kSenseCodons && to.unitEigenvalues.size == kSenseCodons) {
    for (int l = 0; l < kSenseCodons; ++l) {
      to.unitEigenvalues[l] = from.unitEigenvalues[l];
      to.eigenvalues[l] = from.unitEigenvalues[l] * mu;
    }
  } else {
    // Needs from.mu to be nonzero, which a newly constructed model does not satisfy. Going from mu
    // = 0.5 to 2 multiplies each eigenvalue by 4.
    const double ratio = mu / from.mu;
    for (int l = 0; l < kSenseCodons; ++l) to.eigenvalues[l] = from.eigenvalues[l] * ratio;
  }
  // The set sums are sums over the eigenvectors, which are those of `from`: its filled sums are
  // the values a fill of `to` would give, and its empty ones are filled on first use.
  std::copy(from.setSums.begin(), from.setSums.end(), to.setSums.begin());
  std::copy(from.setSumsReady.begin(), from.setSumsReady.end(), to.setSumsReady.begin());
  to.mu = mu;
  to.kappa = from.kappa;
  to.omega = from.omega;
  to.cache61->reset();
  if (to.cache62) to.cache62->reset();
  // Unlike the set sums, the weights depend on the eigenvalues and hence on mu, so they cannot be
  // carried over.
  std::fill(to.weightsReady.begin(), to.weightsReady.end(), 0);
}
