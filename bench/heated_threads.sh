#!/usr/bin/env bash
# Iterations per second of heated runs (K = 4 by default) against the number of threads, on the
# abalone lysin and HIV env V3 alignments (variable omega model, the example's priors), with the
# speed-up over one thread. The rate is the one the program reports for its iteration loop
# (set-up excluded); each figure is the best of REPEATS runs (default 2). With a second build
# directory the same runs of that build follow in a column of their own (e.g. a build in which
# the chains move one after another, each on every thread).
# THREADS (default "1 2 4 8"), K (default 4), ITERATIONS (default 600 for the lysin, 3000 for
# HIV env V3), DATA_DIR (default /work/shared/data), SWAP_EVERY (default 1: a swap proposed after
# every iteration; larger, the chains side by side move through the iterations between two swaps
# in one step).
# usage: bench/heated_threads.sh BUILD_DIR [OTHER_BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 BUILD_DIR [OTHER_BUILD_DIR]" >&2; exit 2; }
binaries=("$(cd "$1" && pwd)/run/veltrane")
[ $# -ge 2 ] && binaries+=("$(cd "$2" && pwd)/run/veltrane")
for b in "${binaries[@]}"; do [ -x "$b" ] || { echo "no program at $b: build first" >&2; exit 2; }; done
repeats=${REPEATS:-2}
K=${K:-4}
swap_every=${SWAP_EVERY:-1}
read -r -a threads_list <<< "${THREADS:-1 2 4 8}"
DATA_DIR=${DATA_DIR:-/work/shared/data}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rate BINARY THREADS NITER ARGS...: best iterations per second over the repeats.
rate() {
  local binary=$1 threads=$2 niter=$3 best=0 r minutes
  shift 3
  for ((r = 0; r < repeats; ++r)); do
    "$binary" "$root/examples/hiv_env_v3.ini" -OMEGA_MODEL variable -heatedChains "$K" -heat 0.05 \
      -swapEvery "$swap_every" -niter "$niter" -threads "$threads" -seed -11 -outfile '' \
      -datafile "$work/d.txt" -overwrite true -coutput false "$@" > "$work/out.txt"
    minutes=$(sed -n -E 's/^.*Completed [0-9]+ of [0-9]+ in ([-0-9.e+]+) minutes$/\1/p' "$work/out.txt")
    best=$(awk -v n="$niter" -v m="$minutes" -v b="$best" 'BEGIN { r = n / (m * 60); print (r > b ? r : b) }')
  done
  echo "$best"
}

printf 'cores: %d, load average %s at the start; K = %d, a swap every %d iterations\n\n' "$(nproc)" \
  "$(cut -d' ' -f1-3 /proc/loadavg)" "$K" "$swap_every"
if [ ${#binaries[@]} -eq 2 ]; then
  printf '| alignment | threads | iterations per second | speed-up | other build | its speed-up |\n|---|---|---|---|---|---|\n'
else
  printf '| alignment | threads | iterations per second | speed-up |\n|---|---|---|---|\n'
fi
row() {
  local name=$1 niter=$2 one="" other_one="" t r o
  shift 2
  for t in "${threads_list[@]}"; do
    r=$(rate "${binaries[0]}" "$t" "$niter" "$@")
    [ -z "$one" ] && one=$r
    if [ ${#binaries[@]} -eq 2 ]; then
      o=$(rate "${binaries[1]}" "$t" "$niter" "$@")
      [ -z "$other_one" ] && other_one=$o
      awk -v c="$name" -v t="$t" -v r="$r" -v a="$one" -v o="$o" -v b="$other_one" \
        'BEGIN { printf "| %s | %d | %.1f | %.2f× | %.1f | %.2f× |\n", c, t, r, r / a, o, o / b }'
    else
      awk -v c="$name" -v t="$t" -v r="$r" -v a="$one" \
        'BEGIN { printf "| %s | %d | %.1f | %.2f× |\n", c, t, r, r / a }'
    fi
  done
}
lysin=${ITERATIONS:-600}
hiv=${ITERATIONS:-3000}
row "abalone lysin, 25 × 134, 5 orderings" "$lysin" -FASTA "$DATA_DIR/abalone_lysin.fasta" \
  -indelPrior inverse -indelParam 0.001 10 -CHANGE_INDEL 0.0666667
row "HIV env V3, 13 × 91, 5 orderings" "$hiv" -FASTA "$DATA_DIR/hiv_env_v3.fasta"
