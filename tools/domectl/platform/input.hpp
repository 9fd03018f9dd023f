#pragma once
// Reading a whole script or capture, from a file or from standard input.

#include <string>

namespace domectl {

// "-" is standard input. Bytes come as they are, with no newline
// translation. Throws IoError naming the file and the reason.
std::string read_all_input(const std::string& path);

}  // namespace domectl
