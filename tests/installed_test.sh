#!/bin/sh
# SPDX-License-Identifier: ISC
# The installed command as its users meet it: the bundled example gives the
# output that README.md shows, and each input it refuses gives nothing on
# standard output, its one message on standard error and status 1. The
# command is run as "aclstrip" from BINDIR, so the messages name it so.
# autopkgtest runs it on the installed package (debian/tests/control), the
# RPM's %check on the package's staged tree.
#   sh tests/installed_test.sh [BINDIR]     (BINDIR: /usr/bin unless named)
set -u
bindir=$(cd "${1:-/usr/bin}" && pwd)
examples=$(cd "$(dirname "$0")/../examples" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0
: > expected.out

# check NAME OUTPUT STATUS MESSAGE ARG...: runs aclstrip ARG... here with
# standard output appended to OUTPUT, and compares its standard error with
# MESSAGE (a line, or nothing) and its exit status with STATUS. An OUTPUT of
# "out" must then hold what expected.out holds (nothing unless a case puts
# something there).
check() {
    name=$1 output=$2 status=$3 message=$4
    shift 4
    if [ -n "$message" ]; then printf '%s\n' "$message"; fi > expected.err
    : > out
    PATH="$bindir:$PATH" aclstrip "$@" >> "$output" 2> err
    got=$?
    if [ "$got" -eq "$status" ] && cmp -s err expected.err && cmp -s out expected.out; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "installed_test: $name: status $got (expected $status); standard error:" >&2
        cat err >&2
    fi
    : > expected.out
}

cp "$examples/export.ldif" export.ldif
cp "$examples/export.stripped.ldif" expected.out
check "the bundled example" out 0 "" export.ldif
check "no argument" out 1 "usage: aclstrip inputfile "
check "a question mark" out 1 "usage: aclstrip inputfile " "-?"
check "a missing file" out 1 "aclstrip unable to open input file missing.ldif." missing.ldif
check "a directory" out 1 "aclstrip unable to open input file .." .
# The lines before the unfit one stay written.
printf 'dn: cn=a\ncn: a\nno colon\n' > unfit.ldif
printf 'dn: cn=a\ncn: a\n' > expected.out
check "a line that no export holds" out 1 \
    "inputfile unfit.ldif was not generated from earlier versions of treedump:line number:3" unfit.ldif
check "the input as the output" export.ldif 1 "aclstrip input file export.ldif is also the output file." \
    export.ldif
if [ -w /dev/full ]; then
    check "a full output device" /dev/full 1 "aclstrip unable to write standard output." export.ldif
fi

echo "installed_test: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
