// Prior distributions of the model parameters: codes, names, parameter counts and draws.
#include "config/priors.h"

#include <cmath>

#include "config/option_types.h"
#include "foundation/diagnostics.h"
#include "foundation/random.h"

namespace {

constexpr int kPriorCodes = 10;

// Option names by code; code 0 is the empty name.
const char* const kPriorNames[kPriorCodes] = {
    "",        "fixed",   "uniform",           "improper_uniform", "exponential",
    "gamma",   "exponential_ratio", "inverse", "improper_inverse", "log_normal"};

const int kParameterCounts[kPriorCodes] = {0, 1, 2, 0, 1, 2, 0, 2, 0, 2};

}  // namespace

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
      return random.exponential(1.0 / p0);
    case PRIOR_GAMMA:
      return random.gamma(p1, p0);
    case PRIOR_EXPONENTIAL_RATIO:
      return random.exponentialRatio();
    case PRIOR_INVERSE:
      return random.inverse(p0, p1);
    case PRIOR_LOG_NORMAL:
      return std::exp(p0 + p1 * random.normal());
    default:
      error("Veltrane::initialize(): cannot draw from the prior on " + parameter);
  }
}
