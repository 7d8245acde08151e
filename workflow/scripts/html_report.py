"""A self-contained HTML page of the study: the study table, and per gene its figures and the
console report of veltrane-summary. Needs no network (images are embedded).

    html_report.py OUT.html STUDY_TABLE.tsv STUDY_FIGURE.png RESULTS GENE...
"""
import base64
import html
import os
import sys


def image(path):
    with open(path, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    return '<img alt="%s" src="data:image/png;base64,%s">' % (html.escape(os.path.basename(path)),
                                                               data)


def table(path):
    with open(path) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    out = ["<table>", "<tr>" + "".join("<th>%s</th>" % html.escape(c) for c in rows[0]) + "</tr>"]
    for r in rows[1:]:
        cls = ' class="bad"' if r[-1] == "no" else ""
        out.append("<tr%s>" % cls + "".join("<td>%s</td>" % html.escape(c) for c in r) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def main(out, study_table, study_figure, results, genes):
    parts = ["<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Study report</title>",
             "<style>body{font-family:sans-serif;max-width:1100px;margin:auto}"
             "table{border-collapse:collapse}td,th{border:1px solid #bbb;padding:2px 6px;"
             "font-size:13px}tr.bad td{background:#f9e0e0}img{max-width:100%}"
             "pre{background:#f4f4f4;padding:6px;font-size:12px;overflow-x:auto}</style>",
             "</head><body>", "<h1>Study report</h1>", "<h2>Study table</h2>",
             "<p>One row per gene; red rows: the chains have not converged by the thresholds "
             "of the configuration.</p>", table(study_table), image(study_figure)]
    for gene in genes:
        folder = os.path.join(results, gene)
        parts.append("<h2 id=\"%s\">%s</h2>" % (html.escape(gene), html.escape(gene)))
        for name in ("omega", "rho", "traces"):
            path = os.path.join(folder, "figures", "%s_%s.png" % (gene, name))
            if os.path.exists(path):
                parts.append(image(path))
        report = os.path.join(folder, "summary", "%s_report.txt" % gene)
        if os.path.exists(report):
            with open(report) as f:
                parts.append("<pre>%s</pre>" % html.escape(f.read()))
    parts.append("</body></html>")
    with open(out, "w") as f:
        f.write("\n".join(parts) + "\n")


if __name__ == "__main__":
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        sys.exit(2)
    main(sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:])
