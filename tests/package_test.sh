#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds the packages from a configured build directory and checks what they
# hold. The .deb: the command (stripped and hardened), its manual page
# (rendered without a warning, lint-clean, naming whom to report bugs to),
# the copyright file and the changelog, directories anyone may enter, the
# ICU runtime among its dependencies, and one version throughout. The .rpm:
# the same files, the licence marked as such, and the ICU library among its
# requirements. The source packages (debian/, packaging/aclstrip.spec): the
# same version, copyright file, description and suggestion.
#   tests/package_test.sh BUILD_DIR VERSION SOURCE_DIR
set -eu
build=$1
version=$2
source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package_test: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" >/dev/null
deb=$(ls "$work"/aclstrip_*.deb)
[ "$(basename "$deb")" = "aclstrip_${version}_$(dpkg --print-architecture).deb" ] || fail "unexpected name $deb"

dpkg-deb -c "$deb" | awk '{ print $NF }' > "$work/contents"
for path in ./usr/bin/aclstrip ./usr/share/man/man1/aclstrip.1.gz \
    ./usr/share/doc/aclstrip/copyright ./usr/share/doc/aclstrip/changelog.gz; do
    grep -qx "$path" "$work/contents" || fail "$path missing from the package"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version is not $version"
dpkg-deb -f "$deb" Depends | grep -q 'libicu[0-9]' || fail "no ICU runtime among the dependencies"
[ "$(dpkg-deb -f "$deb" Suggests)" = ldap-utils ] || fail "the .deb does not suggest ldap-utils"
dpkg-deb -c "$deb" | awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" { print; bad = 1 } END { exit bad }' ||
    fail "the .deb holds directories not everyone may enter"

dpkg-deb -x "$deb" "$work/root"
zcat "$work/root/usr/share/man/man1/aclstrip.1.gz" > "$work/aclstrip.1"
grep -q "aclstrip $version" "$work/aclstrip.1" || fail "manual page does not show version $version"
grep -qx '.I \\%/usr/share/doc/aclstrip/copyright' "$work/aclstrip.1" ||
    fail "the manual page does not name the packaged copyright file"
groff -ww -man -Tutf8 -P-bou "$work/aclstrip.1" > "$work/rendered" 2> "$work/warnings"
[ ! -s "$work/warnings" ] || { cat "$work/warnings" >&2; fail "the manual page renders with warnings"; }
mandoc -Tlint "$work/aclstrip.1" >&2 || fail "mandoc -Tlint finds fault with the manual page"
sed -n '/^REPORTING BUGS/,/^SEE ALSO/p' "$work/rendered" | grep -q '<.*@.*>' ||
    fail "the manual page names no address for bug reports"
for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" DIAGNOSTICS EXAMPLES NOTES BUGS \
    "REPORTING BUGS" AUTHORS "SEE ALSO"; do
    grep -q "^$section" "$work/rendered" || fail "manual page has no $section section"
done

doc=$work/root/usr/share/doc/aclstrip
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"
grep -qx 'License: ISC' "$doc/copyright" || fail "the copyright file does not give the ISC licence"
zcat "$doc/changelog.gz" > "$work/changelog"
head -n 1 "$work/changelog" | grep -q "^aclstrip ($version) " || fail "the changelog does not open with $version"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Maintainer 2>&1)" = "$(dpkg-deb -f "$deb" Maintainer)" ] ||
    fail "the changelog's trailer does not name the package's maintainer"

# Stripped, and built with the hardening Debian builds with, unless the build
# directory is one for the sanitizers.
binary=$work/root/usr/bin/aclstrip
! readelf -S "$binary" | grep -q -e '\.symtab' -e '\.debug_' -e '\.comment' || fail "the packaged aclstrip is not stripped"
cache=$build/CMakeCache.txt
if ! grep -q '^ACLSTRIP_SANITIZE:BOOL=ON' "$cache"; then
    readelf -d "$binary" | grep -q 'FLAGS_1.*NOW.*PIE' || fail "aclstrip is not a PIE bound at start-up"
    readelf -l "$binary" | grep -q GNU_RELRO || fail "aclstrip has no read-only relocations"
    nm -D "$binary" | grep -q '__stack_chk_fail' || fail "aclstrip has no stack protector"
    if grep -q -E '^CMAKE_BUILD_TYPE:STRING=(Release|RelWithDebInfo|MinSizeRel)$' "$cache"; then
        nm -D "$binary" | grep -q '_chk@' || fail "aclstrip calls no fortified libc function"
    fi
fi

# The .rpm, which is made wherever rpmbuild is installed.
rpm=$work/aclstrip-${version}-1.$(uname -m).rpm
[ -f "$rpm" ] || fail "no $(basename "$rpm") made (is rpmbuild installed?)"
rpm -qlp "$rpm" > "$work/rpm_contents" 2>/dev/null
for path in /usr/bin/aclstrip /usr/share/man/man1/aclstrip.1.gz /usr/share/doc/aclstrip/copyright; do
    grep -qx "$path" "$work/rpm_contents" || fail "$path missing from the .rpm"
done
grep -q -x -e /usr/share/man -e /usr/share/man/man1 -e /usr/bin "$work/rpm_contents" &&
    fail "the .rpm claims a directory the system owns"
rpm -qpL "$rpm" 2>/dev/null | grep -qx /usr/share/doc/aclstrip/copyright || fail "the .rpm does not mark its licence"
[ "$(rpm -qp --qf '%{VERSION} %{LICENSE}' "$rpm" 2>/dev/null)" = "$version ISC" ] ||
    fail "the .rpm is not version $version under ISC"
rpm -qpR "$rpm" 2>/dev/null | grep -q '^libicuuc\.so\.[0-9]*()' || fail "the .rpm does not require the ICU library"

# The source packages build what cpack builds: the same version, and in
# debian/ the same copyright file, description and suggestion.
[ "$(dpkg-parsechangelog -l "$source/debian/changelog" -S Version)" = "$version-1" ] ||
    fail "debian/changelog is not at version $version-1"
[ "$(sed -n 's/^Version: *//p' "$source/packaging/aclstrip.spec")" = "$version" ] ||
    fail "packaging/aclstrip.spec is not at version $version"
cmp "$doc/copyright" "$source/debian/copyright" || fail "debian/copyright is not the copyright file the build makes"
# control_field NAME: the field's value in debian/control's binary package,
# as dpkg-deb -f gives it.
control_field() {
    awk -v field="$1" '/^Package: aclstrip$/ { binary = 1 }
        binary && index($0, field ":") == 1 { on = 1; sub("^[^:]*: *", ""); print; next }
        on && /^ / { print; next } { on = 0 }' "$source/debian/control"
}
for field in Description Suggests; do
    [ "$(control_field $field)" = "$(dpkg-deb -f "$deb" $field)" ] || fail "debian/control's $field differs from the .deb's"
done

# The packaged command runs.
printf 'dn: cn=a\naclsource: cn=a\naclentry: x\n' > "$work/input.ldif"
[ "$("$work/root/usr/bin/aclstrip" "$work/input.ldif")" = "$(printf 'dn: cn=a\naclentry: x\n')" ] ||
    fail "the packaged aclstrip gives the wrong output"
echo "package_test: $(basename "$deb") and $(basename "$rpm") are sound"
