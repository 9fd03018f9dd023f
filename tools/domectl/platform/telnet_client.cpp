// SPDX-License-Identifier: Apache-2.0
#include "platform/telnet_client.hpp"

namespace domectl {

using namespace telnet;

namespace {

// What we do ourselves, and what we let the server do: nothing else, so no
// echo and no line mode can change the bytes.
bool wanted_ours(std::uint8_t option) {
    return option == BINARY || option == SUPPRESS_GO_AHEAD || option == COM_PORT_OPTION;
}

// COM_PORT_OPTION is left out because that option is enabled on our side by the server's DO; a
// server that offers it with WILL is answered DONT.
bool wanted_theirs(std::uint8_t option) { return option == BINARY || option == SUPPRESS_GO_AHEAD; }

// Requests and ComPortAnswers::match both use this mapping, so the two must stay in step through
// it. Any letter but upper-case O or E gives 1, none.
std::uint8_t parity_code(char parity) {
    switch (parity) {
    case 'O':
        return 2;
    case 'E':
        return 3;
    default:
        return 1;
    }
}

// Only the value is escaped: a single 0xFF in it would be read as a command, while the framing
// bytes must stay undoubled to act as commands. A baud of 9600 goes out as FF FA 2C 01 00 00 25 80
// FF F0.
void subnegotiation(std::vector<std::uint8_t>& out, std::uint8_t command,
                    std::span<const std::uint8_t> value) {
    out.insert(out.end(), {IAC, SB, COM_PORT_OPTION, command});
    TelnetClient::escape(value, out);
    out.insert(out.end(), {IAC, SE});
}

}  // namespace

bool ComPortAnswers::match(const LineSettings& settings) const {
    // complete() comes first because the comparisons after it dereference the optionals.
    return complete() && *baud == settings.baud &&
           *data_size == static_cast<std::uint8_t>(settings.data_bits) &&
           *parity == parity_code(settings.parity) &&
           *stop_size == static_cast<std::uint8_t>(settings.stop_bits);
}

std::vector<std::uint8_t> TelnetClient::opening() {
    // Marking the requests as asked lets answer() take the server's agreement as a reply and stay
    // silent, so this must run before the server's bytes reach receive().
    ours_asked_[BINARY] = true;
    theirs_asked_[BINARY] = true;
    ours_asked_[COM_PORT_OPTION] = true;
    return {IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, COM_PORT_OPTION};
}

std::vector<std::uint8_t> TelnetClient::line_settings(const LineSettings& settings) {
    // Room for the four commands and their seven value bytes up front: g++ 12
    // warns falsely (-Wstringop-overflow) about growing an empty vector here.
    std::vector<std::uint8_t> out;
    // Six framing bytes for each command and 4 + 1 + 1 + 1 value bytes make 31; a doubled 0xFF in
    // the baud can still grow it.
    out.reserve(4 * 6 + 7);
    const std::uint32_t baud = settings.baud;
    // Most significant byte first, the order end_subnegotiation() reads back: 115200 becomes 00 01
    // C2 00.
    const std::uint8_t baud_bytes[] = {
        static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
        static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)};
    subnegotiation(out, SET_BAUDRATE, baud_bytes);
    const std::uint8_t data_size[] = {static_cast<std::uint8_t>(settings.data_bits)};
    subnegotiation(out, SET_DATASIZE, data_size);
    const std::uint8_t parity[] = {parity_code(settings.parity)};
    subnegotiation(out, SET_PARITY, parity);
    const std::uint8_t stop_size[] = {static_cast<std::uint8_t>(settings.stop_bits)};
    subnegotiation(out, SET_STOPSIZE, stop_size);
    return out;
}

void TelnetClient::escape(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& wire) {
    for (const std::uint8_t byte : payload) {
        wire.push_back(byte);
        if (byte == IAC) {
            wire.push_back(IAC);
        }
    }
}

