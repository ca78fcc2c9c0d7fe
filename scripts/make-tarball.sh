#!/bin/sh
# SPDX-License-Identifier: ISC
# Makes the release tarball aclstrip-VERSION.tar.gz of a commit (HEAD unless
# named) in DIR (the current directory unless named) with git archive, and
# prints its path. The tarball carries the commit's date and author in
# cmake/release.cmake, so that everything builds from it without git or any
# setting: the tool, the tests, the manual page, the .deb and the .rpm
# (cpack), and the source packages (debian/, packaging/aclstrip.spec).
# The same commit always gives the same bytes.
#   scripts/make-tarball.sh [COMMIT [DIR]]
set -eu
commit=${1:-HEAD}
out=$(cd "${2:-.}" && pwd)
cd "$(dirname "$0")/.."

version=$(git show "$commit:CMakeLists.txt" | sed -n 's/^project(aclstrip VERSION \([0-9.]*\) .*/\1/p')
[ -n "$version" ] || { echo "make-tarball: no version in $commit's CMakeLists.txt" >&2; exit 1; }
tarball=$out/aclstrip-$version.tar.gz
git archive --format=tar --prefix="aclstrip-$version/" "$commit" | gzip -9 -n > "$tarball.tmp"
mv "$tarball.tmp" "$tarball"
echo "$tarball"
