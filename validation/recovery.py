#!/usr/bin/env python3
"""Recovery study: does the program find the selected codons and the recombination it is shown?

Each line of the designs file names a design, a replicate, a seed and the options of
bench/simulate_alignment.py (a coalescent with recombination, a known omega map and rho map).
For each line the alignment is simulated, the program runs on it with the control file's
priors and settings, and the kept draws after burn-in give per codon P(omega > 1) and its Bayes
factor. Reported per design and replicate: the true-positive rate and the false-call rate of
the calls at P(omega > 1) >= 0.95 and at Bayes factor >= 10 (a codon is truly selected when its
true omega exceeds 1), the AUC of P(omega > 1) as a score of true selection, and the rho total's
95 % interval against the true total. The Bayes factor is against the prior P(omega > 1): of the
control file's omega prior, or under a learned prior (hierarchical or mixture) the P(omega > 1)
it implies, averaged over the run's kept draws, as the summary computes it.

  recovery.py [--designs FILE] [--control FILE] [--out DIR] [--burnin B] [--jobs J]
              [--only DESIGN] [--binary PATH] [--reuse]
  recovery.py --compare LABEL=DIR [LABEL=DIR ...]

Each replicate's counts go to DIR/DESIGN_REP/result.tsv; --reuse keeps a replicate whose result
was made with the same seed, simulator options and control file, so that replicates added to the
designs file run alone. --compare tabulates the runs of several control files per design: true
positives and false calls at both thresholds, summed over the replicates, against the first
label, with the targets no fewer true positives than the first label where codons are selected,
no false call in the designs with selection, and at most 5 % false calls on average over the
neutral replicates.
"""

import argparse
import concurrent.futures
import hashlib
import math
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


LEARNED_OMEGA_PRIORS = ("hierarchical", "mixture")


def prior_above_one(options, rng):
    """The prior P(omega > 1) of the control file's omega prior; None for a learned prior
    (hierarchical or mixture), whose P(omega > 1) is learned in each run."""
    if options.text("omegaPrior").lower() in LEARNED_OMEGA_PRIORS:
        return None
    draws = np.array([priors.draw_value(rng, options, "omega") for _ in range(200000)])
    return float(np.mean(draws > 1))


def learned_above_one(rows, col):
    """The learned prior's P(omega > 1) averaged over the kept draws, as the summary computes
    it: Phi(m / s) for a hierarchical prior, (1 - w) Phi(m_lo / s_lo) + w Phi(m_hi / s_hi) for
    the mixture."""
    def phi(m, s):
        return np.array([0.5 * math.erfc(-a / b / math.sqrt(2.0)) for a, b in zip(m, s)])

    def column(name):
        return rows[:, col[name]]

    if "omegaW" in col:
        w = column("omegaW")
        return float(np.mean((1 - w) * phi(column("omegaMLo"), column("omegaSLo")) +
                             w * phi(column("omegaMHi"), column("omegaSHi"))))
    return float(np.mean(phi(column("omegaM"), column("omegaS"))))


RESULT_KEYS = ("design", "replicate", "seed", "options", "control", "selected", "sites", "tp95",
               "fp95", "tpbf", "fpbf", "auc", "rho_true", "rho_lo", "rho_hi", "draws",
               "prior_p")


def write_result(path, r):
    with open(path, "w") as f:
        for k in RESULT_KEYS:
            f.write("%s\t%s\n" % (k, "" if r[k] is None else r[k]))


def read_result(path):
    r = {}
    with open(path) as f:
        for line in f:
            k, v = line.rstrip("\n").split("\t", 1)
            r[k] = v
    for k in ("replicate", "seed", "selected", "sites", "tp95", "fp95", "tpbf", "fpbf", "draws"):
        r[k] = int(r[k])
    for k in ("auc", "rho_true", "rho_lo", "rho_hi", "prior_p"):
        r[k] = float(r[k]) if r[k] else None
    return r


def add_rates(r):
    selected, neutral = r["selected"], r["sites"] - r["selected"]
    for tp, fp, key in (("tp95", "fp95", "p95"), ("tpbf", "fpbf", "bf10")):
        r[key] = (r[tp] / selected if selected else None, r[fp] / neutral if neutral else None)
    return r


def one(args, base, options, prior_p, row):
    name, replicate, seed, sim_options = row
    folder = os.path.join(args.out, "%s_%d" % (name, replicate))
    os.makedirs(folder, exist_ok=True)
    saved = os.path.join(folder, "result.tsv")
    if args.reuse and os.path.isfile(saved):
        r = read_result(saved)
        if (r["seed"], r["options"], r["control"]) == (seed, sim_options, args.control_digest):
            return add_rates(r)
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
    if prior_p is None:
        prior_p = learned_above_one(rows, col)
    eps = 0.5 / len(rows)
    post = np.clip(p_above, eps, 1 - eps)
    bf = (post / (1 - post)) / (prior_p / (1 - prior_p))
    selected = omega > 1
    total = rows[:, [col["rho%d" % s] for s in range(L - 1)]].sum(axis=1)
    lo, hi = np.quantile(total, [0.025, 0.975])

    calls95, callsbf = p_above >= 0.95, bf >= 10
    r = dict(design=name, replicate=replicate, seed=seed, options=sim_options,
             control=args.control_digest, selected=int(selected.sum()), sites=L,
             tp95=int(calls95[selected].sum()), fp95=int(calls95[~selected].sum()),
             tpbf=int(callsbf[selected].sum()), fpbf=int(callsbf[~selected].sum()),
             auc=auc(p_above, selected), rho_true=float(rho.sum()), rho_lo=float(lo),
             rho_hi=float(hi), draws=len(rows), prior_p=prior_p)
    write_result(saved, r)
    return add_rates(r)


