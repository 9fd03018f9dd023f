# CLI11 for the cross build. It is header-only, so the system's headers
# serve every target; but /usr/include as a whole must stay out of MinGW's
# search path (glibc's headers would shadow the MinGW runtime's). A directory
# in the build holds a link to the CLI folder alone.
set(SPEED_DOME_CLI11_HEADERS /usr/include/CLI CACHE PATH "CLI11's header folder (Debian package libcli11-dev)")
if(NOT EXISTS ${SPEED_DOME_CLI11_HEADERS}/CLI.hpp)
  message(FATAL_ERROR "no CLI11 headers in ${SPEED_DOME_CLI11_HEADERS} (Debian package libcli11-dev)")
endif()

if(NOT TARGET CLI11::CLI11)
  set(include_dir ${PROJECT_BINARY_DIR}/cli11-include)
  file(MAKE_DIRECTORY ${include_dir})
  file(CREATE_LINK ${SPEED_DOME_CLI11_HEADERS} ${include_dir}/CLI SYMBOLIC)
  # Imported: its headers are system headers, out of reach of -Werror.
  add_library(CLI11::CLI11 INTERFACE IMPORTED)
  set_target_properties(CLI11::CLI11 PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
  unset(include_dir)
endif()
