#!/usr/bin/env python3
"""Simulation-based calibration of the program's sampler.

For each data set: draw every parameter from the priors of a control file, simulate an alignment
from the copying process (one ordering), run the real program on it, keep thinned draws after
burn-in and rank the truth among them for every scalar. Over many data sets each rank must be
uniform: the table gives the chi-square p-value (10 bins) and the coverage of the central 50 %
and 90 % intervals, the plot the ECDF difference of the fractional ranks with its simultaneous
95 % band.

  sbc.py run CONTROL --out DIR [--datasets N] [--sequences n] [--codons L] [--seed S]
             [--jobs J] [--burnin B] [--thin T] [--draws M] [--binary PATH] [--fail-below P]
  sbc.py pilot CONTROL --out DIR [--datasets N] [--niter I] ...   (ESS of each scalar -> --thin)
  sbc.py report DIR [--fail-below P]       (table and plot again from DIR/ranks.tsv)
  sbc.py selftest --out DIR                (the simulator against the program's likelihood)
  sbc.py recheck DIR --dataset K [--moves N] [--untuned]   (data set K's run, move by move)

With two sequences and equal codon frequencies the program's likelihood is exactly that of the
simulated process (the strict test); with more sequences it is an approximation of it (the
informative test), and a small miscalibration there need not come from the sampler.
"""

import argparse
import concurrent.futures
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import find_numpy  # noqa: E402,F401  (restarts under an interpreter with numpy)
import numpy as np  # noqa: E402

import calibration_stats as stats  # noqa: E402
import copying_model  # noqa: E402
import priors  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_BINARY = os.path.join(ROOT, "build", "run", "veltrane")
# Keys the tool sets in every run; the same keys in the control file are replaced.
SET_KEYS = {"fasta", "seed", "niter", "thinning", "outfile", "datafile", "norders", "orders",
            "pi", "coutput", "overwrite", "likelihood", "fields", "tune"}


def fail(message):
    sys.exit("sbc.py: error: " + message)


def read_control(path):
    try:
        with open(path) as f:
            text = f.read()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    return text, priors.Options(text)


def frequencies(options):
    values = options.numbers("pi")
    if not values:
        return np.full(copying_model.NSTATES, 1.0 / copying_model.NSTATES)
    if len(values) != copying_model.NSTATES:
        fail("pi in the control file must have 61 values")
    pi = np.array(values)
    return pi / pi.sum()


class Scalar:
    """One ranked quantity: a name, its true value and how to read it from trace rows."""

    def __init__(self, name, truth, read):
        self.name, self.truth, self.read = name, truth, read


