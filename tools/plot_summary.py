#!/usr/bin/env python3
"""Figures from what veltrane-summary writes.

    python3 tools/plot_summary.py [--prefix summary] [--out PREFIX] [--dpi N] [--formats png,svg]

Reads PREFIX_sites.tsv, PREFIX_intervals.tsv, PREFIX_series.tsv and PREFIX_settings.tsv (all
written by veltrane-summary; nothing else is read) and writes, in each format:
  OUT_omega   omega along the codons (posterior median and credible band, log scale), above
              P(omega > 1) with its prior and the 0.95 line, above the probability that an
              omega block starts at each codon (when blocks start after the first codon)
  OUT_rho     rho along the sequence (posterior median and credible band) above the
              probability that a rho block starts at each interval (the same way; drawn with
              two or more codons)
  OUT_traces  the log-likelihood and the scalars that vary, one line per chain, the burn-in
              marked; the log-likelihood axis is scaled to the states after burn-in
OUT defaults to the table prefix.
"""
import argparse
import math
import os
import subprocess
import sys

SYSTEM_PYTHON = "/usr/bin/python3"


def fail(message):
    sys.stderr.write("plot_summary.py: error: %s\n" % message)
    sys.exit(1)


def has_matplotlib(python):
    try:
        return subprocess.call([python, "-c", "import matplotlib"], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) == 0
    except OSError:
        return False


try:
    import matplotlib
except ImportError:
    # The first python3 on PATH may lack matplotlib while the system's has it.
    if (os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON)
            and has_matplotlib(SYSTEM_PYTHON)):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    fail("matplotlib is not installed for %s; install it (Debian: apt-get install "
         "python3-matplotlib, or %s -m pip install matplotlib) or run the script with a "
         "Python that has it" % (sys.executable, sys.executable))

matplotlib.use("Agg")
matplotlib.rcParams["svg.fonttype"] = "none"  # text stays text in SVG
import matplotlib.pyplot as plt  # noqa: E402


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


def read_settings(path):
    try:
        with open(path) as f:
            rows = [line.rstrip("\n").split("\t", 1) for line in f if line.strip()]
    except OSError as e:
        fail("cannot read %s (%s)" % (path, e.strerror))
    return {row[0]: row[1] for row in rows[1:] if len(row) == 2}


def level_text(settings):
    return "%g %% credible interval" % (100 * float(settings.get("level", "0.95")))


def save(figure, out, name, args, panels):
    for ext in args.formats:
        figure.savefig("%s_%s.%s" % (out, name, ext), dpi=args.dpi, bbox_inches="tight")
    plt.close(figure)
    print("wrote %s_%s (%s): %s" % (out, name, ", ".join(args.formats), "; ".join(panels)))


def has_values(values):
    return any(not math.isnan(v) for v in values)


def blocks_move(starts):
    """Whether any block starts after the first unit (not so under a constant model)."""
    return any(v > 0 for v in starts[1:] if not math.isnan(v))


def plot_omega(sites, settings, out, args):
    x = sites["site"]
    starts = sites.get("P_block_start", [])
    rows = 3 if blocks_move(starts) else 2
    figure, axes = plt.subplots(rows, 1, sharex=True, figsize=(10, 2.2 * rows + 1),
                                gridspec_kw={"height_ratios": [2] + [1] * (rows - 1)})
    top, middle = axes[0], axes[1]
    top.fill_between(x, sites["lower"], sites["upper"], step="mid", color="tab:blue", alpha=0.25,
                     linewidth=0, label=level_text(settings))
    top.step(x, sites["median"], where="mid", color="tab:blue", label="posterior median")
    top.axhline(1, color="grey", linestyle="--", linewidth=0.8, label="omega = 1")
    top.set_yscale("log")
    top.set_ylabel("omega (dN/dS)")
    top.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small")
    panels = ["omega"]
    middle.bar(x, sites["P(omega>1)"], width=1.0, color="tab:red", label="posterior")
    prior = sites.get("prior_P(omega>1)", [])
    if has_values(prior):
        middle.step(x, prior, where="mid", color="black", linestyle="--", linewidth=1,
                    label="prior (%s)" % settings.get("omega_prior", ""))
    middle.axhline(0.95, color="grey", linestyle=":", linewidth=1, label="0.95")
    middle.set_ylim(0, 1.05)
    middle.set_ylabel("P(omega > 1)")
    middle.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small")
    panels.append("P(omega > 1)")
    if rows == 3:
        # A block always starts at the first codon: the panel begins at the second.
        axes[2].bar(x[1:], starts[1:], width=1.0, color="tab:purple")
        axes[2].set_ylim(0, 1.05)
        axes[2].set_ylabel("P(omega block\nstarts here)")
        panels.append("P(omega block starts)")
    axes[-1].set_xlabel("codon")
    save(figure, out, "omega", args, panels)


