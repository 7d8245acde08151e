// The synonymous one-step codon pairs of the standard genetic code, and thetaS built on them.
#pragma once

#include <vector>

// One unordered pair of sense codon states (0..60, TCAG order without stop codons) that differ
// at one nucleotide position and code for the same amino acid.
struct SynonymousPair {
  int first;
  int second;
  bool transition;  // the differing nucleotides are T/C or A/G
};

// The 67 pairs, first < second, in increasing order of (first, second).
const std::vector<SynonymousPair>& synonymousPairs();

// 4 * mu * sum over the pairs of pi[first] * pi[second] * w, w = kappa for a transition and 1
// otherwise; `pi` holds at least the 61 sense-codon frequencies.
double thetaS(const std::vector<double>& pi, double mu, double kappa);
