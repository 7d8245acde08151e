// The copying hidden Markov model: storage, forward and backward passes, assembly at a site.
#include "likelihood/copying_hmm.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "foundation/codon_counts.h"
#include "foundation/diagnostics.h"
#include "foundation/thread_pool.h"
#include "model/codon_model.h"

namespace {

// Scores a set of sequences by letting each one, in several orderings, copy from those placed
// before it, with a separate recursion along the sites for every pair of ordering and copier.
// wire() and then allocate() come first; forward() and backward() fill the arrays over a range of
// sites, and logLikelihood() joins them at one site. Exact mode works here in log space, while
// Fast mode hands each pair to fast_. Threads share the work by copier, but the final sums run on
// the calling thread in a fixed order, because floating-point addition depends on order.
const char* const kForwardRhoMessage = "Veltrane::forward(): P=1.0";
const char* const kBackwardRhoMessage = "Veltrane::backward(): P=1.0";
// Below this many emission terms (sites x orderings x copied positions) a pass or an assembly
// does every thread's share on the calling thread: waking the pool would cost more.
constexpr std::int64_t kSmallWork = 600;

const char* const kAllocateOrigin = "Veltrane::initialize(): failed to allocate ";

// The one log-add of the program: ln(e^total + e^term), exponentiating only values <= 0.
inline double logAdd(double total, double term) {
  // Factoring out the larger value keeps the sum finite where e^total itself would underflow to 0:
  // for total = -1000 and term = -1001, d = -1 and the result is -1000 + ln(1 + e^-1) = -999.687.
  const double d = term - total;
  if (d < 0) return total + std::log(1.0 + std::exp(d));
  return term + std::log(1.0 + std::exp(-d));
}

// ln(1 + e^x) of a step's switch term. Where e^x is beyond the doubles (x above 709.78: a
// copier whose path is that much less likely than the sum over copiers, after a long stretch of
// intervals it could hardly leave) the value is x itself, which it equals to far below the last
// bit; everywhere else the bits are those of the formula.
inline double logOnePlusExp(double x) {
  const double e = std::exp(x);
  return e <= std::numeric_limits<double>::max() ? std::log(1.0 + e) : x;
}

// Kept out of line so the passes carry no message formatting.
[[noreturn]] __attribute__((noinline, cold)) void rhoNotPositive(const char* message) {
  error(message);
}

[[noreturn]] __attribute__((noinline, cold)) void allocationFailed(const char* array) {
  error(std::string(kAllocateOrigin) + array);
}

// Doubles in one ordering's block: L sites of j + 1 slots for each copier j = 1..n-1. Returns
// false when the count does not fit in one allocation.
bool perOrderingCount(int n, int L, std::int64_t& count) {
  // Copier j needs j + 1 slots per site, so the sum over j is (n - 1)(n + 2) / 2: for n = 4, 2 + 3
  // + 4 = 9 = 3 * 6 / 2.
  count = 0;
  if (n < 2 || L < 1) return true;
  const std::int64_t slots =
      (static_cast<std::int64_t>(n) - 1) * (static_cast<std::int64_t>(n) + 2) / 2;
  const std::int64_t maxCount =
      static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double));
  // Dividing the limit instead of multiplying the sizes keeps the test itself from overflowing.
  if (slots > maxCount / L) return false;
  count = slots * L;
  return true;
}

// A count that does not fit gives null just as a failed allocation does, so the caller reports
// both in one way. A count of 0 still gives a non-null pointer and is no failure.
double* obtainBlock(std::int64_t count, bool fits) {
  if (!fits) return nullptr;
  double* block = new (std::nothrow) double[static_cast<std::size_t>(count)];
  if (block != nullptr) std::fill(block, block + count, 1.0);
  return block;
}

// The products of three sizes can pass 64 bits, so the estimates are formed in 128 bits and
// narrowed only at the end.
__extension__ typedef unsigned __int128 Wide;

