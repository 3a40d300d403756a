# One device's whole turn on its runner, as one process: the working folder,
# the stored script (from the lines on standard input), the run, the copy of
# its log, and the removal of the script. The role runs it with "sh -c".
#
#   sh -c "$(cat volmark-run.sh)" volmark-run MODE DIR NAME HOST PORT TIMEOUT \
#       KILL_AFTER VOLMARK VOLMARK_SCRIPT LOG_COPY KEEP_SCRIPT PROTOCOL USER SECRETS
#       < input
#
# MODE is "run", or "check": then nothing is run and nothing is written, and
# the outcome says what a run would write. LOG_COPY, where not empty, is the
# file the log is copied to (the runner is the controller). KEEP_SCRIPT "true"
# keeps the stored script in the folder; otherwise it is removed when the
# turn ends, however it ends. PROTOCOL is telnet or ssh; USER, where not
# empty, is the SSH login. An SSH password comes in the environment
# (VOLMARK_SSH_PASSWORD) and goes to the run only.
# SECRETS names the script's secrets (separated by
# blanks): the input begins with their values, one a line in that order, and
# each goes to the run as the environment variable of its name (never on a
# command line, never into a file); the script's lines follow.
#
# Standard output carries the outcome, one "key: value" a line (folder,
# script, run, log), for the role to read; standard error carries Volmark's
# own report of a failed run, or volmark-script's reason when the script
# could not be stored. The lines never appear in either. The exit status is 0
# once the outcome is written, whatever the run came to.

set -u
umask 077

mode=$1 dir=$2 name=$3 host=$4 port=$5 limit=$6 kill_after=$7
volmark=$8 volmark_script=$9
shift 9
log_copy=$1 keep=$2 protocol=${3:-telnet} user=${4:-} secrets=${5:-}

# The secrets' values: exported for the run only.
for secret in $secrets; do
    IFS= read -r value || exit 1
    export "$secret=$value"
done
unset value
secret_options=
for secret in $secrets; do
    secret_options="$secret_options --secret $secret"
done

# The stored script's file in FOLDER/Script: volmark-script matches the name
# without regard to letter case (ASCII letters here), an existing entry first.
stored() {
    want=$(printf '%s.xml' "$name" | LC_ALL=C tr '[:upper:]' '[:lower:]')
    for f in "$1"/Script/* "$1"/Script/.[!.]*; do
        [ -f "$f" ] && [ ! -L "$f" ] || continue
        if [ "$(basename "$f" | LC_ALL=C tr '[:upper:]' '[:lower:]')" = "$want" ]; then
            printf '%s\n' "$f"
            return
        fi
    done
}

digest() {
    if [ -n "$1" ]; then sha256sum <"$1" | cut -d ' ' -f 1; fi
}

# Stores the lines of standard input as the script in FOLDER, quietly: what
# volmark-script says goes to standard error only when it fails.
store() {
    if [ -n "$user" ]; then
        set -- "$1" --user "$user"
    fi
    dest=$1
    shift
    # shellcheck disable=SC2086 # the names are letters, digits and _
    err=$(cd "$dest" && VOLMARK_SSH_PASSWORD= "$volmark_script" import "$name" --host "$host" \
        --port "$port" --protocol "$protocol" "$@" $secret_options 2>&1 >/dev/null)
    status=$?
    if [ "$status" -ne 0 ]; then
        echo "script: not stored (volmark-script exit status $status)"
        [ -z "$err" ] || printf '%s\n' "$err" >&2
    fi
    return "$status"
}

if [ "$mode" = check ]; then
    if [ -d "$dir" ]; then
        echo "folder: $dir"
    else
        echo "folder: $dir (would be made)"
    fi
    # The script is stored in a scratch folder with the same state file (so
    # the same key when protection is on) and compared with the stored one.
    scratch=$(mktemp -d) || exit 1
    trap 'rm -rf "$scratch"' EXIT
    trap 'exit 143' TERM
    trap 'exit 130' INT
    trap 'exit 129' HUP
    mkdir "$scratch/State" "$scratch/Script" || exit 1
    if [ -f "$dir/State/AppState.xml" ]; then
        cp "$dir/State/AppState.xml" "$scratch/State/" || exit 1
    fi
    old=$(stored "$dir")
    if [ -n "$old" ]; then
        cp "$old" "$scratch/Script/" || exit 1
    fi
    store "$scratch" || exit 0
    new=$(stored "$scratch")
    if [ -z "$old" ]; then
        echo "script: $dir/Script/$(basename "$new") would be written (new)"
    elif cmp -s "$old" "$new"; then
        echo "script: $old would be written (unchanged)"
    else
        echo "script: $old would be written (changed)"
    fi
    echo "run: would run $volmark $name"
    if [ -n "$log_copy" ]; then
        echo "log: would be copied to $log_copy"
    fi
    exit 0
fi

# The stored script goes when the turn ends, however it ends.
finish() {
    if [ "$keep" != true ]; then
        f=$(stored "$dir")
        if [ -n "$f" ]; then
            rm -f "$f" && echo "removed: $f"
        fi
    fi
}
trap finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
trap 'exit 129' HUP

if [ -d "$dir" ]; then
    echo "folder: $dir"
else
    mkdir -p "$dir" || {
        echo "folder: $dir (cannot be made)"
        exit 0
    }
    echo "folder: $dir (made)"
fi
# volmark-script adds Script, Volmark adds Log (and anything missing).
mkdir -p "$dir/State" || exit 0

old=$(stored "$dir")
before=$(digest "$old")
store "$dir" || exit 0
new=$(stored "$dir")
after=$(digest "$new")
if [ -z "$old" ]; then
    echo "script: $new (new)"
elif [ "$before" = "$after" ]; then
    echo "script: $new (unchanged)"
else
    echo "script: $new (changed)"
fi

# The run's own standard error is the command's: Volmark's report.
(cd "$dir" && exec timeout --signal=TERM "--kill-after=$kill_after" "$limit" \
    "$volmark" "$name" </dev/null >/dev/null)
echo "run: exit status $?"

if [ -n "$log_copy" ]; then
    # Copied through a new file of the log folder and renamed over the copy,
    # so an existing copy (or a link in its place) is replaced, not written
    # through; the umask makes it 0600, the folder is kept 0700.
    logs=$(dirname "$log_copy")
    if ! reason=$(mkdir -p "$logs" 2>&1 && chmod 0700 "$logs" 2>&1); then
        echo "log: not copied: $reason"
    elif ! part=$(mktemp "$logs/.volmark-log.XXXXXX" 2>&1); then
        echo "log: not copied: $part"
    elif reason=$(cat "$dir/Log/Telnet.log" 2>&1 >"$part") && mv -f "$part" "$log_copy"; then
        echo "log: $log_copy"
    else
        rm -f "$part"
        echo "log: not copied: ${reason:-cannot rename $part}"
    fi
fi
exit 0
