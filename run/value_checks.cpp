// Checks that every number a run starts from is one the model can compute with.
#include "run/value_checks.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include "config/priors.h"
#include "config/run_options.h"
#include "foundation/diagnostics.h"
#include "model/codon_model.h"
#include "sampler/chain_state.h"

namespace {

// Refuses numbers the model cannot compute with, by a fatal report that names the value and, where
// known, its origin. Set-up compares the memory estimate with the limit before it builds anything
// large, checks the starting state once it is built, and checks the log-likelihood after the first
// evaluation. The checks alter none of the values they are given; they rely on error() not
// returning.
const std::string kOrigin = "Veltrane::initialize(): ";

// The move-probability options by prMOVE slot; slots without an option are empty.
const char* const kMoveKeys[kMoveProbabilitySlots] = {
    "", "", "CHANGE_OBLOCK", "EXTEND_OBLOCK", "SPLITMERGE_OBLOCK", "", "CHANGE_MU", "CHANGE_KAPPA",
    "CHANGE_RBLOCK", "EXTEND_RBLOCK", "SPLITMERGE_RBLOCK", "", "CHANGE_INDEL", "CHANGE_ORDER",
    // The joint moves' and the inner blocks' probabilities are read as text and checked where
    // they are read.
    "", "", "", "", "", "", ""};

void finiteValue(const char* key, double x) {
  if (!std::isfinite(x))
    error(kOrigin + key + " must be a finite number (read " + valueText(x) + ")");
}

void finiteList(const char* key, const std::vector<double>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!std::isfinite(values[i])) {
      error(kOrigin + key + "[" + std::to_string(i + 1) + "] must be a finite number (read " +
            valueText(values[i]) + ")");
    }
  }
}

// Smallest and largest omega and rho of the starting state, as "a" or "a to b".
std::string spanText(double low, double high) {
  // Written as a negation so that equal ends, or a nan, print one value: 0.5 and 0.5 give "0.5",
  // 0.1 and 2 give "0.1 to 2".
  if (!(low < high)) return valueText(low);
  return valueText(low) + " to " + valueText(high);
}

std::string stateText(const ChainState& state, int L, bool withIndel) {
  const CodonModel& first = *state.omegaBlocks[0].model;
  std::string text = "mu = " + valueText(first.mu) + ", kappa = " + valueText(first.kappa);
  if (withIndel) text += ", indel = " + valueText(state.phi);
  double low = first.omega;
  double high = first.omega;
  for (const OmegaBlock* b = &state.omegaBlocks[0]; b != nullptr; b = b->next) {
    // fmin and fmax ignore a nan when the other argument is a number, so a nan in one block does
    // not show in the span.
    low = std::fmin(low, b->model->omega);
    high = std::fmax(high, b->model->omega);
  }
  text += ", omega = " + spanText(low, high);
  // With fewer than two codons there is no interval between sites, hence no rho block to read.
  if (L >= 2) {
    low = state.rhoBlocks[0].rho;
    high = low;
    for (const RhoBlock* b = &state.rhoBlocks[0]; b != nullptr; b = b->next) {
      low = std::fmin(low, b->rho);
      high = std::fmax(high, b->rho);
    }
    text += ", rho = " + spanText(low, high);
  }
  return text;
}

void startValue(const char* name, double x, int code, bool given, bool zeroAllowed) {
  // Comparisons with nan are false, so a nan is never positive and falls through to the report.
  const bool positive = x > 0 || (zeroAllowed && x == 0);
  if (std::isfinite(x) && positive && x <= kLargestStartValue) return;
  std::string text = kOrigin + name;
  // The fixed prior is tested first, so it is named as the source even when a starting value was
  // given too. A given muStart of -1 under another prior reads "muStart is -1; mu must be a
  // positive finite number".
  if (code == PRIOR_FIXED) {
    text += " is fixed at ";
  } else if (given) {
    text += "Start is ";
  } else {
    text += std::string(" drawn from its ") + priorName(code) + " prior is ";
  }
  text += valueText(x) + "; " + name + " must be a positive finite number";
  // The upper bound is mentioned only when it is the rule that was broken: 1e200 gets "of at most
  // 1e+100", while -1 or inf does not.
  if (std::isfinite(x) && positive) text += " of at most " + valueText(kLargestStartValue);
  if (code != PRIOR_FIXED && !given) text += std::string(" (choose other ") + name + "Param)";
  error(text);
}

}  // namespace

