// SPDX-License-Identifier: Apache-2.0
#pragma once
// The page's files, built into domectl (cmake/embed_files.cmake writes the
// source that defines page_files(), each file as it is and gzipped at build
// time). The server serves these and nothing else: there is no path from a
// request to the file system.

#include <span>
#include <string_view>

namespace domectl::web {

struct EmbeddedFile {
    std::string_view name;     // "index.html"
    std::string_view bytes;
    std::string_view gzipped;  // the same, gzip-encoded; empty when no smaller
};

std::span<const EmbeddedFile> page_files();

// The page's own file for a path: "/" is index.html, "/page.js" its script;
// null for any other.
inline const EmbeddedFile* page_file(std::string_view path) {
    if (!path.starts_with('/')) {
        return nullptr;
    }
    const std::string_view name = path == "/" ? std::string_view("index.html") : path.substr(1);
    for (const EmbeddedFile& file : page_files()) {
        if (file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

inline std::string_view content_type_of(std::string_view name) {
    if (name.ends_with(".html")) {
        return "text/html; charset=utf-8";
    }
    if (name.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (name.ends_with(".css")) {
        return "text/css; charset=utf-8";
    }
    if (name.ends_with(".ico")) {
        return "image/x-icon";
    }
    return "application/octet-stream";
}

}  // namespace domectl::web
