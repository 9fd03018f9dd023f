// SPDX-License-Identifier: Apache-2.0
#include "host/announced_line_settings.hpp"

#include <string>

#include "caps/capabilities_document.hpp"
#include "errors.hpp"

namespace domectl {

// Reads the capabilities document from the driver and takes the serial line settings out of it.
// announced_line_settings goes through announced_capabilities, so a missing document is caught in
// one place. Both turn CapabilitiesError into IoError, so callers meet one kind of failure.
CapabilitiesDocument announced_capabilities(const DriverLibrary& driver) {
    const char* text = driver.getCapabilities(nullptr);
    if (text == nullptr) {
        throw IoError(driver.path() + " gives no capabilities document");
    }
    try {
        return read_capabilities(text);
    } catch (const CapabilitiesError& error) {
        throw IoError("the driver's capabilities document: " + std::string(error.what()));
    }
}

LineSettings announced_line_settings(const DriverLibrary& driver) {
    const CapabilitiesDocument capabilities = announced_capabilities(driver);
    try {
        // The settings are parsed apart from the document, so this can fail even after the
        // document was read.
        return parse_line_settings(capabilities.interface_settings);
    } catch (const CapabilitiesError& error) {
        throw IoError("the driver's capabilities document: " + std::string(error.what()));
    }
}

}  // namespace domectl
