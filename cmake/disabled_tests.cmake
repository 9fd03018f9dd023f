# SPDX-License-Identifier: Apache-2.0
# A test this build cannot run: disabled, and its reason kept in
# disabled-tests.txt in the build folder ("NAME: REASON" a line), which the
# stages print next to CTest's bare "Not Run (Disabled)".
include_guard(GLOBAL)
set(SPEED_DOME_DISABLED_TESTS_FILE ${CMAKE_BINARY_DIR}/disabled-tests.txt)
file(WRITE ${SPEED_DOME_DISABLED_TESTS_FILE} "")

function(speed_dome_disable_test test reason)
  set_tests_properties(${test} PROPERTIES DISABLED TRUE)
  file(APPEND ${SPEED_DOME_DISABLED_TESTS_FILE} "${test}: ${reason}\n")
endfunction()

# Cases of a GoogleTest program this build cannot run (a filter, "A.b:C.d"):
# the rest of the program runs, and the cases are named with the reason.
function(speed_dome_skip_test_cases test cases reason)
  set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${cases}")
  file(APPEND ${SPEED_DOME_DISABLED_TESTS_FILE} "${test} ${cases}: ${reason}\n")
endfunction()
