#!/usr/bin/env bash
# Times the real program on the bundled example and on the 40 x 329 influenza alignment and
# reports iterations per second and peak memory against the printed estimate.
# usage: bench/time_runs.sh [BUILD_DIR] [ITERATIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
niter=${2:-2000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run_case() {
  local name=$1 control=$2
  shift 2
  local start end
  start=$(date +%s.%N)
  (cd "$root" && /usr/bin/time -v "$build/run/veltrane" "$control" -niter "$niter" -outfile "$work/t.txt" \
      -datafile "$work/d.txt" -overwrite true -coutput false -threads 1 "$@" > "$work/out.txt" 2> "$work/time.txt")
  end=$(date +%s.%N)
  local rss estimate
  rss=$(grep 'Maximum resident' "$work/time.txt" | awk '{print $NF}')
  estimate=$(grep 'Required memory' "$work/out.txt" | awk '{print $(NF-1)}')
  awk -v n="$name" -v it="$niter" -v s="$start" -v e="$end" -v rss="$rss" -v est="$estimate" \
    'BEGIN { t = e - s; printf "%-28s %6d iterations in %7.2f s: %8.1f it/s; peak %7.1f MB, estimate %7.1f MB\n", n, it, t, it / t, rss / 1024, est }'
}
run_case "hiv_env_v3 (13 x 91, 5 ord)" examples/hiv_env_v3.ini
sed -e 's#examples/hiv_env_v3.fasta#bench/flu_h3n2_ha1_40.fasta#' "$root/examples/hiv_env_v3.ini" > "$work/flu.ini"
run_case "flu HA1 (40 x 329, 5 ord)" "$work/flu.ini"
