# SPDX-License-Identifier: ISC
# Cross builds for 64-bit Arm; see cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(ACLSTRIP_CROSS_TRIPLET aarch64-linux-gnu)
set(ACLSTRIP_DEBIAN_ARCH arm64)
set(ACLSTRIP_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