Wide memoryEstimateWide(int n, int L, int norders) {
  // Every factor is non-negative for the sizes a run can have (n >= 1, L >= 1, norders >= 1).
  const Wide N = static_cast<Wide>(static_cast<std::int64_t>(n));
  const Wide S = static_cast<Wide>(static_cast<std::int64_t>(L));
  const Wide O = static_cast<Wide>(static_cast<std::int64_t>(norders));
  // (N + 2) / 2 is an integer division and rounds down for odd n. With n = 4, L = 10 and norders =
  // 2: 16 * (2 * ((10 * 4 + 1) * 3 + 1) + 10 * 11105) = 16 * 111298 = 1780768 bytes.
  return 16 * (O * ((S * ((N + 2) / 2 + 1) + 1) * (N - 1) + 1) + S * (1830 * N + 3785));
}

Wide memoryEstimateWide(int n, int L, int norders, int threads, LikelihoodMode mode) {
  const Wide extra = threads > 1 ? static_cast<Wide>(static_cast<std::int64_t>(threads) - 1) *
                                       static_cast<Wide>(threadScratchBytes(n, mode))
                                 : 0;
  // Fast mode: every one of the 2L codon models keeps its 61 eigenvalues for mu = 1 too, and
  // its emission weights: 61 doubles and a flag per copier count.
  const Wide unit =
      mode == LikelihoodMode::Fast
          ? 2 * static_cast<Wide>(static_cast<std::int64_t>(L)) *
                (kSenseCodons * sizeof(double) + static_cast<Wide>(static_cast<std::int64_t>(n)) *
                                                     (kSenseCodons * sizeof(double) + 1))
          : 0;
  return memoryEstimateWide(n, L, norders) + extra + unit;
}

}  // namespace

CopyingHmm::~CopyingHmm() { release(); }

// states_ sizes the scratch in allocate(), and the arrays are sized from these inputs too, so
// allocate() must follow whenever sizes, mode, pool or ambiguous states change.
void CopyingHmm::wire(const HmmInputs& inputs) {
  in_ = inputs;
  states_ = static_cast<std::size_t>(
      in_.emission.ambiguous != nullptr ? in_.emission.ambiguous->states() : kFirstAmbiguousState);
}

void CopyingHmm::release() {
  // The count comes from the arrays' own allocation, not from in_.norders, which a later wire()
  // may have changed.
  const int count = allocatedOrders_;
  allocatedOrders_ = 0;
  if (alpha_ != nullptr) {
    for (int i = 0; i < count; ++i) delete[] alpha_[i];
    delete[] alpha_;
    alpha_ = nullptr;
  }
  if (beta_ != nullptr) {
    for (int i = 0; i < count; ++i) delete[] beta_[i];
    delete[] beta_;
    beta_ = nullptr;
  }
}

