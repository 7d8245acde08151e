// Codon usage and indel frequency: estimated from the codon table or checked when given.
#pragma once

#include <vector>

#include "foundation/containers.h"
#include "foundation/unset.h"

// The value of `FrequencyOptions::piindel` when no indel frequency was given.
constexpr double kPiindelNotGiven = kUnsetDouble;

// The user's settings that the estimates read and may replace.
struct FrequencyOptions {
  std::vector<double>* pi = nullptr;  // codon usage: empty when not given; replaced by the estimate
  double* piindel = nullptr;          // indel frequency, or kPiindelNotGiven; may be replaced
  int indelPriorCode = 0;             // prior code of the indel rate: 0 none given, 1 fixed, ...
  double changeIndelProbability = 0;  // normalised probability of the indel-rate move
};

// Notes the sites holding the indel state (`indelSite`, L flags), sets `maxCodon` to 62 when
// any entry of the n x L `haplotype` is the indel state (61) and to 61 otherwise, and builds
// `pi` (maxCodon entries: the 61 codon frequencies, then the indel frequency when maxCodon is
// 62) and `sqrtPi` (their square roots). An empty `*opt.pi` is replaced by the codon usage of
// the data (ambiguous codons, the states above the indel state, are left out) and a missing
// `*opt.piindel` (only when indels occur) by the share of indel entries
// among the entries of the sites holding an indel; both estimates are printed. A codon usage
// that does not sum to one within 0.001 is reported and rescaled in `*opt.pi`.
// Fatal: indels without an indel prior; a given pi not of 61 entries; a given piindel outside
// [0, 1) when indels occur; a zero probability for the indel-rate move when indels occur and
// the indel rate is not fixed; codon usage to be estimated from an alignment holding nothing
// but indels; a codon frequency of 0 for a codon that occurs in the alignment.
void estimateFrequencies(const Matrix<int>& haplotype, int n, int L, FrequencyOptions& opt,
                         Vector<char>& indelSite, int& maxCodon, Vector<double>& pi,
                         Vector<double>& sqrtPi);
