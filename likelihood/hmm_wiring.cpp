// The one way the inputs of a copying model are put together.
#include "likelihood/hmm_wiring.h"

// Gathers what the chains share and what one chain brings into a single input record, then wires
// the model before allocating its arrays. Mostly pointers are copied, so their targets must
// outlive the model, and orderings must be non-null.
HmmInputs hmmInputs(const HmmAlignment& alignment, const HmmChain& chain) {
  HmmInputs in;
  in.n = alignment.n;
  in.L = alignment.L;
  in.norders = chain.orderings->rows;
  in.haplotype = alignment.haplotype;
  in.orderings = chain.orderings;
  in.omegaBlockOf = chain.omegaBlockOf;
  in.rhoBlockOf = chain.rhoBlockOf;
  in.indelSite = alignment.indelSite;
  in.emission.pi = alignment.pi;
  in.emission.sqrtPi = alignment.sqrtPi;
  in.emission.phi = chain.phi;
  in.emission.ambiguous = alignment.ambiguous;
  in.pool = alignment.pool;
  in.mode = alignment.mode;
  return in;
}

void wireHmm(CopyingHmm& hmm, const HmmAlignment& alignment, const HmmChain& chain) {
  hmm.wire(hmmInputs(alignment, chain));
  hmm.allocate();
}
