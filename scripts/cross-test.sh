#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Cross-builds aclstrip and its tests for another processor with Debian's
# cross compiler, runs the unit and end-to-end tests under qemu-user, and
# checks that the filter writes the same bytes, with the same status, as the
# native build on the bundled example and on a generated export; on 64-bit
# Arm a second time on a processor with NEON and without SVE (cortex-a72),
# as qemu's own processor has SVE2.
#   scripts/cross-test.sh ARCH [EXPORT_MB]
# ARCH names a toolchain file, cmake/toolchain-ARCH.cmake: aarch64, armhf,
# i386, ppc64el or s390x. ACLSTRIP_JOBS caps the parallel jobs (default: one
# per processor). ACLSTRIP_CROSS_BIG=1 adds a sparse export of more than
# 4 GiB whose unfit line starts past the first 4 GiB, for the 32-bit builds'
# large-file reads (minutes under the emulator). ACLSTRIP_OPENLDAP_ROOT names
# the OpenLDAP tree whose schema files the DN library's tests read (default:
# build/openldap, where "scripts/setup.sh --tests" unpacks it).
# The target's libraries (ICU, Highway, GoogleTest, the C and C++ runtimes)
# are unpacked from Debian's packages into a sysroot under $TMPDIR (kept for
# the next run); nothing is installed for the target. The builds go to
# build-cross-ARCH/. Needs root for the host's packages and to add the
# target's architecture to apt's lists.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: scripts/cross-test.sh aarch64|armhf|i386|ppc64el|s390x [EXPORT_MB]}
export_mb=${2:-32}
toolchain=cmake/toolchain-$arch.cmake
if [ ! -f "$toolchain" ]; then
    echo "unknown architecture: $arch (no $toolchain)" >&2
    exit 2
fi
# The target's names, as its toolchain file gives them.
toolchain_value() { sed -n "s/^set($1 \(.*\))\$/\1/p" "$toolchain"; }
triplet=$(toolchain_value ACLSTRIP_CROSS_TRIPLET)
multiarch=$(toolchain_value ACLSTRIP_CROSS_MULTIARCH)
multiarch=${multiarch:-$triplet}
debian_arch=$(toolchain_value ACLSTRIP_DEBIAN_ARCH)
qemu=$(toolchain_value ACLSTRIP_QEMU)
jobs=${ACLSTRIP_JOBS:-$(nproc)}
start=$(date +%s)
phase_start=$start
phase_done() {
    local now
    now=$(date +%s)
    echo "   ($1: $((now - phase_start)) s)"
    phase_start=$now
}

sh scripts/install-packages.sh cmake ninja-build g++ pkg-config libicu-dev libhwy-dev libbenchmark-dev \
    "g++-$triplet" qemu-user file

