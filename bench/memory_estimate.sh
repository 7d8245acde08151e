#!/usr/bin/env bash
# The memory estimate the program prints at start-up against the peak resident memory measured
# by /usr/bin/time -v, for gapped and gap-free alignments (both in 10^6 bytes).
# usage: bench/memory_estimate.sh [BUILD_DIR] [ITERATIONS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
niter=${2:-20}
if [ ! -x /usr/bin/time ]; then
  echo "needs /usr/bin/time (Debian package time)" >&2
  exit 2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '%-34s %10s %10s %7s\n' alignment estimate peak ratio
measure() {
  local name=$1 control=$2
  shift 2
  (cd "$root" && /usr/bin/time -v "$build/run/veltrane" "$control" -niter "$niter" -outfile "$work/t.txt" \
      -thinning 10 -datafile "$work/d.txt" -overwrite true -coutput false "$@" > "$work/out.txt" 2> "$work/time.txt")
  local kb estimate
  kb=$(awk '/Maximum resident/ {print $NF}' "$work/time.txt")
  estimate=$(awk '/Required memory/ {print $(NF-1)}' "$work/out.txt")
  awk -v n="$name" -v kb="$kb" -v est="$estimate" \
    'BEGIN { peak = kb * 1024 / 1e6; printf "%-34s %7.1f MB %7.1f MB %7.3f\n", n, est, peak, est / peak }'
}
sed -e 's#^FASTA.*#FASTA = tests/golden/data/abalone_lysin.fasta#' -e '/^outfile\|^datafile\|^niter\|^thinning/d' \
  "$root/tests/golden/niter_zero_lysin/control.ini" > "$work/lysin.ini"
measure "abalone lysin, gapped (25 x 134, 2)" "$work/lysin.ini"
measure "abalone lysin, gapped (25 x 134, 10)" "$work/lysin.ini" -norders 10
measure "HIV env V3, gap-free (13 x 91, 5)" examples/hiv_env_v3.ini
sed -e 's#examples/hiv_env_v3.fasta#bench/flu_h3n2_ha1_40.fasta#' "$root/examples/hiv_env_v3.ini" > "$work/flu.ini"
measure "flu HA1, gap-free (40 x 329, 5)" "$work/flu.ini"
