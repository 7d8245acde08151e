#!/usr/bin/env bash
# Rewrites the expected files of every golden case from the current build. Review the diff
# (git diff tests/golden) by hand before committing it.
# usage: tests/golden/regenerate.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
for case_dir in "$here"/*/; do
  [ -f "$case_dir/control.ini" ] || continue
  "$here/run_case.sh" "$(cd "$build" && pwd)/run/veltrane" "$case_dir" --update
done
