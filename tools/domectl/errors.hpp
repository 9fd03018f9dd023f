#pragma once
// The two ways a subcommand fails, each with its exit status.

#include <stdexcept>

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

}  // namespace domectl
