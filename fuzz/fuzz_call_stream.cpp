// SPDX-License-Identifier: Apache-2.0
// Call streams. The input bytes become a sequence of init, movePtz, execute,
// handleEvent and release calls over a few instances, made through the
// exported functions. Every frame must be well formed and addressed to the
// instance whose call produced it, and reach that instance's context; every
// result must be one the interface defines. Any breach aborts.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "protocol/command_codes.hpp"
#include "sensormatic_speed_dome_ultra.h"

namespace {

constexpr std::int32_t INT32_LOW = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t INT32_HIGH = std::numeric_limits<std::int32_t>::max();

// Every code a dome may receive, written out here rather than taken from the
// driver, and held equal to the driver's table.
constexpr std::array<std::uint8_t, 29> KNOWN_CODES = {
    0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x90, 0x91, 0x92,
    0xB4, 0xB5, 0xB6, 0xB7, 0xBC, 0xBD, 0xBE, 0xA8, 0xA9, 0xAA, 0xAB, 0xB9, 0xBA, 0xBB};
// Arrays compare element by element, so a reordered driver table stops the build just as a changed
// one does.
static_assert(KNOWN_CODES == speed_dome::COMMAND_TABLE);
constexpr std::array<std::uint8_t, 4> SPEED_DIRECTIONS = {0x81, 0x82, 0x84, 0x85};

template <std::size_t N>
bool contains(const std::array<std::uint8_t, N>& codes, std::uint8_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "call stream: %s\n", what);
    std::abort();
}

constexpr std::size_t SLOTS = 4;

// One instance and what the harness expects of it. The slot's own address is the context given to
// init, so send() can tell which instance a frame came from.
struct Slot {
    void* handle = nullptr;
    std::uint8_t address = 0;  // the byte its frames must carry
    bool quiet = false;        // created without a send function
    int frames = 0;            // frames received during the current call
};

std::array<Slot, SLOTS> slots;
// Null between calls and during a call on a null handle, so that a frame arriving then is a
// failure.
Slot* calling = nullptr;  // the slot whose handle the current call carries

void send(void* context, const std::uint8_t* frame, std::int32_t length) {
    auto* slot = static_cast<Slot*>(context);
    // The order matters: slot is read only after it is known to equal calling, so a wrong context
    // pointer is reported and never followed.
    if (calling == nullptr || slot != calling || slot->quiet) {
        fail("a frame reached another context");
    }
    if (length != 3 && length != 5) {
        fail("frame length");
    }
    unsigned sum = 0;
    for (std::int32_t i = 0; i < length; ++i) {
        sum += frame[i];
    }
    // All bytes, checksum included, add up to 0 modulo 256: 05 83 78 gives 0x100, and 05 C0 81 31
    // 89 gives 0x200.
    if ((sum & 0xFFU) != 0) {
        fail("checksum");
    }
    if (frame[0] != slot->address) {
        fail("address byte");
    }
    if (length == 3) {
        // 0xC0 opens a five-byte speed frame, so a three-byte frame must not carry it as its code.
        if (frame[1] == 0xC0 || !contains(KNOWN_CODES, frame[1])) {
            fail("short frame code");
        }
    } else {
        if (frame[1] != 0xC0) {
            fail("speed frame prefix");
        }
        if (!contains(SPEED_DIRECTIONS, frame[2]) || !contains(KNOWN_CODES, frame[2])) {
            fail("speed frame direction");
        }
        if (frame[3] > 99) {
            fail("speed above 99");
        }
    }
    ++slot->frames;
}

// Reads the fuzz input front to back; past its end every byte is zero.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    std::uint8_t byte() {
        if (left_ == 0) {
            return 0;
        }
        --left_;
        return *data_++;
    }

    std::int32_t int32() {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            // The first byte read is the highest: FF FF FF FE becomes -2. If the input ends
            // midway, the remaining low bytes are zero.
            value = (value << 8) | byte();
        }
        return static_cast<std::int32_t>(value);
    }

    std::string text(std::size_t most) {
        // The length byte is reduced to 0..most and then capped by what is left. std::min takes
        // left_ by reference and so reads it after byte() has used up the length byte.
        const std::size_t length = std::min<std::size_t>(byte() % (most + 1), left_);
        std::string taken(reinterpret_cast<const char*>(data_), length);
        data_ += length;
        left_ -= length;
        return taken;
    }

  private:
    const std::uint8_t* data_;
    std::size_t left_;
};

constexpr std::array<std::int32_t, 12> EDGE_VALUES = {
    INT32_LOW, INT32_HIGH, -1, 1, 0, 10000, -10000, 9999, 10050, -50, 150, INT32_LOW + 1};

