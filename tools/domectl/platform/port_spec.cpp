// SPDX-License-Identifier: Apache-2.0
#include "platform/port_spec.hpp"

#include <array>
#include <cctype>
#include <string_view>

#include "errors.hpp"

namespace domectl {

namespace {

// Turns the text that names a line into a PortSpec, or into none when it cannot be one, and a
// PortSpec back into a name. Text without "://" is taken as a device as it stands; otherwise a
// scheme from SCHEMES picks the kind, and the rest is split into host and port, each checked by a
// helper before it is stored. Nothing is opened or looked up here.
struct Scheme {
    std::string_view prefix;
    LineKind kind;
};

constexpr std::array<Scheme, 3> SCHEMES = {{
    {"tcp://", LineKind::raw_tcp},
    {"socket://", LineKind::raw_tcp},
    {"rfc2217://", LineKind::rfc2217},
}};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

std::optional<std::uint16_t> port_number(std::string_view digits) {
    // Five digits at most keep value at 99999 or below, so it cannot overflow before the range
    // check; "00080" gives 80, "000080" none.
    if (digits.empty() || digits.size() > 5) {
        return std::nullopt;
    }
    unsigned value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) {
        return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

// A host name or an IPv4 address: letters, digits, '-', '.' and '_'.
bool plain_host(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '-' && c != '.' && c != '_') {
            return false;
        }
    }
    return true;
}

// Looks at the characters alone, not at their order: "::1" passes, "fe80::1%eth0" does not,
// because of the '%'.
bool ipv6_literal(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 && c != ':' && c != '.') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string PortSpec::name() const {
    if (kind == LineKind::device) {
        return device;
    }
    // An IPv6 host is stored without brackets and gets them back here, to keep its colons apart
    // from the port's.
    const std::string shown_host = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return shown_host + ":" + std::to_string(port);
}

std::optional<PortSpec> parse_port_spec(const std::string& text) {
    if (text.find("://") == std::string::npos) {
        if (text.empty()) {
            return std::nullopt;
        }
        PortSpec spec;
        spec.device = text;
        return spec;
    }
    for (const Scheme& scheme : SCHEMES) {
        if (!starts_with_ignoring_case(text, scheme.prefix)) {
            continue;
        }
        const std::string_view rest = std::string_view(text).substr(scheme.prefix.size());
        // The last colon is the one before the port: "[::1]:4001" splits into "[::1]" and "4001".
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) {
            return std::nullopt;
        }
        std::string_view host = rest.substr(0, colon);
        const std::optional<std::uint16_t> port = port_number(rest.substr(colon + 1));
        bool usable = false;
        if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
            host = host.substr(1, host.size() - 2);
            usable = ipv6_literal(host);
        } else {
            usable = plain_host(host);
        }
        if (!port || !usable) {
            return std::nullopt;
        }
        PortSpec spec;
        spec.kind = scheme.kind;
        spec.host = std::string(host);
        spec.port = *port;
        return spec;
    }
    // Text with an unknown scheme is not taken for a device name.
    return std::nullopt;
}

std::string port_spec_expected(const std::string& text) {
    return "expected a device, tcp://HOST:PORT, socket://HOST:PORT or "
           "rfc2217://HOST:PORT, got '" +
           shown(text) + "'";
}

}  // namespace domectl
