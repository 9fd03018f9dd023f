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

// The path of the driver library built beside the running executable.
std::string library_beside_executable(const std::string& file_name);

}  // namespace domectl
