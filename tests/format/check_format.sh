#!/usr/bin/env bash
# Every C++ file of the tree is laid out as .clang-format says. The layout differs between
# clang-format releases, so the check uses release 14 (the one the tree was formatted with) and
# reports itself skipped when that release is missing.
#
#   tests/format/check_format.sh SOURCE_DIR
set -uo pipefail
ROOT=${1:?usage: check_format.sh SOURCE_DIR}
FORMAT=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" > /dev/null 2>&1 &&
     "$candidate" --version | grep -Eq 'version 14\.'; then
    FORMAT=$candidate
    break
  fi
done
if [[ -z $FORMAT ]]; then
  echo "check_format.sh: clang-format 14 not found; the layout check is skipped"
  exit 77
fi
cd "$ROOT" || exit 1
mapfile -t files < <(find foundation config sequence model likelihood sampler run summary tools \
  tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) \
  -not -path 'tests/format/unformatted/*' 2> /dev/null | sort)
bad=0
for f in "${files[@]}"; do
  if ! "$FORMAT" --dry-run -Werror "$f" > /dev/null 2>&1; then
    echo "not formatted: $f (run: $FORMAT -i $f)"
    bad=$((bad + 1))
  fi
done
echo "check_format.sh: ${#files[@]} files checked, $bad not formatted"
[[ $bad -eq 0 ]]
