// The probability of a codon pair at one site, with the time integrated out eigenvalue by
// eigenvalue.
#include "model/emission.h"

#include <vector>

#include "foundation/vector_clones.h"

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

VT_VECTOR_CLONES double weightedEmission(CodonModel& model, int k, int x, int y,
                                         const EmissionInputs& in) {
  double* const w = model.weights.data() + static_cast<std::size_t>(k) * kSenseCodons;
  const double* const lambda = model.eigenvalues.element;
  if (!model.weightsReady[static_cast<std::size_t>(k)]) {
    const double kk = k;
    for (int l = 0; l < kSenseCodons; ++l) w[l] = kk / (kk - 2 * lambda[l]);
    model.weightsReady[static_cast<std::size_t>(k)] = 1;
  }
  const double* const vx = model.matrix.array + x * kSenseCodons;
  const double* const vy = model.matrix.array + y * kSenseCodons;
  // Four partial sums, so that the loop runs in vector registers.
  double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
  int l = 0;
  for (; l + 4 <= kSenseCodons; l += 4) {
    s0 += vx[l] * vy[l] * w[l];
    s1 += vx[l + 1] * vy[l + 1] * w[l + 1];
    s2 += vx[l + 2] * vy[l + 2] * w[l + 2];
    s3 += vx[l + 3] * vy[l + 3] * w[l + 3];
  }
  for (; l < kSenseCodons; ++l) s0 += vx[l] * vy[l] * w[l];
  double E = in.sqrtPi[x] * in.sqrtPi[y] * ((s0 + s1) + (s2 + s3));
  if (x != y) E = 2 * E;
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

}  // namespace

void prepareSetSums(CodonModel& model, const EmissionInputs& in) {
  const int states = in.ambiguous->states();
  for (int x = kFirstAmbiguousState; x < states; ++x) setSums(model, x, in);
}

// Why ordered pairs: E(x, y) of two resolved codons is the probability of the unordered pair
// {x, y}, twice pi[x] G(x, y) when x != y, and summing it over the resolutions of an unknown
// codon gives pi[a] (2 - G(a, a)), which grows with the rate of change and would make missing
// data evidence for fast change. The ordered value K(a, b) = pi[a] G(a, b) sums over b to
// pi[a] (over a to pi[b]), the probability that the codon falls in the set, whatever mu,
// kappa and omega are, wherever the rows of G sum to 1 (the rate matrix's diagonal is minus
// the row sum of its symmetric form, so exactly so with equal codon frequencies and nearly so
// otherwise). So a pair in which either codon is ambiguous contributes the sum of K over the
// resolutions: the emission without the factor 2, also for the (indel, codon) entry.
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
  const double c1 =
      indelSite ? kk * piI / (kk + 2 * omega * phi) + (1 - piI) - kk / (kk + delta) : 0.0;
  const double scale = indelSite ? 1 - piI : 1.0;
  const double* hx = setSums(model, x, in);
  double E;
  if (y == kIndelState) {
    E = piI * (1 - piI) * hx[kSenseCodons] * (1 - kk / (kk + 2 * omega * phi));
  } else if (y < kFirstAmbiguousState) {
    const double* vy = V + y * kSenseCodons;
    double s = 0.0;
    for (int l = 0; l < kSenseCodons; ++l) s += vy[l] * hx[l] * kk / (kk + delta - 2 * lambda[l]);
    E = scale * (c1 * pi[y] * hx[kSenseCodons] + sqrtPi[y] * s);
  } else {
    const double* hy = setSums(model, y, in);
    double s = 0.0;
    for (int l = 0; l < kSenseCodons; ++l) s += hx[l] * hy[l] * kk / (kk + delta - 2 * lambda[l]);
    E = scale * (c1 * hx[kSenseCodons] * hy[kSenseCodons] + s);
  }
  if (E <= 0) E = kEmissionFloor;
  return E;
}
