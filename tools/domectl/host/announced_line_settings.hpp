#pragma once
// The serial line as the loaded driver says it must be set.

#include "host/driver_library.hpp"
#include "platform/line_settings.hpp"

namespace domectl {

// The serial line settings the driver's capabilities document announces.
// Throws IoError when the document does not say them usably.
LineSettings announced_line_settings(const DriverLibrary& driver);

}  // namespace domectl
