#!/usr/bin/env bash
# A flood of output over SSH, beside the OpenSSH client reading the same
# server into a file, in one run; and the same flood over Telnet for the peak
# memory beside it.
#   - SSH: a real sshd (tools/sshd/sshd-ctl) whose every session runs
#     bench/ssh-flood-device.py: MEGABYTES of 80-column CR LF lines, then the
#     prompt. Volmark runs unattended (`volmark NAME`, script
#     "router# <?>done" then the terminator) with its key in a HOME of its
#     own; the OpenSSH client runs `ssh -T` with the same key, its output
#     into a file.
#   - Telnet: bench/flood-server.py, Volmark unattended, the same script.
# Throughput over SSH counts from the first byte written by the device to the
# last one taken (the device's own clock); over Telnet from the first byte sent
# to the answer's arrival, less the runner's 200 ms pause. The whole-process
# wall time, CPU time and peak memory (/usr/bin/time) are shown beside it.
#
#   bench/ssh-flood.sh BUILD_DIR [MEGABYTES]   (100 by default)
# Needs openssh-server, openssh-client and /usr/bin/time (package time).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR [MEGABYTES]}" && pwd)
mb=${2:-100}
volmark=$build/bin/volmark
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-ssh-flood.XXXXXX")
server_pid=
cleanup() {
    "$here/../tools/sshd/sshd-ctl" stop "$tmp/sshd" 2>/dev/null || true
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/home/.ssh" "$tmp/work/Script"
ssh-keygen -q -t ed25519 -N '' -C volmark-bench -f "$tmp/home/.ssh/id_ed25519"
printf '#!/bin/sh\nexec python3 %s %s %s\n' "$here/ssh-flood-device.py" "$mb" "$tmp/result" \
    >"$tmp/device"
chmod +x "$tmp/device"
port=$("$here/../tools/sshd/sshd-ctl" start "$tmp/sshd" "$tmp/home/.ssh/id_ed25519.pub" "$tmp/device")
ssh-keyscan -p "$port" -t ed25519 127.0.0.1 2>/dev/null >"$tmp/home/.ssh/known_hosts"
user=$(id -un)

script_file() { # PORT [SSH]
    printf '<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n<TISParams Section="Main">\r\n'
    printf '  <TISParam Name="ServerName" Value="127.0.0.1"/>\r\n'
    printf '  <TISParam Name="ServerPort" Value="%s"/>\r\n' "$1"
    if [ -n "${2:-}" ]; then
        printf '  <TISParam Name="Protocol" Value="SSH"/>\r\n'
        printf '  <TISParam Name="User" Value="%s"/>\r\n' "$user"
    fi
    printf '  <TISParams Section="Lines">\r\n'
    printf '    <TISParam Name="Line0" Value="router# &lt;?&gt;done"/>\r\n'
    printf '    <TISParam Name="Line1" Value="router# &lt;?&gt;&amp;&amp;&amp;"/>\r\n'
    printf '  </TISParams>\r\n</TISParams>\r\n'
}

mbps() { # BYTES SECONDS
    python3 -c "import sys; b,s=map(float,sys.argv[1:]); print(f'{b/1048576/s:.1f}')" "$@"
}
seconds() { sed -n "$1p" "$tmp/result" | sed 's/seconds=\([0-9.]*\).*/\1/'; }
bytes() { sed -n "$1p" "$tmp/result" | sed 's/.*bytes=//'; }

# time -f "%e %M": wall seconds and peak resident KB of one command.
printf 'done\nexit\n' >"$tmp/answer"
: >"$tmp/result"
openssh() { # MODE NAME: the OpenSSH client with -T or -tt, its output into NAME.out
    /usr/bin/time -f '%e %M %U %S' -o "$tmp/$2.time" \
        ssh "$1" -p "$port" -i "$tmp/home/.ssh/id_ed25519" -o IdentitiesOnly=yes \
        -o UserKnownHostsFile="$tmp/home/.ssh/known_hosts" -o StrictHostKeyChecking=yes \
        -o BatchMode=yes "$user@127.0.0.1" <"$tmp/answer" >"$tmp/$2.out" 2>/dev/null
}
openssh -T ssh
# The same client on a terminal (-tt), as Volmark's session is: the device's
# output then passes the server's pseudo-terminal.
openssh -tt sshtt || true
script_file "$port" ssh >"$tmp/work/Script/flood.xml"
(cd "$tmp/work" && HOME=$tmp/home SSH_AUTH_SOCK= /usr/bin/time -f '%e %M %U %S' -o "$tmp/vssh.time" \
    "$volmark" flood) || echo "volmark over SSH ended with $?" >&2

# Telnet, for the peak memory beside SSH's.
python3 "$here/flood-server.py" "$tmp/port" "$mb" crlf 1 >"$tmp/telnet.out" &
server_pid=$!
while [ ! -s "$tmp/port" ]; do sleep 0.05; done
script_file "$(cat "$tmp/port")" >"$tmp/work/Script/flood.xml"
(cd "$tmp/work" && /usr/bin/time -f '%e %M %U %S' -o "$tmp/vtelnet.time" "$volmark" flood) ||
    echo "volmark over Telnet ended with $?" >&2
wait "$server_pid" || true
server_pid=

received=$(stat -c %s "$tmp/ssh.out")
cpu() { python3 -c "import sys; print(f'{float(sys.argv[1])+float(sys.argv[2]):.2f}')" "$@"; }
row() { printf '%-34s %9s %7s %8s %8s %s\n' "$@"; }
row "case ($mb MB of output)" "MB/s" "share" "wall s" "CPU s" "peak RSS"
read -r sw sk su ss <"$tmp/ssh.time"
read -r vw vk vu vs <"$tmp/vssh.time"
read -r tw2 tk2 tu2 ts2 <"$tmp/sshtt.time"
read -r tw tk tu ts <"$tmp/vtelnet.time"
s_rate=$(mbps "$(bytes 1)" "$(seconds 1)")
tt_rate=$(mbps "$(bytes 2)" "$(seconds 2)")
v_rate=$(mbps "$(bytes 3)" "$(seconds 3)")
t_line=$(sed -n 1p "$tmp/telnet.out")
t_seconds=${t_line#seconds=}
t_rate=$(python3 -c "import sys; print(f'{float(sys.argv[1])/1048576/(float(sys.argv[2])-0.2):.1f}')" \
    "${t_line#*bytes=}" "${t_seconds%% *}")
share() { python3 -c "import sys; print(f'{100*float(sys.argv[2])/float(sys.argv[1]):.0f}%')" "$@"; }
row "ssh -T into a file" "$s_rate" "100%" "$sw" "$(cpu "$su" "$ss")" "$((sk / 1024)) MB"
row "ssh -tt (on a terminal) into a file" "$tt_rate" "$(share "$s_rate" "$tt_rate")" "$tw2" \
    "$(cpu "$tu2" "$ts2")" "$((tk2 / 1024)) MB"
row "volmark unattended over SSH" "$v_rate" "$(share "$s_rate" "$v_rate")" "$vw" "$(cpu "$vu" "$vs")" \
    "$((vk / 1024)) MB"
row "volmark unattended over Telnet" "$t_rate" "-" "$tw" "$(cpu "$tu" "$ts")" "$((tk / 1024)) MB"
echo "ssh -T received $received bytes; the device sent $(bytes 1), $(bytes 2) and $(bytes 3)"
