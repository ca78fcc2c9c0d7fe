# SPDX-License-Identifier: ISC
# What the cross builds share: Debian's cross compiler for ACLSTRIP_CROSS_TRIPLET,
# the target's libraries and headers from the sysroot named by the environment
# variable ACLSTRIP_SYSROOT (scripts/cross-test.sh unpacks the packages of
# Debian's ACLSTRIP_DEBIAN_ARCH there), and the target's programs run through
# qemu-user (ACLSTRIP_QEMU), which reads the target's loader and libraries
# from the same sysroot. The libraries live under ACLSTRIP_CROSS_MULTIARCH,
# which is the triplet unless a toolchain file names another.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${ACLSTRIP_CROSS_TRIPLET}-g++)
if(NOT DEFINED ACLSTRIP_CROSS_MULTIARCH)
  set(ACLSTRIP_CROSS_MULTIARCH ${ACLSTRIP_CROSS_TRIPLET})
endif()
set(CMAKE_LIBRARY_ARCHITECTURE ${ACLSTRIP_CROSS_MULTIARCH})

if(NOT DEFINED ENV{ACLSTRIP_SYSROOT})
  message(FATAL_ERROR "set ACLSTRIP_SYSROOT to the directory holding the target's libraries")
endif()
set(aclstrip_sysroot $ENV{ACLSTRIP_SYSROOT})

set(CMAKE_FIND_ROOT_PATH ${aclstrip_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The sysroot's libraries need others from it (ICU its data) when linking.
set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Wl,-rpath-link,${aclstrip_sysroot}/usr/lib/${ACLSTRIP_CROSS_MULTIARCH} -Wl,-rpath-link,${aclstrip_sysroot}/lib/${ACLSTRIP_CROSS_MULTIARCH}")

set(CMAKE_CROSSCOMPILING_EMULATOR ${ACLSTRIP_QEMU} -L ${aclstrip_sysroot})
