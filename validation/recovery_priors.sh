#!/usr/bin/env bash
# The recovery study under three prior settings: classic (recovery.ini), the learned
# block-start probability of omega alone (recovery_blocklength.ini) and with hierarchical omega
# values (recovery_both.ini); then the settings side by side per design with the targets.
# SETTINGS (default "classic blocklength both") chooses them; "mixture" adds the two-component
# omega prior with every weight equally likely (recovery_mixture.ini), "mixture19" the same
# with a weight prior expecting few selected codons (recovery_mixture19.ini).
#
#   validation/recovery_priors.sh [OUT_DIR] [JOBS] [BINARY]
#
# OUT_DIR (default recovery_priors) holds one folder per setting; replicates already run there
# with the same settings are kept (recovery.py --reuse), so a longer designs file adds only its
# new replicates. JOBS (default 4) runs at once.
set -euo pipefail

HERE=$(cd "$(dirname "$0")" && pwd)
OUT=${1:-recovery_priors}
JOBS=${2:-4}
BINARY=${3:-$HERE/../build/run/veltrane}
mkdir -p "$OUT"
compare=()
for setting in ${SETTINGS:-classic blocklength both}; do
  control=$HERE/recovery_$setting.ini
  [[ $setting == classic ]] && control=$HERE/recovery.ini
  python3 "$HERE/recovery.py" --control "$control" --out "$OUT/$setting" --jobs "$JOBS" \
    --burnin 10000 --binary "$BINARY" --reuse > "$OUT/$setting.log"
  compare+=("$setting=$OUT/$setting")
done
python3 "$HERE/recovery.py" --compare "${compare[@]}"
