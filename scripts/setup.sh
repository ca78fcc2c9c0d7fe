#!/bin/sh
# Installs the Debian packages the build needs (when run as root; otherwise
# prints the one apt-get line to run), then configures and builds into build/.
# Extra CMake settings can be passed in ACLSTRIP_CMAKE_ARGS.
set -eu
cd "$(dirname "$0")/.."

packages="cmake ninja-build g++ pkg-config libicu-dev libgtest-dev libbenchmark-dev"
missing=""
for package in $packages; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
if [ -n "$missing" ]; then
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
    else
        echo "setup: missing Debian packages; as root run: apt-get install$missing" >&2
        exit 1
    fi
fi

# shellcheck disable=SC2086 # the settings are separate words on purpose
cmake -S . -B build -G Ninja ${ACLSTRIP_CMAKE_ARGS:-} >/dev/null
cmake --build build
