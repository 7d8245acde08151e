#!/usr/bin/env bash
# Runs one case on 1, 2, 3 and 8 threads and checks that every run's exit status, trace, data
# file and console output are the bytes of the one-thread run's. Masked: the timing figures,
# the memory figure (it counts each thread's scratch) and the warning about more threads than
# cores (it depends on the machine).
# Further arguments go to every run (e.g. -likelihood fast).
# usage: threads_case.sh BINARY golden CASE_DIR [ARGUMENT ...]
#        threads_case.sh BINARY example PROJECT_ROOT NITER [ARGUMENT ...]
set -euo pipefail
binary=$1
mode=$2
[ -x "$binary" ] || { echo "no program at $binary" >&2; exit 2; }
binary=$(cd "$(dirname "$binary")" && pwd)/$(basename "$binary")  # the runs start elsewhere
source_dir=$(cd "$3" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
args=()
setup() {  # fills directory $1 with what a run needs
  mkdir -p "$1"
  if [ "$mode" = golden ]; then
    cp "$source_dir/control.ini" "$1/"
    ln -s "$(cd "$source_dir/../data" && pwd)" "$1/data"
  else
    mkdir -p "$1/examples"
    cp "$source_dir/examples/hiv_env_v3.ini" "$1/control.ini"
    ln -s "$source_dir/examples/hiv_env_v3.fasta" "$1/examples/hiv_env_v3.fasta"
  fi
}
if [ "$mode" = golden ]; then
  [ -f "$source_dir/args" ] && read -r -a args < "$source_dir/args"
  shift 3
else
  args=(-niter "$4" -outfile trace.txt -datafile data.txt -overwrite true)
  shift 4
fi
args+=("$@")
mask() {
  sed -E -e 's/(Memory allocation took )[-0-9.e+]+( seconds\.)/\1<time>\2/' \
         -e 's/( in )[-0-9.e+]+( minutes)$/\1<time>\2/' \
         -e 's/^(Completed [0-9]+ of [0-9]+ iterations \([0-9]+ %\)), .* per second, about .* left$/\1, <rate>/' \
         -e 's/^(memTime = |compTime = ).*/\1<time>/' \
         -e 's/^(Required memory size is approximately )[-0-9.e+]+( Megabytes)$/\1<size>\2/' \
         -e '/^WARNING: Veltrane::initialize\(\): threads = [0-9]+ is more than the [0-9]+ cores/d' "$1"
}
fail=0
for threads in 1 2 3 8; do
  dir="$work/$threads"
  setup "$dir"
  status=0
  (cd "$dir" && "$binary" control.ini "${args[@]}" -threads "$threads" > stdout.raw) || status=$?
  echo "$status" > "$dir/status"
  mask "$dir/stdout.raw" > "$dir/stdout.txt"
  [ -f "$dir/trace.txt" ] || : > "$dir/trace.txt"
  if [ -f "$dir/data.txt" ]; then mask "$dir/data.txt" > "$dir/data.masked"; else : > "$dir/data.masked"; fi
  [ "$threads" = 1 ] && continue
  for f in status stdout.txt trace.txt data.masked; do
    if ! cmp -s "$work/1/$f" "$dir/$f"; then
      echo "$threads threads: $f differs from the one-thread run:"
      diff "$work/1/$f" "$dir/$f" | head -20 || true
      fail=1
    fi
  done
done
[ -s "$work/1/trace.txt" ] || [ -s "$work/1/data.masked" ] || [ "$mode" = golden ] || { echo "no output"; fail=1; }
echo "compared 2, 3 and 8 threads with one: $([ $fail = 0 ] && echo same || echo DIFFERENT)"
exit $fail
