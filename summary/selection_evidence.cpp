// Evidence for selection at a codon: prior probabilities of omega beyond 1 and Bayes factors.
#include "summary/selection_evidence.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "config/priors.h"
#include "sampler/data_file_format.h"
#include "summary/number_text.h"

namespace {

// Turns an omega prior and a posterior share into a Bayes factor for omega beyond 1.
// omegaPriorFromHeader reads the prior from header text, its code and two parameters go to
// priorProbabilityAboveOne, and that result is the `prior` argument of bayesFactor. NaN marks an
// answer that does not exist and passes through the chain, since bayesFactor answers a NaN prior
// with NaN. The gamma prior alone needs the incomplete gamma, split between a series and a
// continued fraction at x = a + 1.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kMaxTerms = 100000;
constexpr double kRelativeTolerance = 1e-15;
constexpr double kTiny = 1e-300;

double clamp01(double x) { return std::min(1.0, std::max(0.0, x)); }

// Lower regularised incomplete gamma by its series, for x < a + 1.
double lowerSeries(double a, double x) {
  // Term n is x^n / (a (a + 1) ... (a + n)). With x < a + 1 each factor x / (a + n) is below 1, so
  // the terms shrink from the start.
  double term = 1 / a;
  double sum = term;
  for (int n = 1; n < kMaxTerms; ++n) {
    term *= x / (a + n);
    sum += term;
    if (std::fabs(term) < std::fabs(sum) * kRelativeTolerance) break;
  }
  // The factor x^a e^-x / Gamma(a) is formed in logs because x^a and Gamma(a) can each overflow
  // when their quotient does not.
  return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Upper regularised incomplete gamma by its continued fraction (modified Lentz), x >= a + 1.
double upperFraction(double a, double x) {
  double b = x + 1 - a;
  double c = 1 / kTiny;
  double d = 1 / b;
  double h = d;
  for (int i = 1; i < kMaxTerms; ++i) {
    const double an = -i * (i - a);
    b += 2;
    d = an * d + b;
    // A zero here would break the inversion below, and a zero c the next an / c.
    if (std::fabs(d) < kTiny) d = kTiny;
    c = b + an / c;
    if (std::fabs(c) < kTiny) c = kTiny;
    d = 1 / d;
    const double delta = d * c;
    h *= delta;
    if (std::fabs(delta - 1) < kRelativeTolerance) break;
  }
  return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

bool parsePair(const std::string& text, double* a, double* b) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  char* end = nullptr;
  const std::string first = text.substr(0, comma);
  *a = std::strtod(first.c_str(), &end);
  // On empty text strtod leaves end at the terminator, so the *end test alone would accept it as
  // 0.
  if (first.empty() || *end != '\0') return false;
  const std::string second = text.substr(comma + 1);
  *b = std::strtod(second.c_str(), &end);
  return !second.empty() && *end == '\0';
}

}  // namespace

OmegaPrior omegaPriorFromHeader(const std::map<std::string, std::string>& keys) {
  OmegaPrior prior;
  const auto code = keys.find(datafile::kOmegaPrior);
  const auto param = keys.find(datafile::kOmegaPriorParam);
  if (code == keys.end() || param == keys.end()) return prior;
  char* end = nullptr;
  const long value = std::strtol(code->second.c_str(), &end, 10);
  if (code->second.empty() || *end != '\0') return prior;
  if (!parsePair(param->second, &prior.p0, &prior.p1)) return prior;
  prior.code = static_cast<int>(value);
  // Set only after both keys have parsed. A failed pair may already have written p0, so callers
  // must test known first.
  prior.known = true;
  prior.mixture = keys.count(datafile::kOmegaMixture) > 0;
  prior.hierarchical = keys.count(datafile::kOmegaHierarchical) > 0 || prior.mixture;
  return prior;
}

double upperRegularizedGamma(double a, double x) {
  // The negated comparisons also catch NaN.
  if (!(a > 0) || !(x >= 0)) return kNaN;
  if (x == 0) return 1;
  if (x < a + 1) return 1 - lowerSeries(a, x);
  return upperFraction(a, x);
}

double priorProbabilityAboveOne(int code, double p0, double p1) {
  switch (code) {
    case PRIOR_UNIFORM:
      // On [0, 4] this is 3 / 4. A range wholly above 1 gives 1, and one wholly below gives a
      // negative quotient that clamps to 0.
      return p1 > p0 ? clamp01((p1 - std::max(p0, 1.0)) / (p1 - p0)) : kNaN;
    case PRIOR_EXPONENTIAL:
      return p0 > 0 ? std::exp(-p0) : kNaN;
    case PRIOR_GAMMA:
      return p0 > 0 && p1 > 0 ? upperRegularizedGamma(p0, 1 / p1) : kNaN;
    case PRIOR_EXPONENTIAL_RATIO:
      return 0.5;
    case PRIOR_INVERSE:
      if (!(p0 > 0 && p1 > p0)) return kNaN;
      // On [0.01, 100] this is ln 100 / ln 10000 = 0.5.
      return clamp01(std::log(p1 / std::max(p0, 1.0)) / std::log(p1 / p0));
    case PRIOR_LOG_NORMAL:
      return p1 > 0 ? 0.5 * std::erfc(-p0 / (p1 * std::sqrt(2.0))) : kNaN;
    default:  // fixed, improper or unknown
      return kNaN;
  }
}

double bayesFactor(double p, double prior, long long states) {
  if (!(prior > 0 && prior < 1) || states <= 0 || std::isnan(p)) return kNaN;
  const double n = static_cast<double>(states);
  // A share of 1 divides by zero to infinity, which the cap turns into n. With 1000 states and
  // prior 0.2, p = 0.75 gives 3 / 0.25 = 12 and p = 1 gives 1000 / 0.25 = 4000.
  const double posteriorOdds = std::min(n, std::max(1 / n, p / (1 - p)));
  return posteriorOdds / (prior / (1 - prior));
}

std::string priorText(const OmegaPrior& prior) {
  if (!prior.known) return "unknown";
  const std::string a = shortNumber(prior.p0), b = shortNumber(prior.p1);
  switch (prior.code) {
    case PRIOR_FIXED:
      return "fixed";
    case PRIOR_UNIFORM:
      return "uniform on [" + a + ", " + b + "]";
    case PRIOR_IMPROPER_UNIFORM:
      return "improper uniform";
    case PRIOR_EXPONENTIAL:
      return "exponential of rate " + a;
    case PRIOR_GAMMA:
      return "gamma of shape " + a + " and scale " + b;
    case PRIOR_EXPONENTIAL_RATIO:
      return "exponential ratio";
    case PRIOR_INVERSE:
      return "inverse on [" + a + ", " + b + "]";
    case PRIOR_IMPROPER_INVERSE:
      return "improper inverse";
    case PRIOR_LOG_NORMAL:
      return "log-normal with log-mean " + a + " and log-sd " + b;
    default:
      return "code " + std::to_string(prior.code);
  }
}
