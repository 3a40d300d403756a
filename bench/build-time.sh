#!/usr/bin/env bash
# The tests' build with and without precompiled headers, side by side in one
# run: two fresh build folders (no compiler cache), the program's libraries
# built first in each (not timed), then the wall and CPU time of building
# everything left (the tests, the programs, the benchmarks).
#
#   bench/build-time.sh [CMAKE_ARG...]   (for example -DVOLMARK_SANITIZE=ON)
set -euo pipefail
cd "$(dirname "$0")/.."
tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-build-time.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

printf '%-32s %10s %12s\n' "tests built" "wall s" "CPU s"
for pch in OFF ON; do
    dir=$tmp/build-$pch
    cmake -S . -B "$dir" -G Ninja -DVOLMARK_TEST_PCH=$pch -DCMAKE_CXX_COMPILER_LAUNCHER= \
        "$@" >/dev/null
    cmake --build "$dir" --target volmark_core volmark_gui >/dev/null
    /usr/bin/time -f '%e %U %S' -o "$tmp/time" cmake --build "$dir" >/dev/null
    read -r wall user sys <"$tmp/time"
    cpu=$(python3 -c "import sys; print(f'{float(sys.argv[1])+float(sys.argv[2]):.0f}')" "$user" "$sys")
    printf '%-32s %10s %12s\n' "precompiled headers $pch" "$wall" "$cpu"
    rm -rf "$dir"
done
