#!/usr/bin/env bash
# Long runs: peak memory of runs with a data file as niter grows (it must not grow with niter),
# and the cost of a checkpoint on the 40 x 329 influenza alignment (a run with a checkpoint after
# every iteration against the same run without).
# usage: bench/long_run.sh [BUILD_DIR] [FLU_ITERATIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
fluIterations=${2:-150}
binary="$build/run/veltrane"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian package time)"; exit 1; }

printf '>a\nATGAAACCCGGG\n>b\nATGAAGCCCGGA\n>c\nATGAAACCTGGG\n' > "$work/small.fasta"
cat > "$work/small.ini" <<INI
FASTA = $work/small.fasta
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
orders = 0, 1, 2
seed = -3
coutput = false
overwrite = true
datafile = $work/data.txt
INI
echo "peak memory with a data file (3 x 4 alignment):"
for niter in 10000 100000 1000000; do
  /usr/bin/time -v "$binary" "$work/small.ini" -niter "$niter" > /dev/null 2> "$work/time.txt"
  rss=$(grep 'Maximum resident' "$work/time.txt" | awk '{print $NF}')
  size=$(stat -c %s "$work/data.txt")
  awk -v n="$niter" -v r="$rss" -v s="$size" \
    'BEGIN { printf "  niter %8d: peak %6.1f MB, data file %7.1f MB\n", n, r / 1024, s / 1e6 }'
done

sed -e "s#examples/hiv_env_v3.fasta#$root/bench/flu_h3n2_ha1_40.fasta#" "$root/examples/hiv_env_v3.ini" \
  > "$work/flu.ini"
timed() {
  local start end
  start=$(date +%s.%N)
  "$binary" "$work/flu.ini" -niter "$fluIterations" -outfile "$work/t.txt" -datafile "$work/d.txt" \
    -overwrite true -coutput false "$@" > /dev/null
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}
plain=$(timed)
every=$(timed -checkpoint "$work/run.ckp" -checkpointEvery 0)
echo "checkpoints on the influenza alignment (40 x 329, 5 orderings), $fluIterations iterations:"
awk -v p="$plain" -v e="$every" -v n="$fluIterations" \
  'BEGIN { printf "  without: %.2f s; a checkpoint after every iteration: %.2f s; %.1f ms per checkpoint\n", p, e, 1000 * (e - p) / (n - 1) }'