work=$PWD/build-cross-$arch
# Some end-to-end tests run the binary as an unprivileged user, who must
# reach it and its libraries: they are kept outside the working tree.
stage=${TMPDIR:-/tmp}/aclstrip-cross-$arch
sysroot=$stage/sysroot
mkdir -p "$stage"
chmod 755 "$stage"
target_packages="libc6 libstdc++6 libgcc-s1 libicu72 libicu-dev libhwy1 libhwy-dev libgtest-dev"
if [ ! -f "$sysroot/.complete" ]; then
    echo "== the $debian_arch libraries, unpacked into $sysroot"
    added_architecture=false
    if ! dpkg --print-foreign-architectures | grep -qx "$debian_arch"; then
        dpkg --add-architecture "$debian_arch"
        added_architecture=true
        apt-get update >/dev/null
    fi
    rm -rf "$sysroot" "$stage/debs"
    mkdir -p "$sysroot" "$stage/debs"
    packages=""
    for package in $target_packages; do packages="$packages $package:$debian_arch"; done
    # apt warns that it downloads as root into a directory of root's; the
    # files are checked below.
    # shellcheck disable=SC2086 # one word per package
    (
        cd "$stage/debs"
        apt-get download $packages 2>&1 | grep -v '^W: Download is performed unsandboxed' || true
    )
    for deb in "$stage"/debs/*.deb; do dpkg-deb -x "$deb" "$sysroot"; done
    rm -rf "$stage/debs"
    # Nothing of the target's is installed, so apt can forget it again.
    if $added_architecture; then
        dpkg --remove-architecture "$debian_arch"
    fi
    # A link to an absolute path (ppc64el's /lib64/ld64.so.2) would lead qemu,
    # which looks the target's files up under the sysroot, to the host's
    # files instead: each is made relative, within the sysroot.
    find "$sysroot" -type l -lname '/*' | while read -r link; do
        ln -sfn "$(realpath -m --relative-to="$(dirname "$link")" "$sysroot$(readlink "$link")")" "$link"
    done
    [ -e "$sysroot/usr/lib/$multiarch/libhwy.so" ] && [ -e "$sysroot/usr/lib/$multiarch/libgtest.a" ]
    touch "$sysroot/.complete"
fi
export ACLSTRIP_SYSROOT=$sysroot

# The end-to-end tests start the binary themselves, and without binfmt_misc
# the kernel cannot run a foreign binary: this host script runs it through
# qemu, under the name the tests give it.
runner=$stage/run-aclstrip
cat > "$runner" <<RUNNER
#!/bin/sh
exec $qemu -L "$sysroot" -0 aclstrip "$stage/aclstrip" "\$@"
RUNNER
chmod 755 "$runner"

echo "== native build (the outputs to compare with)"
cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_TESTS=OFF -DACLSTRIP_BENCH=ON >/dev/null
cmake --build "$work/native" -j"$jobs" --target aclstrip make_export >/dev/null
phase_done "native build"

echo "== cross build for $arch"
# The tests that put the host's tools (OpenLDAP's server tools, python3-ldap,
# the package builders) to work test those tools or the native build, never
# the target's code: this build leaves them out. The target's DN library
# still reads the schema files of the OpenLDAP tree that
# "scripts/setup.sh --tests" unpacks, where there is one.
openldap_root=${ACLSTRIP_OPENLDAP_ROOT:-$PWD/build/openldap}
openldap_setting=()
[ -d "$openldap_root/etc/ldap/schema" ] && openldap_setting=("-DACLSTRIP_OPENLDAP_ROOT=$openldap_root")
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACLSTRIP_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DACLSTRIP_TEST_RUNNER="$runner" \
    -DACLSTRIP_TESTS_WITH_TOOLS=OFF "${openldap_setting[@]}" >/dev/null
cmake --build "$work/build" -j"$jobs"
install -m 755 "$work/build/aclstrip" "$stage/aclstrip"
file "$stage/aclstrip"
phase_done "cross build"

echo "== unit and end-to-end tests under $qemu"
# The export generator of the tests labelled generated_export is built for
# the target, and the tests that read its output use the host's tools; the
# output itself is compared with the native build's below.
ACLSTRIP_UNDER_EMULATOR=1 ctest --test-dir "$work/build" --output-on-failure -j"$jobs" -LE '^generated_export$'
phase_done "tests"

# qemu's own processor for the target, and for 64-bit Arm also one with NEON
# and without SVE, so that the vector code for each is run.
processors=(default)
if [ "$arch" = aarch64 ]; then
    processors+=(cortex-a72)
    echo "== the line masks' tests on a cortex-a72"
    QEMU_CPU=cortex-a72 ACLSTRIP_UNDER_EMULATOR=1 ctest --test-dir "$work/build" --output-on-failure -R '^line_masks\.'
    phase_done "line masks on a cortex-a72"
fi

echo "== the same output as the native build"
data=$work/data
mkdir -p "$data"
"$work/native/bench/make_export" $((export_mb * 1024 * 1024)) 7 > "$data/export.ldif"
inputs=(examples/export.ldif "$data/export.ldif")
if [ "${ACLSTRIP_CROSS_BIG:-0}" = 1 ]; then
    # More than 4 GiB, nearly all of it holes: an entry of 4097 aclentry lines
    # of 1 MiB each, which the filter drops as the entry sets no source, so
    # that the line after them, which has no colon, starts past 4 GiB.
    python3 - "$data/big.ldif" <<'SPARSE'
import sys
line = 1 << 20
with open(sys.argv[1], "wb") as export:
    export.write(b"dn: cn=big\n")
    start = export.tell()
    for index in range(4097):
        export.seek(start + index * line)
        export.write(b"aclentry: ")
        export.seek(start + (index + 1) * line - 1)
        export.write(b"\n")
    export.write(b"no colon\n")
SPARSE
    echo "$data/big.ldif: $(stat -c %s "$data/big.ldif") bytes, $(du -k "$data/big.ldif" | cut -f1) KiB on disk"
    inputs+=("$data/big.ldif")
fi
for index in "${!inputs[@]}"; do
    native_status=0
    "$work/native/aclstrip" "${inputs[$index]}" > "$data/native$index.out" 2> "$data/native$index.err" ||
        native_status=$?
    echo "$native_status" > "$data/native$index.status"
done
phase_done "native runs"
for processor in "${processors[@]}"; do
    for index in "${!inputs[@]}"; do
        input=${inputs[$index]}
        cross_status=0
        if [ "$processor" = default ]; then
            "$runner" "$input" > "$data/cross.out" 2> "$data/cross.err" || cross_status=$?
        else
            QEMU_CPU=$processor "$runner" "$input" > "$data/cross.out" 2> "$data/cross.err" || cross_status=$?
        fi
        cmp "$data/native$index.out" "$data/cross.out"
        cmp "$data/native$index.err" "$data/cross.err"
        [ "$(cat "$data/native$index.status")" = "$cross_status" ]
        echo "$input on qemu's $processor processor: $(wc -c < "$data/cross.out") bytes out, status $cross_status," \
            "identical$([ -s "$data/cross.err" ] && printf ': %s' "$(head -n 1 "$data/cross.err")")"
        phase_done "$(basename "$input") on $processor"
    done
done
rm -rf "$data"
echo "cross test for $arch passed in $(($(date +%s) - start)) s"