def scalars(options, truth, codons):
    """The ranked scalars of a model: mu, kappa, the block counts of variable models, omega and
    rho at the first, middle and last site or interval, the mean omega and the rho total."""
    out = []
    for name in ("mu", "kappa"):
        if options.text(name + "Prior").lower() != "fixed":
            out.append(Scalar(name, truth[name], lambda t, c=name: t[c]))
    omega_model = options.text("OMEGA_MODEL").lower()
    rho_model = options.text("RHO_MODEL").lower()
    if omega_model == "variable":
        out.append(Scalar("nblocks", truth["nblocks"], lambda t: t["nblocks"]))
    if rho_model == "variable":
        out.append(Scalar("nrblocks", truth["nrblocks"], lambda t: t["nrblocks"]))
    for name in ("oBlockP", "omegaM", "omegaS", "rBlockP", "rhoM", "rhoS", "omegaMLo",
                 "omegaSLo", "omegaMHi", "omegaSHi", "omegaW"):
        if name in truth:  # a learned prior: its trace column
            out.append(Scalar(name, truth[name], lambda t, c=name: t[c]))
    if omega_model == "constant":
        out.append(Scalar("omega", truth["omega"][0], lambda t: t["omega0"]))
    else:
        for s in sorted({0, codons // 2, codons - 1}):
            out.append(Scalar("omega%d" % s, truth["omega"][s], lambda t, c="omega%d" % s: t[c]))
        sites = ["omega%d" % s for s in range(codons)]
        out.append(Scalar("mean omega", truth["omega"].mean(),
                          lambda t, cs=sites: np.mean([t[c] for c in cs], axis=0)))
    if rho_model == "constant":
        out.append(Scalar("rho", truth["rho"][0], lambda t: t["rho0"]))
    else:
        for s in sorted({0, (codons - 1) // 2, codons - 2}):
            out.append(Scalar("rho%d" % s, truth["rho"][s], lambda t, c="rho%d" % s: t[c]))
        intervals = ["rho%d" % s for s in range(codons - 1)]
        out.append(Scalar("rho total", truth["rho"].sum(),
                          lambda t, cs=intervals: np.sum([t[c] for c in cs], axis=0)))
    return out


def read_trace(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = np.loadtxt(f, delimiter="\t", ndmin=2)
    return {name: rows[:, i] for i, name in enumerate(header)}


def program_seed(seed, dataset):
    return -(1 + (seed * 1000003 + dataset * 7919) % 2000000000)


def control_text(base_text, folder, n, pi, seed, niter, thin, tune, datafile=False):
    kept = []
    for line in base_text.splitlines():
        label = line.split("#", 1)[0].split("=", 1)[0].strip().lower()
        if "=" in line.split("#", 1)[0] and label in SET_KEYS:
            continue
        kept.append(line)
    kept += ["FASTA = %s" % os.path.join(folder, "data.fasta"),
             "pi = " + ", ".join(repr(float(x)) for x in pi),
             "likelihood = exact",
             "norders = 1",
             "orders = " + ", ".join(str(i) for i in range(n)),
             "seed = %d" % seed,
             "niter = %d" % niter,
             "thinning = %d" % thin,
             "outfile = %s" % os.path.join(folder, "trace.txt"),
             "coutput = false",
             "overwrite = true"]
    if tune:
        kept.append("tune = %d" % tune)
    if datafile:
        kept.append("datafile = %s" % os.path.join(folder, "data.txt"))
    return "\n".join(kept) + "\n"


def prepare(args, base_text, options, dataset, niter, thin, tune, datafile=False):
    """Draws the truth of one data set, writes its alignment and control file."""
    rng = np.random.default_rng([args.seed, dataset])
    pi = frequencies(options)
    try:
        truth = priors.draw_parameters(rng, options, args.codons)
    except priors.PriorError as e:
        fail(str(e))
    states = copying_model.simulate(rng, args.sequences, pi, truth["mu"], truth["kappa"],
                                    truth["omega"], truth["rho"])
    folder = os.path.join(args.out, "datasets", "%04d" % dataset)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "data.fasta"), "w") as f:
        f.write(copying_model.fasta(states))
    with open(os.path.join(folder, "run.ini"), "w") as f:
        f.write(control_text(base_text, folder, args.sequences, pi,
                             program_seed(args.seed, dataset), niter, thin, tune, datafile))
    return truth, folder


def run_program(binary, folder):
    result = subprocess.run([binary, os.path.join(folder, "run.ini")], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, universal_newlines=True)
    with open(os.path.join(folder, "console.txt"), "w") as f:
        f.write(result.stdout)
    if result.returncode != 0:
        last = result.stdout.strip().splitlines()[-1:] or ["(no output)"]
        raise RuntimeError("%s: the program ended with status %d: %s"
                           % (folder, result.returncode, last[0]))


def one_dataset(args, base_text, options, dataset):
    niter = args.burnin + args.thin * args.draws
    truth, folder = prepare(args, base_text, options, dataset, niter, args.thin, args.tune)
    run_program(args.binary, folder)
    trace = read_trace(os.path.join(folder, "trace.txt"))
    keep = trace["iter"] > args.burnin
    trace = {k: v[keep] for k, v in trace.items()}
    if len(trace["iter"]) != args.draws:
        raise RuntimeError("%s: %d kept draws, expected %d" % (folder, len(trace["iter"]),
                                                              args.draws))
    tie_rng = np.random.default_rng([args.seed, dataset, 1])
    out = []
    for s in scalars(options, truth, args.codons):
        draws = np.asarray(s.read(trace), dtype=float)
        out.append((s.name, s.truth, stats.rank_of(s.truth, draws, tie_rng),
                    bool(np.quantile(draws, 0.25) <= s.truth <= np.quantile(draws, 0.75)),
                    bool(np.quantile(draws, 0.05) <= s.truth <= np.quantile(draws, 0.95))))
    if not args.keep:
        os.remove(os.path.join(folder, "trace.txt"))
    return dataset, out


def describe_case(n, options):
    pi = frequencies(options)
    equal = np.allclose(pi, pi[0])
    if n == 2 and equal:
        return ("strict: 2 sequences, equal codon frequencies; the program's likelihood is "
                "exactly that of the simulated process")
    return ("informative: %d sequences; the program's pair emission makes its likelihood an "
            "approximation of the simulated process, so a small departure need not be a "
            "faulty move" % n)


def command_run(args):
    base_text, options = read_control(args.control)
    if not os.path.isfile(args.binary):
        fail("no program at %s (build it, or give --binary)" % args.binary)
    os.makedirs(args.out, exist_ok=True)
    datasets = range(args.first, args.first + args.datasets)
    results = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one_dataset, args, base_text, options, d) for d in datasets]
        for future in concurrent.futures.as_completed(futures):
            try:
                dataset, out = future.result()
            except RuntimeError as e:
                for f in futures:
                    f.cancel()
                fail(str(e))
            results[dataset] = out
    with open(os.path.join(args.out, "ranks.tsv"), "w") as f:
        f.write("# %s\n" % describe_case(args.sequences, options))
        f.write("# control %s; %d sequences x %d codons; seed %d; burn-in %d (windows tuned "
                "for %d), thinning %d, %d draws\n"
                % (os.path.basename(args.control), args.sequences, args.codons, args.seed,
                   args.burnin, args.tune, args.thin, args.draws))
        f.write("dataset\tparameter\ttruth\trank\tin50\tin90\n")
        for d in datasets:
            for name, truth, rank, in50, in90 in results[d]:
                f.write("%d\t%s\t%.10g\t%d\t%d\t%d\n" % (d, name, truth, rank, in50, in90))
    return command_report(args)


def read_ranks(folder):
    path = os.path.join(folder, "ranks.tsv")
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except OSError as e:
        fail("cannot read %s: %s" % (path, e.strerror))
    notes = [l[2:] for l in lines if l.startswith("# ")]
    rows = [l.split("\t") for l in lines if l and not l.startswith("#")][1:]
    draws = int(notes[1].rsplit(",", 1)[1].split()[0])
    by_name = {}
    for d, name, truth, rank, in50, in90 in rows:
        by_name.setdefault(name, []).append((int(rank), int(in50), int(in90)))
    return notes, draws, by_name


def command_report(args):
    notes, draws, by_name = read_ranks(args.out)
    n = len(next(iter(by_name.values())))
    # The ranks 0..draws are uniform: the ECDF at k / (draws + 1) is the share of ranks below k.
    points = np.arange(1, draws + 1) / (draws + 1.0)
    lower, upper = stats.ecdf_band(n, points)
    # The central interval between the interpolated quantiles of M draws covers a calibrated
    # truth with probability level * (M - 1) / (M + 1), not the level itself.
    nominal = {level: level * (draws - 1) / (draws + 1.0) for level in (0.5, 0.9)}
    se = {level: np.sqrt(c * (1 - c) / n) for level, c in nominal.items()}
    lines = ["Simulation-based calibration, %s" % notes[0], "", notes[1] + "; %d data sets" % n,
             "", "| parameter | chi-square p (10 bins) | 50 %% coverage (%.3f) | 90 %% coverage "
             "(%.3f) | ECDF in 95 %% band |" % (nominal[0.5], nominal[0.9]),
             "|---|---|---|---|---|"]
    worst = 1.0
    curves = {}
    for name, values in by_name.items():
        ranks = np.array([v[0] for v in values])
        p, _ = stats.chi_square_p(ranks, draws)
        worst = min(worst, p)
        ecdf = np.searchsorted(np.sort(ranks), np.arange(1, draws + 1), side="left") / n
        inside = bool(np.all((ecdf >= lower) & (ecdf <= upper)))
        curves[name] = ecdf - points
        cover = []
        for level, column in ((0.5, 1), (0.9, 2)):
            c = np.mean([v[column] for v in values])
            off = abs(c - nominal[level]) > 2 * se[level]
            cover.append("%.3f%s" % (c, " (*)" if off else ""))
        lines.append("| %s | %.3g | %s | %s | %s |" % (name, p, cover[0], cover[1],
                                                       "yes" if inside else "no"))
    lines += ["", "In parentheses: the coverage a calibrated sampler has with intervals between "
              "the interpolated quantiles of %d draws; (*): more than two standard errors "
              "(%.3f, %.3f) from it. Ties make the coverage of the block counts larger."
              % (draws, se[0.5], se[0.9])]
    table = "\n".join(lines) + "\n"
    with open(os.path.join(args.out, "sbc_table.md"), "w") as f:
        f.write(table)
    sys.stdout.write(table)
    plot(args.out, points, lower - points, upper - points, curves)
    if args.fail_below is not None and worst < args.fail_below:
        print("sbc.py: a parameter has chi-square p %.3g < %g" % (worst, args.fail_below))
        return 1
    return 0


def plot(folder, points, lower, upper, curves):
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("sbc.py: matplotlib is not installed for %s: no plot written (Debian: apt-get "
              "install python3-matplotlib)" % sys.executable)
        return
    count = len(curves)
    cols = min(4, count)
    rows = (count + cols - 1) // cols
    fig, axes = plt.subplots(rows, cols, figsize=(3.2 * cols, 2.6 * rows), squeeze=False)
    for ax, (name, curve) in zip(axes.flat, curves.items()):
        ax.fill_between(points, lower, upper, color="0.85", step="post", label="95 % band")
        ax.plot(points, curve, color="C0", drawstyle="steps-post")
        ax.axhline(0, color="0.4", lw=0.6)
        ax.set_title(name, fontsize=9)
        ax.set_xlabel("fractional rank", fontsize=8)
        ax.tick_params(labelsize=7)
    for ax in list(axes.flat)[count:]:
        ax.axis("off")
    axes.flat[0].set_ylabel("ECDF - uniform", fontsize=8)
    fig.tight_layout()
    for ext in ("png", "svg"):
        fig.savefig(os.path.join(folder, "sbc_ecdf." + ext), dpi=120)
    plt.close(fig)


def command_pilot(args):
    base_text, options = read_control(args.control)
    os.makedirs(args.out, exist_ok=True)
    worst = {}
    for d in range(args.first, args.first + args.datasets):
        truth, folder = prepare(args, base_text, options, d, args.niter, 1, args.niter // 5)
        run_program(args.binary, folder)
        trace = read_trace(os.path.join(folder, "trace.txt"))
        keep = trace["iter"] > args.niter // 5
        trace = {k: v[keep] for k, v in trace.items()}
        for s in scalars(options, truth, args.codons):
            ess = stats.effective_size(np.asarray(s.read(trace), dtype=float))
            worst[s.name] = min(worst.get(s.name, np.inf), ess)
    kept = int(np.sum(keep))
    print("parameter\tsmallest ESS in %d draws after a burn-in of %d" % (kept, args.niter // 5))
    for name, ess in worst.items():
        print("%s\t%.0f" % (name, ess))
    thin = int(np.ceil(kept / max(1.0, min(worst.values()))))
    print("suggested --thin %d (draws nearly independent for the slowest scalar)" % thin)
    return 0


def log_likelihood_two(states, pi, mu, kappa, omega):
    """The program's log-likelihood of a two-sequence alignment under one omega: the first
    sequence contributes ln 0.5 per site, each site the unordered pair's emission."""
    cumulative = copying_model.copy_matrices(mu, kappa, omega, pi, 1)[0]
    p = np.diff(np.concatenate([np.zeros((len(pi), 1)), cumulative], axis=1), axis=1)
    x, y = states
    return float(np.sum(np.log(0.5 * pi[x] * p[x, y] * np.where(x != y, 2.0, 1.0))))


def command_selftest(args):
    """The simulator's copying probabilities against the program's likelihood (two sequences,
    where they must agree), and the prior draws against the program's starting values."""
    import recheck
    os.makedirs(args.out, exist_ok=True)
    rng = np.random.default_rng(args.seed)
    pi = np.full(copying_model.NSTATES, 1.0 / copying_model.NSTATES)
    worst = 0.0
    for case in range(5):
        mu, kappa, omega = np.exp(rng.uniform(-2, 1)), np.exp(rng.uniform(0, 2.5)), \
            np.exp(rng.uniform(-3, 1.5))
        states = copying_model.simulate(rng, 2, pi, mu, kappa, np.full(40, omega),
                                        np.full(39, 0.1))
        folder = os.path.join(args.out, "case%d" % case)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "data.fasta"), "w") as f:
            f.write(copying_model.fasta(states))
        with open(os.path.join(folder, "run.ini"), "w") as f:
            f.write("FASTA = %s\npi = %s\nnorders = 1\norders = 0, 1\nlikelihood = exact\n"
                    % (os.path.join(folder, "data.fasta"), ", ".join(repr(x) for x in pi)))
        blocks = recheck.Blocks(40, [0], [omega]), recheck.Blocks(39, [0], [0.1])
        program = recheck.from_scratch(args.binary, os.path.join(folder, "run.ini"), folder,
                                       (mu, kappa) + blocks, 0)
        mine = log_likelihood_two(states, pi, mu, kappa, omega)
        worst = max(worst, abs(program - mine))
        print("mu %.4g kappa %.4g omega %.4g: program %.12g, copying process %.12g"
              % (mu, kappa, omega, program, mine))
    status = 0
    if worst > 1e-8:
        print("sbc.py selftest: the simulator and the program disagree by %.3g" % worst)
        status = 1
    else:
        print("sbc.py selftest: the simulator's copying probabilities are the program's "
              "(largest gap %.3g)" % worst)
    return status | prior_check(args, folder, rng)


def prior_check(args, folder, rng, runs=300, codons=20):  # RUNS
    """The program's starting state is a draw from the priors: compare it with this tool's
    draws (two-sample Kolmogorov-Smirnov test per quantity)."""
    import recheck
    base_text, options = read_control(args.control)
    states = copying_model.simulate(rng, 2, np.full(61, 1 / 61.0), 1.0, 2.0,
                                    np.full(codons, 0.5), np.full(codons - 1, 0.1))
    with open(os.path.join(folder, "data.fasta"), "w") as f:
        f.write(copying_model.fasta(states))
    program = {k: [] for k in ("mu", "kappa", "nblocks", "nrblocks", "omega", "rho")}
    for r in range(runs):
        text = control_text(base_text, folder, 2, np.full(61, 1 / 61.0), -(1 + r * 7919), 0, 1,
                            0, True)
        with open(os.path.join(folder, "run.ini"), "w") as f:
            f.write(text.replace("outfile = %s" % os.path.join(folder, "trace.txt"), ""))
        run_program(args.binary, folder)
        keys, tokens = recheck.read_data_file(os.path.join(folder, "data.txt"))
        start = recheck.Checker(keys, tokens)
        program["mu"].append(start.mu)
        program["kappa"].append(start.kappa)
        for name, count in (("omega", "nblocks"), ("rho", "nrblocks")):
            blocks = start.blocks[name]
            program[count].append(len(blocks.starts))
            program[name].append(blocks.per_place()[0])
    mine = {k: [] for k in program}
    for _ in range(4 * runs):
        truth = priors.draw_parameters(rng, options, codons)
        for k in mine:
            value = truth[k]
            mine[k].append(value[0] if k in ("omega", "rho") else value)
    status = 0
    for k in program:
        p = stats.ks_two_sample_p(np.array(program[k]), np.array(mine[k]))
        print("prior of %s (%s): Kolmogorov-Smirnov p = %.3g"
              % (k, os.path.basename(args.control), p))
        if p < 0.001:
            status = 1
    return status


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    sub = ap.add_subparsers(dest="command")
    for name in ("run", "pilot"):
        p = sub.add_parser(name)
        p.add_argument("control")
        p.add_argument("--out", required=True)
        p.add_argument("--datasets", type=int, default=100 if name == "run" else 3)
        p.add_argument("--first", type=int, default=0, help="number of the first data set")
        p.add_argument("--sequences", type=int, default=2)
        p.add_argument("--codons", type=int, default=60)
        p.add_argument("--seed", type=int, default=1)
        p.add_argument("--jobs", type=int, default=1)
        p.add_argument("--binary", default=DEFAULT_BINARY)
        if name == "run":
            p.add_argument("--burnin", type=int, default=2000)
            p.add_argument("--thin", type=int, default=50)
            p.add_argument("--draws", type=int, default=99)
            p.add_argument("--tune", type=int,
                           help="iterations of window tuning (default: the burn-in; 0: none)")
            p.add_argument("--keep", action="store_true", help="keep alignments and traces")
            p.add_argument("--fail-below", type=float)
        else:
            p.add_argument("--niter", type=int, default=50000)
    p = sub.add_parser("selftest")
    p.add_argument("--out", required=True)
    p.add_argument("--control", default=os.path.join(ROOT, "validation", "sbc_variable.ini"))
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--binary", default=DEFAULT_BINARY)
    p = sub.add_parser("report")
    p.add_argument("out")
    p.add_argument("--fail-below", type=float)
    p = sub.add_parser("recheck")
    p.add_argument("out")
    p.add_argument("--dataset", type=int, required=True)
    p.add_argument("--moves", type=int, default=200,
                   help="how many proposals to evaluate afresh with the program")
    p.add_argument("--untuned", action="store_true",
                   help="rerun without window tuning, so that every ratio can be checked")
    p.add_argument("--binary", default=DEFAULT_BINARY)
    args = ap.parse_args(argv)
    if args.command == "run":
        if args.sequences < 2 or args.codons < 3 or args.datasets < 1 or args.jobs < 1:
            fail("needs --sequences >= 2, --codons >= 3, --datasets >= 1, --jobs >= 1")
        if args.burnin % args.thin:
            fail("--burnin must be a multiple of --thin")
        if args.tune is None:
            args.tune = args.burnin
        if args.tune > args.burnin:
            fail("--tune must not exceed --burnin: the kept draws need fixed windows")
        return command_run(args)
    if args.command == "pilot":
        return command_pilot(args)
    if args.command == "report":
        return command_report(args)
    if args.command == "selftest":
        return command_selftest(args)
    if args.command == "recheck":
        import recheck
        return recheck.main(args)
    ap.print_help()
    return 2


if __name__ == "__main__":
    sys.exit(main())
