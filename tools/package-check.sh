#!/usr/bin/env bash
# Builds the Debian package and checks it as a machine that installs it sees it:
#
#   bash tools/package-check.sh            builds with `make package` (its own lean build)
#   bash tools/package-check.sh BUILD_DIR  packages an existing build folder (as CI does)
#   bash tools/package-check.sh FILE.deb   checks a package built before
#
# 1. the package: its name, its version (the project's, the one --version
#    prints), its dependencies (computed, plus the toolkit's platform plug-ins),
#    its file list, and no maintainer scripts (so `apt-get remove` leaves no
#    "rc" state behind);
# 2. lintian reports no error and no warning, and none of its hardening tags;
# 3. the desktop entry, the AppStream description and the manual pages validate;
# 4. unpacked with dpkg-deb -x into a temporary root, the program started there
#    through its bin/ link:
#    - prints its version;
#    - without a usable display (none set, or one nobody serves) says so in
#      one line, exits 255 and creates nothing;
#    - runs a script unattended against the real telnetd (tools/demo.sh);
#    - opens its window (on Xvfb through the X11 plug-in when Xvfb is
#      installed, else offscreen) with the English language module found
#      beside its real file, not beside the link; the platform plug-in it
#      loads comes from a package that the package's Depends pull in without
#      the recommended ones (an install with --no-install-recommends).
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
if [[ "$build" == *.deb ]]; then
    step "Checking the package $build"
    [ -f "$build" ] || fail "no such package: $build"
    deb=$(cd "$(dirname "$build")" && pwd)/$(basename "$build")
