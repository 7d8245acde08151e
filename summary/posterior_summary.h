// The posterior summary of several chains: per-site omega, per-interval rho, the scalars and
// the move counts, and the tables and console report made from them.
#pragma once

#include <string>
#include <vector>

#include "summary/chain_samples.h"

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
  std::vector<MapRow> sites;      // codon sites in order
  std::vector<MapRow> intervals;  // intervals between adjacent codons, in order
  std::vector<ScalarRow> scalars;  // scalars present in every chain
  bool hasMoves = false;
  MoveCounts moves;               // summed over the chains that are data files
  bool likelihoodApproximate = false;
};

// Pools the chains (all over the same L) for the means, quantiles and P(omega > 1); ESS and
// R-hat come from the chains cut to the shortest.
PosteriorSummary summarize(const std::vector<ChainSamples>& chains, double level);

// Tab-separated tables with a header line; sites and intervals numbered from 1.
std::string sitesTable(const PosteriorSummary& s);
std::string intervalsTable(const PosteriorSummary& s);
std::string scalarsTable(const PosteriorSummary& s);
std::string movesTable(const PosteriorSummary& s);

// Codons (1-based) with P(omega > 1) at or above `threshold`, as "3, 7-9, 12"; "none" when
// there is none.
std::string codonsAbove(const PosteriorSummary& s, double threshold);

// The findings: selected codons, the shape of the rho map, the scalars and the warnings.
std::string findingsReport(const PosteriorSummary& s);
