# SPDX-License-Identifier: Apache-2.0
# Install rules: the driver in a driver folder of its own (hosts load every
# driver of such a folder by file name), the header, a relocatable CMake
# package and pkg-config file that both name that folder, and domectl.
include(CMakePackageConfigHelpers)

option(SPEED_DOME_RELOCATABLE_PKGCONFIG
       "Write the pkg-config file relative to its own folder, so the tree can move" ON)

install(TARGETS sensormatic_speed_dome_ultra speed_dome_headers
        EXPORT sensormatic_speed_dome_ultra_targets
        LIBRARY DESTINATION ${SPEED_DOME_INSTALL_DRIVERDIR} COMPONENT driver
        RUNTIME DESTINATION ${SPEED_DOME_INSTALL_DRIVERDIR} COMPONENT driver
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/sensormatic_speed_dome_ultra.h
              ${PROJECT_BINARY_DIR}/include/sensormatic_speed_dome_ultra_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
  # For MSVC linkers, bin/../lib holds an import library made from the .def too.
  install(FILES ${SPEED_DOME_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
          RENAME sensormatic_speed_dome_ultra.def)
endif()

install(EXPORT sensormatic_speed_dome_ultra_targets
        NAMESPACE sensormatic_speed_dome_ultra::
        FILE sensormatic_speed_dome_ultraTargets.cmake
        DESTINATION ${SPEED_DOME_INSTALL_CMAKEDIR} COMPONENT development)
configure_package_config_file(
  ${PROJECT_SOURCE_DIR}/cmake/sensormatic_speed_dome_ultraConfig.cmake.in
  ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfig.cmake
  INSTALL_DESTINATION ${SPEED_DOME_INSTALL_CMAKEDIR}
  PATH_VARS SPEED_DOME_INSTALL_DRIVERDIR)
# One major version keeps the eight exports and their meaning.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfig.cmake
              ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfigVersion.cmake
        DESTINATION ${SPEED_DOME_INSTALL_CMAKEDIR} COMPONENT development)

if(NOT WIN32)
  set(speed_dome_pkgconfigdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(SPEED_DOME_RELOCATABLE_PKGCONFIG)
    file(RELATIVE_PATH speed_dome_pc_up ${CMAKE_INSTALL_PREFIX}/${speed_dome_pkgconfigdir}
         ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" speed_dome_pc_up "${speed_dome_pc_up}")
    set(SPEED_DOME_PC_PREFIX "\${pcfiledir}/${speed_dome_pc_up}")
  else()
    set(SPEED_DOME_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/sensormatic_speed_dome_ultra.pc.in
                 ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultra.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultra.pc
          DESTINATION ${speed_dome_pkgconfigdir} COMPONENT development)
endif()

if(TARGET domectl)
  install(TARGETS domectl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT domectl)
  if(NOT WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/tools/domectl/domectl.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT domectl)
  endif()
endif()
