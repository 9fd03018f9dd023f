// SPDX-License-Identifier: Apache-2.0
// The parts of domectl onvif that clients' texts reach: the SOAP reader's
// namespaces, the times and durations they write, the token's digest and
// its clock window and replays.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "errors.hpp"
#include "onvif/onvif_device.hpp"
#include "onvif/security.hpp"
#include "onvif/soap_message.hpp"

namespace domectl::onvif {
namespace {

using namespace std::chrono_literals;

// The same envelope namespace is bound to s, env and a in turn, so a reader that matched on
// literal prefixes would fail here. The action is the element inside Body, reported by its local
// name and the namespace in scope for it.
TEST(SoapMessageTest, TheActionIsFoundByItsNamespaceWhateverThePrefix) {
    struct Case {
        const char* text;
        const char* action;
        const char* space;
    };
    const Case cases[] = {
        {R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>)"
         R"(<GetProfiles xmlns="http://www.onvif.org/ver10/media/wsdl"/></s:Body></s:Envelope>)",
         "GetProfiles", "http://www.onvif.org/ver10/media/wsdl"},
        {R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope" )"
         R"(xmlns:tptz="http://www.onvif.org/ver20/ptz/wsdl"><env:Header/><env:Body>)"
         R"(  <tptz:Stop><tptz:ProfileToken>p</tptz:ProfileToken></tptz:Stop></env:Body>)"
         R"(</env:Envelope>)",
         "Stop", "http://www.onvif.org/ver20/ptz/wsdl"},
        // A prefix declared again nearer the element wins.
        {R"(<a:Envelope xmlns:a="http://www.w3.org/2003/05/soap-envelope" xmlns:b="x"><a:Body>)"
         R"(<b:Probe xmlns:b="http://schemas.xmlsoap.org/ws/2005/04/discovery"/></a:Body>)"
         R"(</a:Envelope>)",
         "Probe", "http://schemas.xmlsoap.org/ws/2005/04/discovery"},
    };
    for (const Case& each : cases) {
        const SoapMessage message(each.text);
        EXPECT_EQ(message.action(), each.action) << each.text;
        EXPECT_EQ(message.action_namespace(), each.space) << each.text;
        // None of the envelopes carries a Security header, which must give an empty optional
        // rather than a token with empty fields.
        EXPECT_FALSE(message.token().has_value());
    }
}

TEST(SoapMessageTest, WhatIsNoSoap12EnvelopeIsRefused) {
    // Among these are an Envelope in no namespace, one in SOAP 1.1's namespace, an empty Body, a
    // Body outside the envelope's namespace and a text cut off in the middle. The DOCTYPE case
    // declares an entity it never uses, so the refusal cannot wait for an expansion.
    const char* cases[] = {
        "",
        "<Envelope/>",
        R"(<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/"><s:Body><a/>)"
        R"(</s:Body></s:Envelope>)",
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body/></s:Envelope>)",
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><Body><a/></Body>)"
        R"(</s:Envelope>)",
        R"(<!DOCTYPE s [<!ENTITY x "y">]><s:Envelope )"
        R"(xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body><a/></s:Body></s:Envelope>)",
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body><a>)",
        // A prefix and no name after it: no action.
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Body>)"
        R"(<tds: xmlns:tds="http://www.onvif.org/ver10/device/wsdl"/></s:Body></s:Envelope>)",
    };
    for (const char* text : cases) {
        // The constructor does the parsing, so construction itself must throw. The braces matter:
        // SoapMessage(text) as a statement would declare a new variable called text.
        EXPECT_THROW(SoapMessage{text}, SoapError) << text;
    }
}

