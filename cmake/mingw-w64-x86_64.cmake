# SPDX-License-Identifier: Apache-2.0
# Cross-builds the 64-bit Windows DLL with MinGW-w64 (posix threading model)
# and runs the built programs under Wine, so CTest can drive the suite here.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SPEED_DOME_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SPEED_DOME_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SPEED_DOME_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SPEED_DOME_MINGW_TRIPLET}-windres)

# Headers and libraries come from the MinGW sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${SPEED_DOME_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs carry their own runtime, as the DLL does, so Wine needs no
# MinGW DLLs on its path.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Each test program runs in a Wine prefix of the build's own, through a
# wrapper that creates the prefix once, even under ctest -j.
find_program(SPEED_DOME_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SPEED_DOME_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${SPEED_DOME_WINE64} ${CMAKE_BINARY_DIR}/wine-prefix)
else()
  message(WARNING "wine64 not found (Debian packages wine and wine64): the tests will not run")
endif()