void CopyingHmm::allocate() {
  release();
  const int n = in_.n;
  const int L = in_.L;
  const int norders = in_.norders;
  const int threads = in_.pool != nullptr ? in_.pool->size() : 1;
  if (in_.mode == LikelihoodMode::Fast) {
    fast_.allocate(&in_);
    fastScratch_.assign(static_cast<std::size_t>(threads), FastScratch());
    for (FastScratch& s : fastScratch_) s.resize(n);
  } else {
    std::int64_t count = 0;
    const bool fits = perOrderingCount(n, L, count);

    const std::size_t tops = static_cast<std::size_t>(norders > 0 ? norders : 0);
    // A negative count is reported as a failed allocation; zero gives a valid empty array.
    alpha_ = norders < 0 ? nullptr : new (std::nothrow) double*[tops];
    if (alpha_ == nullptr) allocationFailed("alpha");
    std::fill(alpha_, alpha_ + tops, nullptr);
    beta_ = new (std::nothrow) double*[tops];
    if (beta_ == nullptr) allocationFailed("beta");
    std::fill(beta_, beta_ + tops, nullptr);
    // Set only once both top arrays exist and are filled with null. If a block below cannot be
    // obtained and the fatal handler throws, release() can then delete every entry, as delete[] on
    // null does nothing.
    allocatedOrders_ = static_cast<int>(tops);
    for (int i = 0; i < norders; ++i) {
      alpha_[i] = obtainBlock(count, fits);
      if (alpha_[i] == nullptr) allocationFailed("alpha[]");
      beta_[i] = obtainBlock(count, fits);
      if (beta_[i] == nullptr) allocationFailed("beta[]");
    }

    perOrdering_ = count;
    offset_.assign(static_cast<std::size_t>(n > 1 ? n : 1), 0);
    // Copier j takes L * (j + 1) doubles. With L = 10 and n = 4 the offsets of copiers 1, 2 and 3
    // are 0, 20 and 50, and the block ends at 50 + 40 = 90.
    for (int j = 1; j + 1 < n; ++j)
      offset_[j + 1] = offset_[j] + static_cast<std::int64_t>(L) * (j + 1);
    scratch_.assign(static_cast<std::size_t>(threads), PassScratch());
    for (PassScratch& s : scratch_) {
      s.rows.assign(static_cast<std::size_t>(n > 0 ? n : 0), nullptr);
      s.logEmission.assign(states_, 0.0);
      // Zero marks an entry as stale, because nextStamp() makes the stamp at least 1 before the
      // first lookup.
      s.seen.assign(states_, 0u);
    }
  }
  orderLik_.resize(norders > 0 ? norders : 0);
  terms_.assign(
      static_cast<std::size_t>(norders > 0 ? norders : 0) * static_cast<std::size_t>(n > 0 ? n : 0),
      0.0);

  std::vector<std::int64_t> load(static_cast<std::size_t>(threads), 0);
  std::vector<std::vector<int>> dealt(static_cast<std::size_t>(threads));
  // With n = 6 and two threads, copier 5 goes to thread 0, 4 and 3 to thread 1, then 2 and, on a
  // tie of 7 to 7, 1 to thread 0: loads 8 and 7.
  for (int j = n - 1; j >= 1; --j) {
    int w = 0;
    for (int t = 1; t < threads; ++t) {
      if (load[t] < load[w]) w = t;
    }
    load[w] += j;
    dealt[w].push_back(j);
  }
  // Copier j compares itself with j positions, so each ordering costs 1 + ... + (n - 1) terms per
  // site: n = 4 and two orderings make 12.
  pairTerms_ = static_cast<std::int64_t>(norders) * n * (n - 1) / 2;
  // The lists are laid end to end: {5, 2, 1} and {4, 3} become copierOrder_ = 5 2 1 4 3 with
  // copierStart_ = 0 3 5. The extra last entry lets thread w read its end at w + 1.
  copierOrder_.clear();
  copierStart_.assign(1, 0);
  for (const std::vector<int>& copiers : dealt) {
    copierOrder_.insert(copierOrder_.end(), copiers.begin(), copiers.end());
    copierStart_.push_back(static_cast<int>(copierOrder_.size()));
  }
}

// Slots 0 .. j - 1 hold the log values for each copied position and slot j their log total. With L
// = 10, copier 2 at site 3 starts at 20 + 3 * 3 = 29 and has its total at 31.
const double* CopyingHmm::alphaAt(int i, int j, int k) const {
  return alpha_[i] + offset_[j] + static_cast<std::int64_t>(k) * (j + 1);
}

const double* CopyingHmm::betaAt(int i, int j, int k) const {
  return beta_[i] + offset_[j] + static_cast<std::int64_t>(k) * (j + 1);
}

// Raising the stamp makes all cached logs stale at once, without clearing the array at each site.
void PassScratch::nextStamp() {
  if (++stamp == 0) {  // after 2^32 (copier, site) pairs the stamps start over
    std::fill(seen.begin(), seen.end(), 0u);
    stamp = 1;
  }
}

std::int64_t threadScratchBytes(int n, LikelihoodMode mode) {
  if (mode == LikelihoodMode::Fast) {
    // The pass scratch (n emissions, 62 values) and the model builder's 61 + 61 x 61 doubles.
    return static_cast<std::int64_t>(
        sizeof(double) * (static_cast<std::size_t>(n > 0 ? n : 0) + kCodonStatesWithIndel) +
        sizeof(double) * (kSenseCodons + static_cast<std::size_t>(kSenseCodons) * kSenseCodons));
  }
  // The pass scratch (62 logs, 62 stamps, the stamp, n row pointers) and the model builder's
  // 61 doubles.
  return static_cast<std::int64_t>(
      sizeof(double) * kCodonStatesWithIndel + sizeof(std::uint32_t) * (kCodonStatesWithIndel + 1) +
      sizeof(const int*) * static_cast<std::size_t>(n > 0 ? n : 0) + sizeof(double) * kSenseCodons);
}

