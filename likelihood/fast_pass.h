// The copying model in linear space: per (copier, site) the probabilities of the copied
// positions scaled to sum to one, and the accumulated logarithm of the scale factors. The
// passes need no log or exp per copied position; the values agree with the log-space passes to
// rounding.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers.h"

struct HmmInputs;
struct CodonModel;

// Working memory of one pass over one (ordering, copier) pair. Each thread that runs passes
// needs its own; nothing in it outlives a call. Aligned to a cache line, so that threads
// writing their own scratch do not share one.
struct alignas(64) FastScratch {
  void resize(int n);
  std::vector<double> e;      // emission of each copied position at one site
  std::vector<double> value;  // emission for each distinct state at one site (at most n)
};

class FastHmm {
 public:
  FastHmm() = default;
  ~FastHmm();
  FastHmm(const FastHmm&) = delete;
  FastHmm& operator=(const FastHmm&) = delete;

  // Obtains the arrays for `in` (which must outlive this object): per ordering one block for
  // the forward values and one for the backward values, each holding for every copier j the
  // L x j scaled probabilities and then the (n - 1) x L log scales. The same doubles as the
  // log-space arrays. Fatal "Veltrane::initialize(): failed to allocate alpha" (or "beta",
  // "alpha[]", "beta[]") when one of them cannot be obtained.
  void allocate(const HmmInputs* in);

  // Sites k0 <= k1 inside 0..L-1; the neighbouring site outside the range must be current.
  void forward(int k0, int k1, FastScratch& scratch);
  void backward(int k0, int k1, FastScratch& scratch);

  // One pass of copier j (1..n-1) in ordering i over sites `from` to `to` (inclusive, in steps
  // of Step = +1 forward into the forward values, -1 backward into the backward values). Pairs
  // (i, j) write disjoint memory, so different pairs may run at the same time with their own
  // scratch. Fatal "Veltrane::forward(): P=1.0" (or backward) for a rho <= 0.
  template <int Step>
  void passCopier(int i, int j, int from, int to, FastScratch& scratch) const;

  // The log-likelihood averaged over orderings, assembled at `site` as the log-space model
  // does; writes each ordering's log-likelihood into orderLik (norders entries).
  double logLikelihood(int site, Vector<double>& orderLik) const;
  // The term of copier j of ordering i in that log-likelihood (the log scale of the backward
  // values at site 0 for site <= 0, of the forward values at L - 1 for site >= L - 1). Reads
  // only the pair's own values and writes only emission cache entries for j predecessors, so
  // terms of different copiers may be formed at the same time.
  double pairTerm(int site, int i, int j) const;

  // Read access for tests: the scaled values of copier j at site k in ordering i (j entries)
  // and their log scale.
  const double* forwardAt(int i, int j, int k) const;
  const double* backwardAt(int i, int j, int k) const;
  double forwardLogScale(int i, int j, int k) const;
  double backwardLogScale(int i, int j, int k) const;

 private:
  void release();
  double* values(double* block, int j, int k) const {
    return block + linOffset_[j] + static_cast<std::int64_t>(k) * j;
  }
  double* scales(double* block, int j) const {
    return block + scaleOffset_ + static_cast<std::int64_t>(j - 1) * L_;
  }

  const HmmInputs* in_ = nullptr;
  int L_ = 0;
  // Per site k: the distinct codon states at k (distinct_ from distinctStart_[k] to
  // distinctStart_[k + 1]) and for each sequence s the index of its state among them
  // (slot_[k * n + s]), so a pass reads one emission per distinct state.
  std::vector<int> distinctStart_;
  std::vector<int> distinct_;
  std::vector<std::uint16_t> slot_;
  std::vector<std::int64_t> linOffset_;  // start of copier j's values within one block
  std::int64_t scaleOffset_ = 0;         // start of the log scales within one block
  double** forward_ = nullptr;           // norders blocks
  double** backward_ = nullptr;
  int allocatedOrders_ = 0;
};
