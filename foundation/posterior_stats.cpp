// Posterior summaries of sampled values: moments, quantiles, effective sample size and R-hat.
#include "foundation/posterior_stats.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numeric>

namespace {

// Turns sampled values into moments, quantiles, effective sample sizes, R-hat and Monte Carlo
// errors. The two rank-based diagnostics cut the chains to equal length, split them in halves and
// replace the values by normal scores before comparing them; the Monte Carlo error works on the
// values themselves. Autocovariances come from an FFT, and the effective sample size sums them
// over lags. NaN stands for a result the input cannot support, such as one from too few values,
// while huge finite values are rescaled and computed again.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Blom's offset for the normal scores of ranks.
constexpr double kRankOffset = 0.375;

using Chains = std::vector<std::vector<double>>;

// The complex product as the library forms it for finite values (ac - bd, ad + bc), without
// its out-of-line handling of infinities: the values here are finite.
inline std::complex<double> times(std::complex<double> x, std::complex<double> y) {
  return {x.real() * y.real() - x.imag() * y.imag(), x.real() * y.imag() + x.imag() * y.real()};
}

// Transforms in place; the length must be a power of two. The inverse is not divided by n, which
// is left to the caller.
void fft(std::vector<std::complex<double>>& a, bool inverse) {
  const size_t n = a.size();
  // Puts the entries in bit-reversed order, `j` being `i` with its bits mirrored: for n = 8, i = 3
  // (011) gives j = 6 (110). Swapping only when i < j keeps a pair from being swapped back.
  for (size_t i = 1, j = 0; i < n; ++i) {
    size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  const double pi = std::acos(-1.0);
  std::vector<std::complex<double>> twiddle(n / 2 + 1);
  for (size_t len = 2; len <= n; len <<= 1) {
    const double angle = 2 * pi / static_cast<double>(len) * (inverse ? 1 : -1);
    const std::complex<double> step(std::cos(angle), std::sin(angle));
    // The powers of `step` by repeated multiplication, once per stage: the same values for
    // every block of the stage.
    std::complex<double> w(1);
    for (size_t k = 0; k < len / 2; ++k) {
      twiddle[k] = w;
      w = times(w, step);
    }
    // On the real and imaginary parts (an array of complex<double> is one of double pairs):
    // the same operations as u + v and u - v, without copies through memory.
    double* d = reinterpret_cast<double*>(a.data());
    const size_t half = len / 2;
    for (size_t i = 0; i < n; i += len) {
      for (size_t k = 0; k < half; ++k) {
        double* u = d + 2 * (i + k);
        double* x = d + 2 * (i + k + half);
        const double wr = twiddle[k].real(), wi = twiddle[k].imag();
        const double vr = x[0] * wr - x[1] * wi;
        const double vi = x[0] * wi + x[1] * wr;
        const double ur = u[0], ui = u[1];
        u[0] = ur + vr;
        u[1] = ui + vi;
        x[0] = ur - vr;
        x[1] = ui - vi;
      }
    }
  }
}

// Cuts every chain to the length of the shortest.
Chains equalLength(const Chains& chains) {
  size_t n = std::numeric_limits<size_t>::max();
  for (const auto& c : chains) n = std::min(n, c.size());
  Chains out;
  for (const auto& c : chains) out.emplace_back(c.begin(), c.begin() + n);
  return out;
}

Chains splitHalves(const Chains& chains) {
  Chains out;
  for (const auto& c : chains) {
    // An odd length drops its middle value, so both halves are equally long: 5 values give the
    // positions 0..1 and 3..4.
    const size_t half = c.size() / 2;
    out.emplace_back(c.begin(), c.begin() + half);
    out.emplace_back(c.end() - half, c.end());
  }
  return out;
}

// Normal scores of the pooled ranks (ties share their average rank).
Chains rankNormalize(const Chains& chains) {
  // Each value carries its pooled position, so that its score finds the way back after sorting.
  // NaN would break the ordering std::sort needs, so callers check with allFinite() first.
  std::vector<std::pair<double, size_t>> pooled;
  for (size_t c = 0; c < chains.size(); ++c) {
    for (size_t i = 0; i < chains[c].size(); ++i) pooled.push_back({chains[c][i], pooled.size()});
  }
  const double total = static_cast<double>(pooled.size());
  std::sort(pooled.begin(), pooled.end());
  std::vector<double> score(pooled.size());
  for (size_t i = 0; i < pooled.size();) {
    size_t j = i;
    while (j + 1 < pooled.size() && pooled[j + 1].first == pooled[i].first) ++j;
    // The zero-based places i..j share their average one-based rank: places 2 and 3 give 3.5.
    const double rank = (static_cast<double>(i + j) / 2) + 1;
    // With 4 values, rank 1 maps to 0.625 / 4.25, about 0.147. The offset keeps the argument
    // strictly between 0 and 1, so no score is infinite.
    const double z = normalQuantile((rank - kRankOffset) / (total - 2 * kRankOffset + 1));
    for (size_t k = i; k <= j; ++k) score[pooled[k].second] = z;
    i = j + 1;
  }
  Chains out;
  size_t next = 0;
  for (const auto& c : chains) {
    out.emplace_back(score.begin() + next, score.begin() + next + c.size());
    next += c.size();
  }
  return out;
}

bool varies(const Chains& chains) {
  for (const auto& c : chains) {
    for (double x : c) {
      if (x != chains[0][0]) return true;
    }
  }
  return false;
}

bool allFinite(const Chains& chains) {
  for (const auto& c : chains) {
    for (double x : c) {
      if (!std::isfinite(x)) return false;
    }
  }
  return true;
}

// Past this magnitude squares and sums of values overflow: such values are summarised
// after division by their largest magnitude, which leaves ratios (effective sample sizes) as
// they are and scales moments back, so finite values give finite results.
constexpr double kLargeValue = 1e150;

double largestMagnitude(const Chains& chains) {
  double largest = 0;
  for (const auto& c : chains) {
    for (double x : c) largest = std::max(largest, std::fabs(x));
  }
  return largest;
}

Chains divided(const Chains& chains, double by) {
  Chains out = chains;
  for (auto& c : out) {
    for (double& x : c) x /= by;
  }
  return out;
}

// Weighs the variance between chain means against that within chains. The chains must be equally
// long, as n is taken from the first. With n = 100 and between / within = 21 the result is
// sqrt(1.2), about 1.095; a ratio of 1 gives 1.
double splitRhatOf(const Chains& chains) {
  const double n = static_cast<double>(chains[0].size());
  std::vector<double> means, variances;
  for (const auto& c : chains) {
    means.push_back(mean(c));
    const double sd = standardDeviation(c);
    variances.push_back(sd * sd);
  }
  const double sdMeans = standardDeviation(means);
  const double between = n * sdMeans * sdMeans;
  const double within = mean(variances);
  return std::sqrt((between / within + n - 1) / n);
}

}  // namespace

double mean(const std::vector<double>& x) {
  if (x.empty()) return kNaN;
  double sum = 0;
  for (double v : x) sum += v;
  const double m = sum / static_cast<double>(x.size());
  // A non-finite result stands when the input itself holds infinities or NaN. Only finite input is
  // retried, with magnitudes of at most 1, so the recursion ends.
  if (std::isfinite(m) || !allFinite({x})) return m;
  // Finite values whose sum overflows.
  const double largest = largestMagnitude({x});
  return mean(divided({x}, largest)[0]) * largest;
}

double standardDeviation(const std::vector<double>& x) {
  if (x.size() < 2) return kNaN;
  const double m = mean(x);
  double sum = 0;
  for (double v : x) sum += (v - m) * (v - m);
  const double sd = std::sqrt(sum / static_cast<double>(x.size() - 1));
  if (std::isfinite(sd) || !allFinite({x})) return sd;
  const double largest = largestMagnitude({x});
  return standardDeviation(divided({x}, largest)[0]) * largest;
}

// Interpolates linearly between neighbouring order statistics and reorders `x` on the way. For 10,
// 20, 30, 40 and p = 0.5, h is 1.5, so the result lies halfway between 20 and 30: 25.
template <class T>
double quantile(std::vector<T>& x, double p) {
  if (x.empty()) return kNaN;
  const double h = static_cast<double>(x.size() - 1) * p;
  const size_t lo = std::min(static_cast<size_t>(std::floor(h)), x.size() - 1);
  std::nth_element(x.begin(), x.begin() + lo, x.end());
  const double below = x[lo];
  if (lo + 1 >= x.size()) return below;
  // nth_element leaves nothing smaller than x[lo] behind it, so the minimum there is the next
  // order statistic, found without a full sort.
  const double above = *std::min_element(x.begin() + lo + 1, x.end());
  return below + (h - static_cast<double>(lo)) * (above - below);
}

// The three calls can share `x` because each only permutes it. A level of 0.95 asks for the
// quantiles 0.025 and 0.975.
template <class T>
QuantileSummary quantileSummary(std::vector<T>& x, double level) {
  QuantileSummary q;
  q.median = quantile(x, 0.5);
  q.lower = quantile(x, (1 - level) / 2);
  q.upper = quantile(x, (1 + level) / 2);
  return q;
}

template double quantile<double>(std::vector<double>&, double);
template double quantile<float>(std::vector<float>&, double);
template QuantileSummary quantileSummary<double>(std::vector<double>&, double);
template QuantileSummary quantileSummary<float>(std::vector<float>&, double);

double normalQuantile(double p) {
  // Written as a negation so that NaN also lands here and comes back as NaN.
  if (!(p > 0 && p < 1)) {
    if (p == 0) return -std::numeric_limits<double>::infinity();
    if (p == 1) return std::numeric_limits<double>::infinity();
    return kNaN;
  }
  const double q = p - 0.5;
  if (std::fabs(q) <= 0.425) {
    const double r = 0.180625 - q * q;
    return q *
           (((((((2509.0809287301226727 * r + 33430.575583588128105) * r + 67265.770927008700853) *
                    r +
                45921.953931549871457) *
                   r +
               13731.693765509461125) *
                  r +
              1971.5909503065514427) *
                 r +
             133.14166789178437745) *
                r +
            3.387132872796366608) /
           (((((((5226.495278852545925 * r + 28729.085735721942674) * r + 39307.89580009271061) *
                    r +
                21213.794301586595867) *
                   r +
               5394.1960214247511077) *
                  r +
              687.1870074920579083) *
                 r +
             42.313330701600911252) *
                r +
            1.0);
  }
  // Works with the smaller tail probability and restores the sign at the end, since the normal
  // distribution is symmetric. The bound r <= 5 corresponds to a tail of exp(-25), about 1.4e-11.
  double r = q < 0 ? p : 1 - p;
  r = std::sqrt(-std::log(r));
  double value;
  if (r <= 5) {
    r -= 1.6;
    value = (((((((7.7454501427834140764e-4 * r + 0.0227238449892691845833) * r +
                  0.24178072517745061177) *
                     r +
                 1.27045825245236838258) *
                    r +
                3.64784832476320460504) *
                   r +
               5.7694972214606914055) *
                  r +
              4.6303378461565452959) *
                 r +
             1.42343711074968357734) /
            (((((((1.05075007164441684324e-9 * r + 5.475938084995344946e-4) * r +
                  0.0151986665636164571966) *
                     r +
                 0.14810397642748007459) *
                    r +
                0.68976733498510000455) *
                   r +
               1.6763848301838038494) *
                  r +
              2.05319162663775882187) *
                 r +
             1.0);
  } else {
    r -= 5;
    value = (((((((2.01033439929228813265e-7 * r + 2.71155556874348757815e-5) * r +
                  0.0012426609473880784386) *
                     r +
                 0.026532189526576123093) *
                    r +
                0.29656057182850489123) *
                   r +
               1.7848265399172913358) *
                  r +
              5.4637849111641143699) *
                 r +
             6.6579046435011037772) /
            (((((((2.04426310338993978564e-15 * r + 1.4215117583164458887e-7) * r +
                  1.8463183175100546818e-5) *
                     r +
                 7.868691311456132591e-4) *
                    r +
                0.0148753612908506148525) *
                   r +
               0.13692988092273580531) *
                  r +
              0.59983220655588793769) *
                 r +
             1.0);
  }
  return q < 0 ? -value : value;
}

std::vector<double> autocovariance(const std::vector<double>& x) {
  const size_t n = x.size();
  if (n == 0) return {};
  // Zero padding to at least 2n keeps the circular correlation of the transform from wrapping the
  // end of the series onto its start: n = 5 gives size 16.
  size_t size = 1;
  while (size < 2 * n) size <<= 1;
  const double m = mean(x);
  std::vector<std::complex<double>> a(size);
  for (size_t i = 0; i < n; ++i) a[i] = x[i] - m;
  fft(a, false);
  for (auto& v : a) v = std::norm(v);
  fft(a, true);
  std::vector<double> acov(n);
  for (size_t i = 0; i < n; ++i) {
    // Dividing by `size` completes the unscaled inverse transform. Dividing by n at every lag,
    // rather than by n - lag, damps the noisy long lags.
    acov[i] = a[i].real() / static_cast<double>(size) / static_cast<double>(n);
  }
  return acov;
}

double effectiveSampleSize(const Chains& chains) {
  if (chains.empty() || chains[0].size() < 4 || !varies(chains) || !allFinite(chains)) {
    return kNaN;
  }
  const double largest = largestMagnitude(chains);
  if (largest > kLargeValue) return effectiveSampleSize(divided(chains, largest));
  const size_t m = chains.size();
  const size_t n = chains[0].size();
  const double nd = static_cast<double>(n);
  std::vector<std::vector<double>> acov;
  std::vector<double> chainMeans;
  double meanVar = 0;
  for (const auto& c : chains) {
    acov.push_back(autocovariance(c));
    chainMeans.push_back(mean(c));
    meanVar += acov.back()[0] * nd / (nd - 1);
  }
  meanVar /= static_cast<double>(m);
  double varPlus = meanVar * (nd - 1) / nd;
  if (m > 1) {
    // Chains at different levels push varPlus above the within-chain variance, which raises the
    // correlations from rhoAt() and so lowers the effective size.
    const double sd = standardDeviation(chainMeans);
    varPlus += sd * sd;
  }
  auto rhoAt = [&](size_t lag) {
    double sum = 0;
    for (const auto& a : acov) sum += a[lag];
    return 1 - (meanVar - sum / static_cast<double>(m)) / varPlus;
  };
  std::vector<double> rho(n, 0.0);
  rho[0] = 1;
  double even = 1;
  double odd = rhoAt(1);
  rho[1] = odd;
  size_t t = 0;
  // Geyer's initial positive sequence over pairs of lags; the last pair is kept as a bias
  // term, which reduces the variance for antithetic chains.
  while (t + 5 < n && even + odd > 0) {
    // The loop bound keeps t + 1 below n after this step. A pair with a negative sum is not stored
    // and ends the search.
    t += 2;
    even = rhoAt(t);
    odd = rhoAt(t + 1);
    if (even + odd >= 0) {
      rho[t] = even;
      rho[t + 1] = odd;
    }
  }
  const size_t maxT = t;
  // Covers a last pair whose sum was negative although its even lag is positive; the loop did not
  // store that one.
  if (even > 0) rho[maxT] = even;
  // Initial monotone sequence.
  for (t = 2; t + 2 <= maxT; t += 2) {
    // Pair sums may not grow with the lag: 0.5 + 0.3 followed by 0.6 + 0.4 turns the later pair
    // into 0.4 + 0.4.
    if (rho[t] + rho[t + 1] > rho[t - 2] + rho[t - 1]) {
      rho[t] = (rho[t - 2] + rho[t - 1]) / 2;
      rho[t + 1] = rho[t];
    }
  }
  const double total = static_cast<double>(m) * nd;
  // The loop below counts rho[0] = 1 twice once maxT is 2 or more, and the -1 brings it back to 1.
  // The lag maxT counts once, the earlier ones twice.
  double tau = -1 + rho[maxT];
  for (t = 0; t < maxT; ++t) tau += 2 * rho[t];
  // The floor keeps tau positive and caps the result at total * log10(total): 1000 values can
  // count as at most 3000.
  tau = std::max(tau, 1 / std::log10(total));
  return total / tau;
}

double bulkEffectiveSampleSize(const Chains& chains) {
  if (chains.empty()) return kNaN;
  const Chains split = splitHalves(equalLength(chains));
  if (split[0].size() < 4 || !varies(split) || !allFinite(split)) return kNaN;
  return effectiveSampleSize(rankNormalize(split));
}

double rankNormalizedSplitRhat(const Chains& chains) {
  if (chains.size() < 2) return kNaN;
  const Chains equal = equalLength(chains);
  const Chains split = splitHalves(equal);
  if (split[0].size() < 2 || !varies(split) || !allFinite(split)) return kNaN;
  const double bulk = splitRhatOf(rankNormalize(split));
  std::vector<double> pooled;
  for (const auto& c : equal) pooled.insert(pooled.end(), c.begin(), c.end());
  const double median = quantile(pooled, 0.5);
  // Distances from the pooled median expose chains that agree in location but differ in spread,
  // which the bulk value can miss.
  Chains folded = equal;
  for (auto& c : folded) {
    for (double& x : c) x = std::fabs(x - median);
  }
  const Chains foldedSplit = splitHalves(folded);
  // Folding can leave a single value, as with equally many -1 and 1 around a median of 0. Its
  // scores would have no variance to compare, so the bulk value stands in.
  const double tail = varies(foldedSplit) ? splitRhatOf(rankNormalize(foldedSplit)) : bulk;
  return std::max(bulk, tail);
}

double monteCarloStandardError(const Chains& chains) {
  if (chains.empty()) return kNaN;
  const Chains equal = equalLength(chains);
  if (equal[0].size() < 4) return kNaN;
  if (!allFinite(chains)) return kNaN;
  const double largest = largestMagnitude(chains);
  if (largest > kLargeValue) return monteCarloStandardError(divided(chains, largest)) * largest;
  double total = 0;
  double sum = 0;
  for (const auto& c : chains) {
    for (double x : c) sum += x;
    total += static_cast<double>(c.size());
  }
  const double m = sum / total;
  double squares = 0;
  for (const auto& c : chains) {
    for (double x : c) squares += (x - m) * (x - m);
  }
  const double variance = squares / total;
  // Has to come before the effective sample size, which is NaN for constant values.
  if (variance == 0) return 0;
  const double ess = effectiveSampleSize(equal);
  if (std::isnan(ess)) return kNaN;
  // The effective size was found on the shortened chains and is scaled up to all values: chains of
  // 100 and 120 keep 200 of 220, so 50 becomes 55.
  const double scaled = ess * total / (static_cast<double>(equal.size() * equal[0].size()));
  return std::sqrt(variance / scaled);
}