// The cache is keyed by the copied state alone, so nextStamp() must be called whenever the model,
// the indel flag, j or the copier's own state changes; passCopier() does so at each site. The
// emission takes the larger state first.
inline double CopyingHmm::logEmissionOf(PassScratch& s, CodonModel& model, bool indel, int j,
                                        int copied, int own) {
  if (s.seen[copied] == s.stamp) return s.logEmission[copied];
  const double t = copied > own ? ::emission(model, indel, j, copied, own, in_.emission)
                                : ::emission(model, indel, j, own, copied, in_.emission);
  s.seen[copied] = s.stamp;
  return s.logEmission[copied] = std::log(t);
}

template <class Task>
void CopyingHmm::onThreads(Task& task, std::int64_t work) {
  if (in_.pool == nullptr) {
    task(0);
  } else if (work < kSmallWork) {
    // Every share still runs with its own w, so the copiers and scratch are those of a pool run.
    // At 12 terms per site, 49 sites (588 terms) stay here and 50 (600) go to the pool.
    ThreadPool::runHere(task, in_.pool->size());
  } else {
    in_.pool->run(task);
  }
}

template <int Step>
void CopyingHmm::checkRho(int from, int to) const {
  // Without a copier or an ordering no rho is used, so none is judged.
  if (in_.n < 2 || in_.norders < 1) return;
  const int edge = Step > 0 ? 0 : in_.L - 1;
  // -rho / j is negative for every copier j exactly when it is for the largest one.
  const double largest = static_cast<double>(in_.n - 1);
  for (int k = from; k != to + Step; k += Step) {
    if (k == edge) continue;
    // Interval m joins sites m and m + 1, so arriving at site 5 crosses interval 4 forwards and
    // interval 5 backwards.
    const double rho = in_.rhoBlockOf[Step > 0 ? k - 1 : k]->rho;
    // The negated comparison also rejects a NaN, and a rho so small that the quotient rounds to
    // zero.
    if (!(-rho / largest < 0)) rhoNotPositive(Step > 0 ? kForwardRhoMessage : kBackwardRhoMessage);
  }
}

template <int Step>
void CopyingHmm::passCopier(double* const block, int i, int j, int from, int to, PassScratch& s) {
  // The site where the recursion starts: the first site forwards, the last one backwards.
  const int edge = Step > 0 ? 0 : in_.L - 1;
  const Matrix<int>& haplotype = *in_.haplotype;
  const int* order = (*in_.orderings)[i];
  const int* const* const rows = s.rows.data();
  for (int p = 0; p <= j; ++p) s.rows[p] = haplotype[order[p]];
  const double lnj = std::log(static_cast<double>(j));
  const std::int64_t width = j + 1;
  double* const copier = block + offset_[j];
  const int* const own = rows[j];
  for (int k = from; k != to + Step; k += Step) {
    double* const a = copier + k * width;
    CodonModel& model = *in_.omegaBlockOf[k]->model;
    const bool indel = in_.indelSite[k] != 0;
    const int cj = own[k];
    if (k == edge) {
      s.nextStamp();
      for (int l = 0; l < j; ++l) {
        const double v = logEmissionOf(s, model, indel, j, rows[l][k], cj) - lnj;
        a[l] = v;
        a[j] = l == 0 ? v : logAdd(a[j], v);
      }
      continue;
    }
    // The interval crossed lies between site k and its neighbour k - Step; checkRho has made
    // sure that u < 0.
    const double rho = in_.rhoBlockOf[Step > 0 ? k - 1 : k]->rho;
    const double u = -rho / j;
    const double f = std::exp(u);
    const double lf = u;
    const double lg = std::log(1.0 - f);
    const double* const P = a - Step * width;
    s.nextStamp();
    if (f >= 0.5) {
      for (int l = 0; l < j; ++l) {
        const double v = logEmissionOf(s, model, indel, j, rows[l][k], cj) + lf + P[l] +
                         logOnePlusExp(lg - lf + P[j] - P[l] - lnj);
        a[l] = v;
        a[j] = l == 0 ? v : logAdd(a[j], v);
      }
    } else {
      for (int l = 0; l < j; ++l) {
        const double v = logEmissionOf(s, model, indel, j, rows[l][k], cj) + lg - lnj + P[j] +
                         logOnePlusExp(lf - lg + P[l] + lnj - P[j]);
        a[l] = v;
        a[j] = l == 0 ? v : logAdd(a[j], v);
      }
    }
  }
}

