#!/usr/bin/env bash
# Heated chains against single chains at equal cores and equal wall time: replicate runs of K
# heated chains and of single cold chains on the abalone lysin and HIV env V3 alignments under
# the variable omega model with the example's priors (joint move, tuning in the first tenth).
# Every run gets the same CORES threads (the heated chains move side by side on them, the single
# chain spreads its likelihood over them). Equal wall time by calibration: a short timing run
# of each kind and alignment, made under the same load as the replicates, gives its iterations
# per second of chain (the console's computation time, set-up excluded); every replicate then
# runs SECONDS times that rate. Every run of an alignment uses the same orderings.
#
#   bench/heated.sh BUILD_DIR [SECONDS]
#
# SECONDS (default 240) is the wall time of a run's chain. CORES (default 2) threads per run;
# JOBS (default 3) runs go at once; REPLICATES (default 4); K (default 4) heated chains;
# SWAP_EVERY (default 1); HEAT sets the heat step of every alignment (default: 0.05);
# ALIGNMENTS (default "abalone_lysin hiv_env_v3"); DATA_DIR (default /work/shared/data) holds
# them. ALIGNMENTS may also name simulated_blocks: 20 sequences x 150 codons simulated with three
# short selected blocks (codons 40-41, 71-72 and 110-111 at omega 3, the rest at 0.3) by
# bench/simulate_alignment.py (needs numpy), made afresh in the work folder with a fixed seed.
# Prints a Markdown table: per alignment and kind, the iterations and wall seconds per run, the
# largest spread across the replicates of a codon's P(omega > 1) and how many codons
# spread more than 0.2, the R-hat and ESS of the omega and rho block counts over the replicates
# taken as chains, and the heated runs' swap acceptance between adjacent temperatures. Burn-in:
# the first BURNIN_PERCENT (default 10) % of each run, at least its tuned tenth.
set -euo pipefail

BUILD=${1:?usage: bench/heated.sh BUILD_DIR [SECONDS]}
SECONDS_PER_RUN=${2:-240}
CORES=${CORES:-2}
SWAP_EVERY=${SWAP_EVERY:-1}
VELTRANE=$BUILD/run/veltrane
SUMMARY=$BUILD/summary/veltrane-summary
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-/work/shared/data}
JOBS=${JOBS:-3}
BURNIN_PERCENT=${BURNIN_PERCENT:-10}
(( BURNIN_PERCENT >= 10 && BURNIN_PERCENT < 100 )) ||
  { echo "heated.sh: BURNIN_PERCENT must be from 10 to 99 (the tuned tenth is burn-in)" >&2; exit 1; }
REPLICATES=${REPLICATES:-4}
heat_of() {
  if [[ -n ${HEAT:-} ]]; then echo "$HEAT"; return; fi
  echo 0.05
}
K=${K:-4}
for tool in "$VELTRANE" "$SUMMARY"; do
  [[ -x $tool ]] || { echo "heated.sh: $tool not found; build first" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/veltrane-heated-XXXXXX)
# KEEP=1 keeps the runs and the summary tables in $WORK.
if [[ ${KEEP:-0} == 1 ]]; then echo "heated.sh: keeping $WORK" >&2; else trap 'rm -rf "$WORK"' EXIT; fi

read -r -a ALIGNMENTS <<< "${ALIGNMENTS:-abalone_lysin hiv_env_v3}"
alignment_options() {
  case $1 in
    hiv_env_v3) echo "-FASTA $DATA_DIR/hiv_env_v3.fasta" ;;
    abalone_lysin) echo "-FASTA $DATA_DIR/abalone_lysin.fasta -indelPrior inverse -indelParam 0.001 10 -CHANGE_INDEL 0.0666667" ;;
    simulated_blocks) echo "-FASTA $WORK/simulated_blocks.fasta" ;;
  esac
}
for aln in "${ALIGNMENTS[@]}"; do
  case $aln in
    abalone_lysin | hiv_env_v3) ;;
    simulated_blocks)
      python3 "$ROOT/bench/simulate_alignment.py" --sequences 20 --codons 150 --height 0.6 --omega 0.3 \
        --block 40-41:3 --block 71-72:3 --block 110-111:3 --seed 4 > "$WORK/simulated_blocks.fasta" ;;
    *) echo "heated.sh: unknown alignment $aln (abalone_lysin, hiv_env_v3 or simulated_blocks)" >&2; exit 1 ;;
  esac
done
# EXTRA (default none) adds options to every run of both kinds, e.g. the inner-block moves.
COMMON="-threads $CORES -OMEGA_MODEL variable -CHANGE_MU_OMEGA 0.1 -CHANGE_MU_OMEGA_TAPERED 0 -outfile '' -overwrite true -coutput false ${EXTRA:-}"

declare -A ORDERS
for aln in "${ALIGNMENTS[@]}"; do
  "$VELTRANE" "$ROOT/examples/hiv_env_v3.ini" $(alignment_options "$aln") -niter 0 -seed -7 -outfile '' \
    -datafile "$WORK/orders_$aln.data" -overwrite true -coutput false > "$WORK/orders_$aln.log" 2>&1
  ORDERS[$aln]=$(awk '/Orderings not set/ { getline; gsub(/[^0-9 ]/, " "); print; exit }' "$WORK/orders_$aln.log")
  [[ -n ${ORDERS[$aln]} ]] || { echo "heated.sh: no orderings drawn for $aln" >&2; exit 1; }
done

