// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page's files, built into domectl (cmake/embed_files.cmake writes the
// source that defines page_files()). The server serves these and nothing
// else: there is no path from a request to the file system.

#include <span>
#include <string_view>

namespace domectl::web {

struct EmbeddedFile {
    std::string_view name;  // "index.html"
    std::string_view bytes;
};

std::span<const EmbeddedFile> page_files();

}  // namespace domectl::web
