# SPDX-License-Identifier: ISC
# Cross builds for 32-bit x86 (Debian's i386, whose libraries live under
# i386-linux-gnu while its compiler is named for the i686); see
# cross-linux.cmake.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ACLSTRIP_CROSS_TRIPLET i686-linux-gnu)
set(ACLSTRIP_CROSS_MULTIARCH i386-linux-gnu)
set(ACLSTRIP_DEBIAN_ARCH i386)
set(ACLSTRIP_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux.cmake)
