// The probability of a codon pair at one site, with the time integrated out eigenvalue by
// eigenvalue.
#include "model/emission.h"

#include <vector>

namespace {

// Sum over the eigenvalues l of V[y][l] / sqrtPi[x] * V[x][l] * sqrtPi[y] * k / (k + delta -
// 2 lambda_l): the expected transition probability from x to y over an exponential time of
// mean 2/k, for a process whose rates are raised by delta on the diagonal.
double expectedTransition(const CodonModel& model, double k, double delta, int x, int y,
                          const double* sqrtPi) {
  const double* vx = model.matrix.array + x * kSenseCodons;
  const double* vy = model.matrix.array + y * kSenseCodons;
  const double* lambda = model.eigenvalues.element;
  double sum = 0.0;
  for (int l = 0; l < kSenseCodons; ++l) {
    sum += vy[l] / sqrtPi[x] * vx[l] * sqrtPi[y] * k / (k + delta - 2 * lambda[l]);
  }
  return sum;
}

}  // namespace

double computeEmission(const CodonModel& model, bool indelSite, int k, int x, int y,
                       const EmissionInputs& in) {
  const double kk = k;
  const double* pi = in.pi;
  double E;
  if (!indelSite) {
    E = pi[x] * expectedTransition(model, kk, 0.0, x, y, in.sqrtPi);
    if (x != y) E = 2 * E;
  } else {
    const double omega = model.omega;
    const double phi = *in.phi;
    const double piI = pi[kIndelState];
    if (x == kIndelState && y == kIndelState) {
      E = piI * (piI + (1 - piI) * kk / (kk + 2 * omega * phi));
    } else if (x == kIndelState) {
      E = 2 * piI * (1 - piI) * pi[y] * (1 - kk / (kk + 2 * omega * phi));
    } else {
      const double delta = 2 * omega * phi * piI;
      E = (1 - piI) * pi[x] *
          (pi[y] * (kk * piI / (kk + 2 * omega * phi) + (1 - piI) - kk / (kk + delta)) +
           expectedTransition(model, kk, delta, x, y, in.sqrtPi));
      if (x != y) E = 2 * E;
    }
  }
  if (E <= 0) E = kEmissionFloor;
  return E;
}

namespace {

// The set sums of ambiguous state x in `model`: H[l] = sum over the codons a of the set, in
// increasing order, of sqrtPi[a] V[a][l] (l = 0..60), then P = the sum of their pi[a].
const double* setSums(CodonModel& model, int x, const EmissionInputs& in) {
  const std::size_t m = static_cast<std::size_t>(x - kFirstAmbiguousState);
  double* h = model.setSums.data() + m * kSetSumSize;
  if (model.setSumsReady[m]) return h;
  for (int l = 0; l <= kSenseCodons; ++l) h[l] = 0.0;
  for (const int a : in.ambiguous->members(x)) {
    const double* va = model.matrix.array + a * kSenseCodons;
    for (int l = 0; l < kSenseCodons; ++l) h[l] += in.sqrtPi[a] * va[l];
    h[kSenseCodons] += in.pi[a];
  }
  model.setSumsReady[m] = 1;
  return h;
}

bool holds(const std::vector<int>& set, int c) {
  for (const int a : set) {
    if (a == c) return true;
  }
  return false;
}

}  // namespace

double ambiguousEmission(CodonModel& model, bool indelSite, int k, int x, int y,
                         const EmissionInputs& in) {
  const double kk = k;
  const double* pi = in.pi;
  const double* sqrtPi = in.sqrtPi;
  const double* lambda = model.eigenvalues.element;
  const double* const V = model.matrix.array;
  // At an indel site the substitution part runs with the diagonal raised by delta, and the
  // sense-sense emission gains the term pi[a] pi[b] c1.
  const double omega = model.omega;
  const double phi = indelSite ? *in.phi : 0.0;
  const double piI = indelSite ? pi[kIndelState] : 0.0;
  const double delta = 2 * omega * phi * piI;
  const double c1 = indelSite ? kk * piI / (kk + 2 * omega * phi) + (1 - piI) - kk / (kk + delta) : 0.0;
  const double scale = indelSite ? 1 - piI : 1.0;
  const std::vector<int>& own = in.ambiguous->members(x);
  const double* hx = setSums(model, x, in);
  double E;
  if (y == kIndelState) {
    E = 2 * piI * (1 - piI) * hx[kSenseCodons] * (1 - kk / (kk + 2 * omega * phi));
  } else if (y < kFirstAmbiguousState) {
    const double* vy = V + y * kSenseCodons;
    const bool inSet = holds(own, y);
    double s = 0.0;
    for (int l = 0; l < kSenseCodons; ++l) {
      const double h = 2 * hx[l] - (inSet ? sqrtPi[y] * vy[l] : 0.0);
      s += vy[l] * h * kk / (kk + delta - 2 * lambda[l]);
    }
    const double p = 2 * hx[kSenseCodons] - (inSet ? pi[y] : 0.0);
    E = scale * (c1 * pi[y] * p + sqrtPi[y] * s);
  } else {
    const std::vector<int>& other = in.ambiguous->members(y);
    const double* hy = setSums(model, y, in);
    // The codons of both sets, increasing: the pairs (c, c) the double sum counts once.
    int common[kSenseCodons];
    int shared = 0;
    for (std::size_t i = 0, j = 0; i < own.size() && j < other.size();) {
      if (own[i] < other[j]) {
        ++i;
      } else if (other[j] < own[i]) {
        ++j;
      } else {
        common[shared++] = own[i];
        ++i;
        ++j;
      }
    }
    double s = 0.0;
    for (int l = 0; l < kSenseCodons; ++l) {
      double d = 0.0;
      for (int i = 0; i < shared; ++i) {
        const double v = V[common[i] * kSenseCodons + l];
        d += pi[common[i]] * v * v;
      }
      s += (2 * hx[l] * hy[l] - d) * kk / (kk + delta - 2 * lambda[l]);
    }
    double q = 0.0;
    for (int i = 0; i < shared; ++i) q += pi[common[i]] * pi[common[i]];
    E = scale * (c1 * (2 * hx[kSenseCodons] * hy[kSenseCodons] - q) + s);
  }
  if (E <= 0) E = kEmissionFloor;
  return E;
}
