# SPDX-License-Identifier: Apache-2.0
# Cross-builds for 64-bit ARM Linux with Debian's aarch64-linux-gnu compilers
# (crossbuild-essential-arm64) and runs the built programs under qemu-user,
# so CTest drives the suite here. The header-only libraries (Boost, CLI11,
# nlohmann-json) are the build machine's: their headers are the same on
# every architecture. GoogleTest is built from its sources
# (cmake/windows_googletest.cmake), as for Windows.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(SPEED_DOME_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${SPEED_DOME_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${SPEED_DOME_CROSS_TRIPLET}-g++)

# Libraries from the target's sysroot only; headers and CMake packages from
# it first, then the build machine's architecture-independent ones.
set(CMAKE_FIND_ROOT_PATH /usr/${SPEED_DOME_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# The target's loader and C library are in the cross sysroot.
find_program(SPEED_DOME_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static NO_CMAKE_FIND_ROOT_PATH)
if(SPEED_DOME_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SPEED_DOME_QEMU_AARCH64} -L /usr/${SPEED_DOME_CROSS_TRIPLET})
else()
  message(WARNING "qemu-aarch64 not found (Debian package qemu-user): the tests will not run")
endif()
