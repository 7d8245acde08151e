"""Statistics of a calibration run: ranks, chi-square p-values, coverage, ECDF bands, ESS."""

import math

import numpy as np


def rank_of(truth, draws, rng):
    """Number of draws below the truth, ties broken uniformly at random: 0..len(draws)."""
    draws = np.asarray(draws)
    below = int(np.sum(draws < truth))
    ties = int(np.sum(draws == truth))
    return below + (int(rng.integers(ties + 1)) if ties else 0)


def _gamma_q(a, x):
    """Regularised upper incomplete gamma Q(a, x), a > 0, x >= 0."""
    if x <= 0:
        return 1.0
    lead = a * math.log(x) - x - math.lgamma(a)
    if x < a + 1:
        term = total = 1.0 / a
        k = a
        while abs(term) > 1e-15 * abs(total):
            k += 1
            term *= x / k
            total += term
        return max(0.0, 1.0 - total * math.exp(lead))
    # Continued fraction (modified Lentz).
    tiny = 1e-300
    b = x + 1 - a
    c = 1 / tiny
    d = 1 / b
    h = d
    for i in range(1, 10000):
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = tiny if abs(d) < tiny else d
        c = b + an / c
        c = tiny if abs(c) < tiny else c
        d = 1 / d
        step = d * c
        h *= step
        if abs(step - 1) < 1e-15:
            break
    return math.exp(lead) * h


def chi_square_p(ranks, draws, bins=10):
    """p-value of the chi-square test that the ranks (0..draws) are uniform, on `bins` bins."""
    ranks = np.asarray(ranks)
    counts = np.bincount(ranks * bins // (draws + 1), minlength=bins)
    expected = len(ranks) / bins
    statistic = float(((counts - expected) ** 2).sum() / expected)
    return _gamma_q((bins - 1) / 2.0, statistic / 2.0), counts


def binomial_cdf(k, n, p):
    """P(X <= k) for X ~ Binomial(n, p), for an array k."""
    ks = np.arange(n + 1)
    if p <= 0:
        pmf = (ks == 0).astype(float)
    elif p >= 1:
        pmf = (ks == n).astype(float)
    else:
        logs = np.array([math.lgamma(n + 1) - math.lgamma(i + 1) - math.lgamma(n - i + 1)
                         for i in ks]) + ks * math.log(p) + (n - ks) * math.log1p(-p)
        pmf = np.exp(logs)
    cdf = np.cumsum(pmf)
    return cdf[np.clip(np.asarray(k), 0, n)]


def ecdf_band(n, points, alpha=0.05, simulations=2000, seed=20221):
    """Simultaneous 1 - alpha band of the ECDF of n uniform values at `points` (Saeilynoja,
    Buerkner and Vehtari 2022, simulation-adjusted): (lower, upper) counts / n."""
    rng = np.random.default_rng(seed)
    cdfs = [binomial_cdf(np.arange(n + 1), n, z) for z in points]
    worst = np.empty(simulations)
    for s in range(simulations):
        u = np.sort(rng.random(n))
        counts = np.searchsorted(u, points, side="right")
        tail = 1.0
        for i, c in enumerate(counts):
            lo = cdfs[i][c]
            hi = 1.0 - (cdfs[i][c - 1] if c > 0 else 0.0)
            tail = min(tail, 2 * min(lo, hi))
        worst[s] = tail
    gamma = float(np.quantile(worst, alpha))
    lower = np.array([np.searchsorted(c, gamma / 2, side="left") for c in cdfs]) / n
    upper = np.array([np.searchsorted(c, 1 - gamma / 2, side="left") for c in cdfs]) / n
    return lower, upper


def effective_size(x):
    """Effective sample size of one series (initial positive sequence of autocorrelations)."""
    x = np.asarray(x, dtype=float)
    n = len(x)
    if n < 4 or np.var(x) == 0:
        return float(n)
    x = x - x.mean()
    f = np.fft.rfft(x, 2 * n)
    acf = np.fft.irfft(f * np.conj(f))[:n] / (n * np.var(x))
    total = 0.0
    for m in range(0, n - 1, 2):
        pair = acf[m] + acf[m + 1]
        if pair < 0:
            break
        total += pair
    return float(n / max(1e-12, -1.0 + 2.0 * total))


def ks_two_sample_p(a, b):
    """Asymptotic p-value of the two-sample Kolmogorov-Smirnov test (conservative for
    discrete values)."""
    a, b = np.sort(a), np.sort(b)
    grid = np.concatenate([a, b])
    d = float(np.max(np.abs(np.searchsorted(a, grid, side="right") / len(a) -
                            np.searchsorted(b, grid, side="right") / len(b))))
    ne = len(a) * len(b) / (len(a) + len(b))
    lam = (math.sqrt(ne) + 0.12 + 0.11 / math.sqrt(ne)) * d
    if lam < 1e-3:
        return 1.0
    total = sum(2 * (-1) ** (k - 1) * math.exp(-2 * k * k * lam * lam) for k in range(1, 101))
    return float(min(1.0, max(0.0, total)))
