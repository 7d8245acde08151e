#!/usr/bin/env bash
# Every figure of README.md and docs/, and every run report the text quotes, from one fixed
# recipe:
#   docs/figures/make.sh [BUILD_DIR]        (default build/; CORES=2 threads and workflow cores)
#   TEXT_ONLY=1 docs/figures/make.sh        only copy the saved reports into the text again
# It runs, in a scratch folder:
#   1. the bundled example exactly as the README runs it (one chain of 10 000 iterations) and
#      its summary: docs/figures/example_report.txt;
#   2. two chains of the example, 100 000 iterations each (seeds -1 and -2), their summary
#      (docs/figures/example_two_chains_report.txt) and its figures: example_omega.png,
#      example_rho.png, example_traces.png;
#   3. the many-gene workflow on three shared alignments, two chains of 20 000 iterations each:
#      workflow_study.png;
# then writes each report between its markers in README.md and docs/user-guide.md:
#   <!-- make.sh: NAME -->  ...  <!-- end NAME -->
# The outputs do not depend on CORES: every run gives the same bytes on any number of threads.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
figures=$root/docs/figures
cores=${CORES:-2}

# Writes each saved report into the text, between its markers.
splice() {
  python3 - "$root" "$figures" <<'PY'
import os, re, sys
root, figures = sys.argv[1], sys.argv[2]
for doc in ("README.md", os.path.join("docs", "user-guide.md")):
    path = os.path.join(root, doc)
    text = open(path).read()
    for name in ("example_report", "example_two_chains_report"):
        report = open(os.path.join(figures, name + ".txt")).read()
        pattern = re.compile(r"(<!-- make.sh: %s -->\n).*?(<!-- end %s -->)" % (name, name), re.S)
        text = pattern.sub(lambda m: m.group(1) + "```\n" + report + "```\n" + m.group(2), text)
    open(path, "w").write(text)
PY
}

if [ -n "${TEXT_ONLY:-}" ]; then
  splice
  exit 0
fi

build=$(cd "${1:-$root/build}" && pwd)
veltrane=$build/run/veltrane
summary=$build/summary/veltrane-summary
for program in "$veltrane" "$summary"; do
  [ -x "$program" ] || { echo "make.sh: $program not found: build first (cmake --build build)" >&2; exit 1; }
done
python=""
for candidate in python3 /usr/bin/python3; do
  if "$candidate" -c 'import matplotlib' 2>/dev/null; then python=$candidate; break; fi
done
[ -n "$python" ] ||
  { echo "make.sh: no Python 3 with matplotlib: install Debian's python3-matplotlib" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$root/examples" examples

echo "make.sh: 1. the bundled example"
"$veltrane" examples/hiv_env_v3.ini -threads "$cores" -coutput false > example_console.txt
"$summary" --burnin 2000 example_data.txt > "$figures/example_report.txt"

echo "make.sh: 2. two chains of 100 000 iterations"
for k in 1 2; do
  "$veltrane" examples/hiv_env_v3.ini -seed "-$k" -niter 100000 -thinning 50 -outfile "t$k.txt" \
    -datafile "d$k.txt" -threads "$cores" -coutput false > "console$k.txt"
done
"$summary" --prefix hiv d1.txt d2.txt > "$figures/example_two_chains_report.txt"
"$python" "$root/tools/plot_summary.py" --prefix hiv --out "$figures/example" --dpi 75 \
  --formats png

echo "make.sh: 3. the workflow on three alignments"
mkdir aln
cp "$root/examples/hiv_env_v3.fasta" "$root/tests/golden/data/abalone_lysin.fasta" \
  "$root/tests/run/data/hiv_env_transmission.fasta" aln/
cat > config.yaml <<CONF
alignments: aln
template: $root/workflow/template.ini
chains: 2
niter: 20000
thinning: 20
veltrane: $veltrane
summary: $summary
plot: $root/tools/plot_summary.py
results: results
CONF
snakemake -s "$root/workflow/Snakefile" --configfile config.yaml --cores "$cores" > workflow.log 2>&1 ||
  { tail -n 30 workflow.log >&2; exit 1; }
cp results/study_figure.png "$figures/workflow_study.png"

splice
echo "make.sh: figures and reports written under docs/figures and into the text"
