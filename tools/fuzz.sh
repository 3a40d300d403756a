#!/usr/bin/env bash
# Runs the fuzz targets of a fuzz build (configured with VOLMARK_FUZZ=ON and clang), each
# starting from its seed corpus in fuzz/corpus/<target> (kept small, made from the tests'
# fixtures). New inputs collect in BUILD/fuzz-corpus/<target>, findings in
# BUILD/fuzz-findings/.
#
#   tools/fuzz.sh BUILD MAX [ROUND] [TARGET...]
#
# Each target runs in rounds of ROUND seconds until a round reaches no new code (its coverage
# stays where the round before left it), and for at most MAX seconds in all (CI: tools/fuzz.sh build-fuzz 60 15). Without ROUND a target runs
# MAX seconds in one go (make fuzz). Exits non-zero when a target finds a failure.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/fuzz.sh BUILD MAX [ROUND] [TARGET...]}
max=${2:?usage: tools/fuzz.sh BUILD MAX [ROUND] [TARGET...]}
round=${3:-$max}
shift $(( $# < 3 ? $# : 3 ))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_envelope fuzz_version_block fuzz_telnet_codec fuzz_escape_decoder fuzz_xml_loader)
fi
mkdir -p "$build/fuzz-findings"
for name in "${targets[@]}"; do
  work="$build/fuzz-corpus/$name"
  mkdir -p "$work"
  spent=0
  rounds=0
  coverage=-1
  while [ "$spent" -lt "$max" ]; do
    slice=$(( round < max - spent ? round : max - spent ))
    "$build/fuzz/$name" -max_total_time="$slice" -print_final_stats=0 \
      -artifact_prefix="$build/fuzz-findings/$name-" "$work" "fuzz/corpus/$name" \
      > "$build/fuzz-findings/$name.out" 2>&1 || {
        tail -n 40 "$build/fuzz-findings/$name.out"
        echo "$name: failure found (input in $build/fuzz-findings/)" >&2
        exit 1
      }
    spent=$(( spent + slice ))
    rounds=$(( rounds + 1 ))
    reached=$(grep -o 'cov: [0-9]*' "$build/fuzz-findings/$name.out" | tail -n 1 | tr -dc 0-9)
    if [ "$round" -lt "$max" ] && [ "${reached:-0}" -le "$coverage" ]; then
      break # a round that reached no new code: the target has settled
    fi
    coverage=${reached:-0}
  done
  echo "$name: ${spent}s in $rounds round(s), $(find "$work" -type f | wc -l) inputs, cov: ${coverage}"
done
