// SPDX-License-Identifier: Apache-2.0
#include "platform/raw_file.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "errors.hpp"

namespace domectl {

// Writes bytes unchanged to a file that is opened on construction and flushed after each write,
// with failures thrown as IoError.
RawFile::RawFile(std::string path) : path_(std::move(path)) {
    // Binary: on Windows a 0x0A stays one byte.
    file_.reset(std::fopen(path_.c_str(), "wb"));
    if (!file_) {
        throw IoError("cannot open " + path_ + ": " + std::strerror(errno));
    }
}

void RawFile::write(std::span<const std::uint8_t> bytes) {
    // fwrite may only have filled the buffer, so an error such as a full disk can first show in
    // the flush; both must succeed.
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size() ||
        std::fflush(file_.get()) != 0) {
        throw IoError("cannot write " + path_ + ": " + std::strerror(errno));
    }
}

}  // namespace domectl
