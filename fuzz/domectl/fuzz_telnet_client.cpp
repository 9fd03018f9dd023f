// SPDX-License-Identifier: Apache-2.0
// A device server's byte stream into the Telnet client of an rfc2217://
// line. Cut anywhere, it must give the same payload, the same answers and
// the same state as whole; every answer must be well-formed Telnet (whole
// three-byte option commands, subnegotiations closed with IAC SE, their
// 0xFF doubled); its answers are never more bytes than the server sent (one
// three-byte answer at most to each three-byte command, so no negotiation
// loop); and the client's own escaped payload must come back unchanged.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pieces.hpp"
#include "platform/telnet_client.hpp"

namespace {

using namespace domectl::telnet;
using domectl::TelnetClient;

void fail(const char* what) { fuzz::fail("telnet client", what); }

// What the client says: option commands and COM port subnegotiations only.
void check_well_formed(std::span<const std::uint8_t> wire) {
    std::size_t at = 0;
    while (at < wire.size()) {
        if (wire[at] != IAC || at + 2 >= wire.size()) {
            fail("an answer that is not a whole Telnet command");
        }
        const std::uint8_t verb = wire[at + 1];
        if (verb >= WILL) {
            at += 3;
            continue;
        }
        if (verb != SB || wire[at + 2] != COM_PORT_OPTION) {
            fail("an answer with an unknown command");
        }
        at += 3;
        for (;;) {
            if (at + 1 >= wire.size()) {
                fail("a subnegotiation not closed");
            }
            if (wire[at] != IAC) {
                ++at;
            } else if (wire[at + 1] == IAC) {
                at += 2;
            } else if (wire[at + 1] == SE) {
                at += 2;
                break;
            } else {
                fail("a lone IAC inside a subnegotiation");
            }
        }
    }
}

struct Outcome {
    std::vector<std::uint8_t> payload;
    std::vector<std::uint8_t> replies;
    TelnetClient::ComPort com_port;
    domectl::ComPortAnswers answers;
};

bool same_answers(const domectl::ComPortAnswers& a, const domectl::ComPortAnswers& b) {
    return a.baud == b.baud && a.data_size == b.data_size && a.parity == b.parity &&
           a.stop_size == b.stop_size;
}

template <typename Pieces>
Outcome run(const Pieces& pieces) {
    TelnetClient client;
    Outcome out;
    out.replies = client.opening();
    for (const auto piece : pieces) {
        // receive() works in place, on a copy the size of the read.
        std::vector<std::uint8_t> buffer(piece.begin(), piece.end());
        const std::size_t kept = client.receive(buffer, out.replies);
        if (kept > buffer.size()) {
            fail("more payload than bytes");
        }
        out.payload.insert(out.payload.end(), buffer.begin(),
                           buffer.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    out.com_port = client.com_port();
    out.answers = client.answers();
    return out;
}

void compare(const Outcome& whole, const Outcome& cut) {
    if (cut.payload != whole.payload) {
        fail("a cut changes the payload");
    }
    if (cut.replies != whole.replies) {
        fail("a cut changes the answers");
    }
    if (cut.com_port != whole.com_port || !same_answers(cut.answers, whole.answers)) {
        fail("a cut changes what the server set");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> stream(data, size);
    const std::span<const std::uint8_t> all[] = {stream};
    const Outcome whole = run(all);
    check_well_formed(whole.replies);
    // Each answer (three bytes) answers a three-byte command of the server's.
    if (whole.replies.size() - TelnetClient().opening().size() > size) {
        fail("more answers than the server asked for");
    }

    compare(whole, run(fuzz::pieces(stream)));
    if (size <= fuzz::EVERY_CUT_MAX) {
        for (std::size_t cut = 1; cut < size; ++cut) {
            const std::span<const std::uint8_t> two[] = {stream.first(cut), stream.subspan(cut)};
            compare(whole, run(two));
        }
    }

    // Our payload, escaped as it goes out, read back as a server would send it.
    std::vector<std::uint8_t> wire;
    TelnetClient::escape(stream, wire);
    TelnetClient echo;
    std::vector<std::uint8_t> replies;
    const std::size_t kept = echo.receive(wire, replies);
    if (kept != size || !std::equal(stream.begin(), stream.end(), wire.begin()) ||
        !replies.empty()) {
        fail("escaped payload does not come back as it was");
    }

    // The settings asked for, from bytes of the input, are well-formed too.
    if (size >= 7) {
        domectl::LineSettings settings;
        settings.baud = static_cast<unsigned>(data[0]) << 24 | static_cast<unsigned>(data[1]) << 16 |
                        static_cast<unsigned>(data[2]) << 8 | data[3];
        settings.data_bits = data[4];
        settings.parity = static_cast<char>(data[5]);
        settings.stop_bits = data[6];
        check_well_formed(TelnetClient::line_settings(settings));
    }
    return 0;
}
