// Prior distributions of the model parameters: codes, names, parameter counts, draws and the
// log ratios of their densities.
#include "config/priors.h"

#include <cmath>

#include "config/option_types.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"

namespace {

// Maps prior names to codes and evaluates the priors by code: starting draws, and log density
// ratios for changing, splitting and merging values. The name and count tables are indexed
// directly by code and share this size, so the mixture code 10 lies outside them and is handled in
// the ratio functions alone. In a change the normalising constants cancel; in a split or merge one
// density is left over, so its constant must appear. The merge formulas are the split formulas
// with the sign reversed, and an edit to one must be mirrored in the other.
constexpr int kPriorCodes = 10;

// Option names by code; code 0 is the empty name.
const char* const kPriorNames[kPriorCodes] = {"",
                                              "fixed",
                                              "uniform",
                                              "improper_uniform",
                                              "exponential",
                                              "gamma",
                                              "exponential_ratio",
                                              "inverse",
                                              "improper_inverse",
                                              "log_normal"};

// Indexed like kPriorNames: "gamma" is code 5 and takes 2 parameters. A new prior needs an entry
// at the same position in both tables.
const int kParameterCounts[kPriorCodes] = {0, 1, 2, 0, 1, 2, 0, 2, 0, 2};

}  // namespace

// The spelling is copied before lower-casing so that the error can show what was given. "Gamma"
// becomes "gamma" and returns 5; an empty text matches entry 0 at once.
int priorCode(std::string& name, const std::string& parameter) {
  const std::string given = name;
  name = toLower(name);
  for (int code = 0; code < kPriorCodes; ++code) {
    if (name == kPriorNames[code]) return code;
  }
  error("Veltrane::initialize(): " + parameter + "Prior = \"" + printable(given) +
        "\" is not a known prior distribution (the prior on " + parameter +
        "); the known priors are " + knownPriorNames());
}

std::string knownPriorNames() {
  std::string names;
  // Starts at 1 to leave the empty name of code 0 out of the list.
  for (int code = 1; code < kPriorCodes; ++code) {
    names += (code > 1 ? ", " : "") + std::string(kPriorNames[code]);
  }
  return names;
}

int priorParameterCount(int code) {
  if (code < 0 || code >= kPriorCodes) return 0;
  return kParameterCounts[code];
}

const char* priorName(int code) {
  if (code < 0 || code >= kPriorCodes) return "";
  return kPriorNames[code];
}

double drawFromPrior(int code, double p0, double p1, const std::string& parameter, Random& random) {
  switch (code) {
    case PRIOR_UNIFORM:
      return p0 + random.uniform() * (p1 - p0);
    case PRIOR_EXPONENTIAL:
      // p0 is a rate, as in the log ratios below, so its reciprocal, the mean, is passed.
      return random.exponential(1.0 / p0);
    case PRIOR_GAMMA:
      // p0 is the shape and p1 the scale in the density formulas; the generator is given the scale
      // first.
      return random.gamma(p1, p0);
    case PRIOR_EXPONENTIAL_RATIO:
      return random.exponentialRatio();
    case PRIOR_INVERSE:
      return random.inverse(p0, p1);
    case PRIOR_LOG_NORMAL:
      // p0 and p1 are the mean and standard deviation of the logarithm, so the normal draw is
      // scaled on the log scale and then exponentiated.
      return std::exp(p0 + p1 * random.normal());
    default:
      error("Veltrane::initialize(): cannot draw from the prior on " + parameter);
  }
}

namespace {

constexpr double kSqrtTwoPi = 2.506628274631;  // the log-normal normalising constant

// Both bounds are included, and a NaN value counts as outside.
bool inside(double y, const double* par) { return par[0] <= y && y <= par[1]; }

// ((ln y - m) / d) squared.
double standardSquare(double y, const double* par) {
  const double z = (std::log(y) - par[0]) / par[1];
  return z * z;
}

}  // namespace

