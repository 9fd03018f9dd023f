# SPDX-License-Identifier: Apache-2.0
# domectl onvif in an installed tree: domectl finds domectl-onvif in the
# tree's libexec folder from its own, and domectl-onvif the driver from the
# tree's bin folder, as domectl does; without domectl-onvif it says which
# program is missing and where it looked, and fails as for any missing file.
# Run as:
#   cmake -DBUILD=... -DFOLDER=... -P onvif_program_installed.cmake
file(REMOVE_RECURSE "${FOLDER}")
foreach(component domectl driver)
  execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD}" --prefix "${FOLDER}"
                          --component ${component}
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} --component ${component}: status ${status}")
  endif()
endforeach()
file(WRITE "${FOLDER}/users" "operator:s3cret\n")
file(CHMOD "${FOLDER}/users" FILE_PERMISSIONS OWNER_READ OWNER_WRITE)

# Run with the driver it found: the line is what it cannot open.
execute_process(COMMAND "${FOLDER}/bin/domectl" onvif --users "${FOLDER}/users"
                        --port "${FOLDER}/no-line" --no-discovery
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR NOT err STREQUAL "domectl: cannot open ${FOLDER}/no-line: No such file or directory\n")
  message(FATAL_ERROR "installed domectl onvif: status ${status}, message '${err}'")
endif()

file(REMOVE "${FOLDER}/libexec/domectl/domectl-onvif")
foreach(arguments IN ITEMS "onvif;--help" "help;onvif" "onvif;--users;${FOLDER}/users")
  execute_process(COMMAND "${FOLDER}/bin/domectl" ${arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE ";" " " shown "${arguments}")
  set(expected "^domectl: onvif runs in domectl-onvif, which is missing: neither ${FOLDER}/bin/domectl-onvif, ${FOLDER}/libexec/domectl/domectl-onvif nor ")
  if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "${expected}.* exists; install domectl again\n$")
    message(FATAL_ERROR "domectl ${shown} without domectl-onvif: status ${status}, output '${out}', "
                        "message '${err}'")
  endif()
  message(STATUS "domectl ${shown}: ${err}")
endforeach()
# The other commands do not need it.
execute_process(COMMAND "${FOLDER}/bin/domectl" --help RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "\n  onvif +Every dome as a profile of an ONVIF PTZ device")
  message(FATAL_ERROR "domectl --help without domectl-onvif: status ${status}, no onvif in '${out}'")
endif()
file(REMOVE_RECURSE "${FOLDER}")
