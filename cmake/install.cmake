# SPDX-License-Identifier: Apache-2.0
# Install rules: on Linux the driver as a shared library with a SONAME in
# the library folder, for hosts that link it, and under its plain file name in
# a driver folder of its own (hosts load every driver of such a folder by file
# name); on Windows the DLL in bin. The header, a CMake package and a
# pkg-config file that name both, and domectl.
include(CMakePackageConfigHelpers)

option(SPEED_DOME_RELOCATABLE
       "An installed tree that can move: package files relative to their own folder, and hosts linked against it get a run path to its library folder" ON)

install(TARGETS sensormatic_speed_dome_ultra speed_dome_headers
        EXPORT sensormatic_speed_dome_ultra_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT driver NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${SPEED_DOME_INSTALL_DRIVERDIR} COMPONENT driver
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
if(NOT WIN32)
  # The driver folder's file is a link to the SONAME, so a host loading it
  # by file name and a host linked against it share one library.
  file(RELATIVE_PATH speed_dome_driver_to_lib ${CMAKE_INSTALL_PREFIX}/${SPEED_DOME_INSTALL_DRIVERDIR}
       ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR})
  string(REGEX REPLACE "/$" "" speed_dome_driver_to_lib "${speed_dome_driver_to_lib}")
  set(speed_dome_driver_link_target
      "${speed_dome_driver_to_lib}/$<TARGET_SONAME_FILE_NAME:sensormatic_speed_dome_ultra>")
  install(CODE "
    set(link \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SPEED_DOME_INSTALL_DRIVERDIR}/${SPEED_DOME_DRIVER_FILE_NAME}\")
    message(STATUS \"Installing: \${link} -> ${speed_dome_driver_link_target}\")
    file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${SPEED_DOME_INSTALL_DRIVERDIR}\")
    file(CREATE_LINK \"${speed_dome_driver_link_target}\" \"\${link}\" SYMBOLIC)"
    COMPONENT driver)
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/sensormatic_speed_dome_ultra.h
              ${PROJECT_BINARY_DIR}/include/sensormatic_speed_dome_ultra_version.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
if(WIN32)
  # The PDBs, beside the files they describe, where Visual Studio looks.
  foreach(target sensormatic_speed_dome_ultra domectl)
    if(TARGET ${target})
      get_target_property(pdb ${target} SPEED_DOME_PDB)
      set(component driver)
      if(target STREQUAL "domectl")
        set(component domectl)
      endif()
      if(pdb)
        install(FILES ${pdb} DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component})
      endif()
    endif()
  endforeach()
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
  PATH_VARS SPEED_DOME_INSTALL_DRIVERDIR CMAKE_INSTALL_LIBDIR)
# One major version keeps the eight exports and their meaning.
write_basic_package_version_file(
  ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfig.cmake
              ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultraConfigVersion.cmake
        DESTINATION ${SPEED_DOME_INSTALL_CMAKEDIR} COMPONENT development)

if(NOT WIN32)
  set(speed_dome_pkgconfigdir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  if(SPEED_DOME_RELOCATABLE)
    file(RELATIVE_PATH speed_dome_pc_up ${CMAKE_INSTALL_PREFIX}/${speed_dome_pkgconfigdir}
         ${CMAKE_INSTALL_PREFIX})
    string(REGEX REPLACE "/$" "" speed_dome_pc_up "${speed_dome_pc_up}")
    set(SPEED_DOME_PC_PREFIX "\${pcfiledir}/${speed_dome_pc_up}")
    set(SPEED_DOME_PC_RUN_PATH "-Wl,-rpath,\${libdir} ")
  else()
    set(SPEED_DOME_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
    set(SPEED_DOME_PC_RUN_PATH "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/sensormatic_speed_dome_ultra.pc.in
                 ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultra.pc @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/package/sensormatic_speed_dome_ultra.pc
          DESTINATION ${speed_dome_pkgconfigdir} COMPONENT development)
endif()

if(TARGET domectl)
  install(TARGETS domectl RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT domectl)
  if(TARGET domectl-onvif)
    # Run by domectl onvif alone, so not in the PATH.
    install(TARGETS domectl-onvif RUNTIME DESTINATION ${SPEED_DOME_INSTALL_DOMECTL_LIBEXECDIR}
            COMPONENT domectl)
  endif()
  if(NOT WIN32)
    # The page's .TH line names the release it documents: the version and
    # the date of its CHANGELOG.md entry.
    file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md speed_dome_release_entry
         REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9-]+$")
    string(REGEX REPLACE ".* - " "" speed_dome_release_date "${speed_dome_release_entry}")
    if(NOT speed_dome_release_date MATCHES "^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]$")
      message(FATAL_ERROR "CHANGELOG.md has no entry '## [${PROJECT_VERSION}] - YYYY-MM-DD'")
    endif()
    file(READ ${PROJECT_SOURCE_DIR}/tools/domectl/domectl.1 speed_dome_man_page)
    string(REGEX REPLACE "\n\\.TH [^\n]*" "\n.TH DOMECTL 1 ${speed_dome_release_date} \"sensormatic_speed_dome_ultra ${PROJECT_VERSION}\" \"User Commands\""
           speed_dome_man_page "${speed_dome_man_page}")
    file(WRITE ${PROJECT_BINARY_DIR}/package/domectl.1 "${speed_dome_man_page}")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                 ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_SOURCE_DIR}/tools/domectl/domectl.1)
    install(FILES ${PROJECT_BINARY_DIR}/package/domectl.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT domectl)
    # Where bash-completion looks for a command's completion by its name.
    install(FILES ${PROJECT_SOURCE_DIR}/tools/domectl/completion/domectl.bash
            DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions COMPONENT domectl
            RENAME domectl)
  endif()
endif()

if(NOT WIN32)
  # The manual pages (section 3) of the eight functions, written from the
  # header's comments; dated as domectl's page is.
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md speed_dome_pages_entry
       REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9-]+$")
  string(REGEX REPLACE ".* - " "" speed_dome_pages_date "${speed_dome_pages_entry}")
  set(speed_dome_man3 ${PROJECT_BINARY_DIR}/package/man3)
  execute_process(COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/cmake/header_man_pages.py
                          ${PROJECT_SOURCE_DIR}/include/sensormatic_speed_dome_ultra.h ${speed_dome_man3}
                          ${PROJECT_VERSION} ${speed_dome_pages_date}
                  COMMAND_ERROR_IS_FATAL ANY)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${PROJECT_SOURCE_DIR}/include/sensormatic_speed_dome_ultra.h
               ${PROJECT_SOURCE_DIR}/cmake/header_man_pages.py)
  install(DIRECTORY ${speed_dome_man3}/ DESTINATION ${CMAKE_INSTALL_MANDIR}/man3
          COMPONENT development FILES_MATCHING PATTERN "*.3")
endif()
