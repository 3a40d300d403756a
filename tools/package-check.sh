#!/usr/bin/env bash
# Builds the Debian package and checks it as a machine that installs it sees it:
#
#   bash tools/package-check.sh            builds with `make package` (its own lean build)
#   bash tools/package-check.sh BUILD_DIR  packages an existing build folder (as CI does)
#
# 1. the package: its name, version, computed dependencies and file list;
# 2. lintian reports no error (its warnings are printed);
# 3. the desktop entry, the AppStream description and the manual page validate;
# 4. unpacked with dpkg-deb -x into a temporary root, the program started there
#    through its bin/ link:
#    - prints its version (when it knows --version);
#    - without a display says so in one line, exits 255 and creates nothing;
#    - runs a script unattended against the real telnetd (tools/demo.sh);
#    - opens its window (offscreen) with the English language module found
#      beside its real file, not beside the link.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(dirname "$here")
cd "$source_dir"

step() { printf '\n--- %s\n' "$*"; }
fail() {
    echo "package check FAILED: $*" >&2
    exit 1
}

build=${1:-}
step "Building the package"
if [ -n "$build" ]; then
    rm -f "$build"/volmark_*.deb
    cmake --build "$build" --target package >/dev/null
else
    build=${PACKAGE_BUILD:-build-package}
    rm -f "$build"/volmark_*.deb
    make --no-print-directory package PACKAGE_BUILD="$build" >/dev/null
fi
shopt -s nullglob
debs=("$build"/volmark_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] || fail "expected one volmark_<version>_amd64.deb in $build, found ${#debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
echo "$deb"
[ "$(basename "$deb")" = "volmark_${version}_amd64.deb" ] || fail "file name does not carry version $version"
project_version=$(sed -n 's/^project(volmark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] || fail "package version $version, project version $project_version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libxml2 libssl3 libelf1; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done

step "lintian"
lintian_out=$(lintian --fail-on error "$deb" 2>&1) || {
    echo "$lintian_out"
    fail "lintian reports errors"
}
if [ -n "$lintian_out" ]; then echo "$lintian_out"; else echo "no tags"; fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-package.XXXXXX")
program_pid=
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"

step "Files"
private=$root/usr/lib/volmark
for f in usr/lib/volmark/volmark usr/lib/volmark/volmark.ENU usr/lib/volmark/volmark.RUS \
    usr/lib/volmark/Readme.txt usr/share/applications/org.volmark.Volmark.desktop \
    usr/share/metainfo/org.volmark.Volmark.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.volmark.Volmark.svg \
    usr/share/man/man1/volmark.1.gz usr/share/doc/volmark/copyright; do
    [ -f "$root/$f" ] || fail "missing /$f"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/org.volmark.Volmark.png
    [ -f "$png" ] || fail "missing icon $size"
done
[ "$(readlink "$root/usr/bin/volmark")" = "../lib/volmark/volmark" ] ||
    fail "/usr/bin/volmark is not the relative link ../lib/volmark/volmark"
echo "$(find "$root" -type f -o -type l | wc -l) files and links; /usr/bin/volmark -> $(readlink "$root/usr/bin/volmark")"

step "Desktop entry, AppStream description, manual page"
desktop-file-validate "$root/usr/share/applications/org.volmark.Volmark.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.volmark.Volmark.metainfo.xml"
man_warnings=$(zcat "$root/usr/share/man/man1/volmark.1.gz" | groff -ww -man -Tutf8 2>&1 >/dev/null)
[ -z "$man_warnings" ] || fail "groff: $man_warnings"
echo "man page: no warnings"

volmark=$root/usr/bin/volmark
in_empty_folder() {
    local dir=$tmp/$1
    shift
    mkdir "$dir"
    (cd "$dir" && "$@")
}

step "volmark --version"
if grep -aq -- '--version' "$private/volmark"; then
    out=$(in_empty_folder version "$volmark" --version) || fail "--version ended with $?"
    echo "$out"
    grep -q "$version" <<<"$out" || fail "--version does not print $version"
    [ -z "$(ls -A "$tmp/version")" ] || fail "--version created files"
else
    echo "this build has no --version option; the unattended run below starts the program"
fi

step "No display"
status=0
in_empty_folder nodisplay env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    "$volmark" 2>"$tmp/nodisplay.err" || status=$?
cat "$tmp/nodisplay.err"
[ "$status" = 255 ] || fail "without a display the exit status is $status, not 255"
[ "$(wc -l <"$tmp/nodisplay.err")" = 1 ] || fail "without a display: not one line"
[ -z "$(ls -A "$tmp/nodisplay")" ] || fail "without a display it created: $(ls -A "$tmp/nodisplay")"

step "Unattended run against the real telnetd"
if ! bash "$here/demo.sh" "$volmark" >"$tmp/demo.out" 2>&1; then
    cat "$tmp/demo.out"
    fail "the unattended run did not end with 0"
fi
grep -q 'DoCommand_WM_QUIT1' "$tmp/demo.out" || fail "the run did not reach its terminator"
tail -n 1 "$tmp/demo.out"

step "Language module beside the real file"
# The window opens offscreen through the bin/ link; the system calls show which
# module file it opened. SIGTERM then closes it as its close box would.
mkdir "$tmp/window"
(cd "$tmp/window" && exec env QT_QPA_PLATFORM=offscreen \
    strace -f -qq -e trace=openat -o "$tmp/window.trace" "$volmark") &
program_pid=$!
opened=
for _ in $(seq 1 300); do
    if grep -q "volmark.ENU\", O_RDONLY[^)]*) = [0-9]" "$tmp/window.trace" 2>/dev/null; then
        opened=yes
        break
    fi
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
# The first line of the trace is the program's own (strace names its process).
window_pid=$(awk 'NR == 1 { print $1 }' "$tmp/window.trace" 2>/dev/null)
if [ -n "$window_pid" ]; then kill -TERM "$window_pid" 2>/dev/null || true; fi
wait "$program_pid" || true
program_pid=
[ -n "$opened" ] || fail "the window did not open a language module"
module=$(grep -o '"[^"]*volmark.ENU"' "$tmp/window.trace" | head -n 1 | tr -d '"')
echo "opened $module"
[ "$module" = "$private/volmark.ENU" ] || fail "the module was looked for at $module"

step "Package check passed: $(basename "$deb")"