// Picks a movement or command value by range, since plain 32-bit values would seldom land near the
// limits: zero, one signed byte, hundreds from -12800 to 12700, any 32-bit value, a listed edge,
// or 16 signed bits.
std::int32_t demand(Input& in) {
    switch (in.byte() % 6) {
    case 0:
        return 0;
    case 1:
        return static_cast<std::int8_t>(in.byte());
    case 2:
        return static_cast<std::int8_t>(in.byte()) * 100;
    case 3:
        return in.int32();
    case 4:
        return EDGE_VALUES[in.byte() % EDGE_VALUES.size()];
    default: {
        // The high byte is read in its own statement because the operands of | have no fixed
        // order; one expression could swap the two bytes between builds.
        const unsigned high = in.byte();
        return static_cast<std::int16_t>((high << 8) | in.byte());
    }
    }
}

// The last three share their low bits with accepted commands: 19 + 256 has the low byte 19, and
// 102 + 65536 the low 16 bits 102. A driver that narrowed the number would accept them, where
// expected_result demands -1.
constexpr std::array<std::int32_t, 18> COMMANDS = {
    19, 20, 32, 33,  102, 103, 104,      0,           18,
    21, 31, 34, 101, 105, -1,  19 + 256, 102 + 65536, INT32_LOW + 102};

std::int32_t command(Input& in) {
    switch (in.byte() % 3) {
    case 0:
        return COMMANDS[in.byte() % COMMANDS.size()];
    case 1:
        return in.byte();
    default:
        return in.int32();
    }
}

constexpr std::array<const char*, 12> IDS = {
    "OPEN_CLOSE_MENU", "OK",    "NORTH",  "SOUTH",   "WEST", "EAST",
    "TOGGLE",          "north", "NORTH ", "TOGGLE_", "",     "OPEN_CLOSE"};
constexpr std::array<const char*, 6> ACTIONS = {"press",  "release", "Press",
                                                "press ", "",        "releas"};

// An id or action: a known word, a near miss, null, or bytes from the input.
template <std::size_t N>
const char* word(Input& in, const std::array<const char*, N>& words, std::string& storage) {
    switch (in.byte() % 4) {
    case 0:
    case 1:
        return words[in.byte() % N];
    case 2:
        return nullptr;
    default:
        // The returned pointer refers into storage, so the caller must keep storage alive and
        // unchanged until the call is made.
        storage = in.text(20);
        return storage.c_str();
    }
}

std::int32_t strtol_saturated(const std::string& digits) {
    // Twenty digits can exceed even 64 bits; strtoll then stops at its own limit and the clamp
    // brings that to 32 bits. A lone "-" gives 0.
    const long long wide = std::strtoll(digits.c_str(), nullptr, 10);
    return static_cast<std::int32_t>(std::clamp<long long>(wide, INT32_LOW, INT32_HIGH));
}

std::uint8_t low_byte(std::int32_t value) {
    // A frame carries only the low eight bits of the configured number: 1234 is 0x4D2 and gives
    // 0xD2, and -1 gives 0xFF.
    return static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) & 0xFFU);
}

std::string address_element(const std::string& value, char quote = '\'') {
    return std::string("<parameter name=") + quote + "address" + quote + ">" + value +
           "</parameter>";
}

// A parameter text and the address byte it must give.
std::uint8_t parameters(Input& in, std::string& text, bool& null_text) {
    null_text = false;
    switch (in.byte() % 7) {
    case 0:
        null_text = true;
        // 0x01 is the byte expected whenever the text yields no address, here and in the cases for
        // an empty text and for unaccepted elements.
        return 0x01;
    case 1:
        text.clear();
        return 0x01;
    case 2: {
        const std::int32_t address = in.int32();
        text = "<parameters>" + address_element(std::to_string(address)) + "</parameters>";
        return low_byte(address);
    }
    case 3: {
        const std::int32_t first = in.int32();
        const std::int32_t last = in.byte();
        text = "<p>" + address_element(std::to_string(first)) + " " +
               address_element(std::to_string(last), '"') + "</p>";
        // With two address elements the later one wins. They use different quote characters, so
        // both forms must be recognised.
        return low_byte(last);
    }
    case 4: {
        const std::int32_t address = demand(in);
        text =
            "<p><parameter  name = \"address\" > " + std::to_string(address) + "</parameter></p>";
        return low_byte(address);
    }
    case 5:
        // Neither element counts: the first name differs in case, and the second value has 65
        // characters where the field holds at most 64.
        text = "<p><parameter name='Address'>9</parameter><parameter name='address'>" +
               std::string(65, '7') + "</parameter></p>";
        return 0x01;
    default: {
        // Up to 20 digits with a sign: beyond 32 bits the value saturates.
        std::string digits = in.byte() % 2 == 0 ? "-" : "";
        for (int n = in.byte() % 21; n > 0; --n) {
            digits += static_cast<char>('0' + in.byte() % 10);
        }
        // With no sign and no digits the value becomes "x". That element is still accepted and its
        // number reads as 0, so the expected byte is 0 and not the default 1.
        text = " " + address_element(digits.empty() ? "x" : digits);
        return low_byte(digits.empty() ? 0 : strtol_saturated(digits));
    }
    }
}

