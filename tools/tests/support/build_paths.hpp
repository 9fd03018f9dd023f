// SPDX-License-Identifier: Apache-2.0
#pragma once

// What the build made and where the tests' data lie: CMake writes the values
// into build_paths.cpp in the build folder.
namespace build_paths {
extern const char* const domectl;
extern const char* const driver_library;
extern const char* const not_a_driver;
extern const char* const driver_dir_from_bin;  // the installed driver's folder, seen from domectl's
extern const char* const driver_file_name;
extern const char* const peak_memory;  // runs a program and tells its peak memory
extern const char* const examples_dir;
extern const char* const golden_dir;
extern const char* const cases_dir;
}  // namespace build_paths
