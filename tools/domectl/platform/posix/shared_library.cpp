// SPDX-License-Identifier: Apache-2.0
#include "platform/shared_library.hpp"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include "errors.hpp"

namespace domectl {

namespace {

// Loads a shared library at run time and looks up its symbols by name; it also finds the directory
// of the running program. The object owns the handle and unloads the library when destroyed, so
// pointers obtained from symbol must not be used after that.
class PosixLibrary final : public SharedLibrary {
  public:
    explicit PosixLibrary(void* handle) : handle_(handle) {}
    PosixLibrary(const PosixLibrary&) = delete;
    PosixLibrary& operator=(const PosixLibrary&) = delete;
    ~PosixLibrary() override { dlclose(handle_); }

    void* symbol(const char* name) const override { return dlsym(handle_, name); }

  private:
    void* handle_;
};

}  // namespace

std::unique_ptr<SharedLibrary> open_shared_library(const std::string& path) {
    // RTLD_LOCAL: the driver's symbols stay its own, as in a host that loads
    // several drivers.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror forgets its message once it has been read, so it is called once and the result
        // kept.
        const char* reason = dlerror();
        throw IoError("cannot load the driver library " + path + ": " +
                      (reason != nullptr ? reason : "unknown reason"));
    }
    return std::make_unique<PosixLibrary>(handle);
}

std::string executable_directory() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return "./";
    }
    // readlink adds no terminating zero, so the length decides where the path ends.
    std::string path(buffer, static_cast<std::size_t>(length));
    // The slash stays, so a file name can be appended directly: /opt/dome/domectl gives
    // /opt/dome/.
    return path.substr(0, path.rfind('/') + 1);
}

}  // namespace domectl
