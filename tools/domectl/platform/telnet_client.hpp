// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Telnet side of a COM port control client (RFC 2217): what it says
// first, the line settings it asks for, payload bytes escaped on the way out
// (0xFF is IAC, so a frame's 0xFF goes as IAC IAC), and the server's bytes
// read past its commands, which may arrive split at any byte.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/line_settings.hpp"

namespace domectl {

namespace telnet {
inline constexpr std::uint8_t IAC = 255;
inline constexpr std::uint8_t DONT = 254;
inline constexpr std::uint8_t DO = 253;
inline constexpr std::uint8_t WONT = 252;
inline constexpr std::uint8_t WILL = 251;
inline constexpr std::uint8_t SB = 250;
inline constexpr std::uint8_t SE = 240;

inline constexpr std::uint8_t BINARY = 0;
inline constexpr std::uint8_t SUPPRESS_GO_AHEAD = 3;
inline constexpr std::uint8_t COM_PORT_OPTION = 44;

// COM port control commands from the client; the server answers each with
// the same code plus 100 and the value it has set.
inline constexpr std::uint8_t SET_BAUDRATE = 1;
inline constexpr std::uint8_t SET_DATASIZE = 2;
inline constexpr std::uint8_t SET_PARITY = 3;
inline constexpr std::uint8_t SET_STOPSIZE = 4;
inline constexpr std::uint8_t SERVER_ANSWER = 100;
}  // namespace telnet

// What the server said it set, as far as it has answered.
struct ComPortAnswers {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> data_size;
    std::optional<std::uint8_t> parity;  // 1 none, 2 odd, 3 even
    std::optional<std::uint8_t> stop_size;

    bool complete() const { return baud && data_size && parity && stop_size; }
    // Whether they are the settings asked for.
    bool match(const LineSettings& settings) const;
};

class TelnetClient {
  public:
    enum class ComPort { asked, accepted, refused };

    // WILL BINARY, DO BINARY, WILL COM-PORT-OPTION: an 8-bit clean stream
    // both ways, and the port's settings ours to set.
    std::vector<std::uint8_t> opening();

    // SET-BAUDRATE, SET-DATASIZE, SET-PARITY, SET-STOPSIZE, each a
    // subnegotiation of its own.
    static std::vector<std::uint8_t> line_settings(const LineSettings& settings);

    // Appends the payload with every 0xFF doubled.
    static void escape(std::span<const std::uint8_t> payload, std::vector<std::uint8_t>& wire);

    // Takes the server's bytes in place: moves the payload among them to the
    // front and returns its length; appends what must be answered to
    // replies. A command cut off at the end is finished by the next call.
    std::size_t receive(std::span<std::uint8_t> bytes, std::vector<std::uint8_t>& replies);

    ComPort com_port() const { return com_port_; }
    const ComPortAnswers& answers() const { return answers_; }

  private:
    enum class State { data, command, option, sub_option, sub_body, sub_command };

    void negotiate(std::uint8_t verb, std::uint8_t option, std::vector<std::uint8_t>& replies);
    // One side of an option asked on or off: yes and no are that side's
    // verbs (WILL and WONT for ours, DO and DONT for the server's).
    static void answer(bool enable, bool wanted, std::array<bool, 256>& enabled,
                       std::array<bool, 256>& asked, std::uint8_t yes, std::uint8_t no,
                       std::uint8_t option, std::vector<std::uint8_t>& replies);
    void end_subnegotiation();

    State state_ = State::data;
    std::uint8_t verb_ = 0;
    std::uint8_t sub_option_ = 0;
    // Enough for every COM port answer; a longer body (a signature) is cut.
    std::array<std::uint8_t, 16> sub_body_{};
    std::size_t sub_length_ = 0;
    // Per option: enabled on our side / on the server's, and asked by us.
    std::array<bool, 256> ours_{};
    std::array<bool, 256> theirs_{};
    std::array<bool, 256> ours_asked_{};
    std::array<bool, 256> theirs_asked_{};
    ComPort com_port_ = ComPort::asked;
    ComPortAnswers answers_;
};

}  // namespace domectl
