#!/bin/sh
# SPDX-License-Identifier: ISC
# A regular file that can be read only in order (a FUSE file opened
# non-seekable, tests/support/nonseekable_fs.py: pread fails with ESPIPE)
# is filtered whole, with the bytes and status of the same export read from
# an ordinary file: by the build that cuts every input into ranges
# (tests/aclstrip_ranged) and by the command on a 32 MiB export, which it
# would cut into ranges where three CPUs are usable. Needs root and
# /dev/fuse, which keeps it out of CTest.
#   tests/nonseekable_input.sh [BUILD_DIR]        (default: build)
set -eu
cd "$(dirname "$0")/.."
build=$(realpath "${1:-build}")
work=$(mktemp -d)
mkdir "$work/mnt"
file_system=""
cleanup() {
    if [ -n "$file_system" ]; then
        umount "$work/mnt" 2>/dev/null || true
        wait "$file_system" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "nonseekable_input: $*" >&2; exit 1; }

mount_fs() {
    NONSEEKABLE_FS_EXPORT=$1 /usr/bin/python3 tests/support/nonseekable_fs.py "$work/mnt" &
    file_system=$!
    tries=0
    until [ -f "$work/mnt/export.ldif" ]; do
        tries=$((tries + 1))
        [ $tries -le 100 ] || fail "the file system did not come up"
        sleep 0.1
    done
}
unmount_fs() {
    umount "$work/mnt"
    wait "$file_system" || true
    file_system=""
}

# binary EXPORT: the same bytes and status from the file system as from the
# file itself.
same_as_file() {
    expected=0
    "$1" "$2" > "$work/expected" 2> "$work/expected_err" || expected=$?
    mount_fs "$2"
    if python3 -c 'import os, sys; os.pread(os.open(sys.argv[1], os.O_RDONLY), 1, 0)' "$work/mnt/export.ldif" \
        2>/dev/null; then
        fail "the file system answered a read at an offset"
    fi
    status=0
    "$1" "$work/mnt/export.ldif" > "$work/out" 2> "$work/err" || status=$?
    unmount_fs
    echo "$(basename "$1") $(stat -c %s "$2") bytes: status $status, $(stat -c %s "$work/out") bytes out"
    [ "$status" -eq "$expected" ] || fail "status $status, not $expected: $(head -n 2 "$work/err")"
    cmp -s "$work/out" "$work/expected" || fail "the output differs from the file's"
}

same_as_file "$build/tests/aclstrip_ranged" examples/export.ldif
"$build/tests/make_export" $((32 << 20)) 7 > "$work/export.ldif"
same_as_file "$build/aclstrip" "$work/export.ldif"
echo "nonseekable_input: passed"
