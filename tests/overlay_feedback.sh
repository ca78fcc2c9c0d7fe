#!/bin/sh
# SPDX-License-Identifier: ISC
# Shows that output reaching the input under a name no device and inode
# check can see ends the run instead of feeding it: the input is read through
# an overlay's merged view while standard output appends to the same file in
# the overlay's upper layer, which reports another device. The file is read
# only up to its size at opening, and its growth is reported: "input file
# FILE changed while it was read.", status 1. The overlay lies on a small
# tmpfs, so a binary that fed on its own output stops when that is full.
# Needs root (mount), so it is not a CTest test.
#   tests/overlay_feedback.sh [BINARY]        (default: build/aclstrip)
set -eu
cd "$(dirname "$0")/.."
binary=$(realpath "${1:-build/aclstrip}")

work=$(mktemp -d)
# Standard error goes elsewhere, where a full tmpfs cannot swallow it.
err=$(mktemp)
mount -t tmpfs -o size=256m tmpfs "$work"
cleanup() {
    umount "$work/merged" 2>/dev/null || true
    umount "$work"
    rmdir "$work"
    rm -f "$err"
}
trap cleanup EXIT
mkdir "$work/lower" "$work/upper" "$work/work" "$work/merged"
# An export of 8 MB, more than the output buffer, so that output is written
# while the input is still being read.
awk 'BEGIN {
    for (i = 0; size < 8000000; i++) {
        entry = sprintf("dn: cn=user %d,o=example\ncn: user %d\ndescription: an entry of the export\n\n", i, i)
        printf "%s", entry; size += length(entry)
    }
}' > "$work/upper/input.ldif"
mount -t overlay overlay -o "lowerdir=$work/lower,upperdir=$work/upper,workdir=$work/work" "$work/merged"
size_before=$(stat -c %s "$work/upper/input.ldif")
echo "merged view: device $(stat -c %d "$work/merged/input.ldif"), upper layer: device $(stat -c %d "$work/upper/input.ldif")"

status=0
timeout 60 "$binary" "$work/merged/input.ldif" >> "$work/upper/input.ldif" 2> "$err" || status=$?
size_after=$(stat -c %s "$work/upper/input.ldif")
echo "status $status, standard error: $(cat "$err")"
echo "input $size_before bytes before the run, $size_after after"
expected="$binary input file $work/merged/input.ldif changed while it was read."
# At most the input's own bytes come back out, once.
if [ "$status" -ne 1 ] || [ "$(cat "$err")" != "$expected" ] || [ "$size_after" -gt $((2 * size_before)) ]; then
    echo "overlay_feedback: FAILED" >&2
    exit 1
fi
echo "overlay_feedback: passed"
