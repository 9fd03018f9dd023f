// SPDX-License-Identifier: Apache-2.0
#include "platform/shared_library.hpp"

#include <windows.h>

#include <string>

#include "errors.hpp"
#include "platform/windows/windows_error.hpp"

namespace domectl {

namespace {

class WindowsLibrary final : public SharedLibrary {
  public:
    explicit WindowsLibrary(HMODULE module) : module_(module) {}
    WindowsLibrary(const WindowsLibrary&) = delete;
    WindowsLibrary& operator=(const WindowsLibrary&) = delete;
    ~WindowsLibrary() override { FreeLibrary(module_); }

    void* symbol(const char* name) const override {
        // Exports are code; the caller converts the address back to the
        // function type it expects.
        return reinterpret_cast<void*>(GetProcAddress(module_, name));
    }

  private:
    HMODULE module_;
};

}  // namespace

std::unique_ptr<SharedLibrary> open_shared_library(const std::string& path) {
    // A missing dependency must come back as an error, not as a dialog box
    // waiting for a click on a bench machine.
    DWORD previous_mode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_mode);
    HMODULE module = LoadLibraryA(path.c_str());
    const DWORD error = GetLastError();
    SetThreadErrorMode(previous_mode, nullptr);
    if (module == nullptr) {
        throw IoError("cannot load the driver library " + path + ": " + windows_error_text(error));
    }
    return std::make_unique<WindowsLibrary>(module);
}

std::string executable_directory() {
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return std::string();
        }
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        // Truncated: long paths exceed MAX_PATH.
        path.resize(path.size() * 2);
    }
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace domectl
