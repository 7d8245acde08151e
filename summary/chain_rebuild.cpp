// The state of one chain, rebuilt from its starting state and the record of each iteration.
#include "summary/chain_rebuild.h"

#include <cmath>

#include "config/priors.h"
#include "sampler/omega_taper.h"
#include "summary/number_text.h"

namespace {

// The integer a record field holds, or -1 when it holds no non-negative integer.
int position(double x) {
  // The range test is written negated so that NaN fails it too, and the upper bound keeps the cast
  // within int. So 12.0 gives 12, while 12.5 and -3 give -1, which is no unit of a partition and
  // makes the block operation refuse the move.
  if (!(x >= 0 && x < 2147483647.0) || x != std::floor(x)) return -1;
  return static_cast<int>(x);
}

// NaN fails the first comparison and infinity the second test. Zero is refused here, although
// start() accepts it as a starting value.
bool positive(double x) { return x > 0 && std::isfinite(x); }

// An inner block's insertion: three positive values, and places that fit the partition.
bool insertInto(BlockPartition& blocks, const MoveRecord& r) {
  // The values are tested first because insert() changes the partition as soon as the places fit.
  return positive(r.inserted[0]) && positive(r.inserted[1]) && positive(r.inserted[2]) &&
         blocks.insert(position(r.param0), position(r.param1), r.inserted);
}

// Why a starting value cannot be: "" when it can.
std::string startProblem(const char* name, double x) {
  if (std::isfinite(x) && x >= 0) return "";
  return std::string("the starting ") + name + " is " + valueWord(x) +
         " (it must be a finite number of 0 or more)";
}

}  // namespace

// Call apply() only after this has returned true: omega_ is already replaced when the rho blocks
// are refused, while mu, kappa, phi and the likelihood are set only at the end.
bool ChainRebuild::start(int L, const StartRecord& s, std::string* why) {
  if (!std::isfinite(s.likelihood)) {
    *why =
        "the starting likelihood is " + valueWord(s.likelihood) + " (it must be a finite number)";
    return false;
  }
  std::string problem = startProblem("mu", s.mu);
  if (problem.empty()) problem = startProblem("kappa", s.kappa);
  if (problem.empty()) problem = startProblem("phi", s.phi);
  for (double x : s.omega) {
    // Once a problem is found the later values are skipped, so the message names the first bad
    // one.
    if (problem.empty()) problem = startProblem("omega", x);
  }
  for (double x : s.rho) {
    if (problem.empty()) problem = startProblem("rho", x);
  }
  if (!problem.empty()) {
    *why = problem;
    return false;
  }
  if (!omega_.reset(L, s.oBlockStart, s.omega)) {
    *why = "the starting omega blocks do not partition the " + std::to_string(L) + " codons";
    return false;
  }
  if (!rho_.reset(L - 1, s.rBlockStart, s.rho)) {
    *why = "the starting rho blocks do not partition the " + std::to_string(L - 1) + " intervals";
    return false;
  }
  mu_ = s.mu;
  kappa_ = s.kappa;
  phi_ = s.phi;
  likelihood_ = s.likelihood;
  return true;
}

// The bounds are stored unchecked; apply() tests them when a tapered move needs them. start()
// leaves them alone, so the two may be called in either order.
void ChainRebuild::setOmegaPrior(int type, double lower, double upper) {
  omegaPrior_ = type;
  omegaLower_ = lower;
  omegaUpper_ = upper;
}

