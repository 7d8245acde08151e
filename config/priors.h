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
  PRIOR_LOG_NORMAL = 9,
  // The two-component log-normal of a learned mixture prior: a code of the chain alone, with
  // no option name (param: m_lo, s_lo, m_hi, s_hi, w; see MixturePrior).
  PRIOR_LOG_NORMAL_MIXTURE = 10
};

// Converts `name` to lower case in place and returns its code (empty text 0). Otherwise fatal,
// naming the option (`parameter` + "Prior"), showing the name as given and listing the known
// names.
int priorCode(std::string& name, const std::string& parameter);

// The known prior names, in code order, separated by ", ".
std::string knownPriorNames();

// A prior code with its parameters: two for every option's prior, five for the mixture.
struct PriorSpec {
  int type = 0;
  double param[5] = {0, 0, 0, 0, 0};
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

// The log density of PRIOR_LOG_NORMAL_MIXTURE at y > 0, with par = m_lo, s_lo, m_hi, s_hi, w:
// ln([(1 - w) phi((ln y - m_lo) / s_lo) / s_lo + w phi((ln y - m_hi) / s_hi) / s_hi] / y), the
// two classes summed in log space so that neither underflows alone.
double logMixtureDensity(double y, const double* par);
// The two classes' terms of that density at ln y = `ln`, each without the shared
// -ln(sqrt(2 pi)) - ln y: ln((1 - w) phi(z_lo) / s_lo) into `low`, ln(w phi(z_hi) / s_hi) into
// `high`.
void mixtureClassLogTerms(double ln, const double* par, double* low, double* high);
// The probability that a value at ln y = `ln` comes from the class above 1: that class's share
// of the density.
double mixtureShareAbove(double ln, const double* par);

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

// A two-component value prior learned by the chain: ln omega of every block is drawn from a
// class below 1 with weight 1 - w or from a class above 1 with weight w, each class Normal(m,
// s^2). Each class's m has a normal prior restricted to its side (m_lo < 0 < m_hi), each s^2 an
// inverse gamma, and w ~ Beta(aw, bw). Off unless the value prior option is "mixture".
struct MixturePrior {
  bool learned = false;
  HierarchicalPrior low, high;  // m0, v0, a0, b0 of each class (their `learned` unused)
  double aw = 0;
  double bw = 0;
};

// The option names of the hierarchical and mixture value priors and of the learned
// block-start prior.
constexpr char kHierarchicalPriorName[] = "hierarchical";
constexpr char kMixturePriorName[] = "mixture";
constexpr char kBetaBlockPriorName[] = "beta";
