#!/usr/bin/env bash
# A peer that floods Telnet option negotiation and never reads
# (bench/negotiation-storm.py), against the unattended run (`volmark NAME`,
# a script that waits for a "login:" that never comes): the peak memory
# (/usr/bin/time -f %M), the exit status, the seconds until the run ended and
# how it ended, and how much of the storm the peer could hand over. Two storms
# of MEGABYTES each: the same requests over and over, and requests that change
# an option's state every time (each one answered).
#
#   bench/negotiation-storm.sh VOLMARK [MEGABYTES] [OTHER_VOLMARK...]
#
# Further programs (an older build, say) get rows of their own.
# Needs /usr/bin/time (package time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 VOLMARK [MEGABYTES] [OTHER_VOLMARK...]" >&2; exit 2; }
programs=("$1")
shift
megabytes=300
if [ $# -ge 1 ] && [[ $1 =~ ^[0-9]+$ ]]; then
    megabytes=$1
    shift
fi
programs+=("$@")
for i in "${!programs[@]}"; do
    programs[i]=$(realpath "${programs[i]}")
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-storm.XXXXXX")
peer_pid=
cleanup() {
    [ -n "$peer_pid" ] && kill "$peer_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

script_file() { # PORT
    printf '<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n<TISParams Section="Main">\r\n'
    printf '  <TISParam Name="ServerName" Value="127.0.0.1"/>\r\n'
    printf '  <TISParam Name="ServerPort" Value="%s"/>\r\n  <TISParams Section="Lines">\r\n' "$1"
    printf '    <TISParam Name="Line0" Value="login:&lt;?&gt;admin"/>\r\n'
    printf '  </TISParams>\r\n</TISParams>\r\n'
}

storm() { # VOLMARK KIND -> one row
    local volmark=$1 kind=$2
    rm -f "$tmp/port" "$tmp/peer.out"
    python3 "$here/negotiation-storm.py" "$tmp/port" "$megabytes" "$kind" >"$tmp/peer.out" &
    peer_pid=$!
    while [ ! -s "$tmp/port" ]; do sleep 0.05; done
    rm -rf "$tmp/work" && mkdir -p "$tmp/work/Script"
    script_file "$(cat "$tmp/port")" >"$tmp/work/Script/storm.xml"
    local status=0 started ended
    started=$(date +%s.%N)
    (cd "$tmp/work" && /usr/bin/time -f %M -o "$tmp/rss" "$volmark" storm 2>"$tmp/stderr") ||
        status=$?
    ended=$(date +%s.%N)
    wait "$peer_pid" || true
    peer_pid=
    local handed reason
    handed=$(sed -n 's/.*handed_over=\([0-9]*\).*/\1/p' "$tmp/peer.out")
    reason=$(sed -n 's/^ *ended by: *//p' "$tmp/stderr" | head -1)
    printf '%-9s %6s MB %8s %9s %9s  %s\n' "$kind" "$(( $(tail -1 "$tmp/rss") / 1024 ))" \
        "$status" "$(python3 -c "import sys; print(f'{float(sys.argv[2])-float(sys.argv[1]):.1f}')" \
        "$started" "$ended")" "$(( ${handed:-0} / 1048576 ))" "${reason:--}"
}

for volmark in "${programs[@]}"; do
    echo "$volmark: ${megabytes} MB storms"
    printf '%-9s %9s %8s %9s %9s  %s\n' "storm" "peak RSS" "status" "seconds" "taken MB" "ended by"
    storm "$volmark" repeated
    storm "$volmark" toggled
done
