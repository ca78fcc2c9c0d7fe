#!/usr/bin/env bash
# SPDX-License-Identifier: ISC
# Cross-builds aclstrip and its tests for another processor with Debian's
# cross compiler, runs the unit and end-to-end tests under qemu-user, and
# checks that the filter writes the same bytes, with the same status, as the
# native build on the bundled example and on a generated export.
#   scripts/cross-test.sh ARCH [EXPORT_MB]     ARCH: aarch64 or s390x
# ACLSTRIP_JOBS caps the parallel jobs (default: one per processor).
# The target's libraries (ICU, Highway, GoogleTest, the C and C++ runtimes)
# are unpacked from Debian's packages into a sysroot under $TMPDIR (kept for
# the next run); nothing is installed for the target. The builds go to
# build-cross-ARCH/. Needs root for the host's packages and to add the
# target's architecture to apt's lists.
set -euo pipefail
cd "$(dirname "$0")/.."

arch=${1:?usage: scripts/cross-test.sh aarch64|s390x [EXPORT_MB]}
export_mb=${2:-32}
case $arch in
aarch64) debian_arch=arm64 ;;
s390x) debian_arch=s390x ;;
*) echo "unknown architecture: $arch (aarch64 or s390x)" >&2; exit 2 ;;
esac
triplet=$arch-linux-gnu
jobs=${ACLSTRIP_JOBS:-$(nproc)}
start=$(date +%s)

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
    [ -e "$sysroot/usr/lib/$triplet/libhwy.so" ] && [ -e "$sysroot/usr/lib/$triplet/libgtest.a" ]
    touch "$sysroot/.complete"
fi
export ACLSTRIP_SYSROOT=$sysroot

# The end-to-end tests start the binary themselves, and without binfmt_misc
# the kernel cannot run a foreign binary: this host script runs it through
# qemu, under the name the tests give it.
runner=$stage/run-aclstrip
cat > "$runner" <<RUNNER
#!/bin/sh
exec qemu-$arch -L "$sysroot" -0 aclstrip "$stage/aclstrip" "\$@"
RUNNER
chmod 755 "$runner"

echo "== native build (the outputs to compare with)"
cmake -S . -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DACLSTRIP_TESTS=OFF -DACLSTRIP_BENCH=ON >/dev/null
cmake --build "$work/native" -j"$jobs" --target aclstrip make_export >/dev/null

echo "== cross build for $arch"
cmake -S . -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DACLSTRIP_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-$arch.cmake" -DACLSTRIP_TEST_RUNNER="$runner" >/dev/null
cmake --build "$work/build" -j"$jobs"
install -m 755 "$work/build/aclstrip" "$stage/aclstrip"
file "$stage/aclstrip"

echo "== unit and end-to-end tests under qemu-$arch"
# The package test checks the host's Debian package tools against the build.
# The loader and LDIF-parser tests read the output with the host's LDAP tools
# from a generated export, whose generator the cross build makes for the
# target; the output itself is compared with the native build's below.
ACLSTRIP_UNDER_EMULATOR=1 ctest --test-dir "$work/build" --output-on-failure -j"$jobs" \
    -E '^(package|generated_export|slapadd_loads_the_output|ldif_parser_reads_the_output)$'

echo "== the same output as the native build"
data=$work/data
mkdir -p "$data"
"$work/native/bench/make_export" $((export_mb * 1024 * 1024)) 7 > "$data/export.ldif"
for input in examples/export.ldif "$data/export.ldif"; do
    native_status=0
    "$work/native/aclstrip" "$input" > "$data/native.out" 2> "$data/native.err" || native_status=$?
    cross_status=0
    "$runner" "$input" > "$data/cross.out" 2> "$data/cross.err" || cross_status=$?
    cmp "$data/native.out" "$data/cross.out"
    cmp "$data/native.err" "$data/cross.err"
    [ "$native_status" = "$cross_status" ]
    echo "$input: $(wc -c < "$data/cross.out") bytes out, status $cross_status, identical"
done
rm -rf "$data"
echo "cross test for $arch passed in $(($(date +%s) - start)) s"
