# SPDX-License-Identifier: Apache-2.0
# GoogleTest for the Windows test programs, built from the system's sources
# with the cross toolchain. A small package file in the build then answers
# every find_package(GTest) with these targets.
set(SPEED_DOME_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
if(NOT EXISTS ${SPEED_DOME_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${SPEED_DOME_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()

if(NOT TARGET gtest)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  # SYSTEM: our warnings-as-errors do not reach into GoogleTest's headers.
  add_subdirectory(${SPEED_DOME_GOOGLETEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  foreach(library gtest gtest_main gmock gmock_main)
    if(NOT TARGET GTest::${library})
      add_library(GTest::${library} ALIAS ${library})
    endif()
  endforeach()
endif()

set(config_dir ${PROJECT_BINARY_DIR}/googletest-package)
file(WRITE ${config_dir}/GTestConfig.cmake
     "# The cross-built GoogleTest: its targets exist already.\n"
     "set(GTest_FOUND TRUE)\n")
set(GTest_DIR ${config_dir} CACHE PATH "The cross-built GoogleTest's package file" FORCE)
unset(config_dir)
