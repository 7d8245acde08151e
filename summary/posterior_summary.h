// The posterior summary of several chains: per-site omega, per-interval rho, the scalars and
// the move counts, and the tables and console report made from them.
#pragma once

#include <limits>
#include <string>
#include <vector>

#include "summary/chain_samples.h"
#include "summary/selection_evidence.h"

// Threshold below which a scalar's effective sample size earns a warning, and above which
// its R-hat does.
constexpr double kLowEss = 200;
constexpr double kHighRhat = 1.01;

struct MapRow {
  double mean;
  double median;
  double lower;
  double upper;
  double aboveOne;  // share of samples with omega > 1 (omega rows only)
  // Omega rows only, NaN where undefined: share with omega < 1, the prior probabilities and
  // Bayes factors of omega > 1 and < 1, and the Monte Carlo standard error of aboveOne.
  double belowOne = std::numeric_limits<double>::quiet_NaN();
  double priorAbove = std::numeric_limits<double>::quiet_NaN();
  double priorBelow = std::numeric_limits<double>::quiet_NaN();
  double bfAbove = std::numeric_limits<double>::quiet_NaN();
  double bfBelow = std::numeric_limits<double>::quiet_NaN();
  double mcseAbove = std::numeric_limits<double>::quiet_NaN();
  // Share of samples in which a block starts at this codon or interval (NaN when a run does
  // not show block starts).
  double blockStart = std::numeric_limits<double>::quiet_NaN();
  // With two or more chains (omega rows): largest minus smallest per-chain P(omega > 1), and
  // the rank-normalised split R-hat of the codon's omega.
  double spread = std::numeric_limits<double>::quiet_NaN();
  double rhat = std::numeric_limits<double>::quiet_NaN();
  // Under a learned mixture prior (omega rows): the posterior mean of the probability that the
  // codon's omega comes from the class above 1, given its value and the mixture's.
  double classAbove = std::numeric_limits<double>::quiet_NaN();
};

struct ScalarRow {
  int scalar;
  double mean;
  double sd;
  double median;
  double lower;
  double upper;
  double ess;
  double rhat;  // NaN with one chain
};

struct PosteriorSummary {
  int chains = 0;
  long long samples = 0;
  double level = 0.95;
  std::vector<MapRow> sites;       // codon sites in order
  std::vector<MapRow> intervals;   // intervals between adjacent codons, in order
  std::vector<ScalarRow> scalars;  // scalars present in every chain
  bool hasMoves = false;
  MoveCounts moves;  // summed over the chains that are data files
  bool likelihoodApproximate = false;
  OmegaPrior prior;  // the omega prior of the first chain (unknown for traces)
  double priorAbove = std::numeric_limits<double>::quiet_NaN();  // NaN unless one closed form
  // With the m and s of a learned omega prior in every chain: the prior is that learned one,
  // and priorAbove the posterior mean of Phi(m / s), the probability that a block's omega
  // drawn from it exceeds 1.
  bool learnedPrior = false;
  // With the mixture's values in every chain: the learned prior is the mixture, priorAbove the
  // posterior mean of (1 - w) Phi(m_lo / s_lo) + w Phi(m_hi / s_hi), and each codon's
  // classAbove its posterior probability of belonging to the class above 1.
  bool learnedMixture = false;
};

// Chains whose P(omega > 1) at a codon differ by more than this are reported as disagreeing.
constexpr double kChainDisagreement = 0.2;
// Bayes factors at or above these are listed in the report.
constexpr double kStrongBayesFactor = 10;
constexpr double kVeryStrongBayesFactor = 100;

// Pools the chains (all over the same L) for the means, quantiles and P(omega > 1); ESS and
// R-hat come from the chains cut to the shortest.
// `prior` is the omega prior of the runs (unknown: no prior columns). Under a fixed prior each
// codon's prior probability is 0 or 1 from its value.
PosteriorSummary summarize(const std::vector<ChainSamples>& chains, double level,
                           const OmegaPrior& prior = OmegaPrior());

// Tab-separated tables with a header line; sites and intervals numbered from 1.
std::string sitesTable(const PosteriorSummary& s);
std::string intervalsTable(const PosteriorSummary& s);
std::string scalarsTable(const PosteriorSummary& s);
std::string movesTable(const PosteriorSummary& s);

// 1-based ranges of the flagged positions: "3, 7-9, 12"; "none" when none is flagged.
std::string ranges(const std::vector<bool>& flagged);

// Codons (1-based) with P(omega > 1) at or above `threshold`, as "3, 7-9, 12"; "none" when
// there is none.
std::string codonsAbove(const PosteriorSummary& s, double threshold);

// The flagged codons as runs with each run's posterior mean omega (the mean over the run's
// codons of their posterior means): "40-44 (mean omega 3.2), 79 (2.1)"; "none" when none.
std::string codonRuns(const PosteriorSummary& s, const std::vector<bool>& flagged);

// The findings: selected codons, the shape of the rho map, the scalars and the warnings.
std::string findingsReport(const PosteriorSummary& s);