void CopyingHmm::prepareAmbiguous(int first, int last) {
  if (states_ <= static_cast<std::size_t>(kFirstAmbiguousState)) return;
  const CodonModel* previous = nullptr;
  for (int k = first; k <= last; ++k) {
    CodonModel* model = in_.omegaBlockOf[k]->model;
    // Neighbouring sites of one block share a model, so comparing with the previous site's model
    // prepares it once per block.
    if (model != previous) prepareSetSums(*model, in_.emission);
    previous = model;
  }
}

template <int Step>
void CopyingHmm::pass(double* const* blocks, int from, int to) {
  // This must come before the threads start, since a task given to the pool may neither throw nor
  // end the process.
  checkRho<Step>(from, to);
  prepareAmbiguous(std::min(from, to), std::max(from, to));
  const int norders = in_.norders;
  auto task = [&](int w) {
    PassScratch& s = scratch_[w];
    for (int c = copierStart_[w]; c < copierStart_[w + 1]; ++c) {
      const int j = copierOrder_[c];
      for (int i = 0; i < norders; ++i) passCopier<Step>(blocks[i], i, j, from, to, s);
    }
  };
  const std::int64_t sites = Step > 0 ? to - from + 1 : from - to + 1;
  onThreads(task, sites * pairTerms_);
}

template <int Step>
void CopyingHmm::fastPass(int from, int to) {
  checkRho<Step>(from, to);
  prepareAmbiguous(std::min(from, to), std::max(from, to));
  const int norders = in_.norders;
  auto task = [&](int w) {
    FastScratch& s = fastScratch_[w];
    for (int c = copierStart_[w]; c < copierStart_[w + 1]; ++c) {
      const int j = copierOrder_[c];
      for (int i = 0; i < norders; ++i) fast_.passCopier<Step>(i, j, from, to, s);
    }
  };
  const std::int64_t sites = Step > 0 ? to - from + 1 : from - to + 1;
  onThreads(task, sites * pairTerms_);
}

void CopyingHmm::forward(int start, int end) {
  const int k0 = std::max(start, 0);
  const int k1 = std::min(end, in_.L - 1);
  // A range wholly outside the sites does nothing: with L = 10, (8, 15) is cut to 8 .. 9 and (10,
  // 12) is empty.
  if (k0 > k1) return;
  if (in_.mode == LikelihoodMode::Fast) return fastPass<1>(k0, k1);
  pass<1>(alpha_, k0, k1);
}

void CopyingHmm::backward(int start, int end) {
  const int k0 = std::max(start, 0);
  const int k1 = std::min(end, in_.L - 1);
  if (k0 > k1) return;
  if (in_.mode == LikelihoodMode::Fast) return fastPass<-1>(k1, k0);
  // The caller gives start <= end as for forward(); the ends are swapped here because the pass
  // runs downwards.
  pass<-1>(beta_, k1, k0);
}

double CopyingHmm::siteTerm(int site, int i, int j) {
  // Both arrays hold the emission at the site, and beta the 1/j of the copied position.
  const Matrix<int>& haplotype = *in_.haplotype;
  const int* order = (*in_.orderings)[i];
  const double* a = alphaAt(i, j, site);
  const double* b = betaAt(i, j, site);
  const double lnj = std::log(static_cast<double>(j));
  const int cj = haplotype[order[j]][site];
  double v = 0;
  for (int l = 0; l < j; ++l) {
    const int cl = haplotype[order[l]][site];
    const double t = cl > cj ? emission(site, j, cl, cj) : emission(site, j, cj, cl);
    // The product of both arrays has the emission t twice and a factor 1/j carried along from the
    // backward edge. Dividing by t and multiplying by j leaves each path through position l
    // counted once.
    const double w = a[l] + b[l] - std::log(t) + lnj;
    v = l == 0 ? w : logAdd(v, w);
  }
  return v;
}

