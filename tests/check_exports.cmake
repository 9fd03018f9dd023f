# SPDX-License-Identifier: Apache-2.0
# Compares the names the built library exports with the functions the public
# header declares, each under the version node. Run as:
#   cmake -DLIBRARY=... -DHEADER=... -DNM=... -DVERSION_NODE=... -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/declared_exports.cmake)
read_declared_exports("${HEADER}" declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
set(unversioned "")
foreach(line IN LISTS lines)
  # "address type name@@NODE": keep the name of every defined symbol.
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ @]+)(@@?([^ ]+))?$")
    set(name "${CMAKE_MATCH_1}")
    set(node "${CMAKE_MATCH_3}")
    # The linker's version node is not one of the library's own symbols.
    if(NOT line MATCHES " A ")
      list(APPEND exported "${name}")
      if(NOT node STREQUAL VERSION_NODE)
        list(APPEND unversioned "${name}@@${node}")
      endif()
    endif()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exports differ from the header\n  header:  ${declared}\n  library: ${exported}")
endif()
if(unversioned)
  message(FATAL_ERROR "exports outside the version node ${VERSION_NODE}: ${unversioned}")
endif()
message(STATUS "exactly the eight declared functions are exported, under ${VERSION_NODE}: ${exported}")
