# SPDX-License-Identifier: Apache-2.0
# Holds the DLL's import table to the system DLLs a clean Windows machine
# has: a MinGW runtime DLL listed here would keep the driver from loading.
#   cmake -DDLL=... -DOBJDUMP=... -DALLOWED="KERNEL32.dll;msvcrt.dll" -P check_dll_imports.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${DLL}" OUTPUT_VARIABLE dump RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()
string(REGEX MATCHALL "\n[ \t]*DLL Name: [^\n]+" entries "${dump}")
if(NOT entries)
  message(FATAL_ERROR "no import table in ${DLL}")
endif()

set(allowed "")
foreach(name IN LISTS ALLOWED)
  string(TOLOWER "${name}" name)
  list(APPEND allowed "${name}")
endforeach()

set(imported "")
set(problems "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "^\n[ \t]*DLL Name: " "" name "${entry}")
  string(STRIP "${name}" name)
  list(APPEND imported "${name}")
  # Windows matches DLL names without regard to case.
  string(TOLOWER "${name}" lower)
  if(NOT lower IN_LIST allowed)
    string(APPEND problems "\n  not a system DLL: ${name}")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${DLL} imports more than ${ALLOWED}:${problems}")
endif()
message(STATUS "${DLL} imports only system DLLs: ${imported}")
