# SPDX-License-Identifier: Apache-2.0
# A Windows version resource for TARGET: the project version as FileVersion
# and ProductVersion, what the file is, its name and the copyright.
#
#   speed_dome_version_resource(TARGET FILE_TYPE DESCRIPTION)
#
# FILE_TYPE is VFT_DLL or VFT_APP.
function(speed_dome_version_resource target file_type description)
  set(SPEED_DOME_RC_FILE_TYPE ${file_type})
  set(SPEED_DOME_RC_DESCRIPTION ${description})
  get_target_property(SPEED_DOME_RC_INTERNAL_NAME ${target} OUTPUT_NAME)
  if(NOT SPEED_DOME_RC_INTERNAL_NAME)
    set(SPEED_DOME_RC_INTERNAL_NAME ${target})
  endif()
  if(file_type STREQUAL "VFT_DLL")
    set(SPEED_DOME_RC_FILE_NAME ${SPEED_DOME_DRIVER_FILE_NAME})
  else()
    set(SPEED_DOME_RC_FILE_NAME ${SPEED_DOME_RC_INTERNAL_NAME}.exe)
  endif()
  set(rc ${PROJECT_BINARY_DIR}/generated/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/src/library/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