kind_options() {  # alignment kind iterations
  if [[ $2 == heated ]]; then
    echo "-heatedChains $K -heat $(heat_of "$1") -swapEvery $SWAP_EVERY -niter $3 -tune $(($3 / 10))"
  else
    echo "-niter $3 -tune $(($3 / 10))"
  fi
}
run_line() {  # tag alignment kind iterations seed
  echo "s=\$(date +%s.%N); '$VELTRANE' '$ROOT/examples/hiv_env_v3.ini' $(alignment_options "$2") -orders ${ORDERS[$2]} $COMMON -seed $5 -datafile '$WORK/$1.data' $(kind_options "$2" "$3" "$4") > '$WORK/$1.log' 2>&1 || echo FAILED >> '$WORK/$1.log'; e=\$(date +%s.%N); echo \"\$e - \$s\" | bc > '$WORK/$1.seconds'"
}

# Calibration: CALIBRATE iterations (default 300) of each kind, JOBS at a time.
CALIBRATE=${CALIBRATE:-300}
commands=$WORK/calibration
: > "$commands"
for aln in "${ALIGNMENTS[@]}"; do
  for kind in single heated; do
    run_line "calibrate_${aln}_$kind" "$aln" "$kind" "$CALIBRATE" -299 >> "$commands"
  done
done
tr '\n' '\0' < "$commands" | xargs -0 -P "$JOBS" -I{} bash -c {}
declare -A ITERS
for aln in "${ALIGNMENTS[@]}"; do
  for kind in single heated; do
    log=$WORK/calibrate_${aln}_$kind.log
    minutes=$(sed -n 's/^.*Completed [0-9]* of [0-9]* in \([-0-9.e+]*\) minutes$/\1/p' "$log" | tail -1)
    [[ -n $minutes ]] || { echo "heated.sh: the calibration run $log did not finish" >&2; exit 1; }
    ITERS[${aln}_$kind]=$(awk -v i="$CALIBRATE" -v m="$minutes" -v s="$SECONDS_PER_RUN" \
      'BEGIN { n = int(i / (m * 60) * s / 100) * 100; if (n < 100) n = 100; print n }')
  done
done

commands=$WORK/commands
: > "$commands"
for aln in "${ALIGNMENTS[@]}"; do
  for r in $(seq 1 "$REPLICATES"); do
    for kind in single heated; do
      run_line "${aln}_${kind}_$r" "$aln" "$kind" "${ITERS[${aln}_$kind]}" "-$((300 + r))" >> "$commands"
    done
  done
done
tr '\n' '\0' < "$commands" | xargs -0 -P "$JOBS" -I{} bash -c {}

pairs=$(awk -v k="$K" 'BEGIN { for (i = 1; i < k; ++i) printf "%s%d-%d", (i > 1 ? ", " : ""), i - 1, i }')
echo "| alignment | kind | iterations per run | seconds per run | largest spread of P(omega>1) | codons spread > 0.2 | R-hat nblocks | ESS nblocks | R-hat nrblocks | heat | swap acceptance $pairs |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
for aln in "${ALIGNMENTS[@]}"; do
  for kind in single heated; do
    files=()
    iters=${ITERS[${aln}_$kind]}
    burnin=$((iters * BURNIN_PERCENT / 100))
    for r in $(seq 1 "$REPLICATES"); do
      tag=${aln}_${kind}_$r
      if grep -q FAILED "$WORK/$tag.log"; then echo "| $aln | $kind | run $r failed: $(tail -2 "$WORK/$tag.log" | head -1) |"; continue 2; fi
      "$SUMMARY" --burnin "$burnin" --prefix "$WORK/$tag" "$WORK/$tag.data" > /dev/null 2>&1
      files+=("$WORK/$tag.data")
    done
    "$SUMMARY" --burnin "$burnin" --prefix "$WORK/${aln}_$kind" "${files[@]}" > /dev/null 2>&1
    seconds=$(cat "$WORK/${aln}_${kind}"_*.seconds | awk '{ s += $1 } END { printf "%.0f", s / NR }')
    # P(omega>1) is column 6 of the sites table; the spread is max - min over the replicates.
    read -r spread many < <(for r in $(seq 1 "$REPLICATES"); do
        awk -F'\t' -v r="$r" 'NR > 1 { print r, $1, $6 }' "$WORK/${aln}_${kind}_$r"_sites.tsv
      done | awk '{ if (!($2 in lo) || $3 < lo[$2]) lo[$2] = $3; if (!($2 in hi) || $3 > hi[$2]) hi[$2] = $3 }
        END { m = 0; n = 0; for (s in lo) { d = hi[s] - lo[s]; if (d > m) m = d; if (d > 0.2) ++n } printf "%.3f %d\n", m, n }')
    scal=$WORK/${aln}_${kind}_scalars.tsv
    rb=$(awk -F'\t' '$1 == "nblocks" { print $8 }' "$scal")
    eb=$(awk -F'\t' '$1 == "nblocks" { print $7 }' "$scal")
    rr=$(awk -F'\t' '$1 == "nrblocks" { print $8 }' "$scal")
    swaps=-
    heat=-
    if [[ $kind == heated ]]; then
      heat=$(heat_of "$aln")
      swaps=$(for r in $(seq 1 "$REPLICATES"); do sed -n 's/^swapAcceptance = //p' "$WORK/${aln}_heated_$r.data"; done |
        awk -F', ' '{ for (i = 1; i <= NF; ++i) s[i] += $i; n = NF; c++ } END { for (i = 1; i <= n; ++i) printf "%s%.2f", (i > 1 ? ", " : ""), s[i] / c }')
    fi
    echo "| $aln | $kind | $iters | $seconds | $spread | $many | $rb | $eb | $rr | $heat | $swaps |"
  done
done
echo
echo "($(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg) at the end; $JOBS runs at a time, $CORES threads each; K = $K, a swap every $SWAP_EVERY iterations; $SECONDS_PER_RUN s of chain per run as calibrated; burn-in $BURNIN_PERCENT %)"
