// SPDX-License-Identifier: Apache-2.0
#pragma once
// The two ways a command fails, each with its exit status, and how a message
// shows what it was given.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace domectl {

inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_IO_FAILURE = 1;
inline constexpr int EXIT_UNUSABLE_INPUT = 2;

// Arguments or a script that cannot be used as given.
class UsageError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The system refused: a file, a device or the driver library.
class IoError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The line went away under a command: a pseudo-terminal or adapter hung up,
// or the device server's connection closed or broke. A command that keeps
// serving may open the line again; the others end as for any IoError.
class LineLost : public IoError {
  public:
    using IoError::IoError;
};

// Text from outside (a script word, an argument, a file name) as a message
// may echo it: bytes that are not printable ASCII as \xNN, so that nothing
// reaches a terminal as a control sequence, and cut after about 60
// characters with "...", so that a huge line gives a short message. Shown
// text shows again as it is.
inline std::string shown(std::string_view text, std::size_t limit = 60) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        if (out.size() >= limit) {
            out += "...";
            break;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7F) {
            out += c;
        } else {
            out += {'\\', 'x', DIGITS[byte >> 4], DIGITS[byte & 15]};
        }
    }
    return out;
}

}  // namespace domectl
