# SPDX-License-Identifier: Apache-2.0
# CLI11 for the cross build, from the system's headers (windows_headers.cmake).
include(${CMAKE_CURRENT_LIST_DIR}/windows_headers.cmake)
set(SPEED_DOME_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11's header folder (Debian package libcli11-dev)")
speed_dome_header_link(CLI11::CLI11 cli11-include CLI ${SPEED_DOME_CLI11_HEADERS}
                       "Debian package libcli11-dev")
