#!/usr/bin/env python3
"""The table of bench/learned_priors.sh from the summary tables in WORK_DIR.

    bench/learned_priors_table.py WORK_DIR BURNIN

Per alignment and prior set: codons with P(omega > 1) >= 0.95 and with BF(omega > 1) >= 10
(against the inverse prior's P(omega > 1) = 0.5, or the learned prior's Phi(m / s)), which of
the codons the peers both call are among the P >= 0.95 calls, the largest per-codon spread of
P(omega > 1) between the two chains, the prior P(omega > 1) and the mean posterior
P(omega > 1) over codons, the posterior number of omega blocks and the mean block length
(codons / blocks; for a learned block prior also 1 / p); under the mixture prior also the
codons whose posterior probability of the class above 1 is at least 0.95. Prior sets without
runs in WORK_DIR are left out. Plain Python, no packages.
"""
import math
import sys

# Codons (1-based) that both peer methods call, as listed for these alignments.
PEER_CODONS = {
    "hiv_env_v3": [24, 26, 28, 51],
    "abalone_lysin": [4, 12, 33, 36, 41, 44, 87, 113, 126, 127],
}
CODONS = {"hiv_env_v3": 91, "abalone_lysin": 134}
PRIORS = [
    ("classic", "classic (oblock = L/3, inverse omega)"),
    ("blocklength", "block-length prior (beta 1, 1)"),
    ("both", "block-length + hierarchical omega"),
    ("mixture", "block-length + mixture omega (w ~ Beta(1, 1))"),
    ("mixture19", "block-length + mixture omega (w ~ Beta(1, 9))"),
]


def table(path):
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    head = rows[0]
    return [dict(zip(head, r)) for r in rows[1:]]


def number(text):
    try:
        return float(text)
    except ValueError:
        return float("nan")


def ranges(codons):
    out, i = [], 0
    while i < len(codons):
        j = i
        while j + 1 < len(codons) and codons[j + 1] == codons[j] + 1:
            j += 1
        out.append(str(codons[i]) if i == j else "%d-%d" % (codons[i], codons[j]))
        i = j + 1
    return ", ".join(out) if out else "none"


def main():
    work = sys.argv[1]
    print("| alignment | priors | calls P >= 0.95 | calls BF >= 10 | both-peer codons found "
          "(P >= 0.95) | largest chain spread of P | prior P(omega > 1) | mean posterior "
          "P(omega > 1) | omega blocks | mean block length (L / blocks; 1/p) | both-peer codons at "
          "BF >= 10 | class above 1 at P >= 0.95 |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for aln in ["hiv_env_v3", "abalone_lysin"]:
        for key, label in PRIORS:
            prefix = "%s/%s.%s" % (work, aln, key)
            try:
                sites = table(prefix + "_sites.tsv")
                scalars = {r["parameter"]: r for r in table(prefix + "_scalars.tsv")}
            except OSError:
                continue
            p = [number(r["P(omega>1)"]) for r in sites]
            prior = number(sites[0]["prior_P(omega>1)"])
            if math.isnan(prior):
                prior = 0.5  # the inverse prior on [0.01, 100]: ln(100) / ln(1e4)
            bf = []
            for x in p:
                post = min(max(x, 1e-300), 1 - 1e-16)
                bf.append(post / (1 - post) / (prior / (1 - prior)))
            calls = [i + 1 for i, x in enumerate(p) if x >= 0.95]
            bfcalls = [i + 1 for i, x in enumerate(bf) if x >= 10]
            peers = PEER_CODONS[aln]
            found = [c for c in peers if c in calls]
            spread = max(number(r.get("P_spread", "nan")) for r in sites)
            blocks = number(scalars["nblocks"]["mean"])
            length = "%.1f" % (CODONS[aln] / blocks)
            if "oBlockP" in scalars:
                length += "; %.1f [%.1f, %.1f]" % (
                    1 / number(scalars["oBlockP"]["median"]),
                    1 / number(scalars["oBlockP"]["upper"]),
                    1 / number(scalars["oBlockP"]["lower"]))
            bffound = [c for c in peers if c in bfcalls]
            if "P(class_above_1)" in sites[0]:
                high = [i + 1 for i, r in enumerate(sites)
                        if number(r["P(class_above_1)"]) >= 0.95]
                classes = "%d: %s" % (len(high), ranges(high))
            else:
                classes = "-"
            print("| %s | %s | %d: %s | %d: %s | %d of %d: %s | %.2f | %.3g | %.3g | %.1f | %s "
                  "| %d of %d | %s |" % (
                      aln, label, len(calls), ranges(calls), len(bfcalls), ranges(bfcalls),
                      len(found), len(peers), ", ".join(map(str, found)) or "none", spread, prior,
                      sum(p) / len(p), blocks, length, len(bffound), len(peers), classes))


if __name__ == "__main__":
    main()
