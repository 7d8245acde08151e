#!/usr/bin/env bash
# Times the real program in both likelihood modes on the 40 x 329 influenza alignment, with
# variable and with independent omega blocks (5 orderings, the example's priors), and prints
# iterations per second and the speed-up of likelihood = fast.
# usage: bench/time_modes.sh [BUILD_DIR] [ITERATIONS] [EXTRA ARGUMENTS...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
niter=${2:-500}
shift $(( $# > 2 ? 2 : $# ))
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed -e 's#examples/hiv_env_v3.fasta#bench/flu_h3n2_ha1_40.fasta#' "$root/examples/hiv_env_v3.ini" > "$work/variable.ini"
sed -e 's#^OMEGA_MODEL = variable#OMEGA_MODEL = independent#' -e '/^oblock/d' "$work/variable.ini" > "$work/independent.ini"
# Seconds of the iteration loop, from the program's own final line (minutes).
loop_seconds() {
  (cd "$root" && "$build/run/veltrane" "$1" -niter "$niter" -outfile "$work/t.txt" -datafile "$work/d.txt" \
      -overwrite true -coutput false -likelihood "$2" "${@:3}") | tr '\r' '\n' |
    awk '/^Completed .* in .* minutes/ { print $(NF-1) * 60 }'
}
printf "%-12s %8s %12s %12s %9s\n" model iters "exact it/s" "fast it/s" speed-up
for model in variable independent; do
  exact=$(loop_seconds "$work/$model.ini" exact "$@")
  fast=$(loop_seconds "$work/$model.ini" fast "$@")
  awk -v m="$model" -v n="$niter" -v e="$exact" -v f="$fast" \
    'BEGIN { printf "%-12s %8d %12.1f %12.1f %8.2fx\n", m, n, n / e, n / f, e / f }'
done
