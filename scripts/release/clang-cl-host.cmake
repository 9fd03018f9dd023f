# SPDX-License-Identifier: Apache-2.0
# An MSVC-style Windows host without an SDK: clang-cl and lld-link, no C
# runtime and no system libraries, so only a host that needs nothing but the
# driver links (examples/consumer's consumer_linked, built with
# CONSUMER_ENTRY). The release checks build it through the zip's CMake package.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
find_program(SPEED_DOME_CLANG_CL NAMES clang-cl clang-cl-14 PATHS /usr/lib/llvm-14/bin REQUIRED)
set(CMAKE_C_COMPILER ${SPEED_DOME_CLANG_CL})
set(CMAKE_C_COMPILER_TARGET x86_64-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_RC_COMPILER llvm-rc)
set(CMAKE_MT llvm-mt)
# No CRT to link a test program against.
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_FLAGS_INIT "/GS- /Zl -DCONSUMER_ENTRY=consumer_start")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nodefaultlib -entry:consumer_start -subsystem:console")
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No SDK libraries")
# What the skipped compiler check would have learnt (GNUInstallDirs asks).
set(CMAKE_SIZEOF_VOID_P 8)