// The result a command must give, and how many frames it sends.
std::int32_t expected_result(std::int32_t cmd, std::int32_t value, int& frames) {
    // Cleared first, so refused commands and the accepted but silent 32 and 104 all expect no
    // frame.
    frames = 0;
    switch (cmd) {
    case 19:
    case 20:
        frames = 1;
        return 0;
    case 33:
        frames = 3;
        return 0;
    case 32:
    case 104:
        return 0;
    case 102:
    case 103:
        // Presets run from 1 to 7, so 0 and 8 give -2 and send nothing, while an unknown command
        // gives -1 whatever its value.
        if (value < 1 || value > 7) {
            return -2;
        }
        frames = 1;
        return 0;
    default:
        return -1;
    }
}

void release(Slot& slot) {
    slot.frames = 0;
    // Set even though no frame is expected: one sent during release is then counted and reported
    // as such, not as a frame for another context.
    calling = &slot;
    qxdll_release(slot.handle);
    calling = nullptr;
    if (slot.frames != 0) {
        fail("release sent a frame");
    }
    // The null handle marks the slot as free, so it is not released twice and later calls on it
    // take the null-handle path.
    slot = Slot{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    std::string id_storage;
    std::string action_storage;
    // Each round uses at least the operation byte, so the loop ends with the input; an operation
    // cut short is completed with zero bytes.
    while (!in.empty()) {
        const std::uint8_t op = in.byte();
        // The low three bits of op choose the call and bits 4 and 5 the slot: 0x25 is an execute
        // on slot 2.
        Slot& slot = slots[(op >> 4) % SLOTS];
        // A call on a slot without an instance goes to a null handle, which
        // must answer without sending anything to anyone.
        calling = slot.handle != nullptr ? &slot : nullptr;
        slot.frames = 0;
        switch (op % 8) {
        case 0: {
            if (slot.handle != nullptr) {
                release(slot);
            }
            std::string text;
            bool null_text = false;
            // Address and quiet are filled in after the old instance is gone, because release()
            // resets the whole slot.
            slot.address = parameters(in, text, null_text);
            slot.quiet = in.byte() % 8 == 0;
            // Needed again here: calling is null for a slot that was empty, and release() clears
            // it for one that was not.
            calling = &slot;
            slot.handle = qxdll_init(&slot, nullptr, null_text ? nullptr : text.c_str(),
                                     slot.quiet ? nullptr : &send, nullptr);
            if (slot.handle == nullptr) {
                fail("init gave no instance");
            }
            if (slot.frames != 0) {
                fail("init sent a frame");
            }
            break;
        }
        case 1:
            if (slot.handle != nullptr) {
                release(slot);
            } else {
                qxdll_release(nullptr);
            }
            break;
        case 2:
        case 3: {
            const std::int32_t pan = demand(in);
            const std::int32_t tilt = demand(in);
            const std::int32_t zoom = demand(in);
            if (qxdll_movePtz(slot.handle, pan, tilt, zoom) != 0) {
                fail("movePtz result");
            }
            // At most a stop per axis and a speed frame for pan and tilt.
            if (slot.frames > 5) {
                fail("movePtz sent too many frames");
            }
            break;
        }
        case 4:
        case 5: {
            const std::int32_t cmd = command(in);
            const std::int32_t value = demand(in);
            const std::int32_t result = qxdll_execute(slot.handle, cmd, value);
            // Comes before the exact comparison so that a value outside the interface is reported
            // under its own message.
            if (result != 0 && result != -1 && result != -2) {
                fail("execute result outside {0, -1, -2}");
            }
            int frames = 0;
            // A null handle gives -1 for every command, and frames keeps its 0.
            const std::int32_t expected =
                slot.handle == nullptr ? -1 : expected_result(cmd, value, frames);
            if (result != expected) {
                fail("execute result");
            }
            // Without a send function the result stays the same, but no frame may arrive.
            if (slot.frames != (slot.quiet ? 0 : frames)) {
                fail("execute frame count");
            }
            break;
        }
        default: {
            const char* id = word(in, IDS, id_storage);
            const char* action = word(in, ACTIONS, action_storage);
            qxdll_handleEvent(slot.handle, id, action);
            // The harness does not track the panel's state, so it checks an upper bound here and
            // not an exact count.
            if (slot.frames > 3) {
                fail("handleEvent sent too many frames");
            }
            break;
        }
        }
        calling = nullptr;
    }
    // slots outlives this function, which the fuzzer calls many times in one process. Releasing
    // what is left lets every input start with empty slots, so a failure can be repeated from its
    // input alone.
    for (Slot& slot : slots) {
        if (slot.handle != nullptr) {
            release(slot);
        }
    }
    return 0;
}
