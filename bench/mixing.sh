#!/usr/bin/env bash
# Mixing benchmark of the real program: the classic moves against the joint mu-omega move with
# tuned proposal windows and widened rho block moves (with omega sweeps under the independent
# omega model, inner blocks and more block moves under the variable one), on the HIV env V3 and
# abalone lysin alignments under the variable and the independent omega models. Two chains per
# case (same two seeds for both move sets);
# veltrane-summary gives the ESS of every scalar and the acceptance of every move.
#
#   bench/mixing.sh BUILD_DIR [SCALE]
#
# SCALE (default 1) multiplies every chain length. DATA_DIR (default ../shared/data beside the project folder) holds the
# alignments; JOBS (default 4) chains run at once. Prints a Markdown table: per case and move
# set the smallest ESS over mu, kappa, thetaS, the block counts and the log-likelihood, that ESS
# per 1e5 iterations after burn-in and per second of wall time (both chains' times added), the
# ESS of the log-likelihood, the speed, and the acceptance rate of each value move. Burn-in is the
# tuned iterations (a fifth of each chain) for both move sets. The classic runs switch the joint
# moves and tuning off explicitly, whatever the example control file sets.
set -euo pipefail

BUILD=${1:?usage: bench/mixing.sh BUILD_DIR [SCALE]}
SCALE=${2:-1}
DIVISOR=${DIVISOR:-1}  # divides every chain length (a quick look at the script)
VELTRANE=$BUILD/run/veltrane
SUMMARY=$BUILD/summary/veltrane-summary
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$ROOT/../shared/data}
JOBS=${JOBS:-4}
# CASES_ONLY (default all) keeps the cases whose "alignment model" text matches this pattern;
# THREADS (default 1) threads per chain, so that JOBS chains use about JOBS cores.
CASES_ONLY=${CASES_ONLY:-}
THREADS=${THREADS:-1}
for tool in "$VELTRANE" "$SUMMARY"; do
  [[ -x $tool ]] || { echo "mixing.sh: $tool not found; build first" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/veltrane-mixing-XXXXXX)
# KEEP=1 keeps the chains and the summary tables in $WORK.
if [[ ${KEEP:-0} == 1 ]]; then echo "mixing.sh: keeping $WORK" >&2; else trap 'rm -rf "$WORK"' EXIT; fi

# alignment, omega model, iterations per chain (before SCALE)
CASES=(
  "hiv_env_v3 variable 20000"
  "hiv_env_v3 independent 4000"
  "abalone_lysin variable 5000"
  "abalone_lysin independent 1500"
)
if [[ -n $CASES_ONLY ]]; then
  kept=()
  for c in "${CASES[@]}"; do [[ $c =~ $CASES_ONLY ]] && kept+=("$c"); done
  CASES=("${kept[@]}")
fi
# SEEDS (default "-101 -202"): the two chains' seeds, for a replicate of the whole table.
read -r -a SEEDS <<< "${SEEDS:--101 -202}"

declare -A CODONS=([hiv_env_v3]=91 [abalone_lysin]=134)
alignment_options() {
  case $1 in
    hiv_env_v3) echo "-FASTA $DATA_DIR/hiv_env_v3.fasta" ;;
    # gapped: the indel rate gets a prior and its move back
    abalone_lysin) echo "-FASTA $DATA_DIR/abalone_lysin.fasta -indelPrior inverse -indelParam 0.001 10 -CHANGE_INDEL 0.0666667" ;;
  esac
}