TEST(SoapMessageTest, TheUsernameTokenIsReadFromTheSecurityHeader) {
    // Username, Password and Nonce inherit the default namespace of Security, while Created sits
    // in a namespace of its own, here just "u", and must still be found.
    const SoapMessage message(
        R"(<s:Envelope xmlns:s="http://www.w3.org/2003/05/soap-envelope"><s:Header>)"
        R"(<Security xmlns="http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-)"
        R"(secext-1.0.xsd"><UsernameToken><Username> operator </Username>)"
        R"(<Password Type="T">digest=</Password><Nonce>bm9uY2U=</Nonce>)"
        R"(<u:Created xmlns:u="u">2027-01-02T13:30:00Z</u:Created></UsernameToken></Security>)"
        R"(</s:Header><s:Body><GetNodes/></s:Body></s:Envelope>)");
    // An assertion, not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(message.token().has_value());
    // The spaces around the name in the message are trimmed.
    EXPECT_EQ(message.token()->username, "operator");
    EXPECT_EQ(message.token()->password, "digest=");
    EXPECT_EQ(message.token()->password_type, "T");
    // The nonce is still the base64 text from the message; reading the header does not decode it.
    EXPECT_EQ(message.token()->nonce, "bm9uY2U=");
    EXPECT_EQ(message.token()->created, "2027-01-02T13:30:00Z");
}

