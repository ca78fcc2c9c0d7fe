# SPDX-License-Identifier: ISC
# Cross builds for 64-bit IBM Z, which is big-endian; see cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ACLSTRIP_CROSS_TRIPLET s390x-linux-gnu)
set(ACLSTRIP_DEBIAN_ARCH s390x)
set(ACLSTRIP_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
