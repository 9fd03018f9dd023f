// SPDX-License-Identifier: Apache-2.0
#pragma once
// What the loaded driver announces: its capabilities document, read, and the
// serial line as it says it must be set.

#include "caps/capabilities_document.hpp"
#include "host/driver_library.hpp"
#include "platform/line_settings.hpp"

namespace domectl {

// The driver's capabilities document, read. Throws IoError when there is
// none or it cannot be read.
CapabilitiesDocument announced_capabilities(const DriverLibrary& driver);

// The serial line settings the driver's capabilities document announces.
// Throws IoError when the document does not say them usably.
LineSettings announced_line_settings(const DriverLibrary& driver);

}  // namespace domectl
