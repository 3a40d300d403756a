#!/usr/bin/env bash
# Volmark's first demo, for a machine without a display:
#
#   make demo                      (or: bash tools/demo.sh path/to/volmark)
#
# 1. starts a real Telnet server (GNU inetutils telnetd under inetutils-inetd)
#    on a free loopback port, serving a small simulated device: a "login:"
#    prompt, then the prompt "Router#";
# 2. writes a script for it into a fresh temporary working folder;
# 3. runs the script unattended, as cron would: `volmark demo`;
# 4. shows the session log and the exit status; then stops the server;
# 5. does the same over SSH: a real OpenSSH server (sshd, on its own port with
#    its own host key) serving the same device, a key made for the demo in a
#    HOME of the demo's own (your ~/.ssh is neither read nor written), the
#    server's key taken into that HOME's known_hosts with ssh-keyscan.
#
# Set KEEP=1 to keep the working folder for a look around afterwards.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
volmark=${1:-${VOLMARK:-}}
if [ -z "$volmark" ]; then
    echo "usage: $0 PATH_TO_VOLMARK   (make demo passes the built binary)" >&2
    exit 2
fi
if [ ! -x "$volmark" ]; then
    echo "$volmark is not an executable program; build first (make build)" >&2
    exit 2
fi
volmark=$(cd "$(dirname "$volmark")" && pwd)/$(basename "$volmark")

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-demo.XXXXXX")
work=$tmp/work
server=$tmp/telnetd
cleanup() {
    "$here/telnetd/telnetd-ctl" stop "$server" || true
    "$here/sshd/sshd-ctl" stop "$tmp/sshd" || true
    if [ "${KEEP:-0}" = 1 ]; then
        echo "Working folder kept: $work"
    else
        rm -rf "$tmp"
    fi
}
trap cleanup EXIT

step() { printf '\n== %s\n' "$*"; }

step "Starting a Telnet server with a simulated device"
port=$("$here/telnetd/telnetd-ctl" start "$server")
echo "telnetd listens on 127.0.0.1 port $port"

# A script line is: expected text <?> command. The command goes out once the
# expected text has arrived; "&&&" ends the run successfully.
lines=(
    'login:<?>admin'
    'Router#<?>terminal length 0'
    'Router#<?>show version'
    'Router#<?>show terminal'
    'Router#<?>&&&'
)
xml_value() { printf '%s' "$1" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' -e 's/"/\&quot;/g'; }
write_script() { # NAME PORT [USER]: over SSH as USER when given
    {
        printf '<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n'
        printf '<TISParams Section="Main">\r\n'
        printf '  <TISParam Name="ServerName" Value="127.0.0.1"/>\r\n'
        printf '  <TISParam Name="ServerPort" Value="%s"/>\r\n' "$2"
        if [ -n "${3:-}" ]; then
            printf '  <TISParam Name="Protocol" Value="SSH"/>\r\n'
            printf '  <TISParam Name="User" Value="%s"/>\r\n' "$(xml_value "$3")"
        fi
        printf '  <TISParams Section="Lines">\r\n'
        for i in "${!lines[@]}"; do
            printf '    <TISParam Name="Line%d" Value="%s"/>\r\n' "$i" "$(xml_value "${lines[$i]}")"
        done
        printf '  </TISParams>\r\n'
        printf '</TISParams>\r\n'
    } >"$work/Script/$1.xml"
}
explain() { # STATUS
    case $1 in
    0) echo "0: the run met no failure." ;;
    255) echo "255: the run failed; the log's ERROR or time-out entry says why." ;;
    *) echo "$1: unexpected." ;;
    esac
}

step "Writing the script Script/demo.xml"
mkdir -p "$work/Script"
write_script demo "$port"
printf '  %s\n' "${lines[@]}"

step "Running it unattended: (cd $work && volmark demo)"
status=0
(cd "$work" && "$volmark" demo) || status=$?

step "The session log, $work/Log/Telnet.log"
tr -d '\r' <"$work/Log/Telnet.log"

step "Exit status: $status"
explain "$status"
[ "$status" -eq 0 ] || exit "$status"

step "Starting an SSH server (OpenSSH sshd) with the same device"
home=$tmp/home
mkdir -p "$home/.ssh"
ssh-keygen -q -t ed25519 -N '' -C volmark-demo -f "$home/.ssh/id_ed25519"
ssh_port=$("$here/sshd/sshd-ctl" start "$tmp/sshd" "$home/.ssh/id_ed25519.pub")
echo "sshd listens on 127.0.0.1 port $ssh_port; the demo's HOME is $home"
# An unattended run connects only to a host whose key is known: as a person
# would, after checking the fingerprint.
ssh-keyscan -p "$ssh_port" -t ed25519 127.0.0.1 2>/dev/null >"$home/.ssh/known_hosts"
ssh-keygen -l -f "$home/.ssh/known_hosts" | sed 's/^/known_hosts: /'

step "The same lines as Script/demo-ssh.xml, over SSH as $(id -un)"
write_script demo-ssh "$ssh_port" "$(id -un)"
grep -E 'Protocol|User' "$work/Script/demo-ssh.xml" | tr -d '\r'

step "Running it unattended: (cd $work && HOME=$home volmark demo-ssh)"
mv "$work/Log/Telnet.log" "$work/Log/Telnet-over-telnet.log"
status=0
(cd "$work" && HOME=$home SSH_AUTH_SOCK='' "$volmark" demo-ssh) || status=$?

step "The session log, $work/Log/Telnet.log"
tr -d '\r' <"$work/Log/Telnet.log"

step "Exit status: $status"
explain "$status"
exit "$status"
