# SPDX-License-Identifier: ISC
# Cross builds for 32-bit Arm with hardware floating point (Debian's armhf);
# see cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ACLSTRIP_CROSS_TRIPLET arm-linux-gnueabihf)
set(ACLSTRIP_DEBIAN_ARCH armhf)
set(ACLSTRIP_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
