// The probability of the codon pair of a copier and the sequence it copies at one site.
#pragma once

#include "model/codon_model.h"
#include "sequence/ambiguous_codons.h"

// The values that every emission reads besides the model.
struct EmissionInputs {
  const double* pi = nullptr;      // maxCodon entries; entry 61 is the indel frequency
  const double* sqrtPi = nullptr;  // element-wise square roots of pi
  const double* phi = nullptr;     // the current indel rate
  const AmbiguousCodons* ambiguous = nullptr;  // the sets of the states above 61, if any
};

// Computes the value without the cache (61-state formula, or the 62-state formulas at an
// indel site), floored at kEmissionFloor. x >= y, 1 <= k.
double computeEmission(const CodonModel& model, bool indelSite, int k, int x, int y,
                       const EmissionInputs& in);

// The emission of a pair x >= y where x is an ambiguous state: the sum, over the sense codons
// a of x's set in increasing order, of the cached emission of a against y, or, when y is
// ambiguous too, of the sums over the codons b of y's set in increasing order (one running
// sum, a outer, b inner). Codons of frequency 0 cannot be the codon read and are left out; a
// sum of nothing is kEmissionFloor. Requires in.ambiguous.
double ambiguousEmission(CodonModel& model, bool indelSite, int k, int x, int y,
                         const EmissionInputs& in);

// Cached value: returns the stored entry unless it is exactly kNotComputed.
inline double emission(CodonModel& model, bool indelSite, int k, int x, int y,
                       const EmissionInputs& in) {
  double* slot = (indelSite ? model.cache62 : model.cache61)->pair(x, y) + k;
  if (*slot != kNotComputed) return *slot;
  if (x >= kFirstAmbiguousState) return *slot = ambiguousEmission(model, indelSite, k, x, y, in);
  return *slot = computeEmission(model, indelSite, k, x, y, in);
}
