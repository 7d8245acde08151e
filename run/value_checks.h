// Checks that every number a run starts from is one the model can compute with: real options,
// prior parameters, the starting state and its log-likelihood.
#pragma once

#include <string>
#include <vector>

struct ChainState;
struct RunOptions;

// The largest gamma prior shape accepted: beyond it the rejection test of the gamma draw loses
// its precision (and beyond about 6e307 it can never accept).
constexpr double kMaxGammaShape = 1e10;

// A run whose memory estimate exceeds the memory the process can have (its address-space limit
// or the machine's physical memory) is refused before it allocates: fatal, with the estimate
// and the limit.
void checkMemoryLimit(double megabytes);

// "nan", "inf", "-inf" or the number with six significant digits.
std::string valueText(double x);

// The number a text option holds, ignoring a trailing comment and blanks; false when the rest
// is not exactly one number.
bool numberIn(const std::string& text, double* x);

// Every real option and every entry of a real list must be a finite number (the unset value of
// an option that was not given is finite). Fatal "Veltrane::initialize(): <key> must be a
// finite number (read <value>)", lists naming the 1-based entry as <key>[i]; the move
// probabilities must also have a finite sum.
void checkFiniteOptions(const RunOptions& options);

// The range rules a prior's parameters must meet beyond those of the prior checks: a log_normal
// standard deviation must be positive, a gamma shape at most kMaxGammaShape. `name` is the
// parameter ("mu", ...), `code` its prior code.
void checkPriorRange(const char* name, int code, const std::vector<double>& param);

// rho at or below 0 switches copying off and cannot be computed: fatal when a fixed rho value or
// a rho starting value is 0 (and the alignment has at least one interval).
void checkRhoPositive(int L, int rhoPriorCode, const std::vector<double>& rhoParam,
                      const std::vector<double>& rhoStart);

// The largest starting value of mu, kappa, omega, rho or the indel rate: the rate matrix
// multiplies them and its decomposition squares its entries, which must stay finite.
constexpr double kLargestStartValue = 1e100;

// After the starting state is built: mu, kappa, phi (with indels), every omega and every rho
// must be finite and at most kLargestStartValue; mu, kappa, phi and rho positive; omega positive
// unless its prior is fixed. The message names the value and where it came from: the prior code
// of each parameter and whether its starting-value option was given.
struct StartPriors {
  int mu, kappa, omega, rho, indel;
  bool muGiven, kappaGiven, omegaGiven, rhoGiven, indelGiven;
};
void checkStartingState(const ChainState& state, int L, bool withIndel, const StartPriors& priors);

// After the first evaluation: a log-likelihood that is not finite is fatal, naming it and the
// values of the starting state.
void checkStartLikelihood(const ChainState& state, int L, bool withIndel);
