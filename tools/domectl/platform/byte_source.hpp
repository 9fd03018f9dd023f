// SPDX-License-Identifier: Apache-2.0
#pragma once
// Bytes from a file, standard input, the keyboard or a serial line, read as
// they come.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace domectl {

class ByteSource {
  public:
    virtual ~ByteSource() = default;
    // Waits up to timeout for bytes. Returns how many it put in into: 0 when
    // none came in time or a signal arrived, none at the end of the input.
    // Throws IoError.
    virtual std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                                 std::chrono::milliseconds timeout) = 0;
};

}  // namespace domectl
