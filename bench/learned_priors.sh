#!/usr/bin/env bash
# Calls of positive selection on the HIV env V3 and abalone lysin alignments under the classic
# priors (a fixed mean omega block length, a third of the gene, and an inverse omega prior on
# [0.01, 100]), the learned block-start probability alone (oblockPrior = beta, 1, 1) and with
# the hierarchical omega prior as well (omegaPrior = hierarchical, -1, 1, 2, 1), or with the
# two-component omega prior (omegaPrior = mixture: classes below and above 1 with m0 = -1 and 1,
# v0 = 1, a0 = 2, b0 = 1, and a Beta(1, 1) weight for "mixture", Beta(1, 9) for "mixture19").
# Two chains per
# case, fast likelihood, the joint mu-omega move, windows tuned over the first 2000 iterations;
# veltrane-summary of both chains gives the tables.
#
#   bench/learned_priors.sh BUILD_DIR [ITERATIONS] [WORK_DIR]
#
# ITERATIONS per chain (default 100000), burn-in a fifth. DATA_DIR (default ../shared/data
# beside the project folder) holds the alignments; JOBS (default 3) chains run at once. The runs
# and the summary tables stay in WORK_DIR (default a new folder under /tmp; REUSE=1 keeps the
# chains already there). SETS (default "classic blocklength both mixture mixture19") chooses the
# prior sets. Prints a Markdown table (bench/learned_priors_table.py).
set -euo pipefail

BUILD=${1:?usage: bench/learned_priors.sh BUILD_DIR [ITERATIONS] [WORK_DIR]}
ITER=${2:-100000}
WORK=${3:-$(mktemp -d /tmp/veltrane-learned-XXXXXX)}
VELTRANE=$BUILD/run/veltrane
SUMMARY=$BUILD/summary/veltrane-summary
ROOT=$(cd "$(dirname "$0")/.." && pwd)
DATA_DIR=${DATA_DIR:-$ROOT/../shared/data}
JOBS=${JOBS:-3}
read -r -a SEEDS <<< "${SEEDS:--101 -202}"
read -r -a SETS <<< "${SETS:-classic blocklength both mixture mixture19}"
mkdir -p "$WORK"

declare -A BLOCK=([hiv_env_v3]=30 [abalone_lysin]=45)
alignment_options() {
  case $1 in
    hiv_env_v3) echo "-CHANGE_INDEL 0" ;;
    abalone_lysin) echo "-indelPrior inverse -indelParam 0.001 10 -CHANGE_INDEL 0.0666667" ;;
  esac
}
# The priors of each set, as control-file lines (a negative value cannot start a list on the
# command line).
prior_lines() {
  case $1 in
    classic) printf 'oblock = %s\nomegaPrior = inverse\nomegaParam = 0.01, 100\n' "${BLOCK[$2]}" ;;
    blocklength) printf 'oblockPrior = beta\noblockParam = 1, 1\nomegaPrior = inverse\nomegaParam = 0.01, 100\n' ;;
    both) printf 'oblockPrior = beta\noblockParam = 1, 1\nomegaPrior = hierarchical\nomegaParam = -1, 1, 2, 1\n' ;;
    mixture) printf 'oblockPrior = beta\noblockParam = 1, 1\nomegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 1\n' ;;
    mixture19) printf 'oblockPrior = beta\noblockParam = 1, 1\nomegaPrior = mixture\nomegaParam = -1, 1, 2, 1, 1, 1, 2, 1, 1, 9\n' ;;
  esac
}

common="-OMEGA_MODEL variable -RHO_MODEL variable -muPrior inverse -muParam 0.001 10
  -kappaPrior inverse -kappaParam 0.1 100 -rhoPrior inverse -rhoParam 0.001 100
  -CHANGE_MU_OMEGA 0.1 -tune 2000 -norders 5 -threads 1 -likelihood fast -thinning 10
  -overwrite true -coutput false -niter $ITER"

: > "$WORK/jobs"
for aln in hiv_env_v3 abalone_lysin; do
  for priors in "${SETS[@]}"; do
    for seed in "${SEEDS[@]}"; do
      name=$aln.$priors.${seed#-}
      [[ -s $WORK/$name.trace && ${REUSE:-0} == 1 ]] && continue
      prior_lines "$priors" "$aln" > "$WORK/$aln.$priors.ini"
      echo "$VELTRANE $WORK/$aln.$priors.ini -FASTA $DATA_DIR/$aln.fasta" $common \
        "-rblock ${BLOCK[$aln]} $(alignment_options "$aln")" \
        "-seed $seed -outfile $WORK/$name.trace -datafile $WORK/$name.data > $WORK/$name.log" \
        >> "$WORK/jobs"
    done
  done
done
xargs -P "$JOBS" -d '\n' -I{} bash -c {} < "$WORK/jobs"

for aln in hiv_env_v3 abalone_lysin; do
  for priors in "${SETS[@]}"; do
    runs=()
    for seed in "${SEEDS[@]}"; do runs+=("$WORK/$aln.$priors.${seed#-}.trace"); done
    "$SUMMARY" --burnin $((ITER / 5)) --prefix "$WORK/$aln.$priors" "${runs[@]}" \
      > "$WORK/$aln.$priors.report"
  done
done
echo "learned_priors.sh: runs and tables in $WORK" >&2
python3 "$ROOT/bench/learned_priors_table.py" "$WORK" $((ITER / 5))