double CopyingHmm::logLikelihood(int site) {
  const int n = in_.n;
  const int L = in_.L;
  const int norders = in_.norders;
  double* const terms = terms_.data();
  if (in_.mode == LikelihoodMode::Fast) {
    // The linear-space terms, to the same slots and summed in the same order as below.
    prepareAmbiguous(std::max(site, 0), std::min(site, L - 1));
    auto task = [&](int w) {
      for (int c = copierStart_[w]; c < copierStart_[w + 1]; ++c) {
        const int j = copierOrder_[c];
        for (int i = 0; i < norders; ++i) terms[i * n + j] = fast_.pairTerm(site, i, j);
      }
    };
    if (site <= 0 || site >= L - 1) {
      // copierStart_ has one entry more than there are threads, so this covers every share, with
      // or without a pool.
      ThreadPool::runHere(task, static_cast<int>(copierStart_.size()) - 1);
    } else {
      onThreads(task, pairTerms_);
    }
  } else if (site <= 0 || site >= L - 1) {
    for (int i = 0; i < norders; ++i) {
      for (int j = 1; j < n; ++j) {
        // At either end one array has already taken in all the sites, so its total in slot j is
        // the copier's whole term and needs no correction.
        terms[i * n + j] = site <= 0 ? betaAt(i, j, 0)[j] : alphaAt(i, j, L - 1)[j];
      }
    }
  } else {
    // The terms go to their own slots by copier, as the passes do; they are summed below in
    // the fixed order.
    prepareAmbiguous(site, site);
    auto task = [&](int w) {
      for (int c = copierStart_[w]; c < copierStart_[w + 1]; ++c) {
        const int j = copierOrder_[c];
        for (int i = 0; i < norders; ++i) terms[i * n + j] = siteTerm(site, i, j);
      }
    };
    onThreads(task, pairTerms_);
  }
  double total = 0;
  for (int i = 0; i < norders; ++i) {
    // The sequence at position 0 contributes ln 0.5 per site and nothing else.
    orderLik_[i] = L * std::log(0.5);
    for (int j = 1; j < n; ++j) orderLik_[i] += terms[i * n + j];
    total = i == 0 ? orderLik_[i] : logAdd(total, orderLik_[i]);
  }
  // Turns the sum over orderings into a mean, so norders must be at least 1. Orderings of -10 and
  // -12 give -10 + 0.127 - 0.693 = -10.566.
  return total - std::log(static_cast<double>(norders));
}

std::int64_t memoryEstimateBytes(int n, int L, int norders) {
  const Wide bytes = memoryEstimateWide(n, L, norders);
  const Wide limit = static_cast<Wide>(std::numeric_limits<std::int64_t>::max());
  // Compared while still 128 bits wide, as narrowing first could turn a huge estimate into a small
  // or negative one.
  return bytes > limit ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(bytes);
}

double memoryEstimateMegabytes(int n, int L, int norders) {
  // Converted straight from the wide integer, so this figure is not capped as the byte count is.
  return static_cast<double>(memoryEstimateWide(n, L, norders)) * 1e-6;
}

std::int64_t memoryEstimateBytes(int n, int L, int norders, int threads, LikelihoodMode mode) {
  const Wide bytes = memoryEstimateWide(n, L, norders, threads, mode);
  const Wide limit = static_cast<Wide>(std::numeric_limits<std::int64_t>::max());
  return bytes > limit ? std::numeric_limits<std::int64_t>::max()
                       : static_cast<std::int64_t>(bytes);
}

double memoryEstimateMegabytes(int n, int L, int norders, int threads, LikelihoodMode mode) {
  return static_cast<double>(memoryEstimateWide(n, L, norders, threads, mode)) * 1e-6;
}
