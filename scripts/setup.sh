#!/bin/sh
# SPDX-License-Identifier: ISC
# Sets up a Debian 12 machine for aclstrip and builds into build/:
#   sh scripts/setup.sh            what building the tool needs; builds the tool
#   sh scripts/setup.sh --tests    also what the tests need; builds everything
# Run as root, it installs the Debian packages that are missing; otherwise it
# prints the one apt-get line to run. It installs no package that runs a
# service: OpenLDAP's server tools, which the tests use, are unpacked from
# Debian's slapd package into build/openldap/ and never installed.
# Extra CMake settings can be passed in ACLSTRIP_CMAKE_ARGS. All its progress
# goes to standard error, so that standard output is left to the command run
# after it.
set -eu
cd "$(dirname "$0")/.."

case ${1:-} in
    "") tests=no ;;
    --tests) tests=yes ;;
    *) echo "usage: sh scripts/setup.sh [--tests]" >&2; exit 2 ;;
esac

# Building the tool: the compiler, CMake and Ninja, ICU and Highway; none of
# it assumed, as a minimal Debian has no build-essential. Its .deb, which
# cpack makes after this set-up: cpack finds the binaries with file and
# their libraries' packages with dpkg-shlibdeps (dpkg-dev); without file it
# stops, and without dpkg-shlibdeps it makes a package that depends on
# nothing.
tool_packages="cmake ninja-build g++ libicu-dev libhwy-dev dpkg-dev file"
# The tests: GoogleTest; the LDIF parsers of python3-ldap and of Perl's
# Net::LDAP (libnet-ldap-perl) and OpenLDAP's clients;
# the libraries that OpenLDAP's server tools link; cpack's .rpm (rpm); the
# manual page's rendering (groff-base) and lint (mandoc); pv, for the recipe
# that watches a run's progress.
test_packages="libgtest-dev python3-ldap libnet-ldap-perl ldap-utils libldap-2.5-0 libltdl7 libsasl2-2 libwrap0
    rpm groff-base mandoc pv"

openldap_root=$PWD/build/openldap

# OpenLDAP's server tools (slapd, slapadd, slapdn, their back ends and
# schemas) from Debian's slapd package, unpacked under build/openldap/:
# installing the package would enable and start a directory server on this
# machine. The package must be the installed libldap's very version.
unpack_openldap() {
    version=$(dpkg-query -W -f='${Version}' libldap-2.5-0)
    if [ "$(cat "$openldap_root.version" 2>/dev/null)" != "$version" ]; then
        rm -rf "$openldap_root" "$openldap_root.version"
        download=$(mktemp -d)
        if ! (cd "$download" && apt-get -q -o "APT::Sandbox::User=$(id -un)" download "slapd=$version") >&2; then
            rm -rf "$download"
            echo "cannot download Debian's slapd $version (as root, run apt-get update)" >&2
            exit 1
        fi
        mkdir -p build
        dpkg-deb -x "$download"/slapd_*.deb "$openldap_root"
        rm -rf "$download"
        echo "$version" > "$openldap_root.version"
    fi
    library_path=$(find "$openldap_root/usr/lib" -mindepth 1 -maxdepth 1 -name '*-linux-*' | paste -s -d:)
    if LD_LIBRARY_PATH=$library_path ldd "$openldap_root/usr/sbin/slapd" "$openldap_root/usr/lib/ldap/back_mdb.so" |
        grep 'not found' >&2; then
        echo "OpenLDAP's server tools in $openldap_root lack the libraries above" >&2
        exit 1
    fi
}

if [ "$tests" = yes ]; then
    # shellcheck disable=SC2086 # the package names are separate words
    sh scripts/install-packages.sh $tool_packages $test_packages
    unpack_openldap
    # shellcheck disable=SC2086 # the settings are separate words on purpose
    cmake -S . -B build -G Ninja -DACLSTRIP_TESTS=ON -DACLSTRIP_TESTS_WITH_TOOLS=ON \
        "-DACLSTRIP_OPENLDAP_ROOT=$openldap_root" ${ACLSTRIP_CMAKE_ARGS:-} >&2
    cmake --build build >&2
else
    # shellcheck disable=SC2086
    sh scripts/install-packages.sh $tool_packages
    # shellcheck disable=SC2086
    cmake -S . -B build -G Ninja ${ACLSTRIP_CMAKE_ARGS:-} >&2
    cmake --build build --target aclstrip >&2
fi
