// SPDX-License-Identifier: Apache-2.0
#include "onvif/soap_message.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

namespace domectl::onvif {

namespace {

// Parses a request into a pugixml document once, in the constructor, which either finishes or
// throws SoapError, so the accessors have no half-read state to deal with. The node helpers match
// elements by local name alone; callers check namespace_of() where the namespace matters. Missing
// elements travel through them as pugixml's null nodes, whose names, values and children are
// empty, so most lookups chain without tests. The number and duration readers and the escaping at
// the end work on plain text and report bad input as nullopt rather than by throwing.
constexpr std::string_view WS_SECURITY =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";

std::string trimmed(std::string_view text) {
    // The npos test comes first because blank text has no first character to cut from. For "  a "
    // first and last are both 2, giving a length of 1.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

pugi::xml_node first_element(pugi::xml_node parent) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element) {
            return node;
        }
    }
    return {};
}

}  // namespace

// The view points into the name held by the node's document, so it is good only while that
// document lives.
std::string_view local_name(pugi::xml_node node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// A name "tds:X" is looked up as "xmlns:tds", a name without a prefix as plain "xmlns". The walk
// goes from the node itself outwards, so the nearest declaration wins over those further out, and
// it ends at the document node, which is no element.
std::string namespace_of(pugi::xml_node node) {
    const std::string_view name = node.name();
    const std::size_t colon = name.find(':');
    const std::string declaration =
        colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
    for (pugi::xml_node scope = node; scope && scope.type() == pugi::node_element;
         scope = scope.parent()) {
        if (const pugi::xml_attribute found = scope.attribute(declaration.c_str())) {
            return found.value();
        }
    }
    return {};
}

pugi::xml_node child(pugi::xml_node parent, std::string_view name) {
    for (pugi::xml_node node = parent.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_element && local_name(node) == name) {
            return node;
        }
    }
    return {};
}

std::optional<std::string> child_text(pugi::xml_node parent, std::string_view name) {
    const pugi::xml_node found = child(parent, name);
    // None means there is no such element; an element that is there but blank gives an empty
    // string.
    if (!found) {
        return std::nullopt;
    }
    return trimmed(found.child_value());
}

std::optional<std::string> attribute(pugi::xml_node node, std::string_view name) {
    for (const pugi::xml_attribute each : node.attributes()) {
        std::string_view attribute_name = each.name();
        const std::size_t colon = attribute_name.find(':');
        if (colon != std::string_view::npos) {
            // Namespace declarations are skipped: otherwise xmlns:Type="..." would pass for an
            // attribute called Type.
            if (attribute_name.substr(0, colon) == "xmlns") {
                continue;
            }
            attribute_name = attribute_name.substr(colon + 1);
        }
        if (attribute_name == name) {
            return trimmed(each.value());
        }
    }
    return std::nullopt;
}

