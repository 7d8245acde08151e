// The copying model in linear space with per-(copier, site) rescaling.
//
// For copier j at site k let A[l] be the probability of the sequence so far with position l
// copied at k. With f = exp(-rho / j) and g = 1 - f the recursion is
//   A_k[l] = e_k[l] * (f * A_{k-1}[l] + g / j * sum_m A_{k-1}[m]),
// and with A_{k-1} = exp(C_{k-1}) * a_{k-1}, a summing to one, this is
//   t[l] = e_k[l] * (f * a_{k-1}[l] + g / j),  s = sum t,  a_k = t / s,  C_k = C_{k-1} + ln s.
// Emissions are at least 2^-52 and at most one, so s lies in [2^-52 * min(f + g / j), 1] and
// neither the values nor the scales leave the range of a double, however long the alignment.
#include "likelihood/fast_pass.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <new>
#include <string>

#include "foundation/diagnostics.h"
#include "likelihood/copying_hmm.h"
#include "model/emission.h"

namespace {

const char* const kForwardRhoMessage = "Veltrane::forward(): P=1.0";
const char* const kBackwardRhoMessage = "Veltrane::backward(): P=1.0";
const char* const kAllocateOrigin = "Veltrane::initialize(): failed to allocate ";

[[noreturn]] __attribute__((noinline, cold)) void rhoNotPositive(const char* message) {
  error(message);
}

[[noreturn]] __attribute__((noinline, cold)) void allocationFailed(const char* array) {
  error(std::string(kAllocateOrigin) + array);
}

inline double logAdd(double total, double term) {
  const double d = term - total;
  if (d < 0) return total + std::log(1.0 + std::exp(d));
  return term + std::log(1.0 + std::exp(-d));
}

// Sum of x[0..m) in four interleaved partial sums (a fixed order, so the bits do not depend on
// how the compiler lays out the loop).
inline double sumOf(const double* x, int m) {
  double s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  int l = 0;
  for (; l + 4 <= m; l += 4) {
    s0 += x[l];
    s1 += x[l + 1];
    s2 += x[l + 2];
    s3 += x[l + 3];
  }
  for (; l < m; ++l) s0 += x[l];
  return (s0 + s1) + (s2 + s3);
}

// t[l] = e[l] * (f * p[l] + c), then t scaled by 1 / sum t; returns the sum.
inline double stepAndScale(const double* __restrict e, const double* __restrict p, double f,
                           double c, double* __restrict t, int m) {
  for (int l = 0; l < m; ++l) t[l] = e[l] * (f * p[l] + c);
  const double s = sumOf(t, m);
  const double inv = 1.0 / s;
  for (int l = 0; l < m; ++l) t[l] *= inv;
  return s;
}

double* obtainBlock(std::int64_t count) {
  double* block = new (std::nothrow) double[static_cast<std::size_t>(count)];
  if (block != nullptr) std::fill(block, block + count, 1.0);
  return block;
}

}  // namespace

void FastScratch::resize(int n) {
  e.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
  value.assign(static_cast<std::size_t>(n > 0 ? n : 0), 0.0);
}

FastHmm::~FastHmm() { release(); }

void FastHmm::release() {
  const int count = allocatedOrders_;
  allocatedOrders_ = 0;
  if (forward_ != nullptr) {
    for (int i = 0; i < count; ++i) delete[] forward_[i];
    delete[] forward_;
    forward_ = nullptr;
  }
  if (backward_ != nullptr) {
    for (int i = 0; i < count; ++i) delete[] backward_[i];
    delete[] backward_;
    backward_ = nullptr;
  }
}

