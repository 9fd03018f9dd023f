// SPDX-License-Identifier: Apache-2.0
#pragma once
// A SOAP 1.2 message as a client sends it, read with pugixml: the action
// (the first element of the body, by namespace and local name), the
// WS-Security UsernameToken of its header, and the arguments under the
// action found by local name. Prefixes are resolved through the xmlns
// attributes in scope, as a namespace-aware reader would. Anything that is
// not a well-formed SOAP 1.2 envelope is refused with SoapError, and so is a
// document type declaration: SOAP forbids them, and nothing is expanded.

#include <chrono>
#include <optional>
#include <pugixml.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace domectl::onvif {

inline constexpr std::string_view SOAP_ENVELOPE = "http://www.w3.org/2003/05/soap-envelope";

// The request cannot be read: the answer is a Sender fault with HTTP 400.
class SoapError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct UsernameToken {
    std::string username;
    std::string password;
    // The Password element's Type attribute, as written.
    std::string password_type;
    // Base64, as written.
    std::string nonce;
    std::string created;
};

class SoapMessage {
  public:
    // Throws SoapError.
    explicit SoapMessage(std::string_view text);
    SoapMessage(const SoapMessage&) = delete;
    SoapMessage& operator=(const SoapMessage&) = delete;

    const std::string& action_namespace() const { return action_namespace_; }
    const std::string& action() const { return action_; }
    const std::optional<UsernameToken>& token() const { return token_; }
    // A WS-Addressing header's text (MessageID, ReplyTo's Address), empty
    // when there is none: discovery answers quote them.
    std::string header_text(std::string_view local_name) const;

    // The action's element; its arguments are read with child() and text().
    pugi::xml_node action_element() const { return action_element_; }

  private:
    pugi::xml_document document_;
    pugi::xml_node header_;
    pugi::xml_node action_element_;
    std::string action_namespace_;
    std::string action_;
    std::optional<UsernameToken> token_;
};

// The element's name without its prefix.
std::string_view local_name(pugi::xml_node node);
// The namespace the element's prefix (or the default namespace) stands for;
// empty when none is declared.
std::string namespace_of(pugi::xml_node node);
// The first element child with that local name, whatever its prefix; null
// when none.
pugi::xml_node child(pugi::xml_node parent, std::string_view name);
// child()'s text with the white space around it trimmed; none when there is
// no such child.
std::optional<std::string> child_text(pugi::xml_node parent, std::string_view name);
// An attribute by local name, whatever its prefix.
std::optional<std::string> attribute(pugi::xml_node node, std::string_view name);

// A number as xs:float writes it ("-0.5", "1", ".25", "1E-1"); none for
// anything else (INF and NaN among them).
std::optional<double> parse_number(std::string_view text);

// xs:duration as ONVIF writes it ("PT1S", "PT0.5S", "PT1M30S", "P1DT2H"),
// up to a day; none for anything else, a negative one among them.
std::optional<std::chrono::milliseconds> parse_duration(std::string_view text);

// Text for an XML document: & < > " ' escaped, and control characters
// other than tab and newline (which XML 1.0 cannot carry) left out.
std::string escaped(std::string_view text);

}  // namespace domectl::onvif
