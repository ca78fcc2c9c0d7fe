#!/bin/sh
# SPDX-License-Identifier: ISC
# Shows two faults that need a FUSE file system (tests/support/stalling_fs.py),
# and so root and /dev/fuse, which keeps them out of CTest:
# - a stop never waits for the input: the input's first MiB ends in an unfit
#   line and a read past it never returns, as on a stalled network or FUSE
#   file. The binary must print its message and end on its own. On one CPU
#   (no reading thread) nothing may be read after the message, so the process
#   is gone; with the reading thread, its read stays in the kernel, which
#   lets a FUSE read the file system has taken end only with an answer, so
#   the main thread must have ended and the script then aborts the file
#   system's connection to let the process go;
# - a file that answers EAGAIN to every write, while poll calls it ready, is
#   a write failure, not waited on for ever (timeout(1)'s status 124: hung).
# Installs fuse and python3-fuse.
#   tests/fuse_faults.sh [BINARY]        (default: build/aclstrip)
set -eu
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/aclstrip}")
sh scripts/install-packages.sh fuse python3-fuse
mountpoint -q /sys/fs/fuse/connections || mount -t fusectl fusectl /sys/fs/fuse/connections

work=$(mktemp -d)
mkdir "$work/mnt"
file_system=""
# A dn line, plain lines to about 1 MB, a line without a colon, and plain
# lines to 3 MiB.
awk 'BEGIN {
    print "dn: cn=a"; size = 9
    while (size < 1000000) { print "description: a plain line of the export"; size += 40 }
    print "no colon"
    while (size < 3145728) { print "description: a plain line of the export"; size += 40 }
}' > "$work/export.ldif"
unfit_line=$(grep -n -m 1 '^no colon$' "$work/export.ldif" | cut -d: -f1)
unfit="inputfile $work/mnt/export.ldif was not generated from earlier versions of treedump:line number:$unfit_line"

mount_fs() {
    STALLING_FS_EXPORT=$work/export.ldif /usr/bin/python3 tests/support/stalling_fs.py "$work/mnt" -f &
    file_system=$!
    tries=0
    until mountpoint -q "$work/mnt"; do
        tries=$((tries + 1))
        [ "$tries" -le 100 ] || { echo "fuse_faults: the file system did not mount" >&2; exit 1; }
        sleep 0.1
    done
}
# Aborting the connection ends every request the file system holds.
unmount_fs() {
    device=$(mountpoint -d "$work/mnt")
    echo 1 > "/sys/fs/fuse/connections/${device#*:}/abort"
    fusermount -u -z "$work/mnt" 2>/dev/null || true
    kill -KILL "$file_system" 2>/dev/null || true
    wait "$file_system" 2>/dev/null || true
    file_system=""
}
cleanup() {
    [ -z "$file_system" ] || unmount_fs
    rm -rf "$work"
}
trap cleanup EXIT

# Each thread of process $1: its id, state and where it waits in the kernel.
threads_of() {
    for task in /proc/"$1"/task/*; do
        printf ' thread %s %s %s;' "${task##*/}" "$(cut -d' ' -f3 "$task/stat")" "$(cat "$task/wchan")"
    done
}

failed=0
fail() {
    echo "fuse_faults: FAILED: $1" >&2
    failed=1
}

# stalled_input NAME WHOLE [PREFIX...]: WHOLE is "gone" where the process
# must be gone on its own, "main" where its main thread must have ended.
stalled_input() {
    name=$1 whole=$2
    shift 2
    mount_fs
    "$@" "$binary" "$work/mnt/export.ldif" > /dev/null 2> "$work/err" &
    pid=$!
    waited=0
    while [ "$waited" -lt 200 ] && [ -e "/proc/$pid/task/$pid" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat")" != Z ]; do
        sleep 0.1
        waited=$((waited + 1))
    done
    if [ ! -e "/proc/$pid/task/$pid" ] || [ -z "$(ls "/proc/$pid/task" 2>/dev/null)" ]; then
        ended="gone on its own"
    elif [ "$(cut -d' ' -f3 "/proc/$pid/stat")" = Z ]; then
        ended="main thread ended, left in the kernel:$(threads_of "$pid")"
    else
        ended="still running after 20 s:$(threads_of "$pid")"
    fi
    unmount_fs
    status=0
    wait "$pid" || status=$?
    echo "$name: after $((waited / 10)).$((waited % 10)) s $ended status $status, standard error: $(cat "$work/err")"
    [ "$(cat "$work/err")" = "$unfit" ] && [ "$status" -eq 1 ] || fail "$name"
    case $whole:$ended in
    gone:gone*) ;;
    main:gone* | main:main*) ;;
    *) fail "$name" ;;
    esac
}

stalled_input "stalled input, reading thread" main
stalled_input "stalled input, one CPU" gone taskset -c 0

mount_fs
status=0
timeout 20 "$binary" examples/export.ldif > "$work/mnt/out" 2> "$work/err" || status=$?
echo "EAGAIN on every write: status $status, standard error: $(cat "$work/err")"
[ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$binary unable to write standard output." ] || fail "EAGAIN on every write"
unmount_fs

[ "$failed" -eq 0 ] || exit 1
echo "fuse_faults: passed"
