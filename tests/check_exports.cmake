# Compares the names the built library exports with the functions the public
# header declares. Run as: cmake -DLIBRARY=... -DHEADER=... -DNM=... -P check_exports.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/declared_exports.cmake)
read_declared_exports("${HEADER}" declared)

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${symbols}")
set(exported "")
foreach(line IN LISTS lines)
  # "address type name": keep the name of every defined symbol.
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] ([^ ]+)$")
    set(name "${CMAKE_MATCH_1}")
    # The linker's version node is not one of the library's own symbols.
    if(NOT line MATCHES " A ")
      list(APPEND exported "${name}")
    endif()
  endif()
endforeach()
list(SORT exported)
if(NOT exported STREQUAL declared)
  message(FATAL_ERROR "exports differ from the header\n  header:  ${declared}\n  library: ${exported}")
endif()
message(STATUS "exactly the eight declared functions are exported: ${exported}")