TEST(TimeTest, UtcTimesNumbersAndDurationsAsClientsWriteThem) {
    // Gives milliseconds since the epoch, or -1 for a refused text; no accepted case here lies
    // before 1970, so the two cannot be confused.
    const auto at = [](const char* text) {
        const auto time = parse_utc_time(text);
        return time ? std::chrono::duration_cast<std::chrono::milliseconds>(
                          time->time_since_epoch())
                          .count()
                    : -1;
    };
    // 2027-01-02T13:30:00Z is 1798896600 s after the epoch.
    EXPECT_EQ(at("2027-01-02T13:30:00Z"), 1798896600000);
    EXPECT_EQ(at("2027-01-02T13:30:00.250Z"), 1798896600250);
    // 14:30 at an offset of +01:00 is 13:30 UTC, so the offset is subtracted.
    EXPECT_EQ(at("2027-01-02T14:30:00+01:00"), 1798896600000);
    // Month 13 and 30 February have the right shape but name no day, so the fields are checked
    // against the calendar. The last one is a real date and is refused for its far-off year.
    for (const char* bad : {"", "2027-01-02", "2027-13-02T13:30:00Z", "2027-02-30T13:30:00Z",
                            "2027-01-02T13:30:00Zjunk", "2027-01-02 13:30:00Z",
                            "9999-01-02T13:30:00Z"}) {
        EXPECT_EQ(at(bad), -1) << bad;
    }

    // Only the first element spells out std::pair; it fixes the list's type and the others convert
    // to it. Digits may be missing on one side of the point, but not on both.
    for (const auto& [text, value] : {std::pair{"-0.5", -0.5}, {"1", 1.0}, {".25", 0.25},
                                      {"+1.", 1.0}, {"1E-1", 0.1}, {"-2.5e+1", -25.0}}) {
        const auto parsed = parse_number(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_DOUBLE_EQ(*parsed, value) << text;
    }
    // The whole text must be a plain decimal number. strtod alone would take "INF", "NaN", "0x1"
    // and " 1", and would stop quietly at the comma in "1,5".
    for (const char* bad : {"", "-", ".", "INF", "NaN", "0x1", "1e", "1 ", " 1", "1,5", "--1"}) {
        EXPECT_FALSE(parse_number(bad).has_value()) << bad;
    }

    struct Case {
        const char* text;
        long long milliseconds;  // -1: refused
    };
    // Units add up: PT1M30S is 60000 + 30000 = 90000. Seconds need the T before them, so P1S is
    // refused, and P2D is refused although P1DT0S, with a time part, passes.
    const Case durations[] = {{"PT1S", 1000},     {"PT0.5S", 500},   {"PT1M30S", 90000},
                              {"P1DT0S", 86400000}, {"PT2H", 7200000}, {"PT", -1},
                              {"P1S", -1},         {"PT-1S", -1},     {"1S", -1},
                              {"PT1S2", -1},       {"P2D", -1},       {"PTS", -1}};
    for (const Case& each : durations) {
        const auto parsed = parse_duration(each.text);
        EXPECT_EQ(parsed ? parsed->count() : -1, each.milliseconds) << each.text;
    }
}

TEST(SecurityTest, TheTokenDigestIsSha1OfNonceCreatedAndPassword) {
    // Worked out with Python's hashlib for the nonce bytes 00 01 .. 0F.
    std::string nonce;
    // The first byte is 00, so the nonce has to be handled by its length; taken as a C string it
    // would be empty.
    for (char c = 0; c < 16; ++c) {
        nonce += c;
    }
    EXPECT_EQ(password_digest(nonce, "2027-01-02T13:30:00.000Z", "s3cret"),
              "xzST7G5gio+BWcXjJ1V0V1xnPUM=");
    EXPECT_EQ(from_base64(base64(nonce)), nonce);
    EXPECT_FALSE(from_base64("not base64!").has_value());
}

TEST(SecurityTest, ATokenIsTakenOnceAndOnlyWithinTheClockWindow) {
    // One Authenticator serves the whole test and remembers the nonces it has accepted, so the
    // order of the checks below matters.
    Authenticator users(std::vector<User>{{"operator", "s3cret"}});
    const auto now = *parse_utc_time("2027-01-02T13:30:00Z");
    // The token carries the nonce in base64, but the digest is taken over the raw nonce bytes. The
    // password goes into the digest only.
    const auto make = [](const std::string& created, const std::string& nonce,
                         const std::string& password) {
        UsernameToken token;
        token.username = "operator";
        token.password_type = std::string(PASSWORD_DIGEST);
        token.created = created;
        token.nonce = base64(nonce);
        token.password = password_digest(nonce, created, password);
        return token;
    };
    EXPECT_EQ(users.check_token(make("2027-01-02T13:29:00Z", "n1", "s3cret"), now).verdict,
              Verdict::accepted);
    // The same nonce again: a replay.
    const Checked replay = users.check_token(make("2027-01-02T13:29:00Z", "n1", "s3cret"), now);
    EXPECT_EQ(replay.verdict, Verdict::refused);
    EXPECT_NE(replay.reason.find("replayed"), std::string::npos);
    // Six minutes old here and six minutes ahead in the next check, each with a fresh nonce and
    // the right password, so only the clock window can refuse them. The accepted token above was
    // one minute old.
    EXPECT_EQ(users.check_token(make("2027-01-02T13:24:00Z", "n2", "s3cret"), now).verdict,
              Verdict::refused);
    EXPECT_EQ(users.check_token(make("2027-01-02T13:36:00Z", "n3", "s3cret"), now).verdict,
              Verdict::refused);
    EXPECT_EQ(users.check_token(make("2027-01-02T13:30:00Z", "n4", "wrong"), now).verdict,
              Verdict::refused);
    // A wrong password does not use the nonce up.
    EXPECT_EQ(users.check_token(make("2027-01-02T13:30:00Z", "n4", "s3cret"), now).verdict,
              Verdict::accepted);
    UsernameToken text = make("2027-01-02T13:30:00Z", "n5", "s3cret");
    // User, password, time and nonce are all good here, so the refusal comes from the password
    // type alone.
    text.password_type = "http://docs.oasis-open.org/wss/2004/01/"
                         "oasis-200401-wss-username-token-profile-1.0#PasswordText";
    text.password = "s3cret";
    EXPECT_EQ(users.check_token(text, now).verdict, Verdict::refused);
}

TEST(SecurityTest, UsersFileLines) {
    // Comment and blank lines are skipped, and the carriage return is dropped. A line splits at
    // its first colon, so admin:a:b gives the password a:b.
    const std::vector<User> users = read_users("# site\nadmin:a:b\r\n\nviewer:x\n", "users");
    ASSERT_EQ(users.size(), 2U);
    EXPECT_EQ(users[0].name, "admin");
    EXPECT_EQ(users[0].password, "a:b");
    EXPECT_EQ(users[1].password, "x");
    // A file that names no user is refused, as is a line without a colon, a name or a password.
    for (const char* bad : {"", "# none\n", "admin\n", ":x\n", "admin:\n"}) {
        EXPECT_THROW(read_users(bad, "users"), UsageError) << bad;
    }
}

}  // namespace
}  // namespace domectl::onvif
