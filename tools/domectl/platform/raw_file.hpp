// SPDX-License-Identifier: Apache-2.0
#pragma once
// A file that takes bytes as they are, as the line gave them: a capture to
// decode or replay later.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

namespace domectl {

class RawFile {
  public:
    // Creates the file, or empties it. Throws IoError naming it and the reason.
    explicit RawFile(std::string path);

    // Writes the bytes through to the file, so that what was read is kept
    // however the command ends. Throws IoError.
    void write(std::span<const std::uint8_t> bytes);

  private:
    struct Closer {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    std::string path_;
    std::unique_ptr<std::FILE, Closer> file_;
};

}  // namespace domectl
