#!/usr/bin/env bash
# Runs every fuzzing harness: first over its regression inputs (fuzz/regressions/<harness>/),
# then for SECONDS seconds from a seed corpus of the examples, the test fixtures and the
# regression inputs (with fuzz/<harness>.dict as its dictionary where there is one). Fails on any crash, sanitizer report, hang (an input over 10 s) or memory
# use over 2.5 GB, and prints the executions of each harness.
# usage: fuzz/run.sh BUILD_DIR [SECONDS]   (BUILD_DIR configured with -DVELTRANE_FUZZ=ON)
# Findings are left as crash-*, timeout-*, oom-* files in fuzz-findings/ of the current folder.
set -uo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 BUILD_DIR [SECONDS]" >&2
  exit 2
fi
build=$(cd "$1" && pwd) || exit 2
seconds=${2:-60}
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
harnesses="control_file command_line fasta start_up summary moves"
for h in $harnesses; do
  if [ ! -x "$build/fuzz/${h}_fuzz" ]; then
    echo "$build/fuzz/${h}_fuzz is missing: configure with -DVELTRANE_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++" >&2
    exit 2
  fi
done

export ASAN_OPTIONS=${ASAN_OPTIONS:-allocator_may_return_null=1:detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
limits=(-timeout=10 -rss_limit_mb=2560)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
findings=$PWD/fuzz-findings
mkdir -p "$findings"

# Seed corpus of each harness.
seed() {
  local h=$1 dir=$work/corpus_$1
  mkdir -p "$dir"
  case $h in
    control_file|start_up)
      for c in "$root"/tests/golden/*/control.ini; do cp "$c" "$dir/$(basename "$(dirname "$c")").ini"; done
      cp "$root"/examples/*.ini "$dir/" ;;
    command_line)
      # The control files as command lines: "-label\0value\0..." from each label = value line.
      for c in "$root"/tests/golden/*/control.ini "$root"/examples/*.ini; do
        sed -n -E 's/^[[:space:]]*([A-Za-z_]+)[[:space:]]*=[[:space:]]*(.*)$/-\1\n\2/p' "$c" |
          sed 's/,[[:space:]]*/\n/g' | tr '\n' '\0' > "$dir/$(basename "$(dirname "$c")")_$(basename "$c").args"
      done ;;
    fasta)
      cp "$root"/tests/golden/data/*.fasta "$root"/examples/*.fasta "$root"/examples/*.phy \
        "$root"/examples/*.nex "$dir/" ;;
    moves)
      cp "$here"/corpus/moves/* "$dir/" ;;
    summary)
      cp "$here"/corpus/summary/* "$dir/"
      cp "$root"/tests/golden/orderings/expected/trace.txt "$dir/golden_trace.txt" ;;
  esac
  if [ -d "$here/regressions/$h" ]; then cp "$here/regressions/$h"/* "$dir/"; fi
}

status=0
printf '%-14s %-12s %12s %s\n' harness regressions executions result
for h in $harnesses; do
  bin=$build/fuzz/${h}_fuzz
  log=$work/$h.log
  result=ok
  regressions=0
  if [ -d "$here/regressions/$h" ]; then
    regressions=$(ls "$here/regressions/$h" | wc -l)
    if ! (cd "$work" && "$bin" "${limits[@]}" "$here/regressions/$h"/* > "$log.regressions" 2>&1); then
      result="regression input failed"
      tail -40 "$log.regressions"
    fi
  fi
  seed "$h"
  dict=()
  if [ -f "$here/$h.dict" ]; then dict=(-dict="$here/$h.dict"); fi
  (cd "$work" && "$bin" "${limits[@]}" "${dict[@]}" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/${h}-" "$work/corpus_$h" > "$log" 2>&1)
  rc=$?
  runs=$(sed -n -E 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -1)
  if [ $rc -ne 0 ]; then
    result="finding (status $rc), see $findings"
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written' "$log" | head -20
  fi
  [ "$result" = ok ] || status=1
  printf '%-14s %-12s %12s %s\n' "$h" "$regressions" "${runs:-?}" "$result"
done
rmdir "$findings" 2>/dev/null
exit $status
