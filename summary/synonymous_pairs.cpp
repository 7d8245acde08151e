// The synonymous one-step codon pairs of the standard genetic code, and thetaS built on them.
#include "summary/synonymous_pairs.h"

namespace {

// Amino acids of the 64 triplets in TCAG order, '*' for the stop codons.
const char kStandardCode[] = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";
constexpr int kTriplets = 64;
constexpr int kSenseCodons = 61;

// Nucleotides 0..3 are T, C, A, G: a transition exchanges T with C or A with G.
bool isTransition(int a, int b) { return (a < 2) == (b < 2); }

std::vector<SynonymousPair> buildPairs() {
  int triplet[kSenseCodons];
  int state = 0;
  for (int t = 0; t < kTriplets; ++t) {
    if (kStandardCode[t] != '*') triplet[state++] = t;
  }
  std::vector<SynonymousPair> pairs;
  for (int i = 0; i < kSenseCodons; ++i) {
    for (int j = i + 1; j < kSenseCodons; ++j) {
      const int x = triplet[i];
      const int y = triplet[j];
      if (kStandardCode[x] != kStandardCode[y]) continue;
      int differing = 0;
      bool transition = false;
      for (int shift = 0; shift <= 4; shift += 2) {
        const int a = (x >> shift) & 3;
        const int b = (y >> shift) & 3;
        if (a != b) {
          ++differing;
          transition = isTransition(a, b);
        }
      }
      if (differing == 1) pairs.push_back({i, j, transition});
    }
  }
  return pairs;
}

}  // namespace

const std::vector<SynonymousPair>& synonymousPairs() {
  static const std::vector<SynonymousPair> pairs = buildPairs();
  return pairs;
}

double thetaS(const std::vector<double>& pi, double mu, double kappa) {
  double sum = 0;
  for (const SynonymousPair& p : synonymousPairs()) {
    sum += pi[p.first] * pi[p.second] * (p.transition ? kappa : 1.0);
  }
  return 4 * mu * sum;
}
