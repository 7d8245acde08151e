#!/usr/bin/env bash
# Runs one golden case and compares its console output, trace and data file with the expected
# files, timing figures masked. With --update, writes the expected files instead.
# usage: run_case.sh BINARY CASE_DIR [--update]
set -euo pipefail
binary=$1
case_dir=$(cd "$2" && pwd)
update=${3:-}
data_dir=$(cd "$case_dir/../data" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$case_dir/control.ini" "$work/"
ln -s "$data_dir" "$work/data"
args=()
[ -f "$case_dir/args" ] && read -r -a args < "$case_dir/args"
status=0
(cd "$work" && "$binary" control.ini "${args[@]}" > stdout.raw) || status=$?

mask() {
  sed -E -e 's/(Memory allocation took )[-0-9.e+]+( seconds\.)/\1<time>\2/' \
         -e 's/( in )[-0-9.e+]+( minutes)$/\1<time>\2/' \
         -e 's/^(Completed [0-9]+ of [0-9]+ iterations \([0-9]+ %\)), .* per second, about .* left$/\1, <rate>/' \
         -e 's/^(memTime = |compTime = ).*/\1<time>/' "$1"
}
mask "$work/stdout.raw" > "$work/stdout.txt"
echo "$status" > "$work/status"
[ -f "$work/trace.txt" ] || : > "$work/trace.txt"
if [ -f "$work/data.txt" ]; then mask "$work/data.txt" > "$work/data.masked"; else : > "$work/data.masked"; fi
# The data file ends with a tab and no newline: keep that visible to diff.
printf '\n<end of file>\n' >> "$work/data.masked"

expected="$case_dir/expected"
if [ "$update" = "--update" ]; then
  mkdir -p "$expected"
  cp "$work/stdout.txt" "$expected/stdout.txt"
  cp "$work/status" "$expected/status"
  cp "$work/trace.txt" "$expected/trace.txt"
  cp "$work/data.masked" "$expected/data.txt"
  echo "updated $case_dir"
  exit 0
fi
fail=0
for f in stdout.txt status trace.txt; do
  if ! diff -u "$expected/$f" "$work/$f" > "$work/diff" 2>&1; then
    echo "golden mismatch in $f:"; head -40 "$work/diff"; fail=1
  fi
done
if ! diff -u "$expected/data.txt" "$work/data.masked" > "$work/diff" 2>&1; then
  echo "golden mismatch in data.txt:"; head -40 "$work/diff"; fail=1
fi
exit $fail
