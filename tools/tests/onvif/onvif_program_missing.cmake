# SPDX-License-Identifier: Apache-2.0
# domectl onvif without domectl-onvif, as in a domectl copied alone
# elsewhere: it says which program is missing and where it looked, and
# fails as for any missing file. Run as:
#   cmake -DDOMECTL=... -DFOLDER=... -P onvif_program_missing.cmake
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
file(COPY "${DOMECTL}" DESTINATION "${FOLDER}")
get_filename_component(name "${DOMECTL}" NAME)
foreach(arguments IN ITEMS "onvif;--help" "help;onvif" "onvif;--users;users")
  execute_process(COMMAND "${FOLDER}/${name}" ${arguments}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE ";" " " shown "${arguments}")
  set(expected "^domectl: onvif runs in domectl-onvif, which is missing: neither ${FOLDER}/domectl-onvif, ")
  if(NOT status EQUAL 1 OR NOT out STREQUAL "" OR NOT err MATCHES "${expected}.* exists; install domectl again\n$")
    message(FATAL_ERROR "domectl ${shown} without domectl-onvif: status ${status}, output '${out}', "
                        "message '${err}'")
  endif()
  message(STATUS "domectl ${shown}: ${err}")
endforeach()
# The other commands do not need it.
execute_process(COMMAND "${FOLDER}/${name}" --help RESULT_VARIABLE status OUTPUT_VARIABLE out)
if(NOT status EQUAL 0 OR NOT out MATCHES "\n  onvif +Every dome as a profile of an ONVIF PTZ device")
  message(FATAL_ERROR "domectl --help without domectl-onvif: status ${status}, no onvif in '${out}'")
endif()
file(REMOVE_RECURSE "${FOLDER}")
