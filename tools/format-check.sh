#!/usr/bin/env bash
# Checks that every C++ source of the project (src, tests, bench, fuzz) is formatted as
# .clang-format says; lists the files that are not and exits 1. Format one with
# `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
folders=(src tests bench fuzz)
if git rev-parse --is-inside-work-tree > /dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- "${folders[@]/%//*.cpp}" "${folders[@]/%//*.h}")
else
  mapfile -t files < <(find "${folders[@]}" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
fi
# One run over all files; each misformatted place is reported as FILE:LINE:COL: error: ...
if report=$("$CLANG_FORMAT" --dry-run --Werror "${files[@]}" 2>&1); then
  echo "format: ${#files[@]} files formatted"
  exit 0
fi
echo "Not formatted as .clang-format says (clang-format -i FILE):" >&2
grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<< "$report" | cut -d: -f1 | sort -u | sed 's/^/  /' >&2 ||
  echo "$report" >&2
exit 1