void FastHmm::allocate(const HmmInputs* in) {
  release();
  in_ = in;
  const int n = in->n;
  const int L = in->L;
  const int norders = in->norders;
  L_ = L;
  // Per copier j: L * j values and L log scales, (n - 1) (n + 2) / 2 * L doubles in all.
  std::int64_t count = 0;
  bool fits = true;
  if (n >= 2 && L >= 1) {
    const std::int64_t slots =
        (static_cast<std::int64_t>(n) - 1) * (static_cast<std::int64_t>(n) + 2) / 2;
    const std::int64_t maxCount =
        static_cast<std::int64_t>(std::numeric_limits<std::ptrdiff_t>::max() / sizeof(double));
    fits = slots <= maxCount / L;
    if (fits) count = slots * L;
  }
  const std::size_t tops = static_cast<std::size_t>(norders > 0 ? norders : 0);
  forward_ = norders < 0 ? nullptr : new (std::nothrow) double*[tops];
  if (forward_ == nullptr) allocationFailed("alpha");
  std::fill(forward_, forward_ + tops, nullptr);
  backward_ = new (std::nothrow) double*[tops];
  if (backward_ == nullptr) allocationFailed("beta");
  std::fill(backward_, backward_ + tops, nullptr);
  allocatedOrders_ = static_cast<int>(tops);
  for (int i = 0; i < norders; ++i) {
    forward_[i] = fits ? obtainBlock(count) : nullptr;
    if (forward_[i] == nullptr) allocationFailed("alpha[]");
    backward_[i] = fits ? obtainBlock(count) : nullptr;
    if (backward_[i] == nullptr) allocationFailed("beta[]");
  }
  linOffset_.assign(static_cast<std::size_t>(n > 1 ? n : 1), 0);
  for (int j = 1; j + 1 < n; ++j)
    linOffset_[j + 1] = linOffset_[j] + static_cast<std::int64_t>(L) * j;
  scaleOffset_ = n > 1 ? linOffset_[n - 1] + static_cast<std::int64_t>(L) * (n - 1) : 0;

  distinctStart_.assign(static_cast<std::size_t>(L > 0 ? L + 1 : 1), 0);
  distinct_.clear();
  slot_.assign(
      static_cast<std::size_t>(n > 0 && L > 0 ? n : 0) * static_cast<std::size_t>(L > 0 ? L : 0),
      0);
  // Every state a site can hold: the codons, the indel state and the ambiguous states. A site
  // holds at most n distinct ones, so a slot fits in 16 bits for any alignment that fits in
  // memory.
  const std::size_t states = static_cast<std::size_t>(
      in->emission.ambiguous != nullptr ? in->emission.ambiguous->states() : kFirstAmbiguousState);
  std::vector<int> index(states, -1);
  for (int k = 0; k < L; ++k) {
    std::fill(index.begin(), index.end(), -1);
    for (int s = 0; s < n; ++s) {
      const int c = (*in->haplotype)[s][k];
      if (index[c] < 0) {
        index[c] = static_cast<int>(distinct_.size()) - distinctStart_[k];
        distinct_.push_back(c);
      }
      slot_[static_cast<std::size_t>(k) * n + s] = static_cast<std::uint16_t>(index[c]);
    }
    distinctStart_[k + 1] = static_cast<int>(distinct_.size());
  }
}

