// The thinned samples kept from one chain after burn-in, with running per-site sums.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "foundation/move_types.h"

// Scalar quantities summarised per sample, in table order. Omega and rho are scalars only
// under a constant model (one block over the whole sequence).
enum Scalar {
  kMu,
  kKappa,
  kPhi,
  kThetaS,
  kNBlocks,
  kNRBlocks,
  kLikelihood,
  kOmega,
  kRho,
  // The learned priors' hyperparameters, from the trace columns of a run that learns them.
  kOBlockP,
  kOmegaM,
  kOmegaS,
  kRBlockP,
  kRhoM,
  kRhoS,
  // Omega's mixture prior: each class's m and s (below 1, above 1) and the weight above 1.
  kOmegaMLo,
  kOmegaSLo,
  kOmegaMHi,
  kOmegaSHi,
  kOmegaW,
  kScalars
};

// "mu", "kappa", "phi", "thetaS", "nblocks", "nrblocks", "likelihood", "omega", "rho",
// "oBlockP", "omegaM", "omegaS", "rBlockP", "rhoM", "rhoS", "omegaMLo", "omegaSLo", "omegaMHi",
// "omegaSHi", "omegaW".
const char* scalarName(int scalar);

// The per-state series kept for trace figures holds at most about this many states per chain.
constexpr long long kSeriesPoints = 5000;

// Every step-th state of a whole chain (burn-in included), for trace figures and logs.
struct StateSeries {
  long long step = 1;
  std::vector<long long> iteration;
  std::vector<char> afterBurnin;  // 1 for states at or after the burn-in
  std::array<std::vector<double>, kScalars> scalars;
};

struct MoveCounts {
  std::array<long long, kMoveTypes> proposals{};
  std::array<long long, kMoveTypes> acceptances{};
};

// The largest per-site omega or per-interval rho a chain's samples can hold (the largest float):
// a run whose chain went beyond it (a value left to drift under an improper prior) is refused
// rather than summarised as infinite.
constexpr double kLargestSiteValue = 3.4028234663852886e38;

// Per-site omega and per-interval rho are stored as float (sample-major); their means and the
// count of omega > 1 are accumulated in double from the exact values as samples arrive.
class ChainSamples {
 public:
  // Prepares for L codon sites and the scalars marked present.
  void reset(int L, const std::array<bool, kScalars>& present);

  // Adds one state: omega of the L sites, rho of the L - 1 intervals, and one value per scalar
  // (entries of absent scalars are ignored).
  void add(const double* omega, const double* rho, const double* scalars);

  // Counts, for the state just added, the codons and intervals where a block starts (flags of
  // L and L - 1 entries, nonzero at a block's first unit) and notes its iteration.
  void addBlockStarts(const char* omegaStarts, const char* rhoStarts);
  void noteIteration(long long iteration);
  // Adds a state of the whole chain to the series when it falls on every series.step-th state
  // (`index` counts the states from 0, the start).
  void addToSeries(long long index, long long iteration, bool afterBurnin, const double* scalars);

  int L = 0;
  long long kept = 0;
  std::vector<float> omega;           // kept x L
  std::vector<float> rho;             // kept x (L - 1)
  std::vector<double> omegaSum;       // per site
  std::vector<double> omegaAboveOne;  // per site, number of samples with omega > 1
  std::vector<double> omegaBelowOne;  // per site, number of samples with omega < 1
  // Per site and per interval, number of samples in which a block starts there; kept only
  // when the run shows the block starts (hasBlockStarts).
  bool hasBlockStarts = false;
  std::vector<double> omegaStartCount;
  std::vector<double> rhoStartCount;
  std::vector<long long> iteration;  // of every kept state
  StateSeries series;
  std::vector<char> startScratch;  // reused by readers for the block-start flags of a state
  std::vector<double> rhoSum;      // per interval
  std::array<bool, kScalars> present{};
  std::array<std::vector<double>, kScalars> scalars;

  bool hasMoves = false;  // move counts come from data files only
  MoveCounts moves;       // over the iterations after burn-in
  // At rejected rows of a thinned trace the likelihood is that of the last accepted row.
  bool likelihoodApproximate = false;
};
