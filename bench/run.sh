#!/usr/bin/env bash
# Runs every benchmark of a build: bench/run.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: bench/run.sh BUILD_DIR}
status=0
found=0
for b in "$build"/bench/volmark_bench_*; do
    [ -f "$b" ] && [ -x "$b" ] || continue
    found=1
    echo "=== $(basename "$b") ==="
    "$b" || status=1
    echo
done
if [ "$found" -eq 0 ]; then
    echo "no benchmarks in $build/bench (configure with -DVOLMARK_BENCH=ON)" >&2
    exit 1
fi
exit $status