std::string valueText(double x) {
  if (std::isnan(x)) return "nan";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  std::ostringstream out;
  out << x;
  return out.str();
}

void checkFiniteOptions(const RunOptions& o) {
  finiteList("pi", o.pi);
  finiteValue("piindel", o.piindel);
  finiteList("muParam", o.muParam);
  finiteList("kappaParam", o.kappaParam);
  finiteList("omegaParam", o.omegaParam);
  finiteList("rhoParam", o.rhoParam);
  finiteList("indelParam", o.indelParam);
  finiteValue("muStart", o.muStart);
  finiteValue("kappaStart", o.kappaStart);
  finiteList("omegaStart", o.omegaStart);
  finiteList("rhoStart", o.rhoStart);
  finiteValue("indelStart", o.indelStart);
  finiteValue("oblock", o.oblock);
  finiteValue("rblock", o.rblock);
  finiteList("oblockParam", o.oblockParam);
  finiteList("rblockParam", o.rblockParam);
  double sum = 0;
  for (int s = 0; s < kMoveProbabilitySlots; ++s) {
    // A slot without a key has no option to name in a message, so it is left out of both the check
    // and the sum.
    if (kMoveKeys[s][0] == '\0') continue;
    finiteValue(kMoveKeys[s], o.prMOVE[s]);
    sum += o.prMOVE[s];
  }
  // Finite terms can still overflow together: 1e308 + 1e308 is inf.
  if (!std::isfinite(sum)) {
    error(kOrigin + "the move probabilities sum to " + valueText(sum) + ", not a finite number");
  }
}

// Each rule tests the length of the list before it reads an entry, so a list of another length
// passes here without a report.
void checkPriorRange(const char* name, int code, const std::vector<double>& param) {
  const std::string prefix = kOrigin + name;
  if (code == PRIOR_LOG_NORMAL && param.size() == 2 && !(param[1] > 0)) {
    error(prefix + " log_normal 2nd (standard deviation) parameter must be positive");
  }
  // The density 1/x of an inverse prior has no finite mass down to 0.
  if (code == PRIOR_INVERSE && param.size() == 2 && !(param[0] > 0)) {
    error(prefix + " inverse 1st (lower bound) parameter must be positive, not " +
          valueText(param[0]));
  }
  if (code == PRIOR_GAMMA && !param.empty() && param[0] > kMaxGammaShape) {
    error(prefix + " gamma 1st (shape) parameter must be at most " + valueText(kMaxGammaShape));
  }
}

void checkRhoPositive(int L, int rhoPriorCode, const std::vector<double>& rhoParam,
                      const std::vector<double>& rhoStart) {
  if (L < 2) return;
  // Under a fixed prior the parameters are the rho values themselves, so rhoStart is not looked
  // at. Only an exact 0 is matched here; a negative rho in the starting state is refused by
  // checkStartingState.
  if (rhoPriorCode == PRIOR_FIXED) {
    for (std::size_t i = 0; i < rhoParam.size(); ++i) {
      if (rhoParam[i] == 0) {
        error(kOrigin + "rho[" + std::to_string(i + 1) +
              "] is fixed at 0: rho must be positive (a rho of 0 allows no switch of the copied "
              "sequence)");
      }
    }
    return;
  }
  for (double x : rhoStart) {
    if (x == 0)
      error(kOrigin +
            "rhoStart is 0: rho must be positive (a rho of 0 allows no switch of the copied "
            "sequence)");
  }
}

