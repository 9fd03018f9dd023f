/*
 * Opens the driver library at a given path and exposes its eight exports as function pointers that
 * a test calls directly. The constructor loads the library first and then resolves each name
 * through lookup, throwing std::runtime_error if the load or a name fails, so a constructed object
 * has no null pointer among them. The destructor unloads the library, so the pointers must not be
 * called once the object is gone.
 */
#pragma once
// Loads the driver the way a host does: by path, through the platform's
// loader, looking up each export by its undecorated name.

#include <stdexcept>
#include <string>

#include "sensormatic_speed_dome_ultra.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace speed_dome::testing {

class LoadedDriver {
  public:
    explicit LoadedDriver(const std::string& path) {
#if defined(_WIN32)
        handle_ = LoadLibraryA(path.c_str());
        if (handle_ == nullptr) {
            throw std::runtime_error("LoadLibrary failed for " + path + ": error " +
                                     std::to_string(GetLastError()));
        }
#else
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call, and
        // RTLD_LOCAL keeps the library's names out of the lookups of libraries loaded afterwards.
        handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
        }
#endif
        getModelList = lookup<decltype(&qxdll_getModelList)>("qxdll_getModelList");
        getCapabilities = lookup<decltype(&qxdll_getCapabilities)>("qxdll_getCapabilities");
        getIcon = lookup<decltype(&qxdll_getIcon)>("qxdll_getIcon");
        init = lookup<decltype(&qxdll_init)>("qxdll_init");
        release = lookup<decltype(&qxdll_release)>("qxdll_release");
        movePtz = lookup<decltype(&qxdll_movePtz)>("qxdll_movePtz");
        execute = lookup<decltype(&qxdll_execute)>("qxdll_execute");
        handleEvent = lookup<decltype(&qxdll_handleEvent)>("qxdll_handleEvent");
    }

    // A copy would share handle_, and each destructor would then unload it.
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;

    ~LoadedDriver() {
#if defined(_WIN32)
        FreeLibrary(handle_);
#else
        dlclose(handle_);
#endif
    }

    // decltype takes the signature from the driver's header without linking against the function
    // itself.
    decltype(&qxdll_getModelList) getModelList;
    decltype(&qxdll_getCapabilities) getCapabilities;
    decltype(&qxdll_getIcon) getIcon;
    decltype(&qxdll_init) init;
    decltype(&qxdll_release) release;
    decltype(&qxdll_movePtz) movePtz;
    decltype(&qxdll_execute) execute;
    decltype(&qxdll_handleEvent) handleEvent;

  private:
    template <typename Function>
    Function lookup(const char* name) {
#if defined(_WIN32)
        auto* symbol = reinterpret_cast<void*>(GetProcAddress(handle_, name));
#else
        void* symbol = dlsym(handle_, name);
#endif
        if (symbol == nullptr) {
            throw std::runtime_error(std::string("missing export ") + name);
        }
        return reinterpret_cast<Function>(symbol);
    }

#if defined(_WIN32)
    HMODULE handle_ = nullptr;
#else
    void* handle_ = nullptr;
#endif
};

}  // namespace speed_dome::testing
