#!/usr/bin/env bash
# The workflow end to end on three small alignments of the repository, two chains each.
#   run_workflow.sh local  BUILD_DIR   with `snakemake --cores $WORKFLOW_CORES` (default 2); a
#                                      bad alignment among the inputs fails its gene and leaves
#                                      the others to finish
#   run_workflow.sh slurm  BUILD_DIR   through the Slurm profile on a one-node cluster started
#                                      here (needs root, slurm-wlm and munge)
# Exits with 77 (a skipped test) and says why when a tool it needs is not installed.
set -euo pipefail
mode=${1:?local or slurm}
build=$(cd "${2:?build folder}" && pwd)
root=$(cd "$(dirname "$0")/../.." && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
# What a failed snakemake run shows: its errors and its last lines, not the whole log (which
# would push the reason out of a CI report).
show_log() {
  echo "--- errors in $1:"
  grep -n -A 12 -E "Error|Exception|Traceback" "$1" | head -n 40 || true
  echo "--- last lines of $1:"
  tail -n 20 "$1"
  local f
  for f in "$work"/results/*/logs/check.log; do
    [ -s "$f" ] && { echo "--- $f:"; tail -n 4 "$f"; }
  done
  return 0
}
skip() { echo "SKIP: workflow.$mode: $*"; exit 77; }
command -v snakemake >/dev/null ||
  skip "snakemake not found: install Debian's snakemake (apt-get install snakemake) to run it"
if [ "$mode" = slurm ]; then
  for tool in munged slurmctld slurmd sbatch; do
    command -v "$tool" >/dev/null ||
      skip "Slurm is not installed ($tool not found): install Debian's slurm-wlm and munge to run the cluster test"
  done
  [ "$(id -u)" -eq 0 ] || skip "the cluster test starts a one-node Slurm cluster, which needs root"
fi
cores=${WORKFLOW_CORES:-2}

work=$(mktemp -d)
cluster=""
run_log=/dev/null
cleanup() {
  [ -n "$cluster" ] && "$root/tests/workflow/slurm_cluster.sh" stop "$cluster" || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/aln"
cp "$root/examples/hiv_env_v3.fasta" "$root/tests/golden/data/hiv_v3_6x24.fasta" \
   "$root/tests/golden/data/hiv_gp120_indel_6x20.fasta" "$work/aln/"
# A gene given as NEXUS: the workflow finds it and counts its sequences as the program reads them.
cp "$root/examples/hiv_env_v3.nex" "$work/aln/hiv_env_v3_nexus.nex"
write_config() {
  cat > "$work/config.yaml" <<CONF
alignments: $work/aln
template: $root/workflow/template.ini
chains: 2
niter: 300
thinning: 10
veltrane: $build/run/veltrane
summary: $build/summary/veltrane-summary
plot: $root/tools/plot_summary.py
results: $work/results
exclude: [$1]
CONF
}

check_gene() {
  local gene=$1 f
  for f in control/chain0.ini control/chain1.ini control/chain2.ini check/console.txt \
           chains/chain1_trace.txt chains/chain1_data.txt chains/chain2_data.txt \
           summary/${gene}_sites.tsv summary/${gene}_scalars.tsv summary/${gene}_report.txt \
           figures/${gene}_omega.png figures/${gene}_rho.png; do
    [ -s "$work/results/$gene/$f" ] || { show_log "$run_log"; fail "$gene: $f missing or empty"; }
  done
  # The chains share their orderings and differ in their seeds.
  local o1 o2 s1 s2
  o1=$(grep -i '^orders' "$work/results/$gene/control/chain1.ini")
  o2=$(grep -i '^orders' "$work/results/$gene/control/chain2.ini")
  [ "$o1" = "$o2" ] || fail "$gene: the chains have different orderings"
  # Paths inside the workflow's folder are written relative to it.
  grep -qx "FASTA = aln/$gene.fasta" "$work/results/$gene/control/chain1.ini" ||
    fail "$gene: the control file's FASTA line is not relative: $(grep -i '^FASTA' "$work/results/$gene/control/chain1.ini")"
  grep -qx "outfile = results/$gene/chains/chain1_trace.txt" "$work/results/$gene/control/chain1.ini" ||
    fail "$gene: the control file's outfile line is not relative"
  s1=$(grep -i '^seed' "$work/results/$gene/control/chain1.ini")
  s2=$(grep -i '^seed' "$work/results/$gene/control/chain2.ini")
  [ "$s1" != "$s2" ] || fail "$gene: the chains have the same seed"
}

check_table() {
  local table=$work/results/study_table.tsv
  [ -s "$table" ] || fail "no study table"
  head -n 1 "$table" | grep -q $'^gene\tn\tL\tchains\t' || fail "study table header: $(head -n 1 "$table")"
  grep -q $'^hiv_env_v3\t13\t91\t2\t' "$table" || fail "no row hiv_env_v3 13 91 in the study table"
  grep -q $'^hiv_v3_6x24\t6\t24\t2\t' "$table" || fail "no row hiv_v3_6x24 6 24"
  grep -q $'^hiv_gp120_indel_6x20\t6\t20\t2\t' "$table" || fail "no row hiv_gp120_indel_6x20 6 20"
  grep -q $'^hiv_env_v3_nexus\t13\t91\t2\t' "$table" || fail "no row hiv_env_v3_nexus 13 91 in: $(cat "$table")"
  [ "$(wc -l < "$table")" -eq 5 ] || fail "the study table should have a header and 4 rows"
  awk -F'\t' 'NR > 1 && $NF != "yes" && $NF != "no" {bad = 1} END {exit bad}' "$table" ||
    fail "the converged column holds something other than yes/no"
  [ -s "$work/results/study_figure.png" ] || fail "no study figure"
  grep -q "hiv_env_v3_omega.png" "$work/results/study_report.html" || fail "the HTML report lacks the figures"
  grep -q "<th>gene</th>" "$work/results/study_report.html" || fail "the HTML report lacks the study table"
}

cd "$work"
case "$mode" in
  local)
    # A bad gene among the inputs: it fails with the program's own message, the others finish.
    printf '>a\nATGTAAAAA\n>b\nATGAAAAAA\n' > "$work/aln/stopgene.fasta"
    write_config ""
    run_log=$work/first.log
    if snakemake -s "$root/workflow/Snakefile" --configfile "$work/config.yaml" --cores "$cores" \
         --keep-going > "$work/first.log" 2>&1; then
      fail "a workflow with a bad alignment succeeded"
    fi
    grep -q "gene stopgene: the set-up check failed" "$work/first.log" ||
      { show_log "$run_log"; fail "the failed gene is not named"; }
    grep -q "ERROR: Veltrane::removeStopCodons(): found stop codon TAA/UAA" "$work/first.log" ||
      { show_log "$run_log"; fail "the program's message is not shown"; }
    for gene in hiv_env_v3 hiv_v3_6x24 hiv_gp120_indel_6x20; do check_gene "$gene"; done
    [ ! -e "$work/results/stopgene/chains" ] || fail "chains of the bad gene were run"
    # Without the bad gene the study is completed; finished chains are not rerun.
    write_config stopgene
    run_log=$work/second.log
    snakemake -s "$root/workflow/Snakefile" --configfile "$work/config.yaml" --cores "$cores" \
      > "$work/second.log" 2>&1 || { show_log "$run_log"; fail "the workflow failed"; }
    if grep -q "rule chain:" "$work/second.log"; then fail "finished chains were run again"; fi
    check_table
    ;;
  slurm)
    cluster=$work/cluster
    SLURM_CONF=$("$root/tests/workflow/slurm_cluster.sh" start "$cluster") ||
      fail "the one-node Slurm cluster could not be started (see above)"
    export SLURM_CONF
    export USER=${USER:-$(id -un)}
    write_config ""
    run_log=$work/slurm.log
    snakemake -s "$root/workflow/Snakefile" --configfile "$work/config.yaml" \
      --profile "$root/workflow/profiles/slurm" > "$work/slurm.log" 2>&1 ||
      { show_log "$run_log"; fail "the workflow failed on the Slurm cluster"; }
    grep -q "submitted with SLURM jobid" "$work/slurm.log" || fail "no job went through Slurm"
    for gene in hiv_env_v3 hiv_v3_6x24 hiv_gp120_indel_6x20; do check_gene "$gene"; done
    check_table
    ;;
  *) fail "unknown mode $mode" ;;
esac
echo "workflow ($mode): every gene's outputs and the study table are there"
