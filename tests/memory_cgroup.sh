#!/bin/sh
# SPDX-License-Identifier: ISC
# A run in a memory cgroup of 256 MiB, as root (cgroup v2, or v1's memory
# controller): a 3 GiB description line passes through in a few megabytes,
# and a 3 GiB source DN, which is held whole for the DN test, ends the run
# with the out-of-memory message and status 1, not the kernel's kill.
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
    echo 256M > "$group/memory.max"
    echo 0 > "$group/memory.swap.max" 2>/dev/null || true
elif [ -d /sys/fs/cgroup/memory ]; then
    group=/sys/fs/cgroup/memory/aclstrip-memory-$$
    mkdir "$group"
    echo 256M > "$group/memory.limit_in_bytes"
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
echo "memory_cgroup: passed"
