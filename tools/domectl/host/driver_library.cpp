// SPDX-License-Identifier: Apache-2.0
#include "host/driver_library.hpp"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "errors.hpp"

namespace domectl {

DriverLibrary::DriverLibrary(const std::string& path)
    : path_(path), library_(open_shared_library(path)) {
    look_up(getModelList, "qxdll_getModelList");
    look_up(getCapabilities, "qxdll_getCapabilities");
    look_up(getIcon, "qxdll_getIcon");
    look_up(init, "qxdll_init");
    look_up(release, "qxdll_release");
    look_up(movePtz, "qxdll_movePtz");
    look_up(execute, "qxdll_execute");
    look_up(handleEvent, "qxdll_handleEvent");
}

namespace {
std::string domectl_folder;
}  // namespace

void DriverLibrary::look_from(std::string folder) { domectl_folder = std::move(folder); }

std::string DriverLibrary::default_path() {
    // Beside domectl, as in a build tree or an unpacked zip; else in the
    // installed tree's driver folder, found from domectl's own folder, so an
    // unpacked tarball works wherever it lies.
    const std::string folder = domectl_folder.empty() ? executable_directory() : domectl_folder;
    const std::string beside = folder + DOMECTL_LIBRARY_FILE_NAME;
    const std::string_view driver_folder = DOMECTL_DRIVER_DIR_FROM_BIN;
    if (driver_folder.empty() || std::filesystem::exists(beside)) {
        return beside;
    }
    const std::string installed =
        folder + std::string(driver_folder) + "/" + DOMECTL_LIBRARY_FILE_NAME;
    if (std::filesystem::exists(installed)) {
        return installed;
    }
    throw IoError("no driver library: neither " + beside + " nor " + installed +
                  " exists; name one with --library");
}

template <typename Function>
void DriverLibrary::look_up(Function& function, const char* name) {
    void* symbol = library_->symbol(name);
    if (symbol == nullptr) {
        throw IoError(path_ + " is not the driver: it has no export " + name);
    }
    function = reinterpret_cast<Function>(symbol);
}

}  // namespace domectl
