# SPDX-License-Identifier: Apache-2.0
# Writes a C++ source holding files as byte arrays, so a program carries them
# in its binary. Run as a script:
#   cmake -DOUTPUT=file.cpp -DHEADER=name.hpp [-DGZIP=/bin/gzip] -P embed_files.cmake a.html b.js ...
# The source defines page_files() as declared in HEADER: one EmbeddedFile per
# input, named by its file name, in the order given, with its gzip form
# (gzip -n -9: no name or time in it, so a build is reproducible) where that
# is smaller.
cmake_minimum_required(VERSION 3.25)

# The files follow the script's name on the command line.
set(FILES "")
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(found_script)
    list(APPEND FILES "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} MATCHES "embed_files\\.cmake$")
    set(found_script TRUE)
  endif()
endforeach()

# An array named NAME of the file's bytes; its size in SIZE_VAR.
function(embed_array file name size_var)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  set(arrays "${arrays}const unsigned char ${name}[${size} + 1] = {\n${bytes}0x00};\n" PARENT_SCOPE)
  set(${size_var} ${size} PARENT_SCOPE)
endfunction()

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  embed_array(${file} file_${index} size)
  get_filename_component(name ${file} NAME)
  set(gzipped "std::string_view()")
  if(GZIP)
    execute_process(COMMAND ${GZIP} -n -9 -c ${file} OUTPUT_FILE ${OUTPUT}.gz
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${GZIP} could not compress ${file}")
    endif()
    set(plain_arrays "${arrays}")
    embed_array(${OUTPUT}.gz gzip_${index} gzip_size)
    file(REMOVE ${OUTPUT}.gz)
    if(NOT gzip_size LESS size)
      set(arrays "${plain_arrays}")
    else()
      set(gzipped "std::string_view(reinterpret_cast<const char*>(gzip_${index}), ${gzip_size})")
    endif()
  endif()
  string(APPEND entries
    "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(file_${index}), ${size}),\n"
    "     ${gzipped}},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE ${OUTPUT}.new "// Generated from the page's files by cmake/embed_files.cmake; do not edit.
#include \"${HEADER}\"

namespace {
${arrays}}  // namespace

std::span<const domectl::web::EmbeddedFile> domectl::web::page_files() {
    static const EmbeddedFile files[] = {
${entries}    };
    return files;
}
")
# Touched only when the contents change, so an unchanged page rebuilds nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
