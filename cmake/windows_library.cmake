# SPDX-License-Identifier: Apache-2.0
# The shipped Windows DLL: sensormatic_speed_dome_ultra.dll, with exactly the
# eight exports, a load-time entry, a version resource, and no runtime DLLs
# beyond KERNEL32 and the C runtime, so it loads on a clean Windows machine.
enable_language(RC)

include(${CMAKE_CURRENT_LIST_DIR}/version_resource.cmake)

set(SPEED_DOME_DEF_FILE ${PROJECT_SOURCE_DIR}/src/library/exports.def)
speed_dome_version_resource(sensormatic_speed_dome_ultra VFT_DLL "SpeedDome Ultra PTZ camera-control driver")

target_sources(sensormatic_speed_dome_ultra PRIVATE
  ${PROJECT_SOURCE_DIR}/src/library/dll_main.cpp
  ${SPEED_DOME_DEF_FILE})

# Hosts look for the file by its plain name; the import library keeps the
# usual lib prefix for MinGW linkers.
set_target_properties(sensormatic_speed_dome_ultra PROPERTIES PREFIX "")

# libgcc, libstdc++ and winpthread go inside the DLL.
target_link_options(sensormatic_speed_dome_ultra PRIVATE -static -static-libgcc -static-libstdc++)
