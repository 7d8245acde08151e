// The omega step of the tapered joint mu-omega move: a shift that is as long as the plain
// move's in the middle of the prior's range and shrinks to nothing at its bounds.
#pragma once

#include <cmath>

// An omega prior with support [lower, upper], 0 < lower < upper (an inverse prior, or a uniform
// one with a positive left bound), seen on the scale
//   p = (ln omega - ln lower) / D,  D = ln upper - ln lower,   z = ln(p / (1 - p)).
// The move shifts z by -k t with k = 4 / D: at p = 1/2, where dz/d ln omega = 4 / D, ln omega
// moves by exactly -t, as under the plain move; towards a bound the step in ln omega is
// 4 p (1 - p) t and goes to 0, so no omega ever leaves the support. For a fixed t the map is a
// bijection of (lower, upper) whose inverse is the map for -t.
struct OmegaTaper {
  double lnLower = 0;
  double span = 1;  // D

  OmegaTaper(double lower, double upper)
      : lnLower(std::log(lower)), span(std::log(upper) - std::log(lower)) {}

  // True when omega lies strictly inside the support; the boundary points (a set of prior
  // probability 0) are left where they are.
  bool inside(double omega, double* p) const {
    *p = (std::log(omega) - lnLower) / span;
    return *p > 0.0 && *p < 1.0;
  }

  // The omega after a shift of -t, and in `logJacobian` ln |d omega' / d omega|
  //   = ln(omega' p' (1 - p')) - ln(omega p (1 - p)).
  double shift(double omega, double t, double* logJacobian) const {
    double p;
    if (!inside(omega, &p)) {
      *logJacobian = 0.0;
      return omega;
    }
    const double z = std::log(p) - std::log1p(-p) - 4.0 / span * t;
    double q;
    double oneMinusQ;
    if (z >= 0) {
      const double e = std::exp(-z);
      q = 1.0 / (1.0 + e);
      oneMinusQ = e / (1.0 + e);
    } else {
      const double e = std::exp(z);
      q = e / (1.0 + e);
      oneMinusQ = 1.0 / (1.0 + e);
    }
    const double lnOmega = lnLower + span * q;
    *logJacobian = (lnOmega + std::log(q) + std::log(oneMinusQ)) -
                   (std::log(omega) + std::log(p) + std::log1p(-p));
    return std::exp(lnOmega);
  }
};
