#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds the Debian package from a configured build directory and checks what
# it holds: the command, its manual page (rendered without a warning), the
# ICU runtime among its dependencies, and one version throughout.
#   tests/package_test.sh BUILD_DIR VERSION
set -eu
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
deb=$(ls "$work"/aclstrip_*.deb)
[ "$(basename "$deb")" = "aclstrip_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected name $deb"

dpkg-deb -c "$deb" | awk '{ print $NF }' > "$work/contents"
for path in ./usr/bin/aclstrip ./usr/share/man/man1/aclstrip.1.gz; do
    grep -qx "$path" "$work/contents" || fail "$path missing from the package"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libicu[0-9]' || fail "no ICU runtime among the dependencies"

dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/man/man1/aclstrip.1.gz" > "$work/aclstrip.1"
grep -q "aclstrip $version" "$work/aclstrip.1" || fail "manual page does not show version $version"
groff -ww -man -Tutf8 -P-bou "$work/aclstrip.1" > "$work/rendered" 2> "$work/warnings"
[ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "the manual page renders with warnings"; }
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES NOTES BUGS; do
    grep -q "^$section" "$work/rendered" || fail "manual page has no $section section"
done

# The packaged command runs.
printf 'dn: cn=a\naclsource: cn=a\naclentry: x\n' > "$work/input.ldif"
[ "$("$work/root/usr/bin/aclstrip" "$work/input.ldif")" = "$(printf 'dn: cn=a\naclentry: x\n')" ] ||
    fail "the packaged aclstrip gives the wrong output"
echo "package_test: $(basename "$deb") is sound"