SoapMessage::SoapMessage(std::string_view text) {
    // parse_doctype is needed for the check below: by default pugixml skips a doctype without
    // leaving a node. The nodes kept in header_ and action_element_ are handles into document_ and
    // live no longer than it does.
    const pugi::xml_parse_result parsed =
        document_.load_buffer(text.data(), text.size(),
                              pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
    if (!parsed) {
        throw SoapError(std::string("malformed XML: ") + parsed.description() + " at byte " +
                        std::to_string(parsed.offset));
    }
    pugi::xml_node envelope;
    for (pugi::xml_node node = document_.first_child(); node; node = node.next_sibling()) {
        if (node.type() == pugi::node_doctype) {
            throw SoapError("a document type declaration is not allowed in SOAP");
        }
        if (node.type() == pugi::node_element) {
            envelope = node;
        }
    }
    if (!envelope || local_name(envelope) != "Envelope" ||
        namespace_of(envelope) != SOAP_ENVELOPE) {
        throw SoapError("not a SOAP 1.2 envelope");
    }
    header_ = child(envelope, "Header");
    const pugi::xml_node body = child(envelope, "Body");
    if (!body || namespace_of(body) != SOAP_ENVELOPE) {
        throw SoapError("the envelope has no Body");
    }
    action_element_ = first_element(body);
    if (!action_element_) {
        throw SoapError("the Body is empty");
    }
    action_ = local_name(action_element_);
    // A name such as "tds:" has a prefix and nothing after it, so its local name is empty.
    if (action_.empty()) {
        throw SoapError("the Body's first element has no name after its prefix");
    }
    action_namespace_ = namespace_of(action_element_);

    const pugi::xml_node security = child(header_, "Security");
    // Without a Header, child() on the null node gives null again and token_ stays unset. Once a
    // UsernameToken is found, token_ is set even if parts of it are missing: those are left empty
    // for whoever checks it.
    if (security && namespace_of(security) == WS_SECURITY) {
        if (const pugi::xml_node user = child(security, "UsernameToken")) {
            UsernameToken token;
            token.username = child_text(user, "Username").value_or("");
            const pugi::xml_node password = child(user, "Password");
            token.password = trimmed(password.child_value());
            token.password_type = attribute(password, "Type").value_or("");
            token.nonce = child_text(user, "Nonce").value_or("");
            token.created = child_text(user, "Created").value_or("");
            token_ = std::move(token);
        }
    }
}

std::string SoapMessage::header_text(std::string_view name) const {
    const pugi::xml_node found = child(header_, name);
    // An endpoint reference such as ReplyTo keeps its text in a nested Address, other headers hold
    // it directly. A missing header ends as a null node, hence the empty string.
    if (const pugi::xml_node address = child(found, "Address")) {
        return trimmed(address.child_value());
    }
    return trimmed(found.child_value());
}

// Read here rather than with the C library's strtod or from_chars: each
// function domectl takes from a shared library costs every command's
// start a symbol lookup.
std::optional<double> parse_number(std::string_view text) {
    std::size_t at = 0;
    const bool negative = at < text.size() && text[at] == '-';
    at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
    double value = 0;
    int digits = 0;
    int exponent = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        value = value * 10 + (text[at] - '0');
    }
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            value = value * 10 + (text[at] - '0');
            --exponent;
        }
    }
    // Digits on both sides of the point count together, leading zeros too: "." has none and is
    // refused, while "1." and ".5" pass.
    if (digits == 0 || digits > 30) {
        return std::nullopt;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        const bool down = at < text.size() && text[at] == '-';
        at += at < text.size() && (text[at] == '-' || text[at] == '+') ? 1 : 0;
        int given = 0;
        int count = 0;
        // Stopping after three digits keeps given at 999 or less, so it cannot overflow; a fourth
        // digit stays unread and fails the end check below.
        for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && count < 3; ++at, ++count) {
            given = given * 10 + (text[at] - '0');
        }
        if (count == 0) {
            return std::nullopt;
        }
        exponent += down ? -given : given;
    }
    // The whole text must be used up, so trailing characters are refused. The range applies to the
    // written exponent and the decimal places together, which bounds the loops below: ".25E1" ends
    // at -2 + 1 = -1 and gives 2.5.
    if (at != text.size() || exponent > 40 || exponent < -60) {
        return std::nullopt;
    }
    for (; exponent > 0; --exponent) {
        value *= 10;
    }
    for (; exponent < 0; ++exponent) {
        value /= 10;
    }
    return negative ? -value : value;
}

// Adds up seconds, one number and unit at a time: "PT1M30S" gives 60 + 30 = 90, returned as 90000
// ms. A leading minus fails the test for 'P'.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text) {
    if (text.size() < 3 || text.size() > 40 || text[0] != 'P') {
        return std::nullopt;
    }
    double total = 0;
    bool in_time = false;
    bool any = false;
    std::size_t at = 1;
    while (at < text.size()) {
        // T may come once and decides which units are allowed: D only before it, H, M and S only
        // after it. An M before it, which means months in xs:duration, is therefore refused.
        if (text[at] == 'T') {
            if (in_time) {
                return std::nullopt;
            }
            in_time = true;
            ++at;
            continue;
        }
        // Digits and a point, then the unit.
        const std::size_t unit_at = text.find_first_not_of("0123456789.", at);
        // Digits with no unit after them, as in "PT5", give none. A unit without digits, or a
        // number with two points, is turned down by parse_number.
        const std::optional<double> number =
            unit_at == std::string_view::npos ? std::nullopt
                                              : parse_number(text.substr(at, unit_at - at));
        if (!number) {
            return std::nullopt;
        }
        const double value = *number;
        at = unit_at;
        // unit_at is a real position here, since npos has already returned through the missing
        // number.
        const char unit = text[at++];
        if (!in_time && unit == 'D') {
            total += value * 86400;
        } else if (in_time && unit == 'H') {
            total += value * 3600;
        } else if (in_time && unit == 'M') {
            total += value * 60;
        } else if (in_time && unit == 'S') {
            total += value;
        } else {
            return std::nullopt;
        }
        any = true;
    }
    // A day at most: beyond, nothing is meant by it here.
    if (!any || total > 86400) {
        return std::nullopt;
    }
    // Rounds to the nearest millisecond: 0.0006 s becomes 1 ms, 0.0004 s becomes 0.
    return std::chrono::milliseconds(std::lround(total * 1000));
}

// Each input character is looked at once, so the ampersand of an entity just written is not
// escaped again. Text that is already escaped is escaped a second time, so pass it raw.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default:
            // Where char is signed, the bytes of UTF-8 characters beyond ASCII are negative;
            // without the cast they would compare below 0x20 and be dropped. Carriage returns are
            // left out with the other control characters.
            if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') {
                out += c;
            }
        }
    }
    return out;
}

}  // namespace domectl::onvif
