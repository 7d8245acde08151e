// Log ratios of prior densities for value changes, block splits and block merges.
#pragma once

// The log of a zero prior density: the most negative finite double, so an alpha of this size
// is always rejected and never becomes minus infinity by itself.
constexpr double kLogZeroDensity = -1.7976931348623157e308;

// ln(density(y) / density(x)) for the prior `type` (codes 2..9) with parameters par[0], par[1];
// x is the current value, y the proposed one. Only y is checked against bounded supports.
// Fatal "Veltrane::logRatioPriors_change(): distribution not found" for any other code.
double logRatioPriors_change(double x, double y, int type, const double* par);

// ln([p/(1 - p)] * density(y1) * density(y2) / density(x)) for splitting a block of value x into
// blocks of values y1 and y2, p the block prior. Fatal for improper priors (codes 3 and 8) and
// unknown codes.
double logRatioPriors_split(double x, double y1, double y2, int type, const double* par, double p);

// The negative of the split ratio for merging blocks of values y1 (first) and y2 into one of
// value x. No bound check. Fatal for improper priors and unknown codes.
double logRatioPriors_merge(double y1, double y2, double x, int type, const double* par, double p);

// ln Gamma(x) for x > 0, by a six-term Lanczos series.
double lnGamma(double x);
