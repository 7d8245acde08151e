// Shared fixtures for the codon model tests: codon frequencies and a built model.
#pragma once

#include <cmath>
#include <vector>

#include "model/codon_model.h"

// Uneven but strictly positive frequencies for the 61 sense codons (they sum to one), with an
// optional indel frequency appended as entry 61.
inline std::vector<double> unevenPi(bool withIndel = false, double piIndel = 0.0) {
  std::vector<double> pi(kSenseCodons);
  double sum = 0;
  for (int i = 0; i < kSenseCodons; ++i) {
    pi[i] = 1.0 + (i * 37 % 11) / 4.0 + (i % 3 == 0 ? 2.5 : 0.0);
    sum += pi[i];
  }
  for (double& p : pi) p /= sum;
  if (withIndel) pi.push_back(piIndel);
  return pi;
}

inline std::vector<double> uniformPi() { return std::vector<double>(kSenseCodons, 1.0 / 61); }

inline std::vector<double> squareRoots(const std::vector<double>& pi) {
  std::vector<double> r(pi.size());
  for (std::size_t i = 0; i < pi.size(); ++i) r[i] = std::sqrt(pi[i]);
  return r;
}

// Sense codon state of a three-letter codon in T, C, A, G order, stop codons left out.
inline int codonState(const char* codon) {
  auto code = [](char c) { return c == 'T' ? 0 : c == 'C' ? 1 : c == 'A' ? 2 : 3; };
  const int t = 16 * code(codon[0]) + 4 * code(codon[1]) + code(codon[2]);
  return t < 10 ? t : t < 14 ? t - 2 : t - 3;
}
