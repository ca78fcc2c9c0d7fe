# SPDX-License-Identifier: ISC
# Cross builds for 64-bit little-endian POWER (Debian's ppc64el); see
# cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(ACLSTRIP_CROSS_TRIPLET powerpc64le-linux-gnu)
set(ACLSTRIP_DEBIAN_ARCH ppc64el)
set(ACLSTRIP_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
