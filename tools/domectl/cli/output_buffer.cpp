// SPDX-License-Identifier: Apache-2.0
#include "cli/output_buffer.hpp"

#include <cstdio>

#include "platform/standard_streams.hpp"

namespace domectl {

OutputBuffer::OutputBuffer(std::size_t capacity) : buffer_(capacity) {}

char* OutputBuffer::room_after_flush(std::size_t size) {
    flush();
    if (buffer_.size() < size) {
        buffer_.resize(size);
    }
    return buffer_.data() + used_;
}

void OutputBuffer::flush() {
    // Through C's stdout, which the driver's trace lines and std::cout share;
    // a write that fails leaves its mark there for the check.
    std::fwrite(buffer_.data(), 1, used_, stdout);
    used_ = 0;
    flush_standard_output();
}

}  // namespace domectl
