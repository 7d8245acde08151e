"""Simulates a protein-coding alignment with a known omega map, for the benchmarks.

Sequences evolve along a random coalescent tree under a codon model (61 sense codons of the
standard code, equal codon frequencies, transition/transversion ratio kappa, one omega per codon
from the map). Branch lengths are in expected substitutions per codon of the neutral model
(omega 1); the tree is scaled to the given height. The same seed gives the same alignment.

  simulate_alignment.py [--sequences N] [--codons L] [--height H] [--kappa K]
                        [--omega W] [--block FIRST-LAST:OMEGA ...] [--seed S] > out.fasta

Codons are numbered from 1 in --block; blocks override the background omega W.
"""

import argparse
import os
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"

try:
    import numpy as np
except ImportError:
    # The first python3 on PATH may lack numpy while the system's has it.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON):
        try:
            found = subprocess.call([SYSTEM_PYTHON, "-c", "import numpy"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) == 0
        except OSError:
            found = False
        if found:
            os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    sys.exit("simulate_alignment.py: error: numpy is not installed for %s; install it (Debian: "
             "apt-get install python3-numpy) or run the script with a Python that has it"
             % sys.executable)

BASES = "TCAG"
AMINO = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"


def sense_codons():
    codons = []
    for i, a in enumerate(BASES):
        for j, b in enumerate(BASES):
            for k, c in enumerate(BASES):
                aa = AMINO[16 * i + 4 * j + k]
                if aa != "*":
                    codons.append((a + b + c, aa))
    return codons


def is_transition(x, y):
    return {x, y} in ({"A", "G"}, {"C", "T"})


def rate_matrix(codons, kappa, omega):
    n = len(codons)
    q = np.zeros((n, n))
    for i, (ci, ai) in enumerate(codons):
        for j, (cj, aj) in enumerate(codons):
            diff = [p for p in range(3) if ci[p] != cj[p]]
            if len(diff) != 1:
                continue
            r = kappa if is_transition(ci[diff[0]], cj[diff[0]]) else 1.0
            if ai != aj:
                r *= omega
            q[i, j] = r / n
    np.fill_diagonal(q, -q.sum(axis=1))
    return q


def coalescent_tree(n, rng):
    """Returns (parent, length) arrays of a Kingman coalescent tree; node 2n-2 is the root."""
    parent = [-1] * (2 * n - 1)
    time = [0.0] * (2 * n - 1)
    active = list(range(n))
    now = 0.0
    for node in range(n, 2 * n - 1):
        k = len(active)
        now += rng.exponential(2.0 / (k * (k - 1)))
        a, b = rng.choice(k, size=2, replace=False)
        for child in (active[a], active[b]):
            parent[child] = node
        active = [x for i, x in enumerate(active) if i not in (a, b)] + [node]
        time[node] = now
    length = [time[parent[v]] - time[v] if parent[v] >= 0 else 0.0 for v in range(2 * n - 1)]
    return parent, np.array(length) / now  # height 1


def parse_blocks(texts, codons):
    blocks = []
    for text in texts:
        try:
            span, value = text.split(":")
            first, last = (int(x) for x in span.split("-"))
            omega = float(value)
        except ValueError:
            sys.exit(f"simulate_alignment.py: --block {text}: expected FIRST-LAST:OMEGA")
        if not (1 <= first <= last <= codons) or not omega > 0:
            sys.exit(f"simulate_alignment.py: --block {text}: outside codons 1-{codons} or omega <= 0")
        blocks.append((first, last, omega))
    return blocks


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sequences", type=int, default=20)
    ap.add_argument("--codons", type=int, default=150)
    ap.add_argument("--height", type=float, default=0.3)
    ap.add_argument("--kappa", type=float, default=2.0)
    ap.add_argument("--omega", type=float, default=0.3)
    ap.add_argument("--block", action="append", default=[])
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    if args.sequences < 2 or args.codons < 1 or not args.height > 0 or not args.kappa > 0:
        sys.exit("simulate_alignment.py: needs at least 2 sequences, 1 codon, height > 0, kappa > 0")

    rng = np.random.default_rng(args.seed)
    codons = sense_codons()
    omega = np.full(args.codons, args.omega)
    for first, last, w in parse_blocks(args.block, args.codons):
        omega[first - 1:last] = w
    neutral = rate_matrix(codons, args.kappa, 1.0)
    scale = -np.diag(neutral).mean()  # substitutions per unit time at omega 1, equal frequencies
    parent, length = coalescent_tree(args.sequences, rng)
    length = length * args.height / scale

    n = args.sequences
    states = np.zeros((2 * n - 1, args.codons), dtype=int)
    root = 2 * n - 2
    states[root] = rng.integers(0, len(codons), size=args.codons)
    order = range(2 * n - 3, -1, -1)  # a parent is numbered after its children
    for w in np.unique(omega):
        sites = np.flatnonzero(omega == w)
        # Equal frequencies make the rate matrix symmetric: exp(Qt) = V exp(Dt) V'.
        values, vectors = np.linalg.eigh(rate_matrix(codons, args.kappa, w))
        for v in order:
            p = vectors @ np.diag(np.exp(values * length[v])) @ vectors.T
            p = np.clip(p, 0.0, None)
            p /= p.sum(axis=1, keepdims=True)
            cumulative = np.cumsum(p, axis=1)
            u = rng.random(len(sites))
            from_state = states[parent[v], sites]
            states[v, sites] = np.minimum(
                (cumulative[from_state] < u[:, None]).sum(axis=1), len(codons) - 1)
    out = sys.stdout
    for tip in range(n):
        seq = "".join(codons[s][0] for s in states[tip])
        out.write(f">s{tip + 1}\n")
        for i in range(0, len(seq), 60):
            out.write(seq[i:i + 60] + "\n")


if __name__ == "__main__":
    main()
