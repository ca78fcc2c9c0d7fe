#!/bin/sh
# SPDX-License-Identifier: ISC
# Installs the named Debian packages that are missing: with apt-get when run
# as root, otherwise by printing the one apt-get line to run, and failing.
# apt-get's progress goes to standard error, so that standard output stays
# for whatever the caller runs afterwards.
set -eu
missing=""
for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
    echo "missing Debian packages; as root run: apt-get install$missing" >&2
    exit 1
fi

errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
# Another apt or dpkg may be running: wait for it, up to ten minutes, rather
# than fail. apt-get waits for dpkg's lock itself (DPkg::Lock::Timeout) but
# not for the lock of the package lists or of the download cache, so a run
# that finds one of those taken is tried again.
apt_get() {
    waited=0
    while :; do
        if DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@" >&2 2>"$errors"; then
            cat "$errors" >&2
            return 0
        fi
        cat "$errors" >&2
        if ! grep -q "Could not get lock" "$errors" || [ "$waited" -ge 600 ]; then
            return 1
        fi
        echo "another package manager is running; trying again in 5 seconds" >&2
        sleep 5
        waited=$((waited + 5))
    done
}
apt_get update
# shellcheck disable=SC2086 # the package names are separate words
apt_get install -y --no-install-recommends $missing
