// Test support: chi-square tests of samples against binomial block counts and prior
// distributions.
#pragma once

#include <cmath>
#include <vector>

#include "config/priors.h"
#include "sampler/sampler.h"

namespace chi_square {

// Turns a set of sampled values into a chi-square statistic and its p value. Each against...
// function sorts the samples into observed bins and works out the expected counts, either equal
// shares through a distribution function or one bin per block count. All of them hand both vectors
// to chiSquare, which pools thin bins and gets p from upperGammaQ. incompleteBeta and
// standardNormalCdf return plain probabilities that callers can wrap as the Cdf of againstCdf.
// Nothing keeps state between calls.
constexpr int kValueBins = 20;

// Regularized upper incomplete gamma Q(a, x), by its series or its continued fraction.
inline double upperGammaQ(double a, double x) {
  // A statistic of 0 leaves here with p = 1, so chiSquare may pass a = 0 when a single pooled bin
  // matches exactly.
  if (x <= 0) return 1.0;
  const double lead = -x + a * std::log(x) - std::lgamma(a);
  // The series converges fast for small x and gives the lower tail P, hence 1 - P. Beyond a + 1
  // the continued fraction gives Q directly, so tiny p values are not lost by subtracting from 1.
  if (x < a + 1) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 1000; ++n) {
      term *= x / (a + n);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * 1e-15) break;
    }
    return 1.0 - sum * std::exp(lead);
  }
  double b = x + 1 - a, c = 1e300, d = 1 / b, h = d;
  for (int i = 1; i < 1000; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    // Keeps the next division finite when a partial denominator vanishes.
    if (std::fabs(d) < 1e-300) d = 1e-300;
    c = b + an / c;
    if (std::fabs(c) < 1e-300) c = 1e-300;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-15) break;
  }
  return std::exp(lead) * h;
}

struct ChiSquare {
  double statistic = 0;
  int df = 0;
  double p = 1;
};

// Pools neighbouring bins until each expects at least 5; a thin last bin joins the one before.
inline ChiSquare chiSquare(const std::vector<double>& observed,
                           const std::vector<double>& expected) {
  std::vector<double> o, e;
  double oSum = 0, eSum = 0;
  for (size_t i = 0; i < observed.size(); ++i) {
    oSum += observed[i];
    eSum += expected[i];
    // Expected counts 3, 1, 4, 9, 2 become 8 and 9, and the leftover 2 joins the 9 to make 11: two
    // bins, df = 1.
    if (eSum >= 5) {
      o.push_back(oSum);
      e.push_back(eSum);
      oSum = eSum = 0;
    }
  }
  if (eSum > 0 && !e.empty()) {
    o.back() += oSum;
    e.back() += eSum;
  }
  ChiSquare r;
  for (size_t i = 0; i < o.size(); ++i) r.statistic += (o[i] - e[i]) * (o[i] - e[i]) / e[i];
  // One degree is lost because the expected counts share the sample's total; no parameter is
  // fitted.
  r.df = static_cast<int>(o.size()) - 1;
  r.p = upperGammaQ(r.df / 2.0, r.statistic / 2.0);
  return r;
}

// Regularized incomplete beta I_x(a, b), by its continued fraction (modified Lentz).
inline double incompleteBeta(double a, double b, double x) {
  if (x <= 0) return 0.0;
  if (x >= 1) return 1.0;
  // The fraction converges quickly only below this point. The mirrored call has 1 - x below its
  // own threshold, so it does not mirror again.
  if (x > (a + 1) / (a + b + 2)) return 1.0 - incompleteBeta(b, a, 1 - x);
  const double lead =
      std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log(1 - x);
  const double tiny = 1e-300;
  double c = 1, d = 1 - (a + b) * x / (a + 1);
  if (std::fabs(d) < tiny) d = tiny;
  d = 1 / d;
  double h = d;
  // Each round applies the even and then the odd coefficient; convergence is judged after the odd
  // one.
  for (int m = 1; m < 1000; ++m) {
    const double m2 = 2.0 * m;
    double an = m * (b - m) * x / ((a + m2 - 1) * (a + m2));
    d = 1 + an * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1 + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    h *= d * c;
    an = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1));
    d = 1 + an * d;
    if (std::fabs(d) < tiny) d = tiny;
    c = 1 + an / c;
    if (std::fabs(c) < tiny) c = tiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < 1e-15) break;
  }
  return std::exp(lead) * h / a;
}