# The joint move for each omega model: the plain form for blocks, the tapered form for one
# omega per codon (many of which sit at the prior's lower bound). Under the independent model
# every joint move rebuilds one codon model per codon, so it is proposed half as often. Both
# models also widen the rho blocks' splits (log ratio logistic of scale 3) and make their
# boundary moves reach 4 intervals on average (RHO_MOVES overrides these options).
RHO_MOVES=${RHO_MOVES:--rhoSplitWindow 3 -rhoExtendReach 4}
# Under the independent model the omega of every codon also changes in sweeps: the first L of
# every 3L/2 iterations (L the codons) change codon after codon, each step a cheap local one
# (SWEEPS=0 leaves them out).
SWEEPS=${SWEEPS:-1}
# Under the variable model short blocks are also inserted inside blocks and removed, omega and
# rho blocks alike (INNER overrides these options; INNER=" " leaves them out).
INNER=${INNER:--INSERTREMOVE_OBLOCK 0.1 -INSERTREMOVE_RBLOCK 0.1}
# Under the variable model the block moves of the block count that mixes worst in a short run
# get twice their probability (rho blocks on HIV env V3; omega blocks on the lysin, whose
# splits also widen to scale 3 and whose boundary moves reach 3 codons). STRUCTURE overrides
# this for every alignment (STRUCTURE=" " leaves it out).
structure_options() {
  if [[ -n ${STRUCTURE:-} ]]; then echo "$STRUCTURE"; return; fi
  case $1 in
    hiv_env_v3) echo "-SPLITMERGE_RBLOCK 0.4 -EXTEND_RBLOCK 0.2" ;;
    abalone_lysin) echo "-SPLITMERGE_OBLOCK 0.4 -EXTEND_OBLOCK 0.2 -omegaSplitWindow 3 -omegaExtendReach 3" ;;
  esac
}
joint_options() {
  local tune=$2 codons=$3 aln=$4
  case $1 in
    variable) echo "-CHANGE_MU_OMEGA 0.1 -CHANGE_MU_OMEGA_TAPERED 0 -tune $tune $RHO_MOVES $INNER $(structure_options "$aln")" ;;
    independent)
      local sweeps=""
      [[ $SWEEPS == 1 ]] && sweeps="-omegaSweepEvery $((3 * codons / 2))"
      echo "-CHANGE_MU_OMEGA 0 -CHANGE_MU_OMEGA_TAPERED 0.05 -tune $tune $RHO_MOVES $sweeps"
      ;;
  esac
}
CLASSIC="-CHANGE_MU_OMEGA 0 -CHANGE_MU_OMEGA_TAPERED 0 -INSERTREMOVE_OBLOCK 0 -INSERTREMOVE_RBLOCK 0 -tune 0 -muWindow 1 -kappaWindow 1 -omegaWindow 1 -rhoWindow 1 -indelWindow 1 -omegaSplitWindow 1 -rhoSplitWindow 1"

# Both chains of a case, and both move sets, use the same orderings of the sequences: the
# likelihood averages over the orderings, so chains with orderings of their own have posteriors
# of their own and their disagreement would count against the mixing of either move set. The
# orderings are those a run with seed -7 draws.
declare -A ORDERS
for aln in hiv_env_v3 abalone_lysin; do
  "$VELTRANE" "$ROOT/examples/hiv_env_v3.ini" $(alignment_options "$aln") -niter 0 -seed -7 -outfile '' \
    -datafile "$WORK/orders_$aln.data" -overwrite true -coutput false > "$WORK/orders_$aln.log" 2>&1
  ORDERS[$aln]=$(awk '/Orderings not set/ { getline; gsub(/[^0-9 ]/, " "); print; exit }' "$WORK/orders_$aln.log")
  [[ -n ${ORDERS[$aln]} ]] || { echo "mixing.sh: no orderings drawn for $aln" >&2; exit 1; }
done

commands=$WORK/commands
: > "$commands"
for c in "${CASES[@]}"; do
  read -r aln model iters <<< "$c"
  iters=$((iters * SCALE / DIVISOR))
  tune=$((iters / 5))
  for moves in classic joint; do
    extra=$CLASSIC
    [[ $moves == joint ]] && extra=$(joint_options "$model" "$tune" "${CODONS[$aln]}" "$aln")
    for k in 0 1; do
      tag=${aln}_${model}_${moves}_$k
      echo "s=\$(date +%s.%N); '$VELTRANE' '$ROOT/examples/hiv_env_v3.ini' $(alignment_options "$aln") -orders ${ORDERS[$aln]} -OMEGA_MODEL $model -niter $iters -seed ${SEEDS[$k]} -outfile '' -datafile '$WORK/$tag.data' -overwrite true -coutput false -threads $THREADS $extra > '$WORK/$tag.log' 2>&1 || echo FAILED >> '$WORK/$tag.log'; e=\$(date +%s.%N); echo \"\$e - \$s\" | bc > '$WORK/$tag.seconds'" >> "$commands"
    done
  done
