"""The study table: one row per gene from the tables of veltrane-summary."""
import math

import common

# Columns of the study table, in order.
COLUMNS = ["gene", "n", "L", "chains", "P(omega>1)>=0.95", "BF(omega>1)>=10",
           "BF(omega>1)>=100", "max_Rhat", "min_ESS", "converged"]


def read_tsv(path):
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    if not rows:
        raise ValueError("%s is empty" % path)
    header = rows[0]
    return [dict(zip(header, r)) for r in rows[1:]], header


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return math.nan


def ranges(codons):
    """1-based codon numbers as runs: "3, 7-9, 12"; "none" for no codon."""
    out = []
    i = 0
    while i < len(codons):
        j = i
        while j + 1 < len(codons) and codons[j + 1] == codons[j] + 1:
            j += 1
        out.append(str(codons[i]) if i == j else "%d-%d" % (codons[i], codons[j]))
        i = j + 1
    return ", ".join(out) if out else "none"


def gene_row(gene, alignment, prefix, chains, rhat_max, ess_min):
    sites, header = read_tsv(prefix + "_sites.tsv")
    scalars, _ = read_tsv(prefix + "_scalars.tsv")

    def called(column, threshold):
        if column not in header:
            return "NA"
        return ranges([int(r["site"]) for r in sites if number(r[column]) >= threshold])

    rhats = [number(r.get("Rhat")) for r in scalars]
    rhats = [x for x in rhats if not math.isnan(x)]
    esses = [number(r.get("ESS")) for r in scalars]
    esses = [x for x in esses if not math.isnan(x)]
    max_rhat = max(rhats) if rhats else math.nan
    min_ess = min(esses) if esses else math.nan
    converged = (not math.isnan(min_ess) and min_ess >= ess_min and
                 (chains < 2 or (not math.isnan(max_rhat) and max_rhat <= rhat_max)))
    return {
        "gene": gene,
        "n": str(common.count_sequences(alignment)),
        "L": str(len(sites)),
        "chains": str(chains),
        "P(omega>1)>=0.95": called("P(omega>1)", 0.95),
        "BF(omega>1)>=10": called("BF(omega>1)", 10),
        "BF(omega>1)>=100": called("BF(omega>1)", 100),
        "max_Rhat": "NA" if math.isnan(max_rhat) else "%.4f" % max_rhat,
        "min_ESS": "NA" if math.isnan(min_ess) else "%.0f" % min_ess,
        "converged": "yes" if converged else "no",
    }


def write_table(path, genes, alignments, prefixes, chains, rhat_max, ess_min):
    rows = [gene_row(g, a, p, chains, rhat_max, ess_min)
            for g, a, p in zip(genes, alignments, prefixes)]
    with open(path, "w") as f:
        f.write("\t".join(COLUMNS) + "\n")
        for r in rows:
            f.write("\t".join(r[c] for c in COLUMNS) + "\n")
