"""The copying process whose likelihood the program computes, as a simulator.

Codon states are the program's: the 61 sense codons of the standard code in TCAG order. The rate
matrix is the program's symmetric form S[x][y] = mu * sqrt(pi_x pi_y) * K * W (K = kappa for a
transition, W = omega for a non-synonymous change, one-nucleotide changes only), with zero row
sums and no normalisation. A copier with k predecessors draws its codon from the copied codon's
through the transition probabilities integrated over a time that is exponential with mean 2 / k:
sum_l V[x,l] V[y,l] sqrt(pi_y / pi_x) k / (k - 2 lambda_l), which is the program's pair emission
divided by pi_x (and by 2 when x != y).

The program's emission is that of an unordered pair, so its likelihood equals the probability of
this process only up to a factor 2^(number of copied codon pairs that differ) and the product of
the copied codons' frequencies. For two sequences with equal codon frequencies that factor is a
function of the data alone, and the program's posterior is that of the process exactly (the
strict case); with more sequences the factor depends on the copying path (an approximation).
"""

import numpy as np

BASES = "TCAG"
AMINO = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"


def sense_codons():
    """The 61 sense codons (text, amino acid) in the program's state order."""
    codons = []
    for i, a in enumerate(BASES):
        for j, b in enumerate(BASES):
            for k, c in enumerate(BASES):
                aa = AMINO[16 * i + 4 * j + k]
                if aa != "*":
                    codons.append((a + b + c, aa))
    return codons


CODONS = sense_codons()
NSTATES = len(CODONS)


def _pair_factors():
    """For every one-nucleotide pair x < y: (x, y, transition?, synonymous?)."""
    pairs = []
    for x, (cx, ax) in enumerate(CODONS):
        for y in range(x + 1, NSTATES):
            cy, ay = CODONS[y]
            diff = [p for p in range(3) if cx[p] != cy[p]]
            if len(diff) != 1:
                continue
            transition = {cx[diff[0]], cy[diff[0]]} in ({"A", "G"}, {"C", "T"})
            pairs.append((x, y, transition, ax == ay))
    return pairs


PAIRS = _pair_factors()
_PX = np.array([p[0] for p in PAIRS])
_PY = np.array([p[1] for p in PAIRS])
_TRANSITION = np.array([p[2] for p in PAIRS])
_SYNONYMOUS = np.array([p[3] for p in PAIRS])


def symmetric_rate_matrix(mu, kappa, omega, pi):
    sq = np.sqrt(pi)
    s = np.zeros((NSTATES, NSTATES))
    value = mu * sq[_PX] * sq[_PY] * np.where(_TRANSITION, kappa, 1.0) * \
        np.where(_SYNONYMOUS, 1.0, omega)
    s[_PX, _PY] = value
    s[_PY, _PX] = value
    np.fill_diagonal(s, -s.sum(axis=1))
    return s


def copy_matrices(mu, kappa, omega, pi, copiers):
    """Row-stochastic matrices P_k (k = 1..copiers) of a copier's codon given the copied one."""
    values, vectors = np.linalg.eigh(symmetric_rate_matrix(mu, kappa, omega, pi))
    sq = np.sqrt(pi)
    out = []
    for k in range(1, copiers + 1):
        g = (vectors * (k / (k - 2.0 * values))) @ vectors.T
        p = g * sq[None, :] / sq[:, None]
        p = np.clip(p, 0.0, None)
        p /= p.sum(axis=1, keepdims=True)  # exact up to rounding with equal frequencies
        out.append(np.cumsum(p, axis=1))
    return out


def simulate(rng, n, pi, mu, kappa, omega, rho):
    """An n x L array of codon states from the copying process with one ordering (0..n-1).

    omega: one value per site; rho: one value per interval between adjacent sites.
    """
    omega = np.asarray(omega, dtype=float)
    rho = np.asarray(rho, dtype=float)
    length = len(omega)
    states = np.zeros((n, length), dtype=int)
    states[0] = rng.choice(NSTATES, size=length, p=pi)
    values, site_value = np.unique(omega, return_inverse=True)
    cumulative = [copy_matrices(mu, kappa, w, pi, n - 1) for w in values]
    for j in range(1, n):
        copied = np.zeros(length, dtype=int)
        copied[0] = rng.integers(j)
        for k in range(1, length):
            stay = np.exp(-rho[k - 1] / j)
            copied[k] = copied[k - 1] if rng.random() < stay else rng.integers(j)
        u = rng.random(length)
        for k in range(length):
            row = cumulative[site_value[k]][j - 1][states[copied[k], k]]
            states[j, k] = min(int(np.searchsorted(row, u[k] * row[-1], side="right")),
                               NSTATES - 1)
    return states


def fasta(states, names=None):
    lines = []
    for i, row in enumerate(states):
        lines.append(">%s" % (names[i] if names else "s%d" % (i + 1)))
        seq = "".join(CODONS[s][0] for s in row)
        lines.extend(seq[p:p + 60] for p in range(0, len(seq), 60))
    return "\n".join(lines) + "\n"
