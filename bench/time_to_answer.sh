#!/usr/bin/env bash
# Time to a trustworthy answer, side by side for two builds of the program (an earlier one and
# this one): two chains of the joint move set in the fast likelihood mode, one thread each, on a
# simulated 20 x 200 alignment with a known omega map (bench/simulate_alignment.py: codons
# 60-89 at omega 2 and 140-159 at omega 4, the rest at 0.3), until the smallest ESS over mu,
# kappa, thetaS, the log-likelihood and both block counts, after burn-in, reaches TARGET.
#
#   bench/time_to_answer.sh BASE_BUILD_DIR NEW_BUILD_DIR
#
# Moves: the example control file's priors with oblock = rblock = 20 and 2 orderings, the joint
# mu-omega move, tuned windows, widened rho block moves and inner blocks of both kinds. Every
# chain uses the same orderings; the two chains of a build have seeds SEEDS (default
# "-101 -202"). The tuning (TUNE iterations, default 5000) and the burn-in (BURNIN, default
# 10000) do not depend on the chain's length, so a shorter chain is the start of a longer one.
# Each chain runs MAX iterations (default 600000) with a trace of every THINNING-th iteration
# (default 50); the iterations needed are the first length on a grid of STEP (default 10000)
# at which the smallest ESS of the two chains' traces cut there is at least TARGET (default
# 200). Each
# chain is then run again for exactly that many iterations and timed (user + system CPU
# seconds), and its summary is checked to reach TARGET: the figures are measured, not
# extrapolated. JOBS (default 2) chains run at once, the two builds' chains side by side.
# Prints a Markdown table.
set -euo pipefail

BASE=${1:?usage: bench/time_to_answer.sh BASE_BUILD_DIR NEW_BUILD_DIR}
NEW=${2:?usage: bench/time_to_answer.sh BASE_BUILD_DIR NEW_BUILD_DIR}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
SUMMARY=$NEW/summary/veltrane-summary
MAX=${MAX:-600000}
STEP=${STEP:-10000}
THINNING=${THINNING:-50}
TARGET=${TARGET:-200}
TUNE=${TUNE:-5000}
BURNIN=${BURNIN:-10000}
JOBS=${JOBS:-2}
read -r -a SEEDS <<< "${SEEDS:--101 -202}"
for tool in "$BASE/run/veltrane" "$NEW/run/veltrane" "$SUMMARY"; do
  [[ -x $tool ]] || { echo "time_to_answer.sh: $tool not found; build first" >&2; exit 1; }
done
[[ -x /usr/bin/time ]] || { echo "time_to_answer.sh: /usr/bin/time not found (Debian: apt-get install time)" >&2; exit 1; }

WORK=$(mktemp -d /tmp/veltrane-answer-XXXXXX)
# KEEP=1 keeps the chains and the summaries in $WORK.
if [[ ${KEEP:-0} == 1 ]]; then echo "time_to_answer.sh: keeping $WORK" >&2; else trap 'rm -rf "$WORK"' EXIT; fi

python3 "$ROOT/bench/simulate_alignment.py" --sequences 20 --codons 200 --height 0.6 --omega 0.3 \
  --block 60-89:2 --block 140-159:4 --seed 32 > "$WORK/sim.fasta"
"$NEW/run/veltrane" "$ROOT/examples/hiv_env_v3.ini" -FASTA "$WORK/sim.fasta" -norders 2 -niter 0 -seed -7 \
  -outfile '' -datafile "$WORK/orders.data" -overwrite true -coutput false > "$WORK/orders.log" 2>&1
ORDERS=$(awk '/Orderings not set/ { getline; gsub(/[^0-9 ]/, " "); print; exit }' "$WORK/orders.log")
[[ -n $ORDERS ]] || { echo "time_to_answer.sh: no orderings drawn" >&2; exit 1; }
MOVES="-likelihood fast -threads 1 -oblock 20 -rblock 20 -norders 2 -orders $ORDERS -CHANGE_MU_OMEGA 0.1 -CHANGE_MU_OMEGA_TAPERED 0 -tune $TUNE -rhoSplitWindow 3 -rhoExtendReach 4 -INSERTREMOVE_OBLOCK 0.1 -INSERTREMOVE_RBLOCK 0.1"

