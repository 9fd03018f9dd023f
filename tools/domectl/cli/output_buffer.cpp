// SPDX-License-Identifier: Apache-2.0
#include "cli/output_buffer.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "errors.hpp"

namespace domectl {

OutputBuffer::OutputBuffer(std::size_t capacity) : buffer_(capacity) {}

char* OutputBuffer::room(std::size_t size) {
    if (buffer_.size() - used_ < size) {
        flush();
        if (buffer_.size() < size) {
            buffer_.resize(size);
        }
    }
    return buffer_.data() + used_;
}

void OutputBuffer::flush() {
    // Through C's stdout, which the driver's trace lines and std::cout share.
    if (std::fwrite(buffer_.data(), 1, used_, stdout) != used_ || std::fflush(stdout) != 0) {
        throw IoError(std::string("standard output: ") + std::strerror(errno));
    }
    used_ = 0;
}

}  // namespace domectl
