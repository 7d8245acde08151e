#!/usr/bin/env python3
"""Figures from the tables of veltrane-summary, and trace plots of the runs.

    python3 tools/plot_summary.py [--prefix summary] [--out PREFIX] [RUN ...]

Reads PREFIX_sites.tsv and PREFIX_intervals.tsv and writes, each as PNG and SVG:
  OUT_omega   omega along the codons (posterior median, credible band, log scale) above
              P(omega > 1)
  OUT_rho     rho along the sequence (posterior median and credible band)
  OUT_traces  trace plots of the log-likelihood and the scalars, one line per chain; only
              when runs (data files or trace files of the sampler) are given
OUT defaults to the table prefix.
"""
import argparse
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# Points drawn per chain in a trace plot; longer chains are thinned evenly.
MAX_TRACE_POINTS = 5000
TRACE_SCALARS = ["likelihood", "mu", "kappa", "phi", "nblocks", "nrblocks"]
# Move types whose accepted records change a scalar.
CHANGE_MU, CHANGE_KAPPA, CHANGE_INDEL = 6, 7, 12
# The joint mu-omega moves: param0 is the proposed mu.
CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED = 14, 15
SPLIT_OBLOCK, MERGE_OBLOCK, SPLIT_RBLOCK, MERGE_RBLOCK = 4, 5, 10, 11


def fail(message):
    sys.stderr.write("plot_summary.py: error: %s\n" % message)
    sys.exit(1)


def read_table(path):
    try:
        with open(path) as f:
            lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e.strerror))
    if not lines:
        fail("%s is empty" % path)
    names = lines[0]
    columns = {name: [] for name in names}
    for row in lines[1:]:
        if len(row) != len(names):
            fail("%s: a row has %d values, the header %d" % (path, len(row), len(names)))
        for name, value in zip(names, row):
            columns[name].append(float("nan") if value == "NA" else float(value))
    return columns


def save(figure, out, name):
    for ext in ("png", "svg"):
        figure.savefig("%s_%s.%s" % (out, name, ext), dpi=150, bbox_inches="tight")
    plt.close(figure)
    print("wrote %s_%s.png and .svg" % (out, name))


def plot_omega(sites, out):
    x = sites["site"]
    figure, (top, bottom) = plt.subplots(2, 1, sharex=True, figsize=(10, 5.5),
                                         gridspec_kw={"height_ratios": [2, 1]})
    top.fill_between(x, sites["lower"], sites["upper"], step="mid", color="tab:blue", alpha=0.25,
                     linewidth=0, label="credible interval")
    top.step(x, sites["median"], where="mid", color="tab:blue", label="posterior median")
    top.axhline(1, color="grey", linestyle="--", linewidth=0.8)
    top.set_yscale("log")
    top.set_ylabel("omega (dN/dS)")
    top.legend(loc="upper right", fontsize="small")
    bottom.bar(x, sites["P(omega>1)"], width=1.0, color="tab:red")
    bottom.axhline(0.95, color="grey", linestyle=":", linewidth=0.8)
    bottom.set_ylim(0, 1)
    bottom.set_ylabel("P(omega > 1)")
    bottom.set_xlabel("codon")
    save(figure, out, "omega")


def plot_rho(intervals, out):
    # Interval i lies between codons i and i + 1: draw it at i + 0.5.
    x = [i + 0.5 for i in intervals["interval"]]
    figure, axis = plt.subplots(figsize=(10, 3.5))
    axis.fill_between(x, intervals["lower"], intervals["upper"], step="mid", color="tab:green",
                      alpha=0.25, linewidth=0, label="credible interval")
    axis.step(x, intervals["median"], where="mid", color="tab:green", label="posterior median")
    axis.set_yscale("log")
    axis.set_ylabel("rho")
    axis.set_xlabel("codon")
    axis.legend(loc="upper right", fontsize="small")
    save(figure, out, "rho")


