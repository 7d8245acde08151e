#!/usr/bin/env python3
"""Benchmark of veltrane-summary on a long chain.

Writes a synthetic data file of ITERATIONS iterations over L codons whose records are valid
moves of the sampler (accepted or not), then times veltrane-summary on it.

    python3 tests/summary/long_run_benchmark.py build/summary/veltrane-summary [ITERATIONS] [L]
"""
import os
import random
import subprocess
import sys
import tempfile
import time


def write_chain(path, niter, L, seed=7):
    rng = random.Random(seed)
    pi = [1.0 / 61] * 61
    header = [
        "veltraneVersion = Veltrane0.5", "initialized = 1", "coutput = 0", "hapfile = long.fasta",
        "efficientLikelihood = 1", "stickyDebugEval = 0", "oBlockPrior = 0.05",
        "oBlockPriorRatio = -2.9", "rBlockPrior = 0.05", "rBlockPriorRatio = -2.9", "writeBinary = 0",
        "prMOVE = 0, 0, 0.2, 0.1, 0.1, 0, 0.1, 0.1, 0.2, 0.1, 0.1, 0, 0, 0",
        "omegaModel = variable", "rhoModel = variable", "muPrior = 7", "kaPrior = 7", "omPrior = 7",
        "rhPrior = 7", "inPrior = 7", "muPriorParam = 0.001, 10", "kaPriorParam = 0.1, 100",
        "omPriorParam = 0.01, 100", "rhPriorParam = 0.001, 100", "inPriorParam = 0.001, 10",
        "n = 10", "L = %d" % L, "norders = 1", "pi = " + ", ".join("%.16g" % p for p in pi),
        "niter = %d" % niter, "seed = -1", "maxCodon = 61", "memTime = 0", "compTime = 0", "*",
    ]
    # Block starts of omega (sites) and rho (intervals); values do not matter for the timing.
    starts = {"o": [0, L // 2], "r": [0, (L - 1) // 2]}
    units = {"o": L, "r": L - 1}
    out = open(path, "w")
    out.write("\n".join(header) + "\n")
    out.write("1\t1\t-1000\t0\t2\t2\t0.5\t2\t0\t0\t%d\t0.5\t1.5\t0\t%d\t0.01\t0.02\t"
              % (L // 2, (L - 1) // 2))
    chunk = []
    for _ in range(niter):
        kind = rng.choice("oooorrrrmk")
        accepted = rng.random() < 0.3
        if kind in "mk":
            rec = (6 if kind == "m" else 7, accepted, rng.uniform(0.1, 2), 0)
        else:
            s = starts[kind]
            base = 2 if kind == "o" else 8
            move = rng.choice("cesm")
            if move == "s" and len(s) < units[kind]:
                free = [u for u in range(1, units[kind]) if u not in s]
                u = rng.choice(free)
                rec = (base + 2, accepted, u, rng.uniform(0.05, 0.95))
                if accepted:
                    s.append(u)
                    s.sort()
            elif move == "m" and len(s) > 1:
                k = rng.randrange(1, len(s))
                rec = (base + 3, accepted, s[k], rng.uniform(0.1, 2))
                if accepted:
                    del s[k]
            elif move == "e" and len(s) > 1:
                k = rng.randrange(1, len(s))
                lo = s[k - 1] + 1
                hi = (s[k + 1] - 1) if k + 1 < len(s) else units[kind] - 1
                to = rng.randint(lo, hi)
                if to == s[k]:
                    accepted = False
                rec = (base + 1, accepted, s[k], to)
                if accepted:
                    s[k] = to
            else:
                rec = (base, accepted, rng.choice(s), rng.uniform(0.1, 2))
        t, a, p0, p1 = rec
        chunk.append("%d\t%d\t%.16g\t%.16g\t%.16g\t%.16g\t" % (t, a, p0, p1, -1000 + rng.random(), -1.5))
        if len(chunk) >= 10000:
            out.write("".join(chunk))
            chunk = []
    out.write("".join(chunk))
    out.close()


def main():
    binary = sys.argv[1]
    niter = int(sys.argv[2]) if len(sys.argv) > 2 else 1000000
    L = int(sys.argv[3]) if len(sys.argv) > 3 else 100
    folder = tempfile.mkdtemp(prefix="vt_summary_bench_")
    path = os.path.join(folder, "long.dat")
    write_chain(path, niter, L)
    size = os.path.getsize(path) / 1e6
    begin = time.time()
    result = subprocess.run([binary, "--prefix", os.path.join(folder, "bench"), path],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    elapsed = time.time() - begin
    print(result.stdout.splitlines()[1] if result.returncode == 0 else result.stdout)
    print("veltrane-summary: %d iterations, %d codons, %.0f MB data file: %.2f s (status %d)"
          % (niter, L, size, elapsed, result.returncode))


if __name__ == "__main__":
    main()
