// SPDX-License-Identifier: Apache-2.0
#pragma once
// domectl's standard streams. None is ever left closed, so that no file or
// serial line opened later becomes descriptor 0, 1 or 2 and receives what
// was meant for the terminal (the driver's trace lines, error messages).
// Standard output is checked, so that output that could not be written is a
// failure and never a success.

#include <cstdio>

namespace domectl {

// Opens the null device on each standard stream that is closed (on Windows,
// each missing standard handle). First thing in main. Each platform has its
// own, in platform/<os>/standard_streams.cpp.
void open_missing_standard_streams();

// Throws IoError "standard output: REASON" once a write to standard output
// has failed, domectl's or the driver's. Flushes nothing, so it is cheap
// enough to call after every line.
void check_standard_output();

// Flushes standard output, then checks it as above.
void flush_standard_output();

// Standard output written a line at a time (for a terminal, or while a
// dome is driven), or in large blocks. Before anything is written.
void buffer_standard_output(bool line_by_line);

// Where domectl's standard output goes when it is not C's stdout (while the
// driver's output is captured): what the functions above act on.
void use_for_standard_output(std::FILE* file);
// The C stream domectl's standard output goes through now, std::cout's too.
std::FILE* standard_output_stream();

}  // namespace domectl
