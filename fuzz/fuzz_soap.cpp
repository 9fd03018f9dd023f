// SPDX-License-Identifier: Apache-2.0
// domectl onvif's reader of what clients send: any bytes as a SOAP request
// (the envelope, the action, the UsernameToken and its times), and as an
// HTTP Digest Authorization header. Nothing may crash or hang; a message
// that is read has an action; text written back into XML reads back as it
// was (control characters left out); a duration is never negative or more
// than a day; no digest is taken without a nonce this server gave.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "onvif/security.hpp"
#include "onvif/soap_message.hpp"

namespace {

using namespace domectl::onvif;

void require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void round_trip(std::string_view text) {
    const std::string xml = "<a b=\"" + escaped(text) + "\">" + escaped(text) + "</a>";
    pugi::xml_document document;
    require(static_cast<bool>(document.load_buffer(xml.data(), xml.size())));
    std::string expected;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
            expected += c;
        }
    }
    // White space alone is no text to a reader; the rest comes back exactly.
    if (expected.find_first_not_of(" \t\n") != std::string::npos) {
        require(document.child("a").child_value() == expected);
    }
}

void times(const std::string& text) {
    if (const auto duration = parse_duration(text)) {
        require(duration->count() >= 0 && duration->count() <= 86'400'000);
    }
    (void)parse_utc_time(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    static Authenticator users(std::vector<User>{{"operator", "s3cret"}});
    const auto now = SystemClock::now();
    try {
        const SoapMessage message(input);
        require(!message.action().empty());
        round_trip(message.action());
        for (pugi::xml_node node = message.action_element().first_child(); node;
             node = node.next_sibling()) {
            if (const auto text = child_text(message.action_element(), local_name(node))) {
                times(*text);
                round_trip(*text);
            }
            (void)attribute(node, "x");
        }
        if (const auto& token = message.token()) {
            times(token->created);
            require(users.check_token(*token, now).verdict != Verdict::stale);
        }
        (void)message.header_text("MessageID");
    } catch (const SoapError&) {
    }
    times(std::string(input.substr(0, 64)));
    require(users.check_digest("POST", "/onvif/device_service", input, now).verdict !=
            Verdict::accepted);
    return 0;
}
