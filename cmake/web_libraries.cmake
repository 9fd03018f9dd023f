# SPDX-License-Identifier: Apache-2.0
# cpp-httplib and nlohmann-json, for domectl serve: speed_dome_httplib and
# nlohmann_json::nlohmann_json. On Linux, Debian's packages as they are (the
# library libcpp-httplib-dev builds); for the cross build, both header-only,
# cpp-httplib in the single-header form of the same version, which
# scripts/install-deps.sh takes from Debian's source package.
if(CMAKE_CROSSCOMPILING AND WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_headers.cmake)
  set(SPEED_DOME_JSON_HEADERS /usr/include/nlohmann CACHE PATH
      "nlohmann-json's header folder (Debian package nlohmann-json3-dev)")
  set(SPEED_DOME_HTTPLIB_HEADER /usr/local/share/speed-dome/cpp-httplib/httplib.h CACHE FILEPATH
      "cpp-httplib's single header")
  speed_dome_header_link(nlohmann_json::nlohmann_json json-include nlohmann
                         ${SPEED_DOME_JSON_HEADERS} "Debian package nlohmann-json3-dev")
  speed_dome_header_link(speed_dome_httplib httplib-include httplib.h ${SPEED_DOME_HTTPLIB_HEADER}
                         "run scripts/install-deps.sh, which fetches it")
  set_property(TARGET speed_dome_httplib APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32)
else()
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(CPP_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
  add_library(speed_dome_httplib INTERFACE IMPORTED)
  set_property(TARGET speed_dome_httplib PROPERTY INTERFACE_LINK_LIBRARIES PkgConfig::CPP_HTTPLIB)
endif()
