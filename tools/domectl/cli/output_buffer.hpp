// SPDX-License-Identifier: Apache-2.0
#pragma once
// Standard output in large writes, for listings of millions of lines: the
// lines are written straight into the buffer, which goes out whole.

#include <cstddef>
#include <vector>

namespace domectl {

class OutputBuffer {
  public:
    explicit OutputBuffer(std::size_t capacity = 1 << 16);

    // Where to write the next size bytes at most: the buffer goes out first
    // when it has less room. Throws IoError as flush does.
    char* room(std::size_t size) {
        return buffer_.size() - used_ >= size ? buffer_.data() + used_ : room_after_flush(size);
    }
    // The bytes up to end, written at room()'s pointer, are part of the output.
    void commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_.data()); }

    // Writes out what the buffer holds and flushes standard output. Throws
    // IoError "standard output: REASON" when that fails.
    void flush();

  private:
    char* room_after_flush(std::size_t size);

    std::vector<char> buffer_;
    std::size_t used_ = 0;
};

}  // namespace domectl
