// SPDX-License-Identifier: Apache-2.0
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <utility>

#include "errors.hpp"
#include "platform/line_errors.hpp"
#include "platform/line_openers.hpp"
#include "platform/windows/windows_error.hpp"

namespace domectl {

namespace {

// "COM3" and "com12" need the device namespace prefix (COM10 and up cannot
// be opened without it); "\\.\COM3" and other full paths are taken as given.
std::string device_path(const std::string& device) {
    if (device.size() <= 3) {
        return device;
    }
    for (std::size_t i = 0; i < device.size(); ++i) {
        const auto c = static_cast<unsigned char>(device[i]);
        const bool fits = i < 3 ? std::toupper(c) == "COM"[i] : std::isdigit(c) != 0;
        if (!fits) {
            return device;
        }
    }
    return "\\\\.\\" + device;
}

BYTE parity_code(char parity) {
    switch (parity) {
    case 'E':
        return EVENPARITY;
    case 'O':
        return ODDPARITY;
    default:
        return NOPARITY;
    }
}

std::string last_error() { return windows_error_text(GetLastError()); }

class WindowsSerialPort final : public SerialPort {
  public:
    WindowsSerialPort(std::string device, HANDLE handle)
        : device_(std::move(device)), handle_(handle) {}
    WindowsSerialPort(const WindowsSerialPort&) = delete;
    WindowsSerialPort& operator=(const WindowsSerialPort&) = delete;
    ~WindowsSerialPort() override { CloseHandle(handle_); }

    void write_and_drain(std::span<const std::uint8_t> bytes) override {
        const Writing writing(writing_);
        std::size_t written = 0;
        while (written < bytes.size()) {
            DWORD count = 0;
            if (!WriteFile(handle_, bytes.data() + written,
                           static_cast<DWORD>(bytes.size() - written), &count, nullptr)) {
                failed("cannot write to " + device_, GetLastError());
            }
            if (count == 0) {
                // The write timeout ran out: the adapter has taken no byte
                // for 2 s, a stalled line.
                throw LineLost(device_ + ": the line takes no bytes");
            }
            written += count;
        }
        // Returns once the driver has handed every byte to the line.
        if (!FlushFileBuffers(handle_)) {
            failed("cannot drain " + device_, GetLastError());
        }
    }

    // A port whose device has gone fails ClearCommError. While a write is
    // under way the call would wait for it (the handle's calls take turns),
    // so then it says nothing: the write itself meets the loss within its
    // 2 s timeout.
    void check() override {
        if (writing_.load()) {
            return;
        }
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(handle_, &errors, &status) && is_line_lost(GetLastError())) {
            throw hung_up();
        }
    }

    std::optional<std::size_t> read_some(std::span<std::uint8_t> into,
                                         std::chrono::milliseconds timeout) override {
        set_read_timeout(timeout);
        DWORD count = 0;
        if (!ReadFile(handle_, into.data(), static_cast<DWORD>(into.size()), &count, nullptr)) {
            failed("cannot read " + device_, GetLastError());
        }
        // A quiet line reads nothing when the wait is over; a port whose
        // device has gone (a pulled adapter, under Wine a terminal that hung
        // up) reads nothing at once, for ever. Only the latter fails to say
        // how the line stands.
        if (count == 0) {
            DWORD errors = 0;
            COMSTAT status{};
            if (!ClearCommError(handle_, &errors, &status)) {
                throw hung_up();
            }
        }
        return static_cast<std::size_t>(count);
    }

  private:
    struct Writing {
        explicit Writing(std::atomic<bool>& flag) : flag_(flag) { flag_.store(true); }
        Writing(const Writing&) = delete;
        Writing& operator=(const Writing&) = delete;
        ~Writing() { flag_.store(false); }
        std::atomic<bool>& flag_;
    };

    // A lost line is told as a hang-up, whichever call met it.
    [[noreturn]] void failed(const std::string& what, DWORD error) const {
        if (is_line_lost(error)) {
            throw hung_up();
        }
        throw IoError(what + ": " + windows_error_text(error));
    }

