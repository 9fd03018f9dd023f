// SPDX-License-Identifier: Apache-2.0
// The Telnet side of COM port control: payload escaped, the settings asked
// for as the bytes the server reads, and the server's bytes read past its
// commands however the network splits them.

#include "platform/telnet_client.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace domectl {
namespace {

using Bytes = std::vector<std::uint8_t>;

// What the payload was, what the replies were, after taking wire in pieces
// of at most chunk bytes.
struct Taken {
    Bytes payload;
    Bytes replies;
};

Taken take(TelnetClient& client, const Bytes& wire, std::size_t chunk) {
    Taken taken;
    for (std::size_t at = 0; at < wire.size(); at += chunk) {
        Bytes piece(wire.begin() + static_cast<std::ptrdiff_t>(at),
                    wire.begin() + static_cast<std::ptrdiff_t>(std::min(wire.size(), at + chunk)));
        const std::size_t kept = client.receive(piece, taken.replies);
        taken.payload.insert(taken.payload.end(), piece.begin(),
                             piece.begin() + static_cast<std::ptrdiff_t>(kept));
    }
    return taken;
}

TEST(TelnetClient, EscapesEveryIacInThePayload) {
    struct Case {
        Bytes payload;
        Bytes wire;
    };
    const Case cases[] = {
        {{}, {}},
        // Address 122, FOCUS_PLUS: the checksum is 0xFF.
        {{0x7A, 0x87, 0xFF}, {0x7A, 0x87, 0xFF, 0xFF}},
        {{0xFF, 0x87, 0x7A}, {0xFF, 0xFF, 0x87, 0x7A}},
        {{0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {{0x01, 0x83, 0x7C}, {0x01, 0x83, 0x7C}},
    };
    for (const Case& c : cases) {
        Bytes wire;
        TelnetClient::escape(c.payload, wire);
        EXPECT_EQ(wire, c.wire);
    }
}

TEST(TelnetClient, OpensWithBinaryBothWaysAndComPortControl) {
    TelnetClient client;
    EXPECT_EQ(client.opening(), (Bytes{0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x2C}));
    EXPECT_EQ(client.com_port(), TelnetClient::ComPort::asked);
}

TEST(TelnetClient, AsksForTheSettingsOneCommandEach) {
    struct Case {
        LineSettings settings;
        Bytes wire;
    };
    const Case cases[] = {
        {{4800, 8, 'N', 1}, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x12, 0xC0, 0xFF, 0xF0,  //
                             0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,                    //
                             0xFF, 0xFA, 0x2C, 0x03, 0x01, 0xFF, 0xF0,                    //
                             0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0}},
        // A byte 0xFF in the baud rate is doubled inside the command too.
        {{65791, 7, 'E', 2}, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xF0,  //
                              0xFF, 0xFA, 0x2C, 0x02, 0x07, 0xFF, 0xF0,                          //
                              0xFF, 0xFA, 0x2C, 0x03, 0x03, 0xFF, 0xF0,                          //
                              0xFF, 0xFA, 0x2C, 0x04, 0x02, 0xFF, 0xF0}},
        {{9600, 8, 'O', 1}, {0xFF, 0xFA, 0x2C, 0x01, 0x00, 0x00, 0x25, 0x80, 0xFF, 0xF0,  //
                             0xFF, 0xFA, 0x2C, 0x02, 0x08, 0xFF, 0xF0,                    //
                             0xFF, 0xFA, 0x2C, 0x03, 0x02, 0xFF, 0xF0,                    //
                             0xFF, 0xFA, 0x2C, 0x04, 0x01, 0xFF, 0xF0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TelnetClient::line_settings(c.settings), c.wire) << c.settings.baud;
    }
}

// ser2net's first words to a client, line bytes among them (0x7A 0x87 0xFF,
// its 0xFF doubled), then its answers to the four settings: taken whole and
// cut at every size, the payload, the replies and the answers are the same.
TEST(TelnetClient, ReadsPastTheServersCommandsWhereverTheyAreCut) {
    const Bytes wire = {
        0xFF, 0xFB, 0x03, 0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x01, 0xFF, 0xFE, 0x01,  // SGA, ECHO
        0xFF, 0xFD, 0x00, 0xFF, 0xFB, 0x00, 0xFF, 0xFD, 0x2C,                    // BINARY, COM
        0x7A, 0x87, 0xFF, 0xFF,                                                  // a frame
        0xFF, 0xFA, 0x2C, 0x6B, 0x00, 0xFF, 0xF0,                                // modem state
        0xFF, 0xF1,                                                              // NOP
        0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0x12, 0xC0, 0xFF, 0xF0,              // 4800 baud
        0x01, 0xFF, 0xFA, 0x2C, 0x66, 0x08, 0xFF, 0xF0,                          // 8 data bits
        0xFF, 0xFA, 0x2C, 0x67, 0x01, 0xFF, 0xF0,                                // no parity
        0xFF, 0xFA, 0x2C, 0x68, 0x01, 0xFF, 0xF0,                                // 1 stop bit
        0x83, 0x7C,
    };
    for (std::size_t chunk = 1; chunk <= wire.size(); ++chunk) {
        SCOPED_TRACE(chunk);
        TelnetClient client;
        (void)client.opening();
        const Taken taken = take(client, wire, chunk);
        EXPECT_EQ(taken.payload, (Bytes{0x7A, 0x87, 0xFF, 0x01, 0x83, 0x7C}));
        // Go-ahead suppressed both ways, no echo; BINARY and COM port were
        // our own requests, so their acceptance is not answered again.
        EXPECT_EQ(taken.replies, (Bytes{0xFF, 0xFD, 0x03, 0xFF, 0xFB, 0x03, 0xFF, 0xFE, 0x01}));
        EXPECT_EQ(client.com_port(), TelnetClient::ComPort::accepted);
        EXPECT_TRUE(client.answers().match({4800, 8, 'N', 1}));
        EXPECT_FALSE(client.answers().match({9600, 8, 'N', 1}));
    }
}

TEST(TelnetClient, AnswersOnlyChangesAndRefusesWhatItDoesNotDo) {
    struct Case {
        const char* what;
        Bytes wire;
        Bytes replies;
        TelnetClient::ComPort com_port;
    };
    const Case cases[] = {
        {"COM port control refused", {0xFF, 0xFE, 0x2C}, {}, TelnetClient::ComPort::refused},
        {"terminal type and line mode refused",
         {0xFF, 0xFD, 0x18, 0xFF, 0xFB, 0x22},
         {0xFF, 0xFC, 0x18, 0xFF, 0xFE, 0x22},
         TelnetClient::ComPort::asked},
        {"an acceptance told twice is answered never",
         {0xFF, 0xFD, 0x2C, 0xFF, 0xFD, 0x2C, 0xFF, 0xFB, 0x00, 0xFF, 0xFB, 0x00},
         {},
         TelnetClient::ComPort::accepted},
        {"binary given up by the server is let go",
         {0xFF, 0xFB, 0x00, 0xFF, 0xFC, 0x00},
         {0xFF, 0xFE, 0x00},
         TelnetClient::ComPort::asked},
        {"a notice of an unwanted option that is off needs nothing",
         {0xFF, 0xFC, 0x01, 0xFF, 0xFE, 0x18},
         {},
         TelnetClient::ComPort::asked},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TelnetClient client;
        (void)client.opening();
        const Taken taken = take(client, c.wire, c.wire.size());
        EXPECT_EQ(taken.payload, Bytes{});
        EXPECT_EQ(taken.replies, c.replies);
        EXPECT_EQ(client.com_port(), c.com_port);
    }
}

TEST(TelnetClient, AnAnswerWithAnEscapedByteOrCutShortIsReadRight) {
    TelnetClient client;
    std::vector<std::uint8_t> replies;
    // 65280 baud (00 00 FF 00, its FF doubled); a data size with no value
    // is no answer.
    Bytes wire = {0xFF, 0xFA, 0x2C, 0x65, 0x00, 0x00, 0xFF, 0xFF, 0x00,
                  0xFF, 0xF0, 0xFF, 0xFA, 0x2C, 0x66, 0xFF, 0xF0};
    EXPECT_EQ(client.receive(wire, replies), 0U);
    EXPECT_EQ(client.answers().baud, 65280U);
    EXPECT_FALSE(client.answers().data_size.has_value());
}

}  // namespace
}  // namespace domectl
