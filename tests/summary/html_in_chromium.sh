#!/usr/bin/env bash
# The HTML report of a run of two chains renders in headless Chromium with no error on its
# console, with the figures inline; and the check sees an error on a page that has one.
#   html_in_chromium.sh VELTRANE_BINARY
# Skipped (status 77) without Debian's chromium.
set -euo pipefail
veltrane=${1:?veltrane binary}
browser=$(command -v chromium || command -v chromium-browser || true)
[ -n "$browser" ] || { echo "SKIP: no chromium (apt-get install chromium)"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

# The page's DOM on standard output, the browser's log (console messages included) in $2.
render() {
  timeout 120 "$browser" --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$work/profile" --enable-logging=stderr --v=0 --dump-dom "file://$work/$1" \
    2> "$2"
}

printf '<html><body><script>undefinedFunction();</script></body></html>\n' > broken.html
render broken.html broken.log > /dev/null || true
grep -q "CONSOLE.*undefinedFunction" broken.log || fail "the console check does not see an error"

printf '>a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n' > aln.fasta
cat > run.ini <<'INI'
FASTA = aln.fasta
OMEGA_MODEL = variable
oblock = 2
RHO_MODEL = variable
rblock = 2
muPrior = inverse
muParam = 0.01, 10
kappaPrior = inverse
kappaParam = 0.1, 10
omegaPrior = inverse
omegaParam = 0.01, 10
rhoPrior = inverse
rhoParam = 0.01, 10
norders = 1
niter = 3000
tune = 500
thinning = 5
seed = -5
chains = 2
threads = 2
coutput = false
outfile = aln_trace.txt
datafile = aln_data.txt
INI
"$veltrane" run.ini > console.txt 2>&1 || { cat console.txt; fail "the run failed"; }
[ -s aln_report.html ] || { cat console.txt; fail "no report"; }
render aln_report.html page.log > dom.html || fail "chromium failed: $(tail -n 3 page.log)"
grep -q "<h1>veltrane summary</h1>" dom.html || fail "the report did not render"
if grep -q "CONSOLE" page.log; then
  grep "CONSOLE" page.log >&2
  fail "the report's page has messages on its console"
fi
expected=$(grep -c "<svg" aln_report.html || true)
rendered=$(grep -c "<svg" dom.html || true)
[ "$expected" = "$rendered" ] || fail "$expected figures in the file, $rendered rendered"
echo "the report renders: $rendered inline figures, no console message"