    LineLost hung_up() const { return LineLost(device_ + ": line hung up"); }

    void set_read_timeout(std::chrono::milliseconds timeout) {
        const auto wanted = static_cast<DWORD>(
            std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 0, MAXDWORD - 1));
        if (timeout_set_ && wanted == timeout_) {
            return;
        }
        COMMTIMEOUTS timeouts{};
        if (!GetCommTimeouts(handle_, &timeouts)) {
            throw IoError("cannot wait for " + device_ + ": " + last_error());
        }
        // Both MAXDWORD and a constant: the read returns as soon as a byte is
        // there, or empty once the constant has passed. A zero wait is the
        // plain return-at-once.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = wanted == 0 ? 0 : MAXDWORD;
        timeouts.ReadTotalTimeoutConstant = wanted;
        if (!SetCommTimeouts(handle_, &timeouts)) {
            throw IoError("cannot wait for " + device_ + ": " + last_error());
        }
        timeout_ = wanted;
        timeout_set_ = true;
    }

    std::string device_;
    HANDLE handle_;
    DWORD timeout_ = 0;
    bool timeout_set_ = false;
    std::atomic<bool> writing_{false};
};

// Opens the device for reading and writing, claimed for us alone, raw with
// the settings. Reads return at once until someone sets a read timeout.
HANDLE open_line(const std::string& device, const LineSettings& settings) {
    if (settings.baud == 0) {
        throw IoError("cannot open " + device + ": 0 baud is not supported here");
    }
    // No sharing: another program writing to the same line would garble our
    // frames.
    HANDLE handle = CreateFileA(device_path(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw IoError("cannot open " + device + ": " + last_error());
    }
    auto fail = [&](const std::string& what) -> IoError {
        IoError error("cannot use " + device + " as a serial line: " + what);
        CloseHandle(handle);
        return error;
    };

    // Whatever an earlier program left queued is not ours to send, nor what
    // came in under its settings ours to read; what comes once the line is
    // set up is, so the queues are cleared first.
    (void)PurgeComm(handle, PURGE_TXCLEAR | PURGE_RXCLEAR);

    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle, &dcb)) {
        throw fail(last_error());
    }
    dcb.BaudRate = settings.baud;
    dcb.ByteSize = static_cast<BYTE>(settings.data_bits);
    dcb.Parity = parity_code(settings.parity);
    dcb.StopBits = settings.stop_bits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    // Raw bytes both ways: no flow control, no XON/XOFF, no replacement of
    // bad characters, no dropped NULs; a 0x0A stays a 0x0A.
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != 'N' ? TRUE : FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    // RTS held on: adapters that switch the RS-485 driver by themselves
    // need nothing else, and nothing here waits on it.
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(handle, &dcb)) {
        throw fail(last_error());
    }
    // Some drivers accept a state they cannot keep; check what was applied.
    DCB applied{};
    applied.DCBlength = sizeof applied;
    if (!GetCommState(handle, &applied)) {
        throw fail(last_error());
    }
    if (applied.BaudRate != dcb.BaudRate || applied.ByteSize != dcb.ByteSize ||
        applied.Parity != dcb.Parity || applied.StopBits != dcb.StopBits) {
        throw fail("the device does not take the line settings");
    }

    // Reads return at once (a reader sets its own wait); a write may take
    // as long as its bytes need on the line, plus two seconds, before it
    // counts as stuck.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutMultiplier = 10000 / settings.baud + 1;
    timeouts.WriteTotalTimeoutConstant = 2000;
    if (!SetCommTimeouts(handle, &timeouts)) {
        throw fail(last_error());
    }
    return handle;
}

}  // namespace

std::unique_ptr<SerialPort> open_local_serial_port(const std::string& device,
                                                   const LineSettings& settings,
                                                   const SerialPortOptions& options) {
    // Windows has no such mode to switch on; adapters made for RS-485 there
    // switch their transceiver by themselves.
    if (options.rs485) {
        throw IoError(device + ": no kernel RS-485 mode (not on Windows)");
    }
    return std::make_unique<WindowsSerialPort>(device, open_line(device, settings));
}

}  // namespace domectl
