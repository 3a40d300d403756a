#!/usr/bin/env bash
# Runs clang-tidy (the checks in .clang-tidy) over the project's .cpp files of a build's
# compile_commands.json, two at a time, and fails on any finding that is not in
# tools/tidy-baseline.txt.
#
#   tools/tidy-check.sh [BUILD] [--with-tests] [--update]
#
# The program's files (src), the benchmarks and the fuzz targets (those a fuzz build lists);
# --with-tests adds the tests, which more than double the time (GoogleTest and the widgets
# in every file): too long for every CI run.
# A finding is keyed by file, check and the text of the flagged source line (not its
# number), so edits elsewhere in a file keep its baseline entries valid. --update rewrites
# the baseline with the current findings, keeping the reason comments of entries still found.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
update=0
folders="src|bench|fuzz"
for arg in "$@"; do
  case "$arg" in
    --update) update=1 ;;
    --with-tests) folders="src|bench|fuzz|tests" ;;
    *) build=$arg ;;
  esac
done
if [ ! -f "$build/compile_commands.json" ]; then
  echo "tidy: no $build/compile_commands.json; configure the build first (make build)" >&2
  exit 2
fi
RUN_CLANG_TIDY=${RUN_CLANG_TIDY:-run-clang-tidy}
JOBS=${JOBS:-2}
root=$(pwd)
root_re=$(printf '%s' "$root" | sed 's/[][\.*^$+?(){}|]/\\&/g')
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# The project's own files only: not the build's generated moc and resource sources.
count=$(grep -cE "\"file\": \"$root_re/($folders)/[^\"]*\.cpp\"" "$build/compile_commands.json" ||
  true)
if [ "$count" -eq 0 ]; then
  echo "tidy: $build/compile_commands.json lists no .cpp file of $root/{${folders//|/,}}" >&2
  exit 2
fi
# clang cannot read the compiler's precompiled headers that the tests are built with.
if [[ "$folders" == *tests* ]] && grep -q 'cmake_pch' "$build/compile_commands.json"; then
  echo "tidy: --with-tests needs a build configured with -DVOLMARK_TEST_PCH=OFF" >&2
  exit 2
fi
echo "tidy: checking $count files"
status=0
"$RUN_CLANG_TIDY" -quiet -j "$JOBS" -p "$build" "^$root_re/($folders)/.*\.cpp\$" \
  > "$out" 2>&1 || status=$?
python3 tools/tidy-baseline.py "$root" "$out" tools/tidy-baseline.txt "$update" "$status" \
  "$folders"
