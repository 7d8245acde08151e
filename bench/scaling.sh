#!/usr/bin/env bash
# Iterations per second of the real program against the number of threads (1, 2, 4, 8 and every
# core this process may use), with the speed-up over one thread: the bundled example, and the
# 40 x 329 influenza alignment under the variable and the independent omega models. The rate is
# the one the program reports for its iteration loop (set-up excluded); each figure is the best
# of REPEATS runs (default 2), since other work on the machine only ever slows a run down.
# FACTOR (default 1) multiplies every case's iterations; further arguments go to every run, e.g.
# bench/scaling.sh build 2 4 -likelihood fast.
# usage: bench/scaling.sh BUILD_DIR [REPEATS [FACTOR [ARGUMENT ...]]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [REPEATS [FACTOR [ARGUMENT ...]]]" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
repeats=${2:-2}
factor=${3:-1}
shift $(( $# > 3 ? 3 : $# ))
extra=("$@")
binary="$build/run/veltrane"
[ -x "$binary" ] || { echo "no program at $binary: build first" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
all=$(nproc)
sed -e 's#examples/hiv_env_v3.fasta#bench/flu_h3n2_ha1_40.fasta#' "$root/examples/hiv_env_v3.ini" > "$work/flu.ini"

# rate CONTROL NITER THREADS ARGS...: best iterations per second over the repeats.
rate() {
  local control=$1 niter=$(( $2 * factor )) threads=$3 best=0 r minutes
  shift 3
  for ((r = 0; r < repeats; ++r)); do
    (cd "$root" && "$binary" "$control" -niter "$niter" -threads "$threads" -outfile "$work/t.txt" \
        -datafile "$work/d.txt" -overwrite true -coutput false "$@" ${extra[@]+"${extra[@]}"} \
        > "$work/out.txt")
    minutes=$(sed -n -E 's/^.*Completed [0-9]+ of [0-9]+ in ([-0-9.e+]+) minutes$/\1/p' "$work/out.txt")
    best=$(awk -v n="$niter" -v m="$minutes" -v b="$best" 'BEGIN { r = n / (m * 60); print (r > b ? r : b) }')
  done
  echo "$best"
}

printf 'cores this process may use: %d; arguments: %s\n\n' "$all" "${extra[*]:-none}"
printf '| case | iterations | threads | iterations per second | speed-up |\n|---|---|---|---|---|\n'
row() {
  local name=$1 control=$2 niter=$3 one=""
  shift 3
  for threads in 1 2 4 8 "$all"; do
    local r; r=$(rate "$control" "$niter" "$threads" "$@")
    [ -z "$one" ] && one=$r
    awk -v c="$name" -v n="$(( niter * factor ))" -v t="$threads" -v r="$r" -v o="$one" \
      'BEGIN { printf "| %s | %d | %d | %.1f | %.2f× |\n", c, n, t, r, r / o }'
  done
}
row "example, 13 × 91, 5 orderings, variable" examples/hiv_env_v3.ini 2000
row "influenza HA1, 40 × 329, 2 orderings, variable" "$work/flu.ini" 400 -norders 2
row "influenza HA1, 40 × 329, 2 orderings, independent" "$work/flu.ini" 100 -norders 2 -OMEGA_MODEL independent