def read_trace(path, first_line):
    names = first_line.rstrip("\n").split("\t")
    columns = {name: i for i, name in reversed(list(enumerate(names))) if name}
    series = {name: [] for name in ["iter"] + TRACE_SCALARS if name in columns}
    accepted = columns.get("accepted")
    current = None
    with open(path) as f:
        next(f)
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) != len(names):
                continue  # a row still being written
            for name in series:
                series[name].append(float(fields[columns[name]]))
            # The likelihood column is the proposal's: a rejected row keeps the state's value.
            if "likelihood" in series and accepted is not None:
                if current is None or fields[accepted] == "1":
                    current = series["likelihood"][-1]
                series["likelihood"][-1] = current
    return series


def read_data_file(path):
    """Scalars of every iteration of a data file: the start, then each accepted move."""
    with open(path) as f:
        text = f.read()
    marker = text.find("\n*\n")
    if marker < 0:
        fail("%s: the data file has no '*' line" % path)
    values = text[marker + 3:].split("\t")
    if values and values[-1] == "":
        values.pop()
    nums = [float(v) for v in values]
    likelihood, nblocks, nrblocks, mu, kappa, phi = (nums[2], nums[4], nums[5], nums[6], nums[7],
                                                      nums[8])
    at = 9 + 2 * int(nblocks) + 2 * int(nrblocks)
    records = (len(nums) - at) // 6
    step = max(1, (records + 1) // MAX_TRACE_POINTS)
    series = {name: [] for name in ["iter"] + TRACE_SCALARS}

    def keep(t):
        for name, value in zip(["iter"] + TRACE_SCALARS,
                               [t, likelihood, mu, kappa, phi, nblocks, nrblocks]):
            series[name].append(value)

    keep(0)
    for i in range(records):
        move, accepted, p0 = nums[at], nums[at + 1], nums[at + 2]
        if accepted == 1:
            likelihood = nums[at + 4]
            if move in (CHANGE_MU, CHANGE_MU_OMEGA, CHANGE_MU_OMEGA_TAPERED):
                mu = p0
            elif move == CHANGE_KAPPA:
                kappa = p0
            elif move == CHANGE_INDEL:
                phi = p0
            elif move == SPLIT_OBLOCK:
                nblocks += 1
            elif move == MERGE_OBLOCK:
                nblocks -= 1
            elif move == SPLIT_RBLOCK:
                nrblocks += 1
            elif move == MERGE_RBLOCK:
                nrblocks -= 1
        at += 6
        if (i + 1) % step == 0:
            keep(i + 1)
    return series


def read_run(path):
    try:
        with open(path) as f:
            first = f.readline()
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e.strerror))
    if first.startswith("veltraneVersion = "):
        return read_data_file(path)
    if first.split("\t")[0].strip() == "iter":
        series = read_trace(path, first)
        step = max(1, len(series["iter"]) // MAX_TRACE_POINTS)
        return {name: values[::step] for name, values in series.items()}
    fail("%s is neither a data file nor a trace file of the sampler" % path)


def plot_traces(runs, out):
    chains = [(path, read_run(path)) for path in runs]
    names = [n for n in TRACE_SCALARS if all(n in s and len(set(s[n])) > 0 for _, s in chains)]
    names = [n for n in names if any(len(set(s[n])) > 1 for _, s in chains)] or names[:1]
    figure, axes = plt.subplots(len(names), 1, sharex=True, figsize=(10, 1.9 * len(names)),
                                squeeze=False)
    for axis, name in zip(axes[:, 0], names):
        for k, (path, series) in enumerate(chains):
            axis.plot(series["iter"], series[name], linewidth=0.6, label="chain %d" % (k + 1))
        axis.set_ylabel(name)
    axes[0, 0].legend(loc="upper right", fontsize="small")
    axes[-1, 0].set_xlabel("iteration")
    save(figure, out, "traces")


def main():
    parser = argparse.ArgumentParser(description="Figures from the tables of veltrane-summary.")
    parser.add_argument("--prefix", default="summary", help="table prefix (default: summary)")
    parser.add_argument("--out", help="figure prefix (default: the table prefix)")
    parser.add_argument("runs", nargs="*", help="data files or traces, for trace plots")
    args = parser.parse_args()
    out = args.out or args.prefix
    plot_omega(read_table(args.prefix + "_sites.tsv"), out)
    intervals = read_table(args.prefix + "_intervals.tsv")
    if intervals["interval"]:
        plot_rho(intervals, out)
    if args.runs:
        plot_traces(args.runs, out)


if __name__ == "__main__":
    main()
