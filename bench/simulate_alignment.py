"""Simulates a protein-coding alignment with a known omega map, for the benchmarks.

Sequences evolve along a random coalescent tree under a codon model (61 sense codons of the
standard code, equal codon frequencies, transition/transversion ratio kappa, one omega per codon
from the map). Branch lengths are in expected substitutions per codon of the neutral model
(omega 1); the tree is scaled to the given height. The same seed gives the same alignment.

With a rho map (--rho, --rho-block) the sites have a sequence of trees instead: between codons i
and i + 1 the tree changes by as many recombination events as a Poisson draw of mean
rho_i / 2 times the tree's total length (coalescent units, a pair coalesces at rate 1), each an
SMC step: a point chosen uniformly on the tree is cut and its lineage coalesces again with the
rest. rho_i is then the population recombination rate of the interval, as the program
estimates it. The trees keep coalescent units and the height H is the expected height.

  simulate_alignment.py [--sequences N] [--codons L] [--height H] [--kappa K]
                        [--omega W] [--block FIRST-LAST:OMEGA ...] [--rho R]
                        [--rho-block FIRST-LAST:RHO ...] [--truth FILE] [--seed S] > out.fasta

Codons are numbered from 1 in --block; blocks override the background omega W. Intervals are
numbered from 1 in --rho-block (interval i lies between codons i and i + 1). --truth writes the
omega of every codon and the rho of every interval, tab-separated.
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
    parent, time = coalescent_units_tree(n, rng)
    now = time[2 * n - 2]
    length = [time[parent[v]] - time[v] if parent[v] >= 0 else 0.0 for v in range(2 * n - 1)]
    return parent, np.array(length) / now  # height 1


def parse_blocks(texts, codons, option="--block", what="OMEGA", unit="codons", zero=False):
    blocks = []
    for text in texts:
        try:
            span, value = text.split(":")
            first, last = (int(x) for x in span.split("-"))
            omega = float(value)
        except ValueError:
            sys.exit(f"simulate_alignment.py: {option} {text}: expected FIRST-LAST:{what}")
        if not (1 <= first <= last <= codons) or not (omega >= 0 if zero else omega > 0):
            sys.exit(f"simulate_alignment.py: {option} {text}: outside {unit} 1-{codons} or "
                     f"{what.lower()} {'<' if zero else '<='} 0")
        blocks.append((first, last, omega))
    return blocks


def coalescent_units_tree(n, rng):
    """A Kingman coalescent tree in coalescent units: (parent, time) lists, tips 0..n-1."""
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
    return parent, time


def total_length(parent, time):
    return sum(time[parent[v]] - time[v] for v in range(len(parent)) if parent[v] >= 0)


def smc_step(parent, time, rng):
    """One recombination event: cut the tree at a uniform point and let the cut lineage
    coalesce again with the rest (rate: the number of lineages present)."""
    nodes = [v for v in range(len(parent)) if parent[v] >= 0]
    lengths = np.array([time[parent[v]] - time[v] for v in nodes])
    pick = rng.choice(len(nodes), p=lengths / lengths.sum())
    v = nodes[pick]
    cut = time[v] + rng.random() * lengths[pick]
    p = parent[v]
    sibling = [c for c in range(len(parent)) if parent[c] == p and c != v][0]
    grand = parent[p]
    parent[sibling] = grand  # p leaves the tree
    parent[p] = -1
    parent[v] = -1
    root = _root(parent, sibling)
    now = cut
    while True:
        # Branches of the remaining tree alive at `now`, and the next time their number changes.
        alive = [c for c in range(len(parent)) if c not in (p, v) and _in_tree(parent, c, root)
                 and time[c] <= now and (parent[c] < 0 or time[parent[c]] > now)]
        k = len(alive)
        changes = [time[c] for c in range(len(parent)) if c not in (p, v) and
                   _in_tree(parent, c, root) and time[c] > now]
        nxt = min(changes) if changes else np.inf
        wait = rng.exponential(1.0 / k)
        if now + wait < nxt:
            now += wait
            target = alive[rng.integers(k)]
            break
        now = nxt
    parent[p] = parent[target]
    parent[target] = p
    parent[v] = p
    time[p] = now


def _root(parent, v):
    while parent[v] >= 0:
        v = parent[v]
    return v


def _in_tree(parent, c, root):
    return _root(parent, c) == root


def evolve(states, parent, length, sites, omega, kappa, codons, rng, order):
    """Evolves the codons `sites` from the root down the tree, one omega value at a time."""
    for w in np.unique(omega[sites]):
        chosen = sites[omega[sites] == w]
        # Equal frequencies make the rate matrix symmetric: exp(Qt) = V exp(Dt) V'.
        values, vectors = np.linalg.eigh(rate_matrix(codons, kappa, w))
        for v in order:
            p = vectors @ np.diag(np.exp(values * length[v])) @ vectors.T
            p = np.clip(p, 0.0, None)
            p /= p.sum(axis=1, keepdims=True)
            cumulative = np.cumsum(p, axis=1)
            u = rng.random(len(chosen))
            from_state = states[parent[v], chosen]
            states[v, chosen] = np.minimum(
                (cumulative[from_state] < u[:, None]).sum(axis=1), len(codons) - 1)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--sequences", type=int, default=20)
    ap.add_argument("--codons", type=int, default=150)
    ap.add_argument("--height", type=float, default=0.3)
    ap.add_argument("--kappa", type=float, default=2.0)
    ap.add_argument("--omega", type=float, default=0.3)
    ap.add_argument("--block", action="append", default=[])
    ap.add_argument("--rho", type=float, default=0.0)
    ap.add_argument("--rho-block", action="append", default=[])
    ap.add_argument("--truth")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    if args.sequences < 2 or args.codons < 1 or not args.height > 0 or not args.kappa > 0:
        sys.exit("simulate_alignment.py: needs at least 2 sequences, 1 codon, height > 0, "
                 "kappa > 0")
    if args.rho < 0:
        sys.exit("simulate_alignment.py: --rho must be 0 or more")

    rng = np.random.default_rng(args.seed)
    codons = sense_codons()
    omega = np.full(args.codons, args.omega)
    for first, last, w in parse_blocks(args.block, args.codons):
        omega[first - 1:last] = w
    rho = np.full(max(args.codons - 1, 0), args.rho)
    for first, last, r in parse_blocks(args.rho_block, args.codons - 1, "--rho-block", "RHO",
                                       "intervals", zero=True):
        rho[first - 1:last] = r
    neutral = rate_matrix(codons, args.kappa, 1.0)
    scale = -np.diag(neutral).mean()  # substitutions per unit time at omega 1, equal frequencies
    n = args.sequences
    states = np.zeros((2 * n - 1, args.codons), dtype=int)
    root = 2 * n - 2
    if not np.any(rho > 0):
        parent, length = coalescent_tree(args.sequences, rng)
        states[root] = rng.integers(0, len(codons), size=args.codons)
        length = length * args.height / scale
        order = range(2 * n - 3, -1, -1)  # a parent is numbered after its children
        evolve(states, parent, length, np.arange(args.codons), omega, args.kappa, codons, rng,
               order)
    else:
        # One tree per run of codons without a recombination event between them.
        parent, time = coalescent_units_tree(n, rng)
        states[root] = rng.integers(0, len(codons), size=args.codons)
        unit = args.height / (2.0 * (1.0 - 1.0 / n)) / scale  # expected height -> H
        first = 0
        for site in range(args.codons):
            events = rng.poisson(rho[site] / 2.0 * total_length(parent, time)) \
                if site < args.codons - 1 else 0
            if events == 0 and site < args.codons - 1:
                continue
            tree_root = _root(parent, 0)
            # Whatever node ended as root carries the root codons of these sites.
            states[tree_root, first:site + 1] = states[root, first:site + 1]
            length = np.array([time[parent[v]] - time[v] if parent[v] >= 0 else 0.0
                               for v in range(2 * n - 1)]) * unit
            order = sorted((v for v in range(2 * n - 1) if parent[v] >= 0),
                           key=lambda v: -time[v])  # parents before children
            evolve(states, parent, length, np.arange(first, site + 1), omega, args.kappa,
                   codons, rng, order)
            for _ in range(events):
                smc_step(parent, time, rng)
            first = site + 1
    if args.truth:
        with open(args.truth, "w") as f:
            f.write("site\tomega\n")
            f.writelines("%d\t%.10g\n" % (i + 1, w) for i, w in enumerate(omega))
            f.write("interval\trho\n")
            f.writelines("%d\t%.10g\n" % (i + 1, r) for i, r in enumerate(rho))
    out = sys.stdout
    for tip in range(n):
        seq = "".join(codons[s][0] for s in states[tip])
        out.write(f">s{tip + 1}\n")
        for i in range(0, len(seq), 60):
            out.write(seq[i:i + 60] + "\n")


if __name__ == "__main__":
    main()
