// SPDX-License-Identifier: Apache-2.0
#pragma once

// The shipped library as the tests load it: its path in this build (a file
// name on Windows, found next to the test). CMake writes the value into the
// build folder's generated/library_path.cpp.
extern const char* const speed_dome_library_path;
