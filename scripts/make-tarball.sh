#!/bin/sh
# SPDX-License-Identifier: ISC
# Makes the release tarball aclstrip-VERSION.tar.gz of a commit (HEAD unless
# named) in DIR (the current directory unless named) with git archive, and
# prints its path. Beside it goes aclstrip_VERSION.orig.tar.gz, the upstream
# tarball that a Debian source package is built from: the same tree without
# debian/, which the source package carries apart. Neither holds .ci/, which
# is this repository's own and no part of a release.
# The tarballs carry the commit's date and author in cmake/release.cmake, so
# that everything builds from the release tarball without git or any
# setting: the tool, the tests, the manual page, the .deb and the .rpm
# (cpack), and the source packages (dpkg-buildpackage -us -uc in the
# unpacked tree finds the orig tarball beside it; rpmbuild -ta takes the
# release tarball). The same commit always gives the same bytes.
#   scripts/make-tarball.sh [COMMIT [DIR]]
set -eu
commit=${1:-HEAD}
out=$(cd "${2:-.}" && pwd)
cd "$(dirname "$0")/.."

version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(aclstrip VERSION \([0-9.]*\) .*/\1/p')
[ -n "$version" ] || { echo "make-tarball: no version in $commit's CMakeLists.txt" >&2; exit 1; }
tarball=$out/aclstrip-$version.tar.gz
orig=$out/aclstrip_$version.orig.tar.gz
# archive TARBALL PATHSPEC...: the commit's files that the pathspecs name.
archive() {
    target=$1
    shift
    git archive --format=tar --prefix="aclstrip-$version/" "$commit" -- "$@" | gzip -9 -n > "$target.tmp"
    mv "$target.tmp" "$target"
}
archive "$tarball" . ':(exclude).ci'
archive "$orig" . ':(exclude).ci' ':(exclude)debian'
echo "$tarball"
