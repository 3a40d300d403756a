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
# The unattended run of the built program against a local telnetd, beside
# expect driving the system's telnet client.
if [ -x "$build/bin/volmark" ]; then
    found=1
    echo "=== batch-vs-expect ==="
    bash "$(dirname "$0")/batch-vs-expect.sh" "$build/bin/volmark" || status=1
    echo
fi
# Floods of output through the real program, unattended and with the window
# shown, beside a plain socket reader.
if [ -x "$build/bin/volmark" ] && [ -x "$build/bench/volmark_bench_window" ]; then
    echo "=== output-flood ==="
    bash "$(dirname "$0")/output-flood.sh" "$build" || status=1
    echo
fi
# A flood over SSH (a real sshd) beside OpenSSH's client.
if [ -x "$build/bin/volmark" ] && [ -x /usr/sbin/sshd ]; then
    echo "=== ssh-flood ==="
    bash "$(dirname "$0")/ssh-flood.sh" "$build" || status=1
    echo
fi
# A fleet of 200 simulated devices through the Ansible playbook and through
# GNU parallel.
if [ -x "$build/bin/volmark" ] && [ -x "$build/bin/volmark-script" ]; then
    found=1
    echo "=== fleet ==="
    python3 "$(dirname "$0")/fleet.py" "$build" || status=1
    echo
fi
if [ "$found" -eq 0 ]; then
    echo "no benchmarks in $build/bench (configure with -DVOLMARK_BENCH=ON)" >&2
    exit 1
fi
exit $status
