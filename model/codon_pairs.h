// The one-step sense-codon pairs of the standard genetic code, with their two classes.
#pragma once

#include <vector>

// Two sense codons (states x < y, 0..60) that differ at exactly one nucleotide position.
struct CodonPair {
  int x;
  int y;
  bool transition;  // the differing nucleotides are A/G or C/T
  bool synonymous;  // both codons encode the same amino acid
};

// The 263 one-step pairs, ordered by x then y. Worked out from the genetic code on first use.
const std::vector<CodonPair>& codonPairs();

// The 67 synonymous pairs among them (31 transitions), in the same order.
const std::vector<CodonPair>& synonymousPairs();

// thetaS = 4 * mu * (sum over the 67 synonymous pairs of pi[x] * pi[y] * w), w = kappa for a
// transition and 1 otherwise. `pi` holds at least the 61 sense-codon frequencies; an indel
// entry after them is not read.
double thetaS(const double* pi, double mu, double kappa);