def plot_rho(intervals, settings, out, args):
    # Interval i lies between codons i and i + 1: draw it at i + 0.5.
    x = [i + 0.5 for i in intervals["interval"]]
    starts = intervals.get("P_block_start", [])
    rows = 2 if blocks_move(starts) else 1
    figure, axes = plt.subplots(rows, 1, sharex=True, figsize=(10, 2.4 * rows + 1), squeeze=False,
                                gridspec_kw={"height_ratios": [2] + [1] * (rows - 1)})
    axis = axes[0, 0]
    axis.fill_between(x, intervals["lower"], intervals["upper"], step="mid", color="tab:green",
                      alpha=0.25, linewidth=0, label=level_text(settings))
    axis.step(x, intervals["median"], where="mid", color="tab:green", label="posterior median")
    axis.set_yscale("log")
    axis.set_ylabel("rho per interval between\nadjacent codons\n(population-scaled)")
    axis.legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small")
    panels = ["rho"]
    if rows == 2:
        axes[1, 0].bar(x[1:], starts[1:], width=1.0, color="tab:olive")
        axes[1, 0].set_ylim(0, 1.05)
        axes[1, 0].set_ylabel("P(rho block\nstarts here)")
        panels.append("P(rho block starts)")
    axes[-1, 0].set_xlabel("codon")
    save(figure, out, "rho", args, panels)


def plot_traces(series, settings, out, args):
    fixed = {"chain", "iteration", "after_burnin"}
    names = [n for n in series if n not in fixed]
    names = [n for n in names if len(set(series[n])) > 1] or names[:1]
    chains = sorted(set(int(c) for c in series["chain"]))
    figure, axes = plt.subplots(len(names), 1, sharex=True, figsize=(10, 1.9 * len(names)),
                                squeeze=False)
    for axis, name in zip(axes[:, 0], names):
        kept = []
        for k in chains:
            rows = [i for i, c in enumerate(series["chain"]) if int(c) == k]
            axis.plot([series["iteration"][i] for i in rows], [series[name][i] for i in rows],
                      linewidth=0.6, label="chain %d" % k)
            kept += [series[name][i] for i in rows if series["after_burnin"][i] == 1]
        burnins = sorted(set(int(settings.get("burnin_%d" % k, "0")) for k in chains))
        for b in burnins:
            axis.axvline(b, color="black", linestyle="--", linewidth=0.8)
        if name == "likelihood" and kept:
            low, high = min(kept), max(kept)
            margin = 0.05 * (high - low) or 1.0
            axis.set_ylim(low - margin, high + margin)
        axis.set_ylabel("log-likelihood" if name == "likelihood" else name)
    axes[0, 0].plot([], [], color="black", linestyle="--", linewidth=0.8, label="end of burn-in")
    axes[0, 0].legend(loc="upper left", bbox_to_anchor=(1.01, 1), fontsize="small")
    axes[-1, 0].set_xlabel("iteration")
    save(figure, out, "traces", args, names)


def main():
    parser = argparse.ArgumentParser(description="Figures from what veltrane-summary writes.")
    parser.add_argument("--prefix", default="summary", help="table prefix (default: summary)")
    parser.add_argument("--out", help="figure prefix (default: the table prefix)")
    parser.add_argument("--dpi", type=int, default=150, help="resolution of PNG files")
    parser.add_argument("--formats", default="png,svg", help="comma-separated (default png,svg)")
    args = parser.parse_args()
    args.formats = [f for f in args.formats.split(",") if f]
    out = args.out or args.prefix
    sites = read_table(args.prefix + "_sites.tsv")
    settings = read_settings(args.prefix + "_settings.tsv")
    plot_omega(sites, settings, out, args)
    intervals = read_table(args.prefix + "_intervals.tsv")
    if intervals["interval"]:
        plot_rho(intervals, settings, out, args)
    plot_traces(read_table(args.prefix + "_series.tsv"), settings, out, args)


if __name__ == "__main__":
    main()
