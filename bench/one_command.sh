#!/usr/bin/env bash
# One command to an answer on the shared alignments: for each alignment the control file of
# its template (`veltrane --template`, the file `veltrane ALIGNMENT` writes and runs: four
# chains of the fast likelihood, stopped once they agree, niter the cap) run as it stands on
# THREADS threads, interrupted after LIMIT minutes if it has not ended by then. Prints a table:
# the alignment, its size, the threads, the wall time, the iterations of each chain, the verdict
# and the codons called.
#
#   bench/one_command.sh BUILD_DIR [DATA_DIR]
#
# DATA_DIR holds the alignments (default: ../shared/data beside the repository); THREADS
# (default 4), LIMIT in minutes (default 20), ALIGNMENTS (default: the four shared ones, names
# without .fasta) and WORK (a folder for the runs; default: a fresh temporary one, kept).
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
root=$(cd "$(dirname "$0")/.." && pwd)
data=$(cd "${2:-$root/../shared/data}" && pwd)
threads=${THREADS:-4}
limit=${LIMIT:-20}
alignments=${ALIGNMENTS:-"hiv_env_v3 abalone_lysin hiv_env_transmission flu_h3n2_ha1_40"}
work=${WORK:-$(mktemp -d)}
veltrane="$build/run/veltrane"

echo "| alignment | sequences x codons | threads | wall time | iterations per chain (cap) | verdict | called (BF >= 10, P >= 0.95) |"
echo "|---|---|---|---|---|---|---|"
for name in $alignments; do
  dir="$work/$name"
  mkdir -p "$dir"
  cp "$data/$name.fasta" "$dir/"
  cd "$dir"
  "$veltrane" --template "$name.fasta" > "$name.ini"
  size=$(sed -n '2s/^# \([0-9]*\) sequences x \([0-9]*\) codons.*/\1 x \2/p' "$name.ini")
  cap=$(sed -n 's/^niter = //p' "$name.ini")
  start=$(date +%s.%N)
  status=0
  timeout --foreground -s INT "${limit}m" "$veltrane" "$name.ini" -threads "$threads" -overwrite true \
    > console.txt 2>&1 || status=$?
  end=$(date +%s.%N)
  wall=$(awk -v a="$start" -v b="$end" 'BEGIN { s = b - a; printf "%d min %02d s", s / 60, s % 60 }')
  done_line=$(grep -a -E "^.?(Converged: stopped every chain after|Completed [0-9]+ of [0-9]+ in|Stopped by)" console.txt | tail -n 1 || true)
  iterations=$(echo "$done_line" | sed -E 's/.*(after|Completed) ([0-9]+) of.*/\2/')
  verdict=$(grep -a "^Verdict: " console.txt | tail -n 1 | sed 's/^Verdict: //' || true)
  if [ -z "$verdict" ]; then
    last=$(grep -a "Check after" console.txt | tail -n 1 | sed -E 's/^.?Check //' || true)
    verdict="interrupted after $limit min (status $status); last check $last"
  fi
  called=$(grep -a "^Called (" console.txt | tail -n 1 | sed 's/^Called .*0\.95): //' || true)
  echo "| $name | $size | $threads | $wall | $iterations ($cap) | $verdict | ${called:--} |"
done
echo
echo "runs in $work"