def fmt(x):
    return "–" if x is None else "%.2f" % x


def compare(pairs):
    """Per design and setting, the counts summed over the replicates, checked against the
    targets (see the module's help)."""
    settings = []
    for pair in pairs:
        label, sep, folder = pair.partition("=")
        if not sep or not os.path.isdir(folder):
            sys.exit("recovery.py: error: --compare needs LABEL=DIR with a folder of results: "
                     + pair)
        results = {}
        for entry in sorted(os.listdir(folder)):
            path = os.path.join(folder, entry, "result.tsv")
            if os.path.isfile(path):
                r = read_result(path)
                results.setdefault(r["design"], {})[r["replicate"]] = r
        settings.append((label, results))
    designs = list(settings[0][1])
    lines = ["| design | setting | replicates | selected codons | true positives P>=0.95 | "
             "false calls P>=0.95 | true positives BF>=10 | false calls BF>=10 | AUC (mean) | "
             "prior P(omega > 1) (mean) |", "|---|---|---|---|---|---|---|---|---|---|"]
    verdicts = []
    for design in designs:
        # Only the replicates every setting has, so that the counts compare.
        common = sorted(set.intersection(*[set(res.get(design, {})) for _, res in settings]))
        base_tp = None
        for label, results in settings:
            rs = [results[design][k] for k in common]
            if not rs:
                continue
            sel = sum(r["selected"] for r in rs)
            neutral = sum(r["sites"] - r["selected"] for r in rs)
            tot = {k: sum(r[k] for r in rs) for k in ("tp95", "fp95", "tpbf", "fpbf")}
            aucs = [r["auc"] for r in rs if r["auc"] is not None]
            lines.append("| %s | %s | %d | %d | %s | %d of %d | %s | %d of %d | %s | %.3f |" % (
                design, label, len(rs), sel,
                "%d of %d" % (tot["tp95"], sel) if sel else "–", tot["fp95"], neutral,
                "%d of %d" % (tot["tpbf"], sel) if sel else "–", tot["fpbf"], neutral,
                "%.3f" % np.mean(aucs) if aucs else "–", np.mean([r["prior_p"] for r in rs])))
            if sel:
                if base_tp is None:
                    base_tp = (tot["tp95"], tot["tpbf"])
                elif tot["tp95"] < base_tp[0] or tot["tpbf"] < base_tp[1]:
                    verdicts.append("%s, %s: fewer true positives than %s (%d and %d against "
                                    "%d and %d)" % (design, label, settings[0][0], tot["tp95"],
                                                    tot["tpbf"], base_tp[0], base_tp[1]))
                if tot["fp95"] or tot["fpbf"]:
                    verdicts.append("%s, %s: %d false calls at P>=0.95, %d at BF>=10"
                                    % (design, label, tot["fp95"], tot["fpbf"]))
            else:
                for key, what in (("fp95", "P>=0.95"), ("fpbf", "BF>=10")):
                    share = tot[key] / float(neutral)
                    if share > 0.05:
                        verdicts.append("%s, %s: %.1f %% false calls at %s (at most 5 %%)"
                                        % (design, label, 100 * share, what))
    lines.append("")
    lines += ["Targets not met: " + v for v in verdicts] or ["Every target met."]
    sys.stdout.write("\n".join(lines) + "\n")
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--designs", default=os.path.join(HERE, "recovery_designs.txt"))
    ap.add_argument("--control", default=os.path.join(HERE, "recovery.ini"))
    ap.add_argument("--out", default="recovery")
    ap.add_argument("--burnin", type=int, default=10000)
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--only", action="append", help="run only this design (repeatable)")
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "run", "veltrane"))
    ap.add_argument("--reuse", action="store_true",
                    help="keep the results of replicates already run with the same settings")
    ap.add_argument("--compare", nargs="+", metavar="LABEL=DIR",
                    help="tabulate the results of several runs per design")
    args = ap.parse_args()
    if args.compare:
        return compare(args.compare)
    with open(args.control) as f:
        base = f.read()
    args.control_digest = "%s burn-in %d" % (
        hashlib.sha256(base.encode()).hexdigest()[:16], args.burnin)
    options = priors.Options(base)
    prior_p = prior_above_one(options, np.random.default_rng(1))
    rows = [r for r in read_designs(args.designs) if not args.only or r[0] in args.only]
    os.makedirs(args.out, exist_ok=True)
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda r: one(args, base, options, prior_p, r), rows))
    if prior_p is None:
        learned = [r["prior_p"] for r in results]
        prior_text = "learned in each run, Phi(m / s) %.3f to %.3f" % (min(learned), max(learned))
    else:
        prior_text = "%.3f" % prior_p
    lines = ["Recovery study (%s, %s; burn-in %d; prior P(omega > 1) = %s)"
             % (os.path.basename(args.designs), os.path.basename(args.control), args.burnin,
                prior_text), "",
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
