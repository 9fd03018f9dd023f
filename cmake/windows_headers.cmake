# SPDX-License-Identifier: Apache-2.0
# Header-only libraries for the cross build. The system's headers serve every
# target; but /usr/include as a whole must stay out of MinGW's search path
# (glibc's headers would shadow the MinGW runtime's). A folder in the build
# holds a link to one library's headers alone.
#
#   speed_dome_header_link(TARGET FOLDER LINK SOURCE WHERE)
#
# makes the imported TARGET, whose include folder FOLDER (in the build) holds
# LINK pointing at SOURCE, a header folder or file; WHERE says where SOURCE
# comes from when it is missing.
function(speed_dome_header_link target folder link source where)
  if(NOT EXISTS ${source})
    message(FATAL_ERROR "no ${source} (${where})")
  endif()
  if(NOT TARGET ${target})
    set(include_dir ${PROJECT_BINARY_DIR}/${folder})
    file(MAKE_DIRECTORY ${include_dir})
    file(CREATE_LINK ${source} ${include_dir}/${link} SYMBOLIC)
    # Imported: its headers are system headers, out of reach of -Werror.
    add_library(${target} INTERFACE IMPORTED)
    set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${include_dir})
  endif()
endfunction()
