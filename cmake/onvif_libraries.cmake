# SPDX-License-Identifier: Apache-2.0
# pugixml (SOAP) and nettle (SHA-1, SHA-256, MD5, Base64, Yarrow) for
# domectl onvif, from Debian's libpugixml-dev and nettle-dev: speed_dome_onvif_libraries.
# Both are linked from their static archives, so that domectl loads no
# shared library more than before and the other commands start as they did.
find_package(pugixml CONFIG REQUIRED)
find_library(SPEED_DOME_NETTLE_STATIC NAMES libnettle.a REQUIRED
             DOC "nettle's static archive (Debian package nettle-dev)")
find_path(SPEED_DOME_NETTLE_INCLUDE nettle/sha1.h REQUIRED)
add_library(speed_dome_onvif_libraries INTERFACE)
target_include_directories(speed_dome_onvif_libraries SYSTEM INTERFACE ${SPEED_DOME_NETTLE_INCLUDE})
target_link_libraries(speed_dome_onvif_libraries INTERFACE pugixml::static ${SPEED_DOME_NETTLE_STATIC})
