// The one way the inputs of a copying model are put together: what every chain of a run
// shares (the alignment and how the passes run) and what each chain brings (its orderings,
// block maps and indel rate).
#pragma once

#include "foundation/containers.h"
#include "likelihood/blocks.h"
#include "likelihood/copying_hmm.h"

class AmbiguousCodons;
class ThreadPool;

// Shared by every chain; the pointers stay owned by the caller.
struct HmmAlignment {
  int n = 0;                                   // sequences
  int L = 0;                                   // codon sites
  const Matrix<int>* haplotype = nullptr;      // n x L codon states
  const char* indelSite = nullptr;             // L flags
  const double* pi = nullptr;                  // codon frequencies; entry 61: the indel frequency
  const double* sqrtPi = nullptr;              // their square roots
  const AmbiguousCodons* ambiguous = nullptr;  // the ambiguous states, if any
  ThreadPool* pool = nullptr;                  // null: one thread
  LikelihoodMode mode = LikelihoodMode::Exact;
};

// The alignment part of those inputs, with no ambiguous states, one thread and exact passes
// (the caller sets those fields when it needs others).
inline HmmAlignment hmmAlignmentOf(int n, int L, const Matrix<int>& haplotype,
                                   const char* indelSite, const double* pi, const double* sqrtPi) {
  HmmAlignment a;
  a.n = n;
  a.L = L;
  a.haplotype = &haplotype;
  a.indelSite = indelSite;
  a.pi = pi;
  a.sqrtPi = sqrtPi;
  return a;
}

// One chain's part; the pointers stay owned by the chain.
struct HmmChain {
  const Matrix<int>* orderings = nullptr;     // norders x n
  OmegaBlock* const* omegaBlockOf = nullptr;  // L entries
  RhoBlock* const* rhoBlockOf = nullptr;      // L - 1 entries
  const double* phi = nullptr;                // the indel rate
};

// The inputs of the chain's copying model; norders is the number of rows of its orderings.
HmmInputs hmmInputs(const HmmAlignment& alignment, const HmmChain& chain);

// Wires `hmm` to those inputs and obtains its arrays (CopyingHmm::allocate, with its fatal
// errors).
void wireHmm(CopyingHmm& hmm, const HmmAlignment& alignment, const HmmChain& chain);
