#include "host/announced_line_settings.hpp"

#include <string>

#include "caps/capabilities_document.hpp"
#include "errors.hpp"

namespace domectl {

LineSettings announced_line_settings(const DriverLibrary& driver) {
    const char* text = driver.getCapabilities(nullptr);
    if (text == nullptr) {
        throw IoError(driver.path() + " gives no capabilities document");
    }
    try {
        return parse_line_settings(read_capabilities(text).interface_settings);
    } catch (const CapabilitiesError& error) {
        throw IoError("the driver's capabilities document: " + std::string(error.what()));
    }
}

}  // namespace domectl
