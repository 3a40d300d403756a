#!/usr/bin/env bash
# Floods of output through the real program beside a plain socket reader of
# the same server, in one run:
#   - unattended (`volmark NAME`, script "router# <?>done" then the
#     terminator): 50 MB of 80-column CR LF lines, 10 MB of one line whose
#     pieces end in a bare LF, and the peak memory (/usr/bin/time -f %M) from
#     100 MB of output;
#   - the window shown under Xvfb (volmark_bench_window): the same two floods,
#     the peak memory from 100 MB, and a 200 MB flood with a key press during
#     it and the last line on screen after the prompt.
# Throughput counts from the first byte sent to the script's answer, less the
# runner's 200 ms pause before the answer.
#
#   bench/output-flood.sh BUILD_DIR
# Needs /usr/bin/time (package time) and, for the window, xvfb-run (package
# xvfb); without Xvfb the window runs offscreen.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
volmark=$build/bin/volmark
window=$build/bench/volmark_bench_window
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-flood.XXXXXX")
server_pid=
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
    rm -rf "$tmp"
}
trap cleanup EXIT

script_file() { # PORT
    printf '<?xml version="1.0" encoding="WINDOWS-1251"?>\r\n<TISParams Section="Main">\r\n'
    printf '  <TISParam Name="ServerName" Value="127.0.0.1"/>\r\n'
    printf '  <TISParam Name="ServerPort" Value="%s"/>\r\n  <TISParams Section="Lines">\r\n' "$1"
    printf '    <TISParam Name="Line0" Value="router# &lt;?&gt;done"/>\r\n'
    printf '    <TISParam Name="Line1" Value="router# &lt;?&gt;&amp;&amp;&amp;"/>\r\n'
    printf '  </TISParams>\r\n</TISParams>\r\n'
}

mbps() { # BYTES SECONDS PAUSE
    python3 -c "import sys; b,s,p=map(float,sys.argv[1:]); print(f'{b/1048576/(s-p):.1f}')" "$@"
}

# One server, two connections: the plain reader, then volmark unattended.
unattended() { # MEGABYTES KIND -> "plain_MBps volmark_MBps peak_KB"
    local mb=$1 kind=$2
    rm -f "$tmp/port" "$tmp/server.out"
    python3 "$here/flood-server.py" "$tmp/port" "$mb" "$kind" 2 >"$tmp/server.out" &
    server_pid=$!
    while [ ! -s "$tmp/port" ]; do sleep 0.05; done
    local port
    port=$(cat "$tmp/port")
    "$build/bench/plain-reader" "$port" "$tmp/plain.out"
    rm -rf "$tmp/work" && mkdir -p "$tmp/work/Script"
    script_file "$port" >"$tmp/work/Script/flood.xml"
    (cd "$tmp/work" && /usr/bin/time -f %M -o "$tmp/rss" "$volmark" flood) || true
    wait "$server_pid" || true
    server_pid=
    local plain volmark_line
    plain=$(sed -n 1p "$tmp/server.out")
    volmark_line=$(sed -n 2p "$tmp/server.out")
    local pb ps vb vs
    pb=${plain#*bytes=}; ps=${plain#seconds=}; ps=${ps%% *}
    vb=${volmark_line#*bytes=}; vs=${volmark_line#seconds=}; vs=${vs%% *}
    echo "$(mbps "$pb" "$ps" 0) $(mbps "$vb" "$vs" 0.2) $(tail -1 "$tmp/rss")"
}

run_window() { # KIND MEGABYTES -> the bench's line, with peak_KB
    local out
    if command -v xvfb-run >/dev/null; then
        out=$(cd "$tmp" && /usr/bin/time -f %M -o "$tmp/rss" \
            xvfb-run -a -s "-screen 0 1280x1024x24" "$window" "$1" "$2")
    else
        out=$(cd "$tmp" && /usr/bin/time -f %M -o "$tmp/rss" "$window" "$1" "$2")
    fi
    echo "$out peak_KB=$(tail -1 "$tmp/rss")"
}

field() { # LINE NAME
    local v=${1#*"$2"=}
    echo "${v%% *}"
}

printf '%-44s %10s %10s %7s %10s\n' "case" "plain MB/s" "MB/s" "share" "peak RSS"
row() { # NAME PLAIN MBPS PEAK_KB OUTPUT_MB
    local share ratio
    share=$(python3 -c "import sys; print(f'{100*float(sys.argv[2])/float(sys.argv[1]):.0f}%')" "$2" "$3")
    ratio=$(python3 -c "import sys; print(f'{float(sys.argv[1])/1024/float(sys.argv[2]):.2f}x' if float(sys.argv[2]) else '-')" "$4" "$5")
    printf '%-44s %10s %10s %7s %10s\n' "$1" "$2" "$3" "$share" "$(( $4 / 1024 )) MB ($ratio)"
}

read -r p v k <<<"$(unattended 50 crlf)"
row "unattended, 50 MB CR LF lines" "$p" "$v" "$k" 50
read -r p v k <<<"$(unattended 10 lf)"
row "unattended, 10 MB one bare-LF line" "$p" "$v" "$k" 10
read -r p v k <<<"$(unattended 100 crlf)"
row "unattended, 100 MB CR LF lines" "$p" "$v" "$k" 100

for spec in "crlf 50" "lf 10" "crlf 100"; do
    line=$(run_window $spec)
    set -- $spec
    row "window ($(field "$line" platform)), $2 MB $([ "$1" = lf ] && echo 'one bare-LF line' || echo 'CR LF lines')" \
        "$(field "$line" plain_MBps)" "$(field "$line" window_MBps)" "$(field "$line" peak_KB)" "$2"
done
line=$(run_window flood 200)
echo "window ($(field "$line" platform)), 200 MB flood: key press to the wire $(field "$line" key_ms) ms," \
    "last line on screen $(field "$line" last_line_ms) ms after the prompt" \
    "(plain reader $(field "$line" plain_MBps) MB/s, window $(field "$line" window_MBps) MB/s)"
