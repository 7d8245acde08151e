// The one-step sense-codon pairs, worked out once from the standard genetic code.
#include "model/codon_pairs.h"

#include "foundation/codon_counts.h"

namespace {

// Amino acid of each triplet, triplets listed in T, C, A, G order of the first, second and
// third letter; '*' marks the stop codons.
constexpr char kStandardCode[] = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";

// The triplet number of each sense codon state.
std::vector<int> senseTriplets() {
  std::vector<int> triplets;
  for (int t = 0; t < kTriplets; ++t) {
    if (kStandardCode[t] != '*') triplets.push_back(t);
  }
  return triplets;
}

// Nucleotides are numbered T 0, C 1, A 2, G 3: a transition keeps the purine/pyrimidine class.
bool isTransition(int a, int b) { return a / 2 == b / 2; }

std::vector<CodonPair> computePairs() {
  const std::vector<int> triplets = senseTriplets();
  std::vector<CodonPair> pairs;
  for (int x = 0; x < kSenseCodons; ++x) {
    for (int y = x + 1; y < kSenseCodons; ++y) {
      const int tx = triplets[x];
      const int ty = triplets[y];
      int differences = 0;
      bool transition = false;
      for (int shift = 16; shift >= 1; shift /= 4) {
        const int a = tx / shift % 4;
        const int b = ty / shift % 4;
        if (a != b) {
          ++differences;
          transition = isTransition(a, b);
        }
      }
      if (differences != 1) continue;
      pairs.push_back({x, y, transition, kStandardCode[tx] == kStandardCode[ty]});
    }
  }
  return pairs;
}

std::vector<CodonPair> computeSynonymous() {
  std::vector<CodonPair> synonymous;
  for (const CodonPair& p : codonPairs()) {
    if (p.synonymous) synonymous.push_back(p);
  }
  return synonymous;
}

}  // namespace

const std::vector<CodonPair>& codonPairs() {
  static const std::vector<CodonPair> pairs = computePairs();
  return pairs;
}

const std::vector<CodonPair>& synonymousPairs() {
  static const std::vector<CodonPair> pairs = computeSynonymous();
  return pairs;
}

double thetaS(const double* pi, double mu, double kappa) {
  double sum = 0;
  for (const CodonPair& p : synonymousPairs())
    sum += pi[p.x] * pi[p.y] * (p.transition ? kappa : 1.0);
  return 4 * mu * sum;
}
