// SPDX-License-Identifier: Apache-2.0
#pragma once
// The driver, loaded by path and reached only through its eight exports, as
// a host reaches it. domectl and the library's own host-level tests load it
// with this one class.

#include <memory>
#include <string>

#include "platform/shared_library.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace domectl {

class DriverLibrary {
  public:
    // Throws IoError when the library cannot be loaded or lacks an export.
    explicit DriverLibrary(const std::string& path);

    // The library beside domectl, else the one in the installed driver
    // folder; throws IoError naming both when neither is there.
    static std::string default_path();
    // The folder default_path takes for domectl's, in place of the running
    // program's: domectl-onvif, installed in a folder of its own, gives the
    // one of the domectl that ran it.
    static void look_from(std::string domectl_folder);

    const std::string& path() const { return path_; }

    decltype(&qxdll_getModelList) getModelList = nullptr;
    decltype(&qxdll_getCapabilities) getCapabilities = nullptr;
    decltype(&qxdll_getIcon) getIcon = nullptr;
    decltype(&qxdll_init) init = nullptr;
    decltype(&qxdll_release) release = nullptr;
    decltype(&qxdll_movePtz) movePtz = nullptr;
    decltype(&qxdll_execute) execute = nullptr;
    decltype(&qxdll_handleEvent) handleEvent = nullptr;

  private:
    template <typename Function>
    void look_up(Function& function, const char* name);

    std::string path_;
    std::unique_ptr<SharedLibrary> library_;
};

}  // namespace domectl
