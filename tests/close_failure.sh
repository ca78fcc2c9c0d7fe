#!/bin/sh
# SPDX-License-Identifier: ISC
# Shows that a write failure reported only when standard output is closed
# ends the run with the write-failure message and status 1. Mounts a FUSE
# file system (tests/support/failing_close_fs.py) that takes every write and
# fails the close after it with EIO, and writes the example's output into it. Needs
# root and /dev/fuse, so it is not a CTest test; installs fuse and python3-fuse.
#   tests/close_failure.sh [BINARY]        (default: build/aclstrip)
set -eu
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/aclstrip}")
sh scripts/install-packages.sh fuse python3-fuse

work=$(mktemp -d)
mkdir "$work/mnt"
/usr/bin/python3 tests/support/failing_close_fs.py "$work/mnt" -f -s &
file_system=$!
cleanup() {
    fusermount -u "$work/mnt" 2>/dev/null || true
    wait "$file_system" || true
    rm -rf "$work"
}
trap cleanup EXIT
tries=0
until mountpoint -q "$work/mnt"; do
    tries=$((tries + 1))
    [ "$tries" -le 100 ] || { echo "close_failure: the file system did not mount" >&2; exit 1; }
    sleep 0.1
done

status=0
"$binary" examples/export.ldif > "$work/mnt/out" 2> "$work/err" || status=$?
echo "exit status: $status"
echo "standard error: $(cat "$work/err")"
cmp -s "$work/mnt/out" examples/export.stripped.ldif && echo "every byte was written; only the close failed"
[ "$status" -eq 1 ] && [ "$(cat "$work/err")" = "$binary unable to write standard output." ] || {
    echo "close_failure: FAILED, the failed close went unreported" >&2
    exit 1
}
echo "close_failure: passed"
