// SPDX-License-Identifier: Apache-2.0
#include "platform/serial_ports.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <system_error>

namespace domectl {

namespace {

namespace fs = std::filesystem;

std::string first_line(const fs::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// ttyS2 before ttyS10: runs of digits compare as numbers.
bool reads_before(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        if (std::isdigit(static_cast<unsigned char>(a[i])) != 0 &&
            std::isdigit(static_cast<unsigned char>(b[j])) != 0) {
            std::size_t end_a = i;
            std::size_t end_b = j;
            while (end_a < a.size() && std::isdigit(static_cast<unsigned char>(a[end_a])) != 0) {
                ++end_a;
            }
            while (end_b < b.size() && std::isdigit(static_cast<unsigned char>(b[end_b])) != 0) {
                ++end_b;
            }
            const std::string_view digits_a = std::string_view(a).substr(i, end_a - i);
            const std::string_view digits_b = std::string_view(b).substr(j, end_b - j);
            if (digits_a.size() != digits_b.size()) {
                return digits_a.size() < digits_b.size();
            }
            if (digits_a != digits_b) {
                return digits_a < digits_b;
            }
            i = end_a;
            j = end_b;
        } else if (a[i] != b[j]) {
            return a[i] < b[j];
        } else {
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

std::string subsystem_of(const fs::path& device) {
    std::error_code error;
    return fs::read_symlink(device / "subsystem", error).filename().string();
}

// What sysfs tells of a tty's device: the product of the USB device it
// hangs off, if any, and the driver. A ttyS that the 8250 driver only
// keeps a place for (no UART behind it) hangs off a platform device: false.
bool describe_tty(const fs::path& tty, std::string& description) {
    std::error_code error;
    fs::path device = fs::canonical(tty / "device", error);
    if (error) {
        return false;
    }
    // Since Linux 6.5 a UART's tty hangs off "port" devices of the
    // serial-base bus, below the device that is the UART.
    for (int level = 0; level < 3 && subsystem_of(device) == "serial-base"; ++level) {
        device = device.parent_path();
    }
    const fs::path driver = fs::read_symlink(device / "driver", error);
    if (error ||
        (tty.filename().string().starts_with("ttyS") && subsystem_of(device) == "platform")) {
        return false;
    }
    std::string product;
    fs::path up = device;
    for (int level = 0; level < 3 && product.empty() && up.has_parent_path(); ++level) {
        up = up.parent_path();
        product = first_line(up / "product");
    }
    description =
        product.empty() ? driver.filename().string() : product + ", " + driver.filename().string();
    return true;
}

}  // namespace

std::vector<SerialPortEntry> list_serial_ports(const std::string& root) {
    const fs::path base = root.empty() ? fs::path("/") : fs::path(root);
    std::error_code error;
    // Each device once, by its name under /dev.
    std::map<std::string, SerialPortEntry> ports;
    for (const fs::directory_entry& entry : fs::directory_iterator(base / "sys/class/tty", error)) {
        const std::string name = entry.path().filename().string();
        std::string description;
        if (describe_tty(entry.path(), description) && fs::exists(base / "dev" / name, error)) {
            ports[name] = {"/dev/" + name, "/dev/" + name, description};
        }
    }
    // The stable names udev makes, each a link to ../../ttyUSB0 or the like.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(base / "dev/serial/by-id", error)) {
        const fs::path target = fs::read_symlink(entry.path(), error);
        if (error) {
            continue;
        }
        const std::string device = target.filename().string();
        SerialPortEntry& port = ports[device];
        port.device = "/dev/" + device;
        port.name = "/dev/serial/by-id/" + entry.path().filename().string();
    }
    std::vector<SerialPortEntry> listed;
    for (auto& [device, port] : ports) {
        listed.push_back(std::move(port));
    }
    std::sort(listed.begin(), listed.end(), [](const SerialPortEntry& a, const SerialPortEntry& b) {
        return reads_before(a.device, b.device);
    });
    return listed;
}

}  // namespace domectl
