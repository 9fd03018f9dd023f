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
