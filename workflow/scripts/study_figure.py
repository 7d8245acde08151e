"""A picture of the study table: per gene, the codons with evidence of positive selection and
whether its chains converged.

    study_figure.py STUDY_TABLE.tsv OUT.png
"""
import sys

try:
    import matplotlib
except ImportError:
    sys.stderr.write("study_figure.py: error: %s has no matplotlib; install Debian's "
                     "python3-matplotlib (apt-get install python3-matplotlib)\n" % sys.executable)
    sys.exit(1)
matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(table, out):
    with open(table) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    header, body = rows[0], rows[1:]
    height = 0.6 + 0.35 * (len(body) + 1)
    width = min(16, 1.2 + 1.3 * len(header))
    fig, ax = plt.subplots(figsize=(width, height))
    ax.axis("off")
    colours = []
    conv = header.index("converged")
    for r in body:
        shade = "#e8f4e8" if r[conv] == "yes" else "#f9e0e0"
        colours.append([shade] * len(r))
    t = ax.table(cellText=body, colLabels=header, cellColours=colours or None, loc="center",
                 cellLoc="left")
    t.auto_set_font_size(False)
    t.set_fontsize(8)
    t.auto_set_column_width(list(range(len(header))))
    ax.set_title("Study table (green: chains converged; red: not yet)", fontsize=9)
    fig.savefig(out, dpi=110, bbox_inches="tight")


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2])
