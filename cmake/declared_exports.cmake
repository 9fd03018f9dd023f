# SPDX-License-Identifier: Apache-2.0
# The names of the functions the public header exports, sorted: the one
# list every check of a built library's export table is held to.
function(read_declared_exports header out)
  file(READ "${header}" text)
  string(REGEX MATCHALL "SPEED_DOME_API[^;(]*[ *](qxdll_[A-Za-z]+)\\(" declarations "${text}")
  set(declared "")
  foreach(declaration IN LISTS declarations)
    string(REGEX REPLACE ".*(qxdll_[A-Za-z]+)\\($" "\\1" name "${declaration}")
    list(APPEND declared "${name}")
  endforeach()
  list(SORT declared)
  list(LENGTH declared count)
  if(NOT count EQUAL 8)
    message(FATAL_ERROR "the header declares ${count} functions, not eight: ${declared}")
  endif()
  set(${out} "${declared}" PARENT_SCOPE)
endfunction()
