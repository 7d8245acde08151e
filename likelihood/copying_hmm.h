// The copying hidden Markov model: forward and backward arrays over orderings, copiers and
// sites, the passes that fill them, and the log-likelihood assembled at one site.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/containers.h"
#include "likelihood/blocks.h"
#include "likelihood/fast_pass.h"
#include "model/emission.h"

class Random;

// How the passes compute: in log space, in a fixed order that makes a run reproducible bit for
// bit (Exact), or in linear space with rescaling (Fast), equal to rounding.
enum class LikelihoodMode { Exact, Fast };

// What the passes read; every pointer stays owned by the caller and must outlive the model.
struct HmmInputs {
  int n = 0;        // sequences
  int L = 0;        // codon sites
  int norders = 0;  // orderings
  const Matrix<int>* haplotype = nullptr;   // n x L codon states
  const Matrix<int>* orderings = nullptr;   // norders x n: sequence at each position
  OmegaBlock* const* omegaBlockOf = nullptr; // L entries
  RhoBlock* const* rhoBlockOf = nullptr;    // L - 1 entries
  const char* indelSite = nullptr;          // L flags
  EmissionInputs emission;
  LikelihoodMode mode = LikelihoodMode::Exact;
};

class CopyingHmm {
 public:
  CopyingHmm() = default;
  ~CopyingHmm();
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
  void forward(int start, int end);
  // Recomputes beta at sites min(end, L - 1) down to max(start, 0); beta at the site after
  // the range must be current. Fatal "Veltrane::backward(): P=1.0" for a rho <= 0.
  void backward(int start, int end);
  // Log-likelihood averaged over orderings, assembled at `site` (beta totals at site 0 for
  // site <= 0, alpha totals at L - 1 for site >= L - 1, both arrays otherwise). Writes
  // orderLik() with the log-likelihood of each ordering.
  double logLikelihood(int site);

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
  // between them.
  template <int Step>
  void pass(double* const* blocks, int from, int to);
  void release();

  HmmInputs in_;
  std::vector<std::int64_t> offset_;  // start of copier j's block within one ordering
  std::int64_t perOrdering_ = 0;      // doubles in one ordering's block
  double** alpha_ = nullptr;          // norders blocks, one contiguous block per ordering
  double** beta_ = nullptr;
  int allocatedOrders_ = 0;           // entries of alpha_ and beta_
  std::vector<const int*> rows_;      // pass scratch: haplotype rows of one ordering
  // Pass scratch: ln of the emission for each codon state of the copied sequence, valid for one
  // (copier, site) while its stamp equals stamp_. Sequences that share a codon at a site share
  // the value, so its log is taken once.
  double logEmission_[62] = {};
  std::uint32_t seen_[62] = {};
  std::uint32_t stamp_ = 0;
  double logEmissionOf(CodonModel& model, bool indel, int j, int copied, int own);
  void nextStamp();
  Vector<double> orderLik_;
  FastHmm fast_;             // Fast mode: its arrays instead of alpha_ and beta_
  FastScratch fastScratch_;  // Fast mode: the scratch of the passes
};

// Bytes the forward/backward arrays and the 2L codon models are expected to take:
// 16 * (norders * ((L * ((n + 2) / 2 + 1) + 1) * (n - 1) + 1) + L * (1830 n + 3785)), exact.
// Sizes whose estimate exceeds the 64-bit range give the largest 64-bit value.
std::int64_t memoryEstimateBytes(int n, int L, int norders);
// The same estimate times 1e-6, formed from the exact integer for every size (the number the
// set-up message prints).
double memoryEstimateMegabytes(int n, int L, int norders);

// Draws `norders` random orderings of n sequences into `orderings` (norders x n) and returns
// the drawn numbers in order (ordering by ordering), one uniform deviate per position.
std::vector<int> drawRandomOrderings(int n, int norders, Random& random, Matrix<int>& orderings);