// The move type is checked even for a rejected record, but its likelihood and parameters are not
// read. For an accepted one, every test comes before the change it guards, which is how a refused
// record leaves the state as it was.
bool ChainRebuild::apply(const MoveRecord& r, std::string* why) {
  if (r.moveType < 0 || r.moveType >= kMoveTypes || r.moveType == MOVE_START ||
      r.moveType == kSwapRecord) {
    *why = "move type " + std::to_string(r.moveType) + " is no move of the sampler";
    return false;
  }
  if (!r.accepted) return true;
  if (!std::isfinite(r.likelihood)) {
    *why = std::string("accepted ") + moveTypeName(r.moveType) + " with the log-likelihood " +
           valueWord(r.likelihood) + " (the state of a chain has a finite log-likelihood)";
    return false;
  }
  bool fits = true;
  switch (r.moveType) {
    case CHANGE_OBLOCK:
      // The order matters: change() alters the partition at once, so the value has to pass before
      // it is called. The merge and remove cases follow the same pattern.
      fits = positive(r.param1) && omega_.change(position(r.param0), r.param1);
      break;
    case EXTEND_OBLOCK:
      fits = omega_.moveStart(position(r.param0), position(r.param1));
      break;
    case SPLIT_OBLOCK:
      // param1 is the split's u, not a block value; split() itself refuses it outside 0 < u < 1.
      fits = omega_.split(position(r.param0), r.param1);
      break;
    case MERGE_OBLOCK:
      fits = positive(r.param1) && omega_.merge(position(r.param0), r.param1);
      break;
    case CHANGE_RBLOCK:
      fits = positive(r.param1) && rho_.change(position(r.param0), r.param1);
      break;
    case EXTEND_RBLOCK:
      fits = rho_.moveStart(position(r.param0), position(r.param1));
      break;
    case SPLIT_RBLOCK:
      fits = rho_.split(position(r.param0), r.param1);
      break;
    case MERGE_RBLOCK:
      fits = positive(r.param1) && rho_.merge(position(r.param0), r.param1);
      break;
    case INSERT_OBLOCK:
      fits = insertInto(omega_, r);
      break;
    case REMOVE_OBLOCK:
      fits = positive(r.param1) && omega_.remove(position(r.param0), r.param1);
      break;
    case INSERT_RBLOCK:
      fits = insertInto(rho_, r);
      break;
    case REMOVE_RBLOCK:
      fits = positive(r.param1) && rho_.remove(position(r.param0), r.param1);
      break;
    case CHANGE_MU:
      fits = positive(r.param0);
      if (fits) mu_ = r.param0;
      break;
    case CHANGE_KAPPA:
      fits = positive(r.param0);
      if (fits) kappa_ = r.param0;
      break;
    case CHANGE_INDEL:
      fits = positive(r.param0);
      if (fits) phi_ = r.param0;
      break;
    // Nothing kept here depends on the order, but the accepted likelihood is still taken over
    // below.
    case CHANGE_ORDER:
      break;
    case CHANGE_MU_OMEGA: {
      const double c = r.param1;
      fits = positive(r.param0) && positive(c);
      if (fits) {
        mu_ = r.param0;
        // mu is recorded as its new value, omega only through the divisor c: with c = 2 a block at
        // 0.8 goes to 0.4. The block boundaries stay.
        omega_.transformValues([c](double omega) { return omega / c; });
      }
      break;
    }
    case CHANGE_MU_OMEGA_TAPERED: {
      // Before setOmegaPrior() both bounds are 0, which fails this test.
      const bool bounded = (omegaPrior_ == PRIOR_INVERSE || omegaPrior_ == PRIOR_UNIFORM) &&
                           omegaLower_ > 0 && omegaUpper_ > omegaLower_;
      fits = bounded && positive(r.param0) && positive(r.param1);
      if (fits) {
        mu_ = r.param0;
        const OmegaTaper taper(omegaLower_, omegaUpper_);
        // The record holds a factor while shift() works with its logarithm; the positive() test
        // above keeps the log finite.
        const double t = std::log(r.param1);
        omega_.transformValues([&](double omega) {
          // shift() needs somewhere to write this, but the value is dropped: the move was already
          // accepted, so only the new omega counts.
          double logJacobian;
          return taper.shift(omega, t, &logJacobian);
        });
      }
      break;
    }
    default:  // MOVE_NONE is never accepted
      fits = false;
  }
  if (!fits) {
    *why = std::string("accepted ") + moveTypeName(r.moveType) + " with parameters " +
           shortNumber(r.param0) + ", " + shortNumber(r.param1) + " does not fit the chain";
    return false;
  }
  // Reached only by accepted moves that fit, so after a rejection the likelihood remains that of
  // the last accepted state.
  likelihood_ = r.likelihood;
  return true;
}
