// The probability of the codon pair of a copier and the sequence it copies at one site.
#pragma once

#include "model/codon_model.h"
#include "sequence/ambiguous_codons.h"

// The values that every emission reads besides the model.
struct EmissionInputs {
  const double* pi = nullptr;                  // maxCodon entries; entry 61 is the indel frequency
  const double* sqrtPi = nullptr;              // element-wise square roots of pi
  const double* phi = nullptr;                 // the current indel rate
  const AmbiguousCodons* ambiguous = nullptr;  // the sets of the states above 61, if any
};

// Computes the value without the cache (61-state formula, or the 62-state formulas at an
// indel site), floored at kEmissionFloor. x >= y, 1 <= k.
double computeEmission(const CodonModel& model, bool indelSite, int k, int x, int y,
                       const EmissionInputs& in);

// The emission of a pair x >= y where x is an ambiguous state: the sum, over the sense codons
// a of x's set (and b of y's set when y is ambiguous too), of the ORDERED pair value
// K(a, b) = pi[a] G(a, b), the emission of the resolved pair without its factor 2 for a != b
// (against the indel state, the (indel, codon) entry without its factor 2). A fully unknown
// codon against codon c thus gives the sum of pi[c] G(c, b) over b: pi[c] whatever mu, kappa
// and omega where the rows of G sum to 1 (equal codon frequencies; see emission.cpp for why).
// Formed from the eigenvalues directly, not from 61 (or 61 x 61) separate emissions: sum_a K(a, y)
// takes one pass over the eigenvalues with the model's set sums, the double sum one pass with both.
// Codons of frequency 0 add nothing. Equal to the sum of the separate ordered values up to
// rounding; floored at kEmissionFloor. Requires in.ambiguous.
double ambiguousEmission(CodonModel& model, bool indelSite, int k, int x, int y,
                         const EmissionInputs& in);

// Fills the set sums of `model` for every ambiguous state that are not filled yet, with the
// values a lazy fill would give. Passes that run on several threads call it first, so that they
// only read the set sums, which all copiers share. Requires in.ambiguous.
void prepareSetSums(CodonModel& model, const EmissionInputs& in);

// The emission of two sense codons x >= y at a site without indels, for a model that keeps its
// emission weights (the fast likelihood): sqrtPi[x] sqrtPi[y] times the sum over the eigenvalues
// l of V[x][l] V[y][l] w_k[l], with the weights w_k[l] = k / (k - 2 lambda_l) of the model,
// formed once per k after each build or rescale, so that a value costs no division. Equal to
// computeEmission to rounding; floored at kEmissionFloor. 1 <= k < the model's n.
double weightedEmission(CodonModel& model, int k, int x, int y, const EmissionInputs& in);

// Cached value: returns the stored entry unless it is exactly kNotComputed.
inline double emission(CodonModel& model, bool indelSite, int k, int x, int y,
                       const EmissionInputs& in) {
  double* slot = (indelSite ? model.cache62 : model.cache61)->pair(x, y) + k;
  if (*slot != kNotComputed) return *slot;
  if (x >= kFirstAmbiguousState) return *slot = ambiguousEmission(model, indelSite, k, x, y, in);
  return *slot = computeEmission(model, indelSite, k, x, y, in);
}

// The cached value of the fast likelihood: as emission(), with weightedEmission for two sense
// codons at a site without indels when the model keeps its emission weights.
inline double fastEmission(CodonModel& model, bool indelSite, int k, int x, int y,
                           const EmissionInputs& in) {
  double* slot = (indelSite ? model.cache62 : model.cache61)->pair(x, y) + k;
  if (*slot != kNotComputed) return *slot;
  if (x >= kFirstAmbiguousState) return *slot = ambiguousEmission(model, indelSite, k, x, y, in);
  if (indelSite || model.weightsReady.empty()) {
    return *slot = computeEmission(model, indelSite, k, x, y, in);
  }
  return *slot = weightedEmission(model, k, x, y, in);
}