chain_line() {  # tag build iterations seed
  echo "/usr/bin/time -f '%U %S' -o '$WORK/$1.cpu' '$2/run/veltrane' '$ROOT/examples/hiv_env_v3.ini' -FASTA '$WORK/sim.fasta' $MOVES -niter $3 -seed $4 -thinning $THINNING -outfile '$WORK/$1.trace' -datafile '' -overwrite true -coutput false > '$WORK/$1.log' 2>&1 || echo FAILED >> '$WORK/$1.log'"
}
run_all() {
  tr '\n' '\0' < "$1" | xargs -0 -P "$JOBS" -I{} bash -c {}
  for f in "$WORK"/*.log; do
    if grep -q FAILED "$f"; then echo "time_to_answer.sh: $f failed: $(tail -3 "$f")" >&2; exit 1; fi
  done
}
# The smallest ESS (and of what) of the traces given, cut after `iterations`.
smallest_ess() {  # prefix iterations trace...
  local prefix=$1 iterations=$2
  shift 2
  local cut=()
  for t in "$@"; do
    awk -v n="$iterations" -F'\t' 'NR == 1 || $1 <= n' "$t" > "$t.cut"
    cut+=("$t.cut")
  done
  "$SUMMARY" --burnin "$BURNIN" --thin 1 --prefix "$prefix" "${cut[@]}" > /dev/null 2>&1
  awk -F'\t' '$1 ~ /^(mu|kappa|thetaS|likelihood|nblocks|nrblocks)$/ { print $7, $1 }' "${prefix}_scalars.tsv" |
    sort -g | head -1
}

BUILDS=(base new)
declare -A DIR=([base]=$BASE [new]=$NEW)
commands=$WORK/long
: > "$commands"
for k in 0 1; do
  for b in "${BUILDS[@]}"; do chain_line "long_${b}_$k" "${DIR[$b]}" "$MAX" "${SEEDS[$k]}" >> "$commands"; done
done
run_all "$commands"

declare -A NEEDED
for b in "${BUILDS[@]}"; do
  NEEDED[$b]=""
  for ((n = BURNIN + STEP; n <= MAX; n += STEP)); do
    read -r ess _ < <(smallest_ess "$WORK/grid_$b" "$n" "$WORK/long_${b}_0.trace" "$WORK/long_${b}_1.trace")
    if awk -v e="$ess" -v t="$TARGET" 'BEGIN { exit !(e >= t) }'; then NEEDED[$b]=$n; break; fi
  done
done

commands=$WORK/timed
: > "$commands"
for k in 0 1; do
  for b in "${BUILDS[@]}"; do
    [[ -n ${NEEDED[$b]} ]] && chain_line "timed_${b}_$k" "${DIR[$b]}" "${NEEDED[$b]}" "${SEEDS[$k]}" >> "$commands"
  done
done
run_all "$commands"

echo "| program | iterations needed (per chain) | smallest ESS (of) | CPU seconds per chain | ms per iteration | time against the first |"
echo "|---|---|---|---|---|---|"
first=""
for b in "${BUILDS[@]}"; do
  if [[ -z ${NEEDED[$b]} ]]; then
    read -r ess what < <(smallest_ess "$WORK/grid_$b" "$MAX" "$WORK/long_${b}_0.trace" "$WORK/long_${b}_1.trace")
    echo "| $b (${DIR[$b]}) | more than $MAX | $ess ($what) at $MAX | | | |"
    continue
  fi
  n=${NEEDED[$b]}
  read -r ess what < <(smallest_ess "$WORK/timed_$b" "$n" "$WORK/timed_${b}_0.trace" "$WORK/timed_${b}_1.trace")
  cpu=$(cat "$WORK/timed_${b}_0.cpu" "$WORK/timed_${b}_1.cpu" | awk '{ s += $1 + $2 } END { printf "%.1f", s / NR }')
  per=$(awk -v c="$cpu" -v n="$n" 'BEGIN { printf "%.3f", 1000 * c / n }')
  [[ -z $first ]] && first=$cpu
  ratio=$(awk -v c="$cpu" -v f="$first" 'BEGIN { printf "%.2f", c / f }')
  echo "| $b (${DIR[$b]}) | $n | $ess ($what) | $cpu | $per | $ratio |"
done
echo
echo "($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; $JOBS chains at a time, one thread each; burn-in $BURNIN, tuning $TUNE, a trace row every $THINNING iterations, lengths on a grid of $STEP, target ESS $TARGET; $(date -u '+%Y-%m-%d %H:%M UTC'))"