void checkStartingState(const ChainState& state, int L, bool withIndel, const StartPriors& p) {
  const CodonModel& first = *state.omegaBlocks[0].model;
  startValue("mu", first.mu, p.mu, p.muGiven, false);
  startValue("kappa", first.kappa, p.kappa, p.kappaGiven, false);
  if (withIndel) startValue("indel", state.phi, p.indel, p.indelGiven, false);
  for (const OmegaBlock* b = &state.omegaBlocks[0]; b != nullptr; b = b->next) {
    // An omega of 0 is accepted only when its prior is fixed; a drawn or given one must be above
    // 0.
    startValue("omega", b->model->omega, p.omega, p.omegaGiven, p.omega == PRIOR_FIXED);
  }
  if (L < 2) return;
  for (const RhoBlock* b = &state.rhoBlocks[0]; b != nullptr; b = b->next) {
    startValue("rho", b->rho, p.rho, p.rhoGiven, false);
  }
}

void checkStartLikelihood(const ChainState& state, int L, bool withIndel) {
  // Catches a nan as well as -inf, the logarithm of a likelihood of 0.
  if (std::isfinite(state.currentLikelihood)) return;
  error(
      kOrigin + "the log-likelihood of the starting state is " +
      valueText(state.currentLikelihood) + ", not a finite number, at " +
      stateText(state, L, withIndel) +
      ": values this far out cannot be computed; choose starting values or priors nearer the data");
}

// The number a text option holds, ignoring a trailing comment and blanks; false when the rest
// is not exactly one number.
bool numberIn(const std::string& text, double* x) {
  // Without a '#', find gives npos and the whole text is kept. "0.5  # note" becomes "0.5" after
  // the blanks are dropped.
  std::string t = text.substr(0, text.find('#'));
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
  // Both cases must be refused before strtod: it would skip a leading blank by itself, and on an
  // empty text it stops at the end at once, which the last test would take for success.
  if (t.empty() || std::isspace(static_cast<unsigned char>(t[0]))) return false;
  char* end = nullptr;
  *x = std::strtod(t.c_str(), &end);
  // "12abc" stops after 12 and gives false, though *x has been set by then. strtod also reads
  // "inf" and "nan", so true does not mean finite.
  return end == t.c_str() + t.size();
}

namespace {

// The memory this process can have, in megabytes, and what sets it: its address-space limit
// (ulimit -v) or the machine's physical memory, whichever is smaller; 0 when neither is known.
double memoryLimitMegabytes(std::string* what) {
  double limit = 0;
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // sysconf gives -1 for a value it cannot tell, which leaves the limit at 0, meaning unknown.
  if (pages > 0 && pageSize > 0) {
    // Converted before multiplying, so the product cannot overflow a long. A megabyte is 1e6
    // bytes, as in the estimate: 4000000 pages of 4096 bytes are 16384 megabytes.
    limit = static_cast<double>(pages) * static_cast<double>(pageSize) * 1e-6;
    *what = "the machine's physical memory";
  }
  struct rlimit space {};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
    const double megabytes = static_cast<double>(space.rlim_cur) * 1e-6;
    // A limit of 0 is no limit yet, so the address-space limit then counts whatever its size.
    if (limit == 0 || megabytes < limit) {
      limit = megabytes;
      *what = "the process's address-space limit (ulimit -v)";
    }
  }
  return limit;
}

}  // namespace

void checkMemoryLimit(double megabytes) {
  std::string what;
  const double limit = memoryLimitMegabytes(&what);
  // An unknown limit refuses nothing, and an estimate equal to the limit passes.
  if (limit > 0 && megabytes > limit) {
    std::ostringstream text;
    text << "Veltrane::initialize(): the run needs about " << megabytes
         << " Megabytes, more than the " << limit << " Megabytes of " << what
         << ": use fewer orderings (norders) or fewer heated chains, the fast likelihood, or a "
            "machine with more memory";
    error(text.str());
  }
}