// Samples against a distribution function, in kValueBins bins of equal probability.
template <class Cdf>
ChiSquare againstCdf(const std::vector<double>& values, Cdf cdf) {
  std::vector<double> observed(kValueBins, 0),
      expected(kValueBins, values.size() / double(kValueBins));
  for (double v : values) {
    // With 20 bins a cdf of 0.37 gives 7.4, so bin 7; a cdf of exactly 1 gives 20 and is clamped
    // to 19.
    int bin = static_cast<int>(cdf(v) * kValueBins);
    if (bin < 0) bin = 0;
    if (bin >= kValueBins) bin = kValueBins - 1;
    observed[bin] += 1;
  }
  return chiSquare(observed, expected);
}

// Block counts k (1 + the starts among n gaps) against the beta-binomial law of the starts
// when the start probability has a Beta(a, b) prior.
inline ChiSquare againstBetaBinomial(const std::vector<double>& counts, int n, double a, double b) {
  std::vector<double> observed(n + 1, 0), expected(n + 1, 0);
  // Counts must lie in 1 to n + 1, as they index the vector unchecked.
  for (double c : counts) observed[static_cast<int>(c) - 1] += 1;
  for (int k = 0; k <= n; ++k) {
    // Summing log gammas keeps the factorials from overflowing for large n.
    expected[k] = std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                           std::lgamma(k + a) + std::lgamma(n - k + b) - std::lgamma(n + a + b) +
                           std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b)) *
                  counts.size();
  }
  return chiSquare(observed, expected);
}

inline double standardNormalCdf(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

// p must lie strictly between 0 and 1, since 0 * log(0) is NaN.
inline double binomialPmf(int n, int k, double p) {
  return std::exp(std::lgamma(n + 1.0) - std::lgamma(k + 1.0) - std::lgamma(n - k + 1.0) +
                  k * std::log(p) + (n - k) * std::log(1 - p));
}

// The prior distribution function of a value.
inline double priorCdf(const PriorSpec& prior, double x) {
  const double a = prior.param[0], b = prior.param[1];
  switch (prior.type) {
    case PRIOR_UNIFORM:
      return (x - a) / (b - a);
    case PRIOR_EXPONENTIAL:
      return 1 - std::exp(-a * x);
    // a is the shape and b the scale.
    case PRIOR_GAMMA:
      return 1 - upperGammaQ(a, x / b);
    // The ratio of two independent exponentials of equal rate; it has no parameters.
    case PRIOR_EXPONENTIAL_RATIO:
      return x / (1 + x);
    // Uniform in log x between a and b.
    case PRIOR_INVERSE:
      return std::log(x / a) / std::log(b / a);
    case PRIOR_LOG_NORMAL:
      return 0.5 * std::erfc(-(std::log(x) - a) / (b * std::sqrt(2.0)));
    // An unhandled type puts every value in bin 0, which gives a huge statistic instead of a pass.
    default:
      return -1;
  }
}

inline ChiSquare againstPrior(const PriorSpec& prior, const std::vector<double>& values) {
  std::vector<double> observed(kValueBins, 0),
      expected(kValueBins, values.size() / double(kValueBins));
  for (double v : values) {
    int bin = static_cast<int>(priorCdf(prior, v) * kValueBins);
    if (bin < 0) bin = 0;
    if (bin >= kValueBins) bin = kValueBins - 1;
    observed[bin] += 1;
  }
  return chiSquare(observed, expected);
}

inline ChiSquare againstBinomial(const std::vector<double>& counts, int n, double p) {
  std::vector<double> observed(n + 1, 0), expected(n + 1, 0);
  for (double c : counts) observed[static_cast<int>(c) - 1] += 1;
  // Far-tail counts expect almost nothing here; chiSquare pools them.
  for (int k = 0; k <= n; ++k) expected[k] = binomialPmf(n, k, p) * counts.size();
  return chiSquare(observed, expected);
}

}  // namespace chi_square
