# SPDX-License-Identifier: Apache-2.0
# Where an installed tree keeps each part, relative to its prefix. The
# driver gets a folder of its own, as camera drivers do, so a host can load
# every driver of that folder.
include(GNUInstallDirs)

# The driver's plain file name, the one hosts load it by: on Linux the
# development link beside the versioned file in a build, and in the driver
# folder of an installed tree a link to the library in the library folder.
if(WIN32)
  # Windows finds a DLL's dependencies beside it, so the driver stays in bin.
  set(speed_dome_default_driverdir ${CMAKE_INSTALL_BINDIR})
  set(SPEED_DOME_DRIVER_FILE_NAME sensormatic_speed_dome_ultra.dll)
else()
  # Named for the SONAME's major version, as every file of the runtime
  # package is: a package of the next major version installs beside it.
  set(speed_dome_default_driverdir ${CMAKE_INSTALL_LIBDIR}/sensormatic_speed_dome_ultra/${PROJECT_VERSION_MAJOR})
  set(SPEED_DOME_DRIVER_FILE_NAME libsensormatic_speed_dome_ultra.so)
endif()
set(SPEED_DOME_INSTALL_DRIVERDIR ${speed_dome_default_driverdir} CACHE STRING
    "Where the driver is installed, relative to the prefix")
set(SPEED_DOME_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/sensormatic_speed_dome_ultra
    CACHE STRING "Where the CMake package is installed, relative to the prefix")
# The programs domectl runs for a command of its own and nobody else does:
# domectl-onvif (Linux).
set(SPEED_DOME_INSTALL_DOMECTL_LIBEXECDIR ${CMAKE_INSTALL_LIBEXECDIR}/domectl CACHE STRING
    "Where domectl's own programs are installed, relative to the prefix")
