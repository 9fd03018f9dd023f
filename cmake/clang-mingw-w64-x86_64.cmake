# SPDX-License-Identifier: Apache-2.0
# Cross-builds the 64-bit Windows release with clang and lld over MinGW-w64's
# runtime and GCC's libstdc++ (posix threading model): the same runtime as
# cmake/mingw-w64-x86_64.cmake, but clang writes CodeView beside DWARF and
# lld links a PDB of it, so Visual Studio and WinDbg get types and lines,
# and gdb keeps the DWARF (the release's FILE.debug).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SPEED_DOME_MINGW_TRIPLET x86_64-w64-mingw32)
set(SPEED_DOME_MINGW_SYSROOT /usr/${SPEED_DOME_MINGW_TRIPLET})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${SPEED_DOME_MINGW_TRIPLET})
set(CMAKE_CXX_COMPILER_TARGET ${SPEED_DOME_MINGW_TRIPLET})
set(CMAKE_SYSROOT ${SPEED_DOME_MINGW_SYSROOT})
set(CMAKE_RC_COMPILER ${SPEED_DOME_MINGW_TRIPLET}-windres)

# clang finds no GCC of the posix model on Debian (its folder is 12-posix):
# libstdc++'s headers, and libgcc, libssp and libstdc++ themselves, come
# from there by name.
file(GLOB speed_dome_gcc_dirs /usr/lib/gcc/${SPEED_DOME_MINGW_TRIPLET}/*-posix)
list(GET speed_dome_gcc_dirs -1 SPEED_DOME_MINGW_GCC_DIR)
set(speed_dome_cxx_include ${SPEED_DOME_MINGW_GCC_DIR}/include/c++)
# CodeView for the PDB and DWARF for gdb, wherever -g asks for debug information.
# clang writes each object's compile command into the PDB, and ccache adds
# -fcolor-diagnostics to every command (last, so it wins over a "no"):
# asked for here as well, a build through ccache gives the same bytes as
# one without.
set(CMAKE_C_FLAGS_INIT "-gcodeview -gdwarf -fcolor-diagnostics")
set(CMAKE_CXX_FLAGS_INIT "-gcodeview -gdwarf -fcolor-diagnostics -isystem ${speed_dome_cxx_include} -isystem ${speed_dome_cxx_include}/${SPEED_DOME_MINGW_TRIPLET} -isystem ${speed_dome_cxx_include}/backward")
# libstdc++'s threads are winpthreads', linked in as libstdc++ is; lld takes
# archives in any order.
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-Wno-unused-command-line-argument -fuse-ld=lld -L${SPEED_DOME_MINGW_GCC_DIR} -static -Wl,-Bstatic,-lpthread")
endforeach()

# Headers and libraries come from the MinGW sysroot only; programs from the build machine.
set(CMAKE_FIND_ROOT_PATH ${SPEED_DOME_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(SPEED_DOME_WINE64 NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SPEED_DOME_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR
      /bin/sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh ${SPEED_DOME_WINE64} ${CMAKE_BINARY_DIR}/wine-prefix)
endif()