double logRatioPriors_change(double x, double y, int type, const double* par) {
  switch (type) {
    case PRIOR_UNIFORM:
      return inside(y, par) ? 0.0 : kLogZeroDensity;
    case PRIOR_IMPROPER_UNIFORM:
      return 0.0;
    case PRIOR_EXPONENTIAL:
      // With rate 2, a move from 1 to 1.5 gives -2 * 0.5 = -1.
      return -par[0] * (y - x);
    case PRIOR_GAMMA:
      return (par[0] - 1.0) * (std::log(y) - std::log(x)) - (y - x) / par[1];
    case PRIOR_EXPONENTIAL_RATIO:
      // The density is proportional to 1 / (1 + x)^2, hence the factor 2 and no parameters.
      return 2.0 * (std::log(1.0 + x) - std::log(1.0 + y));
    case PRIOR_INVERSE:
      return inside(y, par) ? std::log(x) - std::log(y) : kLogZeroDensity;
    case PRIOR_IMPROPER_INVERSE:
      return std::log(x) - std::log(y);
    case PRIOR_LOG_NORMAL:
      // The last bracket comes from the 1 / y factor of the log-normal density; without it this
      // would be the ratio of normals in ln y.
      return 0.5 * (standardSquare(x, par) - standardSquare(y, par)) + (std::log(x) - std::log(y));
    case PRIOR_LOG_NORMAL_MIXTURE:
      return logMixtureDensity(y, par) - logMixtureDensity(x, par);
    default:
      error("Veltrane::logRatioPriors_change(): distribution not found");
  }
}

double logRatioPriors_split(double x, double y1, double y2, int type, const double* par, double p) {
  // Needs p strictly between 0 and 1, since either end makes the logarithm infinite or undefined.
  const double odds = std::log(p / (1.0 - p));
  switch (type) {
    case PRIOR_UNIFORM:
      // Two densities over one leave a factor 1 / (par[1] - par[0]). For p = 0.2 on 0 to 10 this
      // is ln 0.25 - ln 10, about -3.69.
      if (inside(y1, par) && inside(y2, par)) return odds - std::log(par[1] - par[0]);
      return kLogZeroDensity;
    case PRIOR_IMPROPER_UNIFORM:
      // An improper density has no normalising constant, so the factor left over by a split is
      // undefined; a plain change can still use it.
      error("Veltrane::logRatioPriors_split(): cannot use improper uniform distribution in RJMCMC");
    case PRIOR_EXPONENTIAL:
      return odds + std::log(par[0]) - par[0] * (y1 + y2 - x);
    case PRIOR_GAMMA:
      // The two trailing terms are the log of the gamma normalising constant, 1 / (scale^shape *
      // Gamma(shape)).
      return odds + (par[0] - 1.0) * (std::log(y1) + std::log(y2) - std::log(x)) -
             (y1 + y2 - x) / par[1] - par[0] * std::log(par[1]) - lnGamma(par[0]);
    case PRIOR_EXPONENTIAL_RATIO:
      return odds + 2.0 * (std::log(1.0 + x) - std::log(1.0 + y1) - std::log(1.0 + y2));
    case PRIOR_INVERSE:
      if (inside(y1, par) && inside(y2, par)) {
        // The density is 1 / (y (ln par[1] - ln par[0])), so the lower bound must be above zero.
        return odds - std::log(std::log(par[1]) - std::log(par[0])) + std::log(x) - std::log(y1) -
               std::log(y2);
      }
      return kLogZeroDensity;
    case PRIOR_IMPROPER_INVERSE:
      error("Veltrane::logRatioPriors_split(): cannot use improper inverse distribution in RJMCMC");
    case PRIOR_LOG_NORMAL:
      return odds - std::log(par[1] * kSqrtTwoPi) +
             0.5 * (standardSquare(x, par) - standardSquare(y1, par) - standardSquare(y2, par)) +
             std::log(x) - std::log(y1) - std::log(y2);
    case PRIOR_LOG_NORMAL_MIXTURE:
      // logMixtureDensity is already normalised, so no separate constant is added here.
      return odds + logMixtureDensity(y1, par) + logMixtureDensity(y2, par) -
             logMixtureDensity(x, par);
    default:
      error("Veltrane::logRatioPriors_split(): distribution not found");
  }
}