done
tr '\n' '\0' < "$commands" | xargs -0 -P "$JOBS" -I{} bash -c {}

echo "| alignment | omega model | moves | iterations per chain | smallest ESS (of) | ESS per 1e5 iterations | ESS per second | ESS of log-likelihood | codons whose P(omega>1) spreads > 0.2 | iterations per second | acceptance: mu, kappa, omega value, rho value, indel, joint |"
echo "|---|---|---|---|---|---|---|---|---|---|---|"
declare -A perSecond
for c in "${CASES[@]}"; do
  read -r aln model iters <<< "$c"
  iters=$((iters * SCALE / DIVISOR))
  tune=$((iters / 5))
  for moves in classic joint; do
    tag=${aln}_${model}_${moves}
    if grep -q FAILED "$WORK/${tag}_0.log" "$WORK/${tag}_1.log"; then
      echo "| $aln | $model | $moves | $iters | run failed: $(tail -1 "$WORK/${tag}_0.log") | | | | | | |"
      continue
    fi
    "$SUMMARY" --burnin "$tune" --thin 1 --prefix "$WORK/$tag" "$WORK/${tag}_0.data" "$WORK/${tag}_1.data" > "$WORK/$tag.summary"
    seconds=$(cat "$WORK/${tag}_0.seconds" "$WORK/${tag}_1.seconds" | paste -sd+ | bc)
    # smallest numeric ESS among the model's scalars (the log-likelihood is shown on its own)
    read -r ess what < <(awk -F'\t' 'NR > 1 && $1 != "likelihood" && $7 != "NA" && $7 + 0 == $7 { print $7, $1 }' "$WORK/${tag}_scalars.tsv" | sort -g | head -1)
    likess=$(awk -F'\t' '$1 == "likelihood" { print $7 }' "$WORK/${tag}_scalars.tsv")
    kept=$((2 * (iters - tune)))
    per1e5=$(echo "scale=1; $ess * 100000 / $kept" | bc)
    perSec=$(echo "scale=3; $ess / $seconds" | bc)
    speed=$(echo "scale=0; 2 * $iters / $seconds" | bc)
    rates=$(awk -F'\t' '{ r[$1] = $4 } END {
      n = split("CHANGE_MU CHANGE_KAPPA CHANGE_OBLOCK CHANGE_RBLOCK CHANGE_INDEL CHANGE_MU_OMEGA CHANGE_MU_OMEGA_TAPERED", m, " ");
      s = ""; for (i = 1; i <= n; ++i) { if (i == 7 && !(m[i] in r)) continue; if (i == 6 && !(m[i] in r)) { if ("CHANGE_MU_OMEGA_TAPERED" in r) continue; }
        v = (m[i] in r) ? sprintf("%.2f", r[m[i]]) : "-"; s = s (s == "" ? "" : ", ") v }
      print s }' "$WORK/${tag}_moves.tsv")
    # the codons whose P(omega > 1) differs by more than 0.2 between the two chains
    spread=$(awk -F'\t' 'NR == 1 { for (i = 1; i <= NF; ++i) if ($i == "P_spread") c = i; next }
      c && $c + 0 > 0.2 { ++n } END { print n + 0 }' "$WORK/${tag}_sites.tsv")
    perSecond[$tag]=$perSec
    echo "| $aln | $model | $moves | $iters | $ess ($what) | $per1e5 | $perSec | $likess | $spread | $speed | $rates |"
  done
done
echo
echo "Gain in smallest ESS per second (joint move with tuning over classic moves):"
for c in "${CASES[@]}"; do
  read -r aln model iters <<< "$c"
  a=${perSecond[${aln}_${model}_classic]:-}
  b=${perSecond[${aln}_${model}_joint]:-}
  if [[ -n $a && -n $b && $a != 0 && $a != .000 ]]; then
    echo "  $aln, $model: $(echo "scale=2; $b / $a" | bc)x"
  else
    echo "  $aln, $model: n/a"
  fi
done
echo "($(nproc) cores; $JOBS chains at a time)"
