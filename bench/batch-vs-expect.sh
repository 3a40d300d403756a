#!/usr/bin/env bash
# Benchmark of the unattended run: a 20-line script against a local telnetd
# (the simulated device of tools/telnetd), run by `volmark NAME` and, in the
# same run, the same dialogue driven by `expect` over the system's `telnet`
# client.
#
#   bench/batch-vs-expect.sh PATH_TO_VOLMARK [ROUNDS]
#
# Volmark's run holds pauses the program prescribes: 200 ms before every
# command and 1000 ms for each of the two disconnects at the shutdown of a run
# that ends on its terminator. What is left after them is Volmark's own
# overhead; the target is an overhead no larger than expect's whole run.
#
# Also measured, for both: the peak resident memory of the whole run
# (/usr/bin/time, target for Volmark: 16 MB) and the time from the start of
# the process to its connect, as a listener on the loopback sees the connect
# arrive (target for Volmark: 20 ms).
# Needs the Debian packages expect, inetutils-telnet and time (tools/setup.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
ctl=$here/../tools/telnetd/telnetd-ctl
volmark=${1:?usage: $0 PATH_TO_VOLMARK [ROUNDS]}
rounds=${2:-3}
volmark=$(cd "$(dirname "$volmark")" && pwd)/$(basename "$volmark")
for tool in expect telnet /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-bench.XXXXXX")
trap '"$ctl" stop "$tmp/telnetd" || true; rm -rf "$tmp"' EXIT
port=$("$ctl" start "$tmp/telnetd")

