// The copying hidden Markov model: forward and backward arrays over orderings, copiers and
// sites, the passes that fill them, and the log-likelihood assembled at one site.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers.h"
#include "likelihood/blocks.h"
#include "likelihood/fast_pass.h"
#include "likelihood/likelihood_engine.h"
#include "model/emission.h"

class ThreadPool;

// How the passes compute: in log space, in a fixed order that makes a run reproducible bit for
// bit (Exact), or in linear space with rescaling (Fast), equal to rounding.
enum class LikelihoodMode { Exact, Fast };

// What the passes read; every pointer stays owned by the caller and must outlive the model.
struct HmmInputs {
  int n = 0;                                  // sequences
  int L = 0;                                  // codon sites
  int norders = 0;                            // orderings
  const Matrix<int>* haplotype = nullptr;     // n x L codon states
  const Matrix<int>* orderings = nullptr;     // norders x n: sequence at each position
  OmegaBlock* const* omegaBlockOf = nullptr;  // L entries
  RhoBlock* const* rhoBlockOf = nullptr;      // L - 1 entries
  const char* indelSite = nullptr;            // L flags
  EmissionInputs emission;
  // Runs the passes and the assembly at a site; null: one thread. Its size fixes the division
  // of the copiers among the threads at allocate().
  ThreadPool* pool = nullptr;
  LikelihoodMode mode = LikelihoodMode::Exact;  // read at allocate()
};

// What one thread's passes write besides the arrays. rows: haplotype rows of the copied
// positions of one ordering. logEmission: ln of the emission for each codon state of the copied
// sequence, valid for one (copier, site) while its seen entry equals stamp; sequences that share
// a codon at a site share the value, so its log is taken once. Aligned to a cache line, so
// that threads writing their own scratch do not share one.
struct alignas(64) PassScratch {
  std::vector<const int*> rows;
  // Indexed by codon state: 62 entries, and one more per ambiguous state.
  std::vector<double> logEmission;
  std::vector<std::uint32_t> seen;
  std::uint32_t stamp = 0;
  void nextStamp();
};

// Bytes of one thread's pass scratch and model-building scratch for n sequences (in Fast mode
// the linear-space pass scratch and the 61 x 61 scratch of the decomposition by rows).
std::int64_t threadScratchBytes(int n, LikelihoodMode mode = LikelihoodMode::Exact);

// The likelihood engine of the program; its passes and assemblies are plain loops.
class CopyingHmm final : public LikelihoodEngine {
 public:
  CopyingHmm() = default;
  ~CopyingHmm() override;
  CopyingHmm(const CopyingHmm&) = delete;
  CopyingHmm& operator=(const CopyingHmm&) = delete;

  void wire(const HmmInputs& inputs);
  // Obtains alpha and beta (every value 1.0): the top-level arrays of norders entries, alpha
  // first, then per ordering one contiguous block for alpha and then one for beta. Fatal
  // "Veltrane::initialize(): failed to allocate alpha" (or "beta", "alpha[]", "beta[]") when
  // one of them cannot be obtained. Requires wire().
  void allocate();

  // Recomputes alpha at sites max(start, 0) .. min(end, L - 1), increasing; alpha at the site
  // before the range must be current. Fatal "Veltrane::forward(): P=1.0" for a rho <= 0.
  void forward(int start, int end) override;
  // Recomputes beta at sites min(end, L - 1) down to max(start, 0); beta at the site after
  // the range must be current. Fatal "Veltrane::backward(): P=1.0" for a rho <= 0.
  void backward(int start, int end) override;
  // Log-likelihood averaged over orderings, assembled at `site` (beta totals at site 0 for
  // site <= 0, alpha totals at L - 1 for site >= L - 1, both arrays otherwise). Writes
  // orderLik() with the log-likelihood of each ordering.
  double logLikelihood(int site) override;

  const Vector<double>& orderLik() const { return orderLik_; }
  // The cached emission of the state pair x >= y for a copier with k predecessors at `site`,
  // from the model of the site's omega block.
  double emission(int site, int k, int x, int y) {
    return ::emission(*in_.omegaBlockOf[site]->model, in_.indelSite[site] != 0, k, x, y,
                      in_.emission);
  }

