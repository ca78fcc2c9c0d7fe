#!/bin/sh
# SPDX-License-Identifier: ISC
# Installs the Debian packages the build needs (when run as root; otherwise
# prints the one apt-get line to run), then configures and builds into build/.
# Extra CMake settings can be passed in ACLSTRIP_CMAKE_ARGS. All its progress
# goes to standard error, so that standard output is left to the command run
# after it.
set -eu
cd "$(dirname "$0")/.."

sh scripts/install-packages.sh cmake ninja-build g++ pkg-config libicu-dev libhwy-dev libgtest-dev libbenchmark-dev \
    slapd ldap-utils python3-ldap libnet-ldap-perl \
    dpkg-dev file groff-base rpm

# shellcheck disable=SC2086 # the settings are separate words on purpose
cmake -S . -B build -G Ninja ${ACLSTRIP_CMAKE_ARGS:-} >&2
cmake --build build >&2