# The dialogue: log in, 18 commands at the prompt, then the terminator.
commands=("terminal length 0" "show version" "show terminal")
for i in $(seq 1 14); do commands+=("echo bench line $i"); done
commands+=("show lines 20")
lines=("login:<?>admin")
for c in "${commands[@]}"; do lines+=("Router#<?>$c"); done
lines+=("Router#<?>&&&")
[ "${#lines[@]}" -eq 20 ] || { echo "script has ${#lines[@]} lines, not 20" >&2; exit 1; }
sends=$((${#lines[@]} - 1))          # every line but the terminator sends
pauses_ms=$((sends * 200 + 2 * 1000)) # prescribed by the program

mkdir -p "$tmp/work/Script"
{
    printf '<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n<TISParams Section="Main">\r\n'
    printf '  <TISParam Name="ServerName" Value="127.0.0.1"/>\r\n'
    printf '  <TISParam Name="ServerPort" Value="%s"/>\r\n  <TISParams Section="Lines">\r\n' "$port"
    for i in "${!lines[@]}"; do
        value=$(printf '%s' "${lines[$i]}" | sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g')
        printf '    <TISParam Name="Line%d" Value="%s"/>\r\n' "$i" "$value"
    done
    printf '  </TISParams>\r\n</TISParams>\r\n'
} >"$tmp/work/Script/bench.xml"

{
    echo 'set timeout 30'
    echo "spawn -noecho telnet 127.0.0.1 $port"
    # A braced pattern list must span lines, or expect takes it for one pattern.
    printf 'expect {\n  "login:" {}\n  timeout { exit 1 }\n}\n'
    echo 'send "admin\r"'
    for c in "${commands[@]}"; do
        printf 'expect {\n  "Router#" {}\n  timeout { exit 1 }\n}\n'
        echo "send \"$c\\r\""
    done
    printf 'expect {\n  "Router#" {}\n  timeout { exit 1 }\n}\n'
    echo 'close'
    echo 'exit 0'
} >"$tmp/dialogue.exp"

now_ms() { echo $(($(date +%s%N) / 1000000)); }

echo "20-line script against telnetd on 127.0.0.1:$port, $rounds rounds"
echo "Volmark's prescribed pauses: $sends x 200 ms + 2 x 1000 ms = $pauses_ms ms"
printf '%-6s %14s %14s %14s %14s %14s\n' round "volmark ms" "overhead ms" "expect ms" \
    "volmark KB" "expect KB"
best_v=; best_e=; peak_v=0; peak_e=0
for r in $(seq 1 "$rounds"); do
    rm -rf "$tmp/work/Log" "$tmp/work/State"
    # The server takes about a second to wind down a session that just ended;
    # a run started meanwhile is slowed down by it. Neither run is timed then.
    sleep 2
    t0=$(now_ms)
    status=0
    (cd "$tmp/work" && /usr/bin/time -f %M -o "$tmp/rss-v" "$volmark" bench 2>/dev/null) ||
        status=$?
    t1=$(now_ms)
    if [ "$status" -ne 0 ]; then
        echo "volmark exited with $status; its log:" >&2
        tr -d '\r' <"$tmp/work/Log/Telnet.log" >&2
        exit 1
    fi
    sleep 2
    t2=$(now_ms)
    /usr/bin/time -f %M -o "$tmp/rss-e" expect -f "$tmp/dialogue.exp" >/dev/null ||
        { echo "expect failed" >&2; exit 1; }
    t3=$(now_ms)
    v=$((t1 - t0)); e=$((t3 - t2))
    kv=$(tail -n 1 "$tmp/rss-v"); ke=$(tail -n 1 "$tmp/rss-e")
    printf '%-6s %14d %14d %14d %14d %14d\n' "$r" "$v" $((v - pauses_ms)) "$e" "$kv" "$ke"
    if [ -z "$best_v" ] || [ "$v" -lt "$best_v" ]; then best_v=$v; fi
    if [ -z "$best_e" ] || [ "$e" -lt "$best_e" ]; then best_e=$e; fi
    if [ "$kv" -gt "$peak_v" ]; then peak_v=$kv; fi
    if [ "$ke" -gt "$peak_e" ]; then peak_e=$ke; fi
done
overhead=$((best_v - pauses_ms))
echo
echo "best: volmark $best_v ms (overhead $overhead ms beyond its pauses), expect $best_e ms"
if [ "$overhead" -le "$best_e" ]; then
    echo "target met: Volmark's overhead is no larger than expect's whole run"
else
    echo "target missed: Volmark's overhead is larger than expect's whole run"
fi
echo "peak RSS of the run: volmark $peak_v KB, expect (with telnet) $peak_e KB"
if [ "$peak_v" -le 16384 ]; then
    echo "target met: Volmark's peak RSS is at most 16 MB"
else
    echo "target missed: Volmark's peak RSS is above 16 MB"
fi

# Start of the process to the connect: a listener (a Tcl script run by
# expect) notes when each connection arrives, answers "login:" and closes.
cat >"$tmp/listener.tcl" <<'TCL'
set out [lindex $argv 0]
proc accept {chan addr port} {
    set f [open $::out a]
    puts $f [clock microseconds]
    close $f
    puts -nonewline $chan "login: "
    flush $chan
    after 200 [list close $chan]
}
set server [socket -server accept -myaddr 127.0.0.1 0]
puts [lindex [fconfigure $server -sockname] 2]
flush stdout
vwait forever
TCL
coproc LISTENER { exec expect -f "$tmp/listener.tcl" "$tmp/accepts"; }
read -r lport <&"${LISTENER[0]}"
mkdir -p "$tmp/connect/Script"
printf '<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n<TISParams Section="Main">\r\n  <TISParam Name="ServerName" Value="127.0.0.1"/>\r\n  <TISParam Name="ServerPort" Value="%s"/>\r\n  <TISParams Section="Lines">\r\n    <TISParam Name="Line0" Value="login:"/>\r\n  </TISParams>\r\n</TISParams>\r\n' \
    "$lport" >"$tmp/connect/Script/connect.xml"
printf 'set timeout 10\nspawn -noecho telnet 127.0.0.1 %s\nexpect "login:"\nexit 0\n' "$lport" \
    >"$tmp/connect.exp"
us_now() { local t=$EPOCHREALTIME; echo "${t/./}"; }
connect_ms() { # the microsecond start time; reads the latest accept
    local accepted
    accepted=$(tail -n 1 "$tmp/accepts")
    echo "$(((accepted - $1) / 1000)).$(((accepted - $1) % 1000 / 100))"
}
printf '\n%-6s %22s %22s\n' round "volmark start->connect" "expect start->connect"
for r in $(seq 1 "$rounds"); do
    : >"$tmp/accepts"
    sleep 0.5
    t0=$(us_now)
    (cd "$tmp/connect" && exec "$volmark" connect >/dev/null 2>&1) || true
    cv=$(connect_ms "$t0")
    sleep 0.5
    t0=$(us_now)
    expect -f "$tmp/connect.exp" >/dev/null 2>&1 || true
    ce=$(connect_ms "$t0")
    printf '%-6s %19s ms %19s ms\n' "$r" "$cv" "$ce"
done
kill "$LISTENER_PID" 2>/dev/null || true