template <int Step>
void FastHmm::passCopier(int i, int j, int from, int to, FastScratch& s) const {
  const HmmInputs& in = *in_;
  const int edge = Step > 0 ? 0 : in.L - 1;
  const char* const rhoMessage = Step > 0 ? kForwardRhoMessage : kBackwardRhoMessage;
  const int n = in.n;
  const int* order = (*in.orderings)[i];
  const int* const own = (*in.haplotype)[order[j]];
  double* const block = Step > 0 ? forward_[i] : backward_[i];
  double* const scale = scales(block, j);
  const double lnj = std::log(static_cast<double>(j));
  double* const e = s.e.data();
  for (int k = from; k != to + Step; k += Step) {
    CodonModel& model = *in.omegaBlockOf[k]->model;
    const bool indel = in.indelSite[k] != 0;
    const int cj = own[k];
    const int* const states = distinct_.data() + distinctStart_[k];
    const int count = distinctStart_[k + 1] - distinctStart_[k];
    double* const value = s.value.data();
    for (int d = 0; d < count; ++d) {
      const int c = states[d];
      value[d] = c > cj ? fastEmission(model, indel, j, c, cj, in.emission)
                        : fastEmission(model, indel, j, cj, c, in.emission);
    }
    const std::uint16_t* const slot = slot_.data() + static_cast<std::size_t>(k) * n;
    for (int l = 0; l < j; ++l) e[l] = value[slot[order[l]]];
    double* const a = values(block, j, k);
    if (k == edge) {
      // Each position starts with probability 1 / j.
      const double total = sumOf(e, j);
      const double inv = 1.0 / total;
      for (int l = 0; l < j; ++l) a[l] = e[l] * inv;
      scale[k] = std::log(total) - lnj;
      continue;
    }
    // The interval crossed lies between site k and its neighbour k - Step.
    const double rho = in.rhoBlockOf[Step > 0 ? k - 1 : k]->rho;
    const double u = -rho / j;
    if (!(u < 0)) rhoNotPositive(rhoMessage);
    const double f = std::exp(u);
    const double c = (1.0 - f) / j;
    const double* const p = a - Step * j;
    const double total = stepAndScale(e, p, f, c, a, j);
    scale[k] = scale[k - Step] + std::log(total);
  }
}

template void FastHmm::passCopier<1>(int, int, int, int, FastScratch&) const;
template void FastHmm::passCopier<-1>(int, int, int, int, FastScratch&) const;

void FastHmm::forward(int k0, int k1, FastScratch& scratch) {
  for (int i = 0; i < in_->norders; ++i) {
    for (int j = 1; j < in_->n; ++j) passCopier<1>(i, j, k0, k1, scratch);
  }
}

void FastHmm::backward(int k0, int k1, FastScratch& scratch) {
  for (int i = 0; i < in_->norders; ++i) {
    for (int j = 1; j < in_->n; ++j) passCopier<-1>(i, j, k1, k0, scratch);
  }
}

double FastHmm::pairTerm(int site, int i, int j) const {
  const HmmInputs& in = *in_;
  const int L = in.L;
  if (site <= 0) return scales(backward_[i], j)[0];
  if (site >= L - 1) return scales(forward_[i], j)[L - 1];
  // Both arrays hold the emission at the site, and the backward values the 1/j of the copied
  // position.
  const Matrix<int>& haplotype = *in.haplotype;
  const int* order = (*in.orderings)[i];
  const double* a = values(forward_[i], j, site);
  const double* b = values(backward_[i], j, site);
  CodonModel& model = *in.omegaBlockOf[site]->model;
  const bool indel = in.indelSite[site] != 0;
  const int cj = haplotype[order[j]][site];
  double w = 0;
  for (int l = 0; l < j; ++l) {
    const int cl = haplotype[order[l]][site];
    const double t = cl > cj ? fastEmission(model, indel, j, cl, cj, in.emission)
                             : fastEmission(model, indel, j, cj, cl, in.emission);
    w += a[l] * b[l] / t;
  }
  return std::log(w * j) + scales(forward_[i], j)[site] + scales(backward_[i], j)[site];
}

double FastHmm::logLikelihood(int site, Vector<double>& orderLik) const {
  const HmmInputs& in = *in_;
  double total = 0;
  for (int i = 0; i < in.norders; ++i) {
    // The sequence at position 0 contributes ln 0.5 per site and nothing else.
    orderLik[i] = in.L * std::log(0.5);
    for (int j = 1; j < in.n; ++j) orderLik[i] += pairTerm(site, i, j);
    total = i == 0 ? orderLik[i] : logAdd(total, orderLik[i]);
  }
  return total - std::log(static_cast<double>(in.norders));
}

const double* FastHmm::forwardAt(int i, int j, int k) const { return values(forward_[i], j, k); }
const double* FastHmm::backwardAt(int i, int j, int k) const { return values(backward_[i], j, k); }
double FastHmm::forwardLogScale(int i, int j, int k) const { return scales(forward_[i], j)[k]; }
double FastHmm::backwardLogScale(int i, int j, int k) const { return scales(backward_[i], j)[k]; }