double logRatioPriors_merge(double y1, double y2, double x, int type, const double* par, double p) {
  switch (type) {
    case PRIOR_UNIFORM:
      // Mirrors the split: p = 0.2 on 0 to 10 gives ln(10 * 0.8 / 0.2) = ln 40, about 3.69.
      return std::log((par[1] - par[0]) * (1.0 - p) / p);
    case PRIOR_IMPROPER_UNIFORM:
      error("Veltrane::logRatioPriors_merge(): cannot use improper uniform distribution in RJMCMC");
    case PRIOR_EXPONENTIAL:
      return std::log((1.0 - p) / (par[0] * p)) + par[0] * (y1 + y2 - x);
    case PRIOR_GAMMA:
      return lnGamma(par[0]) + (par[0] - 1.0) * (std::log(x) - std::log(y1) - std::log(y2)) +
             std::log((1.0 - p) / p) + par[0] * std::log(par[1]) + (y1 + y2 - x) / par[1];
    case PRIOR_EXPONENTIAL_RATIO:
      return 2.0 * (std::log(1.0 + y1) + std::log(1.0 + y2) - std::log(1.0 + x)) +
             std::log((1.0 - p) / p);
    case PRIOR_INVERSE:
      return std::log((std::log(par[1]) - std::log(par[0])) * (1.0 - p) / p) + std::log(y1) +
             std::log(y2) - std::log(x);
    case PRIOR_IMPROPER_INVERSE:
      error("Veltrane::logRatioPriors_merge(): cannot use improper inverse distribution in RJMCMC");
    case PRIOR_LOG_NORMAL:
      return 0.5 * (standardSquare(y1, par) + standardSquare(y2, par) - standardSquare(x, par)) +
             std::log((1.0 - p) * par[1] * kSqrtTwoPi / p) + std::log(y1) + std::log(y2) -
             std::log(x);
    case PRIOR_LOG_NORMAL_MIXTURE:
      return std::log((1.0 - p) / p) + logMixtureDensity(x, par) - logMixtureDensity(y1, par) -
             logMixtureDensity(y2, par);
    default:
      error("Veltrane::logRatioPriors_merge(): distribution not found");
  }
}

// The shared constant is left out because it cancels in mixtureShareAbove; logMixtureDensity puts
// it back. Both standard deviations must be positive. A weight of 0 makes `high` minus infinity,
// which both callers turn into a zero contribution.
void mixtureClassLogTerms(double ln, const double* par, double* low, double* high) {
  const double zLow = (ln - par[0]) / par[1];
  const double zHigh = (ln - par[2]) / par[3];
  *low = std::log1p(-par[4]) - std::log(par[1]) - 0.5 * zLow * zLow;
  *high = std::log(par[4]) - std::log(par[3]) - 0.5 * zHigh * zHigh;
}

// Equal terms give a half; `high` lower than `low` by ln 3 gives (1/3) / (4/3) = 0.25.
double mixtureShareAbove(double ln, const double* par) {
  double low = 0, high = 0;
  mixtureClassLogTerms(ln, par, &low, &high);
  // 1 / (1 + e^(low - high)), with no overflow either way.
  return low > high ? std::exp(high - low) / (1.0 + std::exp(high - low))
                    : 1.0 / (1.0 + std::exp(low - high));
}

double logMixtureDensity(double y, const double* par) {
  const double ln = std::log(y);
  double low = 0, high = 0;
  mixtureClassLogTerms(ln, par, &low, &high);
  // Factoring out the larger term makes one exponential exactly 1. With terms -1000 and -1001 both
  // direct exponentials would underflow to 0, while this gives -1000 + ln(1 + e^-1), about
  // -999.69.
  const double top = low > high ? low : high;
  return top + std::log(std::exp(low - top) + std::exp(high - top)) - std::log(kSqrtTwoPi) - ln;
}

double lnGamma(double x) {
  // t ends up as (x + 5.5) - (x + 0.5) ln(x + 5.5), the negative of the leading part, which is why
  // it is subtracted at the end.
  double t = x + 5.5;
  t = t - (x + 0.5) * std::log(t);
  const double s = 1.000000000190015 + 76.18009172947146 / (x + 1.0) -
                   86.50532032941678 / (x + 2.0) + 24.01409824083091 / (x + 3.0) -
                   1.231739572450155 / (x + 4.0) + 0.001208650973866179 / (x + 5.0) -
                   0.000005395239384953 / (x + 6.0);
  // Dividing by x steps down from Gamma(x + 1) to Gamma(x). For x = 1, t is about 3.6923 and the
  // logarithm matches it, giving 0 as ln Gamma(1) should.
  return std::log(2.5066282746310005 * s / x) - t;
}
