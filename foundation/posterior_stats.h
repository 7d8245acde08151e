// Posterior summaries of sampled values: moments, quantiles, effective sample size and the
// rank-normalised split R-hat of several chains.
#pragma once

#include <vector>

// Arithmetic mean; NaN for no values.
double mean(const std::vector<double>& x);
// Sample standard deviation (divisor n - 1); NaN for fewer than two values.
double standardDeviation(const std::vector<double>& x);

// Quantile at probability p of the values, interpolating linearly between order statistics
// (position (n - 1) p of the sorted values). Reorders `x`; NaN for no values.
template <class T>
double quantile(std::vector<T>& x, double p);

// Posterior median and the equal-tailed interval at credible level `level`.
struct QuantileSummary {
  double median;
  double lower;
  double upper;
};
template <class T>
QuantileSummary quantileSummary(std::vector<T>& x, double level);

// Standard normal quantile function (Wichura's algorithm AS 241, about 16 digits).
double normalQuantile(double p);

// Autocovariances at lags 0 .. n - 1 of n values, each sum divided by n (by FFT).
std::vector<double> autocovariance(const std::vector<double>& x);

// Effective sample size of chains of equal length, from the within-chain autocorrelations
// truncated by Geyer's initial monotone sequence. NaN when the values do not vary or the
// chains hold fewer than four values.
double effectiveSampleSize(const std::vector<std::vector<double>>& chains);

// Bulk effective sample size: the chains are split in halves and rank-normalised first.
// Chains of different lengths are cut to the shortest.
double bulkEffectiveSampleSize(const std::vector<std::vector<double>>& chains);

// Rank-normalised split R-hat: the larger of the split R-hat of the rank-normalised values
// and of the rank-normalised distances from the median. NaN for one chain or constant values.
double rankNormalizedSplitRhat(const std::vector<std::vector<double>>& chains);

// Monte Carlo standard error of the pooled mean of the chains: sqrt(v / ESS), with v the
// pooled variance (divisor N, so p (1 - p) for a 0/1 indicator with share p) and ESS that
// of effectiveSampleSize on the chains cut to the shortest, scaled to all N values. 0 when
// the values do not vary; NaN for fewer than four values per chain.
double monteCarloStandardError(const std::vector<std::vector<double>>& chains);