else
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
fi
version=$(dpkg-deb -f "$deb" Version)
echo "$deb"
[ "$(basename "$deb")" = "volmark_${version}_amd64.deb" ] || fail "file name does not carry version $version"
project_version=$(sed -n 's/^project(volmark VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
[ "$version" = "$project_version" ] || fail "package version $version, project version $project_version"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libqt6core6 libxml2 libssl3 libelf1 qt6-qpa-plugins; do
    grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib"
done
# Maintainer scripts (an ldconfig call, say) keep a removed package in state
# "rc" until it is purged; the package needs none.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
echo "control files: $control_files"
[ "$control_files" = "control md5sums " ] || fail "the package has control files beyond control and md5sums: $control_files"

step "lintian"
# Errors and warnings fail; of the informational tags the hardening ones do too
# (the release build carries Debian's hardening flags).
lintian_out=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || {
    echo "$lintian_out"
    fail "lintian reports errors or warnings"
}
if [ -n "$lintian_out" ]; then echo "$lintian_out"; else echo "no tags"; fi
if grep -q 'hardening-' <<<"$lintian_out"; then
    fail "lintian: the programs lack hardening flags"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/volmark-package.XXXXXX")
program_pid=
xvfb_pid=
cleanup() {
    if [ -n "$program_pid" ]; then kill "$program_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
root=$tmp/root
dpkg-deb -x "$deb" "$root"

step "Files"
private=$root/usr/libexec/volmark
for f in usr/libexec/volmark/volmark usr/libexec/volmark/libvolmark-window.so \
    usr/libexec/volmark/volmark-script usr/libexec/volmark/volmark.ENU \
    usr/libexec/volmark/volmark.RUS usr/libexec/volmark/Readme.txt \
    usr/share/applications/org.volmark.Volmark.desktop \
    usr/share/metainfo/org.volmark.Volmark.metainfo.xml \
    usr/share/icons/hicolor/scalable/apps/org.volmark.Volmark.svg \
    usr/share/man/man1/volmark.1.gz usr/share/doc/volmark/copyright; do
    [ -f "$root/$f" ] || fail "missing /$f"
done
for size in 16 22 24 32 48 64 128 256; do
    png=$root/usr/share/icons/hicolor/${size}x${size}/apps/org.volmark.Volmark.png
    [ -f "$png" ] || fail "missing icon $size"
done
for program in volmark volmark-script; do
    [ "$(readlink "$root/usr/bin/$program")" = "../libexec/volmark/$program" ] ||
        fail "/usr/bin/$program is not the relative link ../libexec/volmark/$program"
    [ -f "$root/usr/share/man/man1/$program.1.gz" ] || echo "note: no manual page $program(1) yet"
done
# Nothing in the linker's folders: no ldconfig due, nothing another package links.
in_lib=$(cd "$root" && { find usr/lib lib -mindepth 1 2>/dev/null || true; } | head -n 1)
[ -z "$in_lib" ] || fail "the package installs into a library folder: /$in_lib"
echo "$(find "$root" -type f -o -type l | wc -l) files and links; /usr/bin/volmark -> $(readlink "$root/usr/bin/volmark")"

step "Desktop entry, AppStream description, manual page"
desktop-file-validate "$root/usr/share/applications/org.volmark.Volmark.desktop"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.volmark.Volmark.metainfo.xml"
for page in "$root"/usr/share/man/man1/*.1.gz; do
    man_warnings=$(zcat "$page" | groff -ww -man -Tutf8 2>&1 >/dev/null)
    [ -z "$man_warnings" ] || fail "groff, $(basename "$page"): $man_warnings"
    echo "$(basename "$page"): no warnings"
done

volmark=$root/usr/bin/volmark
in_empty_folder() {
    local dir=$tmp/$1
    shift
    mkdir "$dir"
    (cd "$dir" && "$@")
}

step "--version"
# One version everywhere: the package's is what the programs print.
out=$(in_empty_folder version "$volmark" --version) || fail "--version ended with $?"
echo "$out"
[ "$(head -n 1 <<<"$out")" = "Volmark $version" ] || fail "--version does not print Volmark $version"
[ -z "$(ls -A "$tmp/version")" ] || fail "--version created files"
if out=$(cd "$tmp/version" && "$root/usr/bin/volmark-script" --version 2>/dev/null); then
    echo "$out"
    [[ "$(head -n 1 <<<"$out")" == *" $version" ]] ||
        fail "volmark-script --version does not print $version"
fi

step "No display"
# A display number nobody serves, as after ssh -X or in tmux once X is gone.
stale=77
while [ -e "/tmp/.X11-unix/X$stale" ] || [ -e "/tmp/.X$stale-lock" ]; do stale=$((stale + 1)); done
no_display() {
    local name=$1
    shift
    local status=0
    in_empty_folder "$name" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$@" \
        "$volmark" 2>"$tmp/$name.err" || status=$?
    echo "$* volmark: exit status $status; $(cat "$tmp/$name.err")"
    [ "$status" = 255 ] || fail "$name: the exit status is $status, not 255"
    [ "$(wc -l <"$tmp/$name.err")" = 1 ] || fail "$name: not one line"
    [ -z "$(ls -A "$tmp/$name")" ] || fail "$name: it created $(ls -A "$tmp/$name")"
}
no_display nodisplay
no_display staledisplay "DISPLAY=:$stale"
no_display stalewayland "WAYLAND_DISPLAY=$tmp/wayland-gone" "DISPLAY=:$stale"

step "Unattended run against the real telnetd"
if ! bash "$here/demo.sh" "$volmark" >"$tmp/demo.out" 2>&1; then
    cat "$tmp/demo.out"
    fail "the unattended run did not end with 0"
fi
grep -q 'DoCommand_WM_QUIT1' "$tmp/demo.out" || fail "the run did not reach its terminator"
tail -n 1 "$tmp/demo.out"

step "The window: platform plug-in, language module beside the real file"
# The window opens through the bin/ link, on Xvfb (the X11 plug-in a desktop
# uses) when it is installed, else offscreen; the system calls show which files
# it opened. SIGTERM then closes it as its close box would.
window_env=(QT_QPA_PLATFORM=offscreen)
xvfb_pid=
xvfb_pid_used=
if command -v Xvfb >/dev/null; then
    display=$((stale + 1))
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -nolisten tcp -noreset -displayfd 3 3>"$tmp/xvfb.display" 2>"$tmp/xvfb.err" &
    xvfb_pid=$!
    for _ in $(seq 1 300); do
        [ -s "$tmp/xvfb.display" ] && break
        kill -0 "$xvfb_pid" 2>/dev/null || break
        sleep 0.1
    done
    [ -s "$tmp/xvfb.display" ] || fail "Xvfb did not start: $(cat "$tmp/xvfb.err")"
    window_env=(DISPLAY=":$display" XAUTHORITY=/dev/null)
    xvfb_pid_used=yes
fi
mkdir "$tmp/window"
(cd "$tmp/window" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "${window_env[@]}" \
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
# Let the window show itself (fonts, icons), then close it.
sleep 3
kill -0 "$program_pid" 2>/dev/null || fail "the window ended by itself"
# The first line of the trace is the program's own (strace names its process).
window_pid=$(awk 'NR == 1 { print $1 }' "$tmp/window.trace" 2>/dev/null)
# The shared objects the open window has loaded (libraries and plug-ins).
if [ -n "$window_pid" ]; then
    awk '$6 ~ /\.so(\.|$)/ { print $6 }' "/proc/$window_pid/maps" 2>/dev/null | sort -u >"$tmp/window.maps" || true
    kill -TERM "$window_pid" 2>/dev/null || true
fi
window_status=0
wait "$program_pid" || window_status=$?
program_pid=
if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" || true; xvfb_pid=; fi
[ -n "$opened" ] || fail "the window did not open a language module"
[ "$window_status" = 0 ] || fail "the window closed by SIGTERM ended with $window_status"
module=$(grep -o '"[^"]*volmark.ENU"' "$tmp/window.trace" | head -n 1 | tr -d '"')
echo "${window_env[*]}: opened $module"
[ "$module" = "$private/volmark.ENU" ] || fail "the module was looked for at $module"
plugin=$(grep '/qt6/plugins/platforms/' "$tmp/window.maps" | head -n 1)
echo "platform plug-in: $plugin"
[ -n "$plugin" ] || fail "the window loaded no platform plug-in"
if [ -n "$xvfb_pid_used" ]; then
    [ "$(basename "$plugin")" = libqxcb.so ] || fail "on X11 the window loaded $plugin, not the X11 plug-in"
fi

# The packages of the shared objects the window loaded from the system, and the
# closure of Depends without the recommended ones (each package's name).
owners=$(grep -v "^$root" "$tmp/window.maps" | while read -r f; do
    real=$(readlink -f "$f")
    for candidate in "$f" "$real" "${real#/usr}" "/usr$real"; do
        owner=$(dpkg-query -S "$candidate" 2>/dev/null | head -n 1 | cut -d: -f1 | cut -d, -f1) || true
        if [ -n "$owner" ]; then echo "$owner"; break; fi
    done
done | sort -u)
depends_list=$(sed 's/([^)]*)//g; s/[,|]/\n/g' <<<"$depends" | tr -d ' ' | grep -v '^$')
closure=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
    --no-replaces --no-enhances $depends_list 2>/dev/null | grep -v '^ ' | tr -d '<>' | cut -d: -f1 |
    sort -u)
extra=$(comm -23 <(echo "$owners") <(echo "$closure") | tr '\n' ' ')
echo "the window loaded shared objects of $(wc -w <<<"$owners") packages"
# The platform plug-in must come with Depends; what the toolkit loads only when
# it is installed (the cursor library, GL integrations, ...) may lie outside.
plugin_package=$(dpkg-query -S "$plugin" 2>/dev/null | head -n 1 | cut -d: -f1)
grep -qx "$plugin_package" <<<"$closure" ||
    fail "the platform plug-in's package $plugin_package is not pulled in by Depends"
echo "platform plug-in from $plugin_package, which Depends pulls in"
[ -z "$extra" ] || echo "loaded because installed, not needed (outside Depends): $extra"

step "Package check passed: $(basename "$deb")"
