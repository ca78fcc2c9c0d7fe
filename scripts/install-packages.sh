#!/bin/sh
# SPDX-License-Identifier: ISC
# Installs the named Debian packages that are missing: with apt-get when run
# as root, otherwise by printing the one apt-get line to run, and failing.
set -eu
missing=""
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
    apt-get update
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
else
    echo "missing Debian packages; as root run: apt-get install$missing" >&2
    exit 1
fi
