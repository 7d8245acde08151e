// Prior distributions of the model parameters: codes, names, parameter counts, draws and the
// log ratios of their densities that the moves need.
#pragma once

#include <string>

class Random;

enum PriorType {
  PRIOR_NONE = 0,
  PRIOR_FIXED = 1,
  PRIOR_UNIFORM = 2,
  PRIOR_IMPROPER_UNIFORM = 3,
  PRIOR_EXPONENTIAL = 4,
  PRIOR_GAMMA = 5,
  PRIOR_EXPONENTIAL_RATIO = 6,
  PRIOR_INVERSE = 7,
  PRIOR_IMPROPER_INVERSE = 8,
  PRIOR_LOG_NORMAL = 9
};

// Converts `name` to lower case in place and returns its code (empty text 0). Otherwise fatal,
// naming the option (`parameter` + "Prior"), showing the name as given and listing the known
// names.
int priorCode(std::string& name, const std::string& parameter);

// The known prior names, in code order, separated by ", ".
std::string knownPriorNames();

// A prior code with its two parameters.
struct PriorSpec {
  int type = 0;
  double param[2] = {0, 0};
};

// Number of parameters code 0..9 requires: 0, 1, 2, 0, 1, 2, 0, 2, 0, 2.
int priorParameterCount(int code);

// The option name of code 0..9 ("" for 0 and for codes outside the table).
const char* priorName(int code);

// Draws a starting value from the prior `code` with parameters p0, p1. Fatal
// "Veltrane::initialize(): cannot draw from the prior on <parameter>" for codes without a draw.
double drawFromPrior(int code, double p0, double p1, const std::string& parameter, Random& random);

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

// A block-start probability learned by the chain: p ~ Beta(a, b) in place of the fixed
// 1 / (mean block length). Off unless the block prior option asks for it.
struct BlockStartPrior {
  bool learned = false;
  double a = 0;
  double b = 0;
};

// A value prior learned by the chain: the log of every block's value is Normal(m, s^2), with
// m ~ Normal(m0, v0) and s^2 ~ Inverse-Gamma(a0, b0) (shape a0, scale b0). Off unless the
// value prior option is "hierarchical".
struct HierarchicalPrior {
  bool learned = false;
  double m0 = 0;
  double v0 = 0;
  double a0 = 0;
  double b0 = 0;
};

// The option name of the hierarchical value prior and of the learned block-start prior.
constexpr char kHierarchicalPriorName[] = "hierarchical";
constexpr char kBetaBlockPriorName[] = "beta";
