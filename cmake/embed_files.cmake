# SPDX-License-Identifier: Apache-2.0
# Writes a C++ source holding files as byte arrays, so a program carries them
# in its binary. Run as a script:
#   cmake -DOUTPUT=file.cpp -DHEADER=name.hpp -P embed_files.cmake a.html b.js ...
# The source defines page_files() as declared in HEADER: one EmbeddedFile per
# input, named by its file name, in the order given.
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

set(arrays "")
set(entries "")
set(index 0)
foreach(file IN LISTS FILES)
  file(READ ${file} hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name ${file} NAME)
  string(APPEND arrays "const unsigned char file_${index}[${size} + 1] = {\n${bytes}0x00};\n")
  string(APPEND entries
    "    {\"${name}\", std::string_view(reinterpret_cast<const char*>(file_${index}), ${size})},\n")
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
