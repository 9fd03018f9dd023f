# SPDX-License-Identifier: Apache-2.0
# Where an installed tree keeps each part, relative to its prefix. The
# driver gets a folder of its own, as camera drivers do, so a host can load
# every driver of that folder.
include(GNUInstallDirs)

if(WIN32)
  # Windows finds a DLL's dependencies beside it, so the driver stays in bin.
  set(speed_dome_default_driverdir ${CMAKE_INSTALL_BINDIR})
else()
  set(speed_dome_default_driverdir ${CMAKE_INSTALL_LIBDIR}/sensormatic_speed_dome_ultra)
endif()
set(SPEED_DOME_INSTALL_DRIVERDIR ${speed_dome_default_driverdir} CACHE STRING
    "Where the driver is installed, relative to the prefix")
set(SPEED_DOME_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/sensormatic_speed_dome_ultra
    CACHE STRING "Where the CMake package is installed, relative to the prefix")
