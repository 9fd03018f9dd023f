// SPDX-License-Identifier: Apache-2.0
#pragma once
// Input read twice from the start, piece by piece and never held whole: a
// script is checked in full before the first of its requests is played.
// Input that cannot be read again (a pipe, a terminal) is kept in a scratch
// file as it is read the first time.

#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace domectl {

class ReplayableInput {
  public:
    // "-" is standard input. Throws IoError naming the file and the reason.
    explicit ReplayableInput(const std::string& path);
    ReplayableInput(const ReplayableInput&) = delete;
    ReplayableInput& operator=(const ReplayableInput&) = delete;
    ~ReplayableInput();

    // Up to into.size() bytes as they are (no newline translation); 0 at the
    // end. Throws IoError.
    std::size_t read(std::span<char> into);

    // A regular file: read to its end in bounded time, unlike a device.
    bool is_regular_file() const;
    // A terminal: someone types the input.
    bool is_terminal() const;

    // Back to the start, for the second reading; from the scratch copy when
    // there is one. Throws IoError.
    void rewind();

  private:
    std::string name_;
    std::FILE* file_ = nullptr;
    bool owned_ = false;
    // Where the input started (standard input may be part-way into a file);
    // unset for input that cannot seek.
    std::fpos_t start_{};
    bool seekable_ = false;
    // The copy of what was read, for input that cannot seek.
    std::FILE* copy_ = nullptr;
    bool replaying_ = false;
};

}  // namespace domectl
