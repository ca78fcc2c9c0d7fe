#!/bin/sh
# SPDX-License-Identifier: ISC
# A run in a memory cgroup of 512 MiB, as root (cgroup v2, or v1's memory
# controller): a 3 GiB description line passes through in a few megabytes,
# and a 3 GiB source DN, which is held whole for the DN test, ends the run
# with the out-of-memory message and status 1, not the kernel's kill.
# Then, in a mount namespace of its own, the files of the process's own
# memory group are replaced by ones that leave 2 MiB of room (limit 512 MiB,
# usage 510 MiB, no cache: other processes' memory that the kernel can
# reclaim): the example export and a 64 MiB one (the ranged path where
# three CPUs are usable and idle) are filtered whole, as without the group.
#   tests/memory_cgroup.sh ACLSTRIP
set -eu
aclstrip=$(realpath "$1")
work=$(mktemp -d)
group=""
cleanup() {
    [ -n "$group" ] && [ -d "$group" ] && rmdir "$group" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "memory_cgroup: $*" >&2; exit 1; }

if [ -f /sys/fs/cgroup/cgroup.controllers ] && grep -qw memory /sys/fs/cgroup/cgroup.controllers; then
    group=/sys/fs/cgroup/aclstrip-memory-$$
    mkdir "$group"
    echo 512M > "$group/memory.max"
    echo 0 > "$group/memory.swap.max" 2>/dev/null || true
elif [ -d /sys/fs/cgroup/memory ]; then
    group=/sys/fs/cgroup/memory/aclstrip-memory-$$
    mkdir "$group"
    echo 512M > "$group/memory.limit_in_bytes"
else
    fail "no memory cgroup controller to use"
fi

gigabytes=3
line() { head -c $((gigabytes << 30)) /dev/zero | tr '\0' "$1"; }
{ printf 'dn: cn=a\naclsource: cn=a\ndescription: '; line d; printf '\ncn: a\n'; } > "$work/description.ldif"
{ printf 'dn: cn=a\ncn: a\naclsource: cn='; line s; printf '\naclentry: x\n'; } > "$work/source.ldif"

# The run joins the group first; /usr/bin/time reports its peak memory.
in_group() {
    sh -c 'echo $$ > "$1/cgroup.procs" && shift && exec "$@"' sh "$group" "$@"
}

status=0
in_group /usr/bin/time -f '%M' "$aclstrip" "$work/description.ldif" > "$work/out" 2> "$work/err" || status=$?
peak=$(tail -n 1 "$work/err")
echo "3 GiB description line: status $status, $(stat -c %s "$work/out") bytes out, peak $peak KB resident"
[ "$status" -eq 0 ] || fail "the description line did not pass: $(head -n 3 "$work/err")"

status=0
in_group "$aclstrip" "$work/source.ldif" > "$work/out" 2> "$work/err" || status=$?
echo "3 GiB source DN: status $status, message: $(cat "$work/err")"
[ "$status" -eq 1 ] || fail "expected status 1, got $status (137: killed by the kernel)"
[ "$(cat "$work/err")" = "out of memory, program stopped" ] || fail "expected the out-of-memory message"
[ "$(cat "$work/out")" = "$(printf 'dn: cn=a\ncn: a')" ] || fail "expected the lines before the source line"
rmdir "$group"
group=""

# little_room COMMAND...: COMMAND with the own memory group's files
# replaced, in a private mount namespace, by a limit of 512 MiB and a usage
# of 510 MiB.
little_room() {
    fake=$work/fake
    if own=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}:\(.*\)$/\3/p' /proc/self/cgroup) &&
        [ -n "$own" ] && [ -d /sys/fs/cgroup/memory ]; then
        top=/sys/fs/cgroup/memory
        mkdir -p "$fake$own"
        echo $((512 << 20)) > "$fake$own/memory.limit_in_bytes"
        echo $((510 << 20)) > "$fake$own/memory.usage_in_bytes"
        printf 'cache 0\ntotal_cache 0\n' > "$fake$own/memory.stat"
    else
        top=/sys/fs/cgroup
        own=$(sed -n 's/^0::\(.*\)$/\1/p' /proc/self/cgroup)
        mkdir -p "$fake$own"
        echo $((512 << 20)) > "$fake$own/memory.max"
        echo $((510 << 20)) > "$fake$own/memory.current"
        echo 'file 0' > "$fake$own/memory.stat"
    fi
    unshare -m sh -c 'mount --make-rprivate / && mount --bind "$0" "$1" && shift && exec "$@"' "$fake" "$top" "$@"
}
# Entries of a dn line, a source line naming the entry itself or another,
# an access-control line and a plain line, to 64 MiB.
awk 'BEGIN {
    for (i = 0; size < 67108864; i++) {
        entry = sprintf("dn: cn=%d\naclsource: cn=%d\naclentry: x\ndescription: a line of the export\n\n", i, i - i % 3)
        printf "%s", entry
        size += length(entry)
    }
}' > "$work/export.ldif"
for export in "$(dirname "$(realpath "$0")")/../examples/export.ldif" "$work/export.ldif"; do
    "$aclstrip" "$export" > "$work/expected"
    status=0
    little_room "$aclstrip" "$export" > "$work/out" 2> "$work/err" || status=$?
    echo "2 MiB of room, $(stat -c %s "$export") bytes: status $status, $(stat -c %s "$work/out") bytes out"
    [ "$status" -eq 0 ] || fail "a run that fits failed: $(tail -c 200 "$work/out") $(head -n 3 "$work/err")"
    cmp -s "$work/out" "$work/expected" || fail "the output differs from the run's without the group"
done
echo "memory_cgroup: passed"
