#!/usr/bin/env python3
"""Recovery study: does the program find the selected codons and the recombination it is shown?

Each line of the designs file names a design, a replicate, a seed and the options of
bench/simulate_alignment.py (a coalescent with recombination, a known omega map and rho map).
For each line the alignment is simulated, the program runs on it with the control file's
priors and settings, and the kept draws after burn-in give per codon P(omega > 1) and its Bayes
factor. Reported per design and replicate: the true-positive rate and the false-call rate of
the calls at P(omega > 1) >= 0.95 and at Bayes factor >= 10 (a codon is truly selected when its
true omega exceeds 1), the AUC of P(omega > 1) as a score of true selection, and the rho total's
95 % interval against the true total.

  recovery.py [--designs FILE] [--control FILE] [--out DIR] [--burnin B] [--jobs J]
              [--only DESIGN] [--binary PATH]
"""

import argparse
import concurrent.futures
import os
import shlex
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import find_numpy  # noqa: E402,F401
import numpy as np  # noqa: E402

import priors  # noqa: E402

ROOT = os.path.dirname(HERE)
SIMULATOR = os.path.join(ROOT, "bench", "simulate_alignment.py")


def read_designs(path):
    rows = []
    with open(path) as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                name, replicate, seed, options = line.split(None, 3)
                rows.append((name, int(replicate), int(seed), options))
    return rows


def read_truth(path):
    omega, rho, part = [], [], None
    with open(path) as f:
        for line in f:
            a, b = line.split("\t")
            if a in ("site", "interval"):
                part = omega if a == "site" else rho
                continue
            part.append(float(b))
    return np.array(omega), np.array(rho)


def auc(scores, positive):
    pos, neg = scores[positive], scores[~positive]
    if len(pos) == 0 or len(neg) == 0:
        return None
    greater = (pos[:, None] > neg[None, :]).sum() + 0.5 * (pos[:, None] == neg[None, :]).sum()
    return float(greater) / (len(pos) * len(neg))


def prior_above_one(options, rng):
    draws = np.array([priors.draw_value(rng, options, "omega") for _ in range(200000)])
    return float(np.mean(draws > 1))


def one(args, base, options, prior_p, row):
    name, replicate, seed, sim_options = row
    folder = os.path.join(args.out, "%s_%d" % (name, replicate))
    os.makedirs(folder, exist_ok=True)
    fasta, truth_path = os.path.join(folder, "data.fasta"), os.path.join(folder, "truth.tsv")
    with open(fasta, "w") as f:
        subprocess.run([sys.executable, SIMULATOR, "--seed", str(seed), "--truth", truth_path] +
                       shlex.split(sim_options), stdout=f, check=True)
    control = os.path.join(folder, "run.ini")
    trace = os.path.join(folder, "trace.txt")
    with open(control, "w") as f:
        f.write(base + "\nFASTA = %s\nseed = %d\noutfile = %s\ncoutput = false\n"
                "overwrite = true\n" % (fasta, -seed, trace))
    result = subprocess.run([args.binary, control], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True)
    if result.returncode != 0:
        raise RuntimeError("%s: the program failed: %s" % (folder, result.stdout[-300:]))
    with open(trace) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = np.loadtxt(f, delimiter="\t", ndmin=2)
    rows = rows[rows[:, 0] > args.burnin]
    col = {h: i for i, h in enumerate(header)}
    omega, rho = read_truth(truth_path)
    L = len(omega)
    draws = rows[:, [col["omega%d" % s] for s in range(L)]]
    p_above = (draws > 1).mean(axis=0)
    eps = 0.5 / len(rows)
    post = np.clip(p_above, eps, 1 - eps)
    bf = (post / (1 - post)) / (prior_p / (1 - prior_p))
    selected = omega > 1
    total = rows[:, [col["rho%d" % s] for s in range(L - 1)]].sum(axis=1)
    lo, hi = np.quantile(total, [0.025, 0.975])

    def rates(calls):
        tpr = float(calls[selected].mean()) if selected.any() else None
        false = float(calls[~selected].mean()) if (~selected).any() else None
        return tpr, false

    return dict(design=name, replicate=replicate, seed=seed, selected=int(selected.sum()),
                sites=L, p95=rates(p_above >= 0.95), bf10=rates(bf >= 10),
                auc=auc(p_above, selected), rho_true=float(rho.sum()), rho_lo=float(lo),
                rho_hi=float(hi), draws=len(rows))


def fmt(x):
    return "–" if x is None else "%.2f" % x


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--designs", default=os.path.join(HERE, "recovery_designs.txt"))
    ap.add_argument("--control", default=os.path.join(HERE, "recovery.ini"))
    ap.add_argument("--out", default="recovery")
    ap.add_argument("--burnin", type=int, default=10000)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--only", action="append", help="run only this design (repeatable)")
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "run", "veltrane"))
    args = ap.parse_args()
    with open(args.control) as f:
        base = f.read()
    options = priors.Options(base)
    prior_p = prior_above_one(options, np.random.default_rng(1))
    rows = [r for r in read_designs(args.designs) if not args.only or r[0] in args.only]
    os.makedirs(args.out, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda r: one(args, base, options, prior_p, r), rows))
    lines = ["Recovery study (%s, %s; burn-in %d; prior P(omega > 1) = %.3f)"
             % (os.path.basename(args.designs), os.path.basename(args.control), args.burnin,
                prior_p), "",
             "| design | rep | seed | selected codons | TPR P>=0.95 | false calls P>=0.95 | "
             "TPR BF>=10 | false calls BF>=10 | AUC | rho total 95 % interval | true rho "
             "total | covered |", "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    for r in results:
        covered = r["rho_lo"] <= r["rho_true"] <= r["rho_hi"]
        lines.append("| %s | %d | %d | %d of %d | %s | %s | %s | %s | %s | [%.3g, %.3g] | %.3g | "
                     "%s |" % (r["design"], r["replicate"], r["seed"], r["selected"], r["sites"],
                               fmt(r["p95"][0]), fmt(r["p95"][1]), fmt(r["bf10"][0]),
                               fmt(r["bf10"][1]), fmt(r["auc"]), r["rho_lo"], r["rho_hi"],
                               r["rho_true"], "yes" if covered else "no"))
    table = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "recovery_table.md"), "w") as f:
        f.write(table)
    sys.stdout.write(table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
