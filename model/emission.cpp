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

double ambiguousEmission(CodonModel& model, bool indelSite, int k, int x, int y,
                         const EmissionInputs& in) {
  const double* pi = in.pi;
  const std::vector<int>& own = in.ambiguous->members(x);
  double sum = 0.0;
  if (y < kFirstAmbiguousState) {
    for (const int a : own) {
      if (pi[a] == 0) continue;
      sum += a > y ? emission(model, indelSite, k, a, y, in) : emission(model, indelSite, k, y, a, in);
    }
  } else {
    const std::vector<int>& other = in.ambiguous->members(y);
    for (const int a : own) {
      if (pi[a] == 0) continue;
      for (const int b : other) {
        if (pi[b] == 0) continue;
        sum += a > b ? emission(model, indelSite, k, a, b, in) : emission(model, indelSite, k, b, a, in);
      }
    }
  }
  if (sum <= 0) sum = kEmissionFloor;
  return sum;
}
