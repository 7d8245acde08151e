// The thinned samples kept from one chain after burn-in, with running per-site sums.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "sampler/move_record.h"

// Scalar quantities summarised per sample, in table order.
enum Scalar { kMu, kKappa, kPhi, kThetaS, kNBlocks, kNRBlocks, kLikelihood, kScalars };

// "mu", "kappa", "phi", "thetaS", "nblocks", "nrblocks", "likelihood".
const char* scalarName(int scalar);

struct MoveCounts {
  std::array<long long, kMoveTypes> proposals{};
  std::array<long long, kMoveTypes> acceptances{};
};

// Per-site omega and per-interval rho are stored as float (sample-major); their means and the
// count of omega > 1 are accumulated in double from the exact values as samples arrive.
class ChainSamples {
 public:
  // Prepares for L codon sites and the scalars marked present.
  void reset(int L, const std::array<bool, kScalars>& present);

  // Adds one state: omega of the L sites, rho of the L - 1 intervals, and one value per scalar
  // (entries of absent scalars are ignored).
  void add(const double* omega, const double* rho, const double* scalars);

  int L = 0;
  long long kept = 0;
  std::vector<float> omega;        // kept x L
  std::vector<float> rho;          // kept x (L - 1)
  std::vector<double> omegaSum;    // per site
  std::vector<double> omegaAboveOne;  // per site, number of samples with omega > 1
  std::vector<double> rhoSum;      // per interval
  std::array<bool, kScalars> present{};
  std::array<std::vector<double>, kScalars> scalars;

  bool hasMoves = false;  // move counts come from data files only
  MoveCounts moves;       // over the iterations after burn-in
  // At rejected rows of a thinned trace the likelihood is that of the last accepted row.
  bool likelihoodApproximate = false;
};