  // Read access for tests (Exact mode): slot l of copier j (1..n-1) at site k in ordering i.
  const double* alphaAt(int i, int j, int k) const;
  const double* betaAt(int i, int j, int k) const;
  // The linear-space arrays (Fast mode only).
  const FastHmm& fast() const { return fast_; }

 private:
  // One pass over sites `from` to `to` (inclusive, in steps of Step = +1 or -1) of the arrays
  // in `blocks`; the neighbour of site k is k - Step, and the interval crossed is the one
  // between them. Every (ordering, copier) pair is an independent recursion; the pairs go to
  // the threads by copier, as fixed at allocate().
  template <int Step>
  void pass(double* const* blocks, int from, int to);
  // The same in Fast mode: the linear-space recursion of every pair, dealt as in pass().
  template <int Step>
  void fastPass(int from, int to);
  // The recursion of copier j in ordering i over sites `from` to `to` of that ordering's
  // `block`. Writes only copier j's part of the block, the scratch, and emission cache entries
  // for j predecessors, so pairs of different copiers may run at the same time.
  template <int Step>
  void passCopier(double* block, int i, int j, int from, int to, PassScratch& s);
  // Ends the run with the pass's message when an interval the pass crosses has a rho that some
  // copier would find not positive; checked before any thread starts.
  template <int Step>
  void checkRho(int from, int to) const;
  // Fills the shared set sums of the models of sites first..last before a pass or an assembly
  // reads them on several threads (alignments with ambiguous codons only).
  void prepareAmbiguous(int first, int last);
  // The term of copier j of ordering i in the log-likelihood at interior `site`.
  double siteTerm(int site, int i, int j);
  void release();

  HmmInputs in_;
  std::vector<std::int64_t> offset_;  // start of copier j's block within one ordering
  std::int64_t perOrdering_ = 0;      // doubles in one ordering's block
  double** alpha_ = nullptr;          // norders blocks, one contiguous block per ordering
  double** beta_ = nullptr;
  int allocatedOrders_ = 0;  // entries of alpha_ and beta_
  double logEmissionOf(PassScratch& s, CodonModel& model, bool indel, int j, int copied, int own);
  // Runs task(w) for every thread w: on the pool, or on this thread without one or when there
  // are fewer than a few hundred emission terms of `work`.
  template <class Task>
  void onThreads(Task& task, std::int64_t work);
  std::int64_t pairTerms_ = 0;        // emission terms of all pairs at one site
  std::vector<PassScratch> scratch_;  // one per thread
  // The copiers of thread w: copierOrder_[copierStart_[w] .. copierStart_[w + 1]), largest
  // first. A copier's pairs all go to one thread, so that an emission cache entry, which is kept
  // per number of predecessors, has one writer; copier j costs j, and the copiers are dealt
  // largest first to the least loaded thread (the lowest index among equals).
  std::vector<int> copierOrder_;
  std::vector<int> copierStart_;
  std::vector<double> terms_;  // norders x n: copier j's term of ordering i at the assembly site
  std::size_t states_ = 62;    // codon states of the pass scratch: 62, and one per ambiguous state
  Vector<double> orderLik_;
  FastHmm fast_;                          // Fast mode: its arrays instead of alpha_ and beta_
  std::vector<FastScratch> fastScratch_;  // Fast mode: the scratch of the passes, per thread
};

// Bytes the forward/backward arrays and the 2L codon models are expected to take:
// 16 * (norders * ((L * ((n + 2) / 2 + 1) + 1) * (n - 1) + 1) + L * (1830 n + 3785)), exact.
// Sizes whose estimate exceeds the 64-bit range give the largest 64-bit value.
std::int64_t memoryEstimateBytes(int n, int L, int norders);
// The same estimate times 1e-6, formed from the exact integer for every size (the number the
// set-up message prints).
double memoryEstimateMegabytes(int n, int L, int norders);
// The estimate of a run on `threads` threads: the same plus threadScratchBytes(n, mode) for
// every thread after the first (a one-thread run's scratch lives inside objects the estimate
// leaves out), in Fast mode plus 2L x 61 doubles of unit eigenvalues, exact and capped in the
// same way.
std::int64_t memoryEstimateBytes(int n, int L, int norders, int threads,
                                 LikelihoodMode mode = LikelihoodMode::Exact);
double memoryEstimateMegabytes(int n, int L, int norders, int threads,
                               LikelihoodMode mode = LikelihoodMode::Exact);
