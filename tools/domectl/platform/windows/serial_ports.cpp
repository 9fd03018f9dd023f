// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_ports.hpp"

#include <windows.h>
// After windows.h.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace domectl {

namespace {

// The friendly names of the ports class's devices ("USB Serial Port
// (COM3)"), by the COM name in each device's own key.
std::map<std::string, std::string> friendly_names() {
    std::map<std::string, std::string> names;
    // Only devices present now are asked for, so an unplugged adapter gives no name.
    HDEVINFO devices = SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) {
        return names;
    }
    SP_DEVINFO_DATA device{};
    // SetupAPI checks this size and refuses the structure if it is not set before the first call.
    device.cbSize = sizeof device;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(devices, index, &device); ++index) {
        HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) {
            continue;
        }
        char port[64] = {};
        // Registry strings may be stored without their terminator. Holding back one byte of the
        // zeroed array keeps the text terminated at any length.
        DWORD size = sizeof port - 1;
        DWORD type = 0;
        const bool named =
            RegQueryValueExA(key, "PortName", nullptr, &type, reinterpret_cast<BYTE*>(port),
                             &size) == ERROR_SUCCESS &&
            type == REG_SZ;
        RegCloseKey(key);
        char friendly[256] = {};
        if (named && SetupDiGetDeviceRegistryPropertyA(devices, &device, SPDRP_FRIENDLYNAME,
                                                       nullptr, reinterpret_cast<BYTE*>(friendly),
                                                       sizeof friendly - 1, nullptr)) {
            names[port] = friendly;
        }
    }
    SetupDiDestroyDeviceInfoList(devices);
    return names;
}

// COM2 before COM10.
bool reads_before(const std::string& a, const std::string& b) {
    const auto number = [](const std::string& name) {
        std::size_t at = name.size();
        while (at > 0 && std::isdigit(static_cast<unsigned char>(name[at - 1])) != 0) {
            --at;
        }
        // The trailing digits are the number: "COM10" gives 10, and a name without any gives 0 and
        // sorts first.
        return at == name.size() ? 0UL : std::stoul(name.substr(at));
    };
    // Equal numbers fall back to comparing the text, which keeps the order strict, as std::sort
    // needs.
    return number(a) != number(b) ? number(a) < number(b) : a < b;
}

}  // namespace

std::vector<SerialPortEntry> list_serial_ports(const std::string& /*root*/) {
    std::vector<SerialPortEntry> ports;
    HKEY map = nullptr;
    // A key that cannot be opened gives an empty list, not an error.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) !=
        ERROR_SUCCESS) {
        return ports;
    }
    const std::map<std::string, std::string> friendly = friendly_names();
    for (DWORD index = 0;; ++index) {
        // Each value: the kernel's device (\Device\Serial0) and its COM name.
        char device[256] = {};
        // Both sizes go in as capacities and come back as lengths, so they are set afresh on each
        // pass; a leftover length would be too small for a longer name.
        DWORD device_size = sizeof device;
        char com[64] = {};
        DWORD com_size = sizeof com - 1;
        DWORD type = 0;
        const LONG status = RegEnumValueA(map, index, device, &device_size, nullptr, &type,
                                          reinterpret_cast<BYTE*>(com), &com_size);
        if (status == ERROR_NO_MORE_ITEMS) {
            break;
        }
        // A value that is not a string or could not be read is passed over; the index still moves
        // on.
        if (status != ERROR_SUCCESS || type != REG_SZ) {
            continue;
        }
        const auto name = friendly.find(com);
        // Without a friendly name, the kernel's device name serves as the description.
        ports.push_back({com, com, name != friendly.end() ? name->second : std::string(device)});
    }
    RegCloseKey(map);
    // The registry promises no useful order, so the ports are sorted by number here.
    std::sort(ports.begin(), ports.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        return reads_before(a.device, b.device);
    });
    return ports;
}

}  // namespace domectl