std::size_t TelnetClient::receive(std::span<std::uint8_t> bytes,
                                  std::vector<std::uint8_t>& replies) {
    // Each byte read adds at most one kept byte, so writing in place never overtakes the reading.
    // 41 FF FF 42 becomes 41 FF 42 and returns 3.
    std::size_t kept = 0;
    for (const std::uint8_t byte : bytes) {
        switch (state_) {
        case State::data:
            if (byte == IAC) {
                state_ = State::command;
            } else {
                bytes[kept++] = byte;
            }
            break;
        case State::command:
            // Data is the default way out, so two-byte commands end here; only a verb or SB
            // overrides it below.
            state_ = State::data;
            if (byte == IAC) {
                bytes[kept++] = byte;
            } else if (byte >= WILL) {
                // IAC was handled above, so this is one of the four verbs, 251 to 254; it is kept
                // because its option may arrive in the next call.
                verb_ = byte;
                state_ = State::option;
            } else if (byte == SB) {
                state_ = State::sub_option;
            }
            // Any other command (NOP, GA, a data mark) carries nothing for us.
            break;
        case State::option:
            negotiate(verb_, byte, replies);
            state_ = State::data;
            break;
        case State::sub_option:
            sub_option_ = byte;
            sub_length_ = 0;
            state_ = State::sub_body;
            break;
        case State::sub_body:
            if (byte == IAC) {
                state_ = State::sub_command;
            } else if (sub_length_ < sub_body_.size()) {
                // Bytes past the buffer are dropped but still parsed, so the closing IAC SE is
                // found.
                sub_body_[sub_length_++] = byte;
            }
            break;
        case State::sub_command:
            if (byte == IAC) {
                if (sub_length_ < sub_body_.size()) {
                    sub_body_[sub_length_++] = byte;
                }
                state_ = State::sub_body;
            } else if (byte == SE) {
                end_subnegotiation();
                state_ = State::data;
            } else {
                // IAC followed by anything but IAC or SE is dropped with that byte, and the body
                // goes on.
                state_ = State::sub_body;
            }
            break;
        }
    }
    return kept;
}

void TelnetClient::negotiate(std::uint8_t verb, std::uint8_t option,
                             std::vector<std::uint8_t>& replies) {
    const bool enable = verb == DO || verb == WILL;
    if (verb == DO || verb == DONT) {
        answer(enable, wanted_ours(option), ours_, ours_asked_, WILL, WONT, option, replies);
        // Read after answer() has updated ours_: DO gives accepted, while DONT gives refused, even
        // when it comes after an earlier acceptance.
        if (option == COM_PORT_OPTION) {
            com_port_ = ours_[option] ? ComPort::accepted : ComPort::refused;
        }
    } else {
        answer(enable, wanted_theirs(option), theirs_, theirs_asked_, DO, DONT, option, replies);
    }
}

void TelnetClient::answer(bool enable, bool wanted, std::array<bool, 256>& enabled,
                          std::array<bool, 256>& asked, std::uint8_t yes, std::uint8_t no,
                          std::uint8_t option, std::vector<std::uint8_t>& replies) {
    // Only a change of state is answered, and an answer to our own request
    // is not answered again: no negotiation loops.
    auto reply = [&](std::uint8_t verb) { replies.insert(replies.end(), {IAC, verb, option}); };
    // A refusal leaves enabled false, so each repeated request is refused again.
    if (enable && !wanted) {
        reply(no);
    } else if (enable != enabled[option]) {
        // After opening(), the first DO BINARY sets enabled without a reply and a second changes
        // nothing; a later DONT BINARY is answered WONT.
        enabled[option] = enable;
        if (!asked[option]) {
            reply(enable ? yes : no);
        }
    }
    // Cleared even when nothing changed, so the server's next change counts as its own request and
    // gets a reply.
    asked[option] = false;
}

void TelnetClient::end_subnegotiation() {
    // At least a code and one value byte are required, because the cases below read value[0]
    // unchecked.
    if (sub_option_ != COM_PORT_OPTION || sub_length_ < 2) {
        return;
    }
    const std::uint8_t code = sub_body_[0];
    const std::span<const std::uint8_t> value(sub_body_.data() + 1, sub_length_ - 1);
    switch (code) {
    case SERVER_ANSWER + SET_BAUDRATE:
        // A baud of any other length is ignored, and the answer stays as it was.
        if (value.size() == 4) {
            answers_.baud = static_cast<std::uint32_t>(value[0]) << 24 |
                            static_cast<std::uint32_t>(value[1]) << 16 |
                            static_cast<std::uint32_t>(value[2]) << 8 | value[3];
        }
        break;
    case SERVER_ANSWER + SET_DATASIZE:
        answers_.data_size = value[0];
        break;
    case SERVER_ANSWER + SET_PARITY:
        answers_.parity = value[0];
        break;
    case SERVER_ANSWER + SET_STOPSIZE:
        answers_.stop_size = value[0];
        break;
    default:
        // Line and modem state notices: nothing here waits on them.
        break;
    }
}

}  // namespace domectl
