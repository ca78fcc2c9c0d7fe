#!/bin/sh
# SPDX-License-Identifier: ISC
# Builds the last commit twice, in two folders of different names and depths,
# makes the packages from each, and fails unless the aclstrip binaries and
# the .deb files are the same bytes. Prints their SHA-256 sums.
#   scripts/check-reproducible.sh
set -eu
cd "$(dirname "$0")/.."

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
export SOURCE_DATE_EPOCH
maintainer=$(git log -1 '--format=%an <%ae>')

build_in() {
    mkdir -p "$1"
    git archive --format=tar HEAD | tar -x -C "$1"
    (
        cd "$1"
        cmake -S . -B build -G Ninja -DACLSTRIP_TESTS=OFF \
            "-DACLSTRIP_PACKAGE_MAINTAINER=$maintainer" >&2
        cmake --build build >&2
        cpack --config build/CPackConfig.cmake -G DEB -B build/packages >&2
    )
}
first=$work/a
second=$work/second/build-tree
build_in "$first"
build_in "$second"

status=0
for file in build/aclstrip "build/packages/aclstrip_*.deb"; do
    # shellcheck disable=SC2086 # the .deb's name is a pattern on purpose
    one=$(sha256sum $first/$file | cut -d' ' -f1)
    # shellcheck disable=SC2086
    two=$(sha256sum $second/$file | cut -d' ' -f1)
    if [ "$one" = "$two" ]; then
        echo "same     $one  $(basename $first/$file)"
    else
        echo "DIFFERENT $one $two  $(basename $first/$file)"
        status=1
    fi
done
exit $status
