// SPDX-License-Identifier: Apache-2.0
#pragma once
// The platform's loader for dynamic libraries: dlopen here, LoadLibrary on
// Windows. Each platform has its own, in platform/<os>/shared_library.cpp.

#include <memory>
#include <string>

namespace domectl {

class SharedLibrary {
  public:
    virtual ~SharedLibrary() = default;
    // The exported symbol's address, or null when there is none.
    virtual void* symbol(const char* name) const = 0;
};

// Throws IoError naming the path and the loader's reason.
std::unique_ptr<SharedLibrary> open_shared_library(const std::string& path);

// The folder of the running executable, ending in a separator; when it
// cannot be known, the working directory's relative path.
std::string executable_directory();

}  // namespace domectl
