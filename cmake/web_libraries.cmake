# SPDX-License-Identifier: Apache-2.0
# Boost.Beast over Boost.Asio and nlohmann-json, for domectl serve:
# speed_dome_http and nlohmann_json::nlohmann_json, all three header-only.
# On Linux, Debian's packages as they are (libboost-dev, nlohmann-json3-dev);
# for cross builds, the same headers (they are the same on every
# architecture) through a folder of their own, and Windows' socket libraries.
find_package(Threads REQUIRED)
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_CURRENT_LIST_DIR}/windows_headers.cmake)
  set(SPEED_DOME_JSON_HEADERS /usr/include/nlohmann CACHE PATH
      "nlohmann-json's header folder (Debian package nlohmann-json3-dev)")
  set(SPEED_DOME_BOOST_HEADERS /usr/include/boost CACHE PATH
      "Boost's header folder (Debian package libboost-dev)")
  speed_dome_header_link(nlohmann_json::nlohmann_json json-include nlohmann
                         ${SPEED_DOME_JSON_HEADERS} "Debian package nlohmann-json3-dev")
  speed_dome_header_link(speed_dome_http boost-include boost ${SPEED_DOME_BOOST_HEADERS}
                         "Debian package libboost-dev")
  set_property(TARGET speed_dome_http APPEND PROPERTY INTERFACE_LINK_LIBRARIES Threads::Threads)
  if(WIN32)
    # Windows 7's socket interface and later.
    set_property(TARGET speed_dome_http APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS
                 _WIN32_WINNT=0x0601)
    set_property(TARGET speed_dome_http APPEND PROPERTY INTERFACE_LINK_LIBRARIES ws2_32 mswsock)
  endif()
else()
  find_package(nlohmann_json 3 CONFIG REQUIRED)
  find_package(Boost 1.74 CONFIG REQUIRED)
  add_library(speed_dome_http INTERFACE IMPORTED)
  set_property(TARGET speed_dome_http PROPERTY INTERFACE_LINK_LIBRARIES Boost::headers
                                                                        Threads::Threads)
endif()
