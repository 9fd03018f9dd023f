/*
 * Reads a whole file or standard input into one string, byte for byte, through one loop that both
 * sources share.
 */
#include "platform/input.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "errors.hpp"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

namespace domectl {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

std::string read_stream(std::FILE* file, const std::string& name) {
    std::string data;
    char buffer[4096];
    for (;;) {
        const std::size_t count = std::fread(buffer, 1, sizeof buffer, file);
        data.append(buffer, count);
        // fread() comes up short only at the end or on an error, so ferror() after the loop tells
        // a complete read from a broken one.
        if (count < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(file)) {
        throw IoError("cannot read " + name + ": " + std::strerror(errno));
    }
    return data;
}

}  // namespace

std::string read_all_input(const std::string& path) {
    if (path == "-") {
#if defined(_WIN32)
        _setmode(_fileno(stdin), _O_BINARY);
#endif
        return read_stream(stdin, "standard input");
    }
    // The closer runs also when read_stream() throws; stdin, read above, is left open.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw IoError("cannot open " + path + ": " + std::strerror(errno));
    }
    return read_stream(file.get(), path);
}

}  // namespace domectl
