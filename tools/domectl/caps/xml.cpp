// SPDX-License-Identifier: Apache-2.0
#include "caps/xml.hpp"

#include <charconv>
#include <cstdint>

namespace domectl {

namespace {

// Turns XML text into a tree of XmlElement by recursive descent. parse_xml() runs one Reader,
// whose document() takes the optional declaration, the root element and whatever white space or
// comments surround it. element() reads a start tag and hands over to content(), which calls
// element() again for each child, so the call stack mirrors the nesting. The methods share one
// position that marks the next unread byte, and any failure throws XmlError with that position, so
// no partial tree is returned.
constexpr int DEPTH_LIMIT = 64;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes from 0x80 up are accepted undecoded, which lets UTF-8 names through. The cast is needed
// because a signed char would make such bytes negative.
bool is_name_start(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool is_name_char(char c) {
    return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The ranges choose one to four bytes, the lead byte taking the top bits and each later byte six
// more. 0x20AC takes the three-byte branch and becomes E2 82 AC. The caller has already refused
// values above 0x10FFFF.
void append_utf8(std::string& out, std::uint32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

// Reads through a view, so the text must outlive the Reader; the tree it returns holds copies.
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    XmlElement document() {
        // Tested before any white space is skipped, so a declaration counts only at the very first
        // byte.
        if (starts_with("<?xml")) {
            skip_past("?>", "an unterminated XML declaration");
        }
        skip_misc();
        // element() would refuse this too, but only with "expected a name"; the separate test
        // gives the clearer message.
        if (starts_with("<!DOCTYPE")) {
            fail("a DOCTYPE, which is not supported");
        }
        if (!starts_with("<")) {
            fail("expected the root element");
        }
        XmlElement root = element(0);
        skip_misc();
        if (position_ != text_.size()) {
            fail("expected the end of the document after the root element");
        }
        return root;
    }

  private:
    [[noreturn]] void fail(const std::string& message) const { throw XmlError(position_, message); }

    // substr() throws when its start lies past the end, so position_ may equal the size but never
    // exceed it.
    bool starts_with(std::string_view prefix) const {
        return text_.substr(position_).starts_with(prefix);
    }

    bool at_end() const { return position_ >= text_.size(); }

    // The '\0' at the end matches none of the characters the callers look for, which spares them a
    // bounds check of their own.
    char peek() const { return at_end() ? '\0' : text_[position_]; }

    void expect(char c, const char* what) {
        if (peek() != c) {
            fail(std::string("expected ") + what);
        }
        ++position_;
    }

    void skip_spaces() {
        while (!at_end() && is_space(text_[position_])) {
            ++position_;
        }
    }

    // On failure the position has not moved, so the error points at where the construct opens and
    // not at the end of the text.
    void skip_past(std::string_view terminator, const char* what) {
        const std::size_t end = text_.find(terminator, position_);
        if (end == std::string_view::npos) {
            fail(std::string(what));
        }
        position_ = end + terminator.size();
    }

    // White space and comments between top-level constructs.
    void skip_misc() {
        for (;;) {
            skip_spaces();
            if (!starts_with("<!--")) {
                return;
            }
            skip_past("-->", "an unterminated comment");
        }
    }

    std::string name() {
        if (!is_name_start(peek())) {
            fail("expected a name");
        }
        const std::size_t start = position_;
        while (!at_end() && is_name_char(text_[position_])) {
            ++position_;
        }
        return std::string(text_.substr(start, position_ - start));
    }

    // After the '&'.
    void reference(std::string& out) {
        // The limit of 10 bytes keeps a stray '&' from pairing with a distant ';'. The longest
        // plain reference, such as "#x10FFFF", needs 8.
        const std::size_t end = text_.find(';', position_);
        if (end == std::string_view::npos || end - position_ > 10) {
            fail("an unterminated entity reference");
        }
        const std::string_view entity = text_.substr(position_, end - position_);
        if (entity == "lt") {
            out += '<';
        } else if (entity == "gt") {
            out += '>';
        } else if (entity == "amp") {
            out += '&';
        } else if (entity == "quot") {
            out += '"';
        } else if (entity == "apos") {
            out += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            // Only a lowercase x selects base 16: "#x41" and "#65" both give 65, 'A', while "#X41"
            // is read as decimal and refused.
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code_point = 0;
            const auto [last, error] = std::from_chars(digits.data(), digits.data() + digits.size(),
                                                       code_point, hex ? 16 : 10);
            // from_chars() stops quietly at the first character that is no digit, so "#12a" is
            // caught only by comparing last with the end. Overflow shows up in error.
            if (digits.empty() || error != std::errc() || last != digits.data() + digits.size() ||
                code_point == 0 || code_point > 0x10FFFF) {
                fail("a bad character reference '&" + std::string(entity) + ";'");
            }
            append_utf8(out, code_point);
        } else {
            fail("an unknown entity '&" + std::string(entity) + ";'");
        }
        position_ = end + 1;
    }

    // Only the quote that opened the value closes it; the other kind is plain data. A quote
    // written as a reference goes straight into the value and can't end it.
    std::string attribute_value() {
        const char quote = peek();
        if (quote != '\'' && quote != '"') {
            fail("expected a quoted attribute value");
        }
        ++position_;
        std::string value;
        for (;;) {
            if (at_end()) {
                fail("an unterminated attribute value");
            }
            const char c = text_[position_++];
            if (c == quote) {
                return value;
            }
            if (c == '<') {
                // The character was already consumed, so step back to make the error point at the
                // '<'.
                --position_;
                fail("a '<' inside an attribute value");
            }
            if (c == '&') {
                reference(value);
            } else {
                value += c;
            }
        }
    }

    // At the '<' of a start tag.
    XmlElement element(int depth) {
        // The root has depth 0, so 64 nested levels pass and the 65th fails. This bounds the
        // recursion between element() and content(), and with it the stack that a document can
        // use.
        if (depth >= DEPTH_LIMIT) {
            fail("elements nested too deeply");
        }
        expect('<', "'<'");
        XmlElement result;
        result.name = name();
        for (;;) {
            // Noted before the spaces are skipped, since afterwards nothing tells whether there
            // were any. It is what refuses a tag like <a b="1"c="2">.
            const bool spaced = is_space(peek());
            skip_spaces();
            if (starts_with("/>")) {
                position_ += 2;
                return result;
            }
            if (peek() == '>') {
                ++position_;
                break;
            }
            if (!spaced) {
                fail("expected white space, '>' or '/>' in the tag of <" + result.name + ">");
            }
            const std::size_t name_start = position_;
            std::string attribute_name = name();
            if (result.attribute(attribute_name) != nullptr) {
                // Go back to the repeated name so that the error points at it and not past it.
                position_ = name_start;
                fail("attribute '" + attribute_name + "' given twice in <" + result.name + ">");
            }
            skip_spaces();
            expect('=', "'=' after an attribute name");
            skip_spaces();
            result.attributes.emplace_back(std::move(attribute_name), attribute_value());
        }
        content(result, depth);
        return result;
    }

    // Between the start tag and the end tag, which it consumes.
    void content(XmlElement& parent, int depth) {
        for (;;) {
            if (at_end()) {
                fail("<" + parent.name + "> is not closed");
            }
            if (starts_with("</")) {
                position_ += 2;
                const std::size_t name_start = position_;
                // Comparing with the parent is enough to check nesting: inner elements have
                // consumed their own end tags by now, so in <a><b></a> the </a> meets parent b and
                // fails.
                if (name() != parent.name) {
                    position_ = name_start;
                    fail("expected </" + parent.name + ">");
                }
                skip_spaces();
                expect('>', "'>'");
                return;
            }
            // Comments and CDATA also begin with "<!", so they must be tested before the branch
            // that refuses such markup, and that branch before the one that takes '<' as a child.
            if (starts_with("<!--")) {
                skip_past("-->", "an unterminated comment");
            } else if (starts_with("<![CDATA[")) {
                position_ += 9;
                const std::size_t end = text_.find("]]>", position_);
                if (end == std::string_view::npos) {
                    fail("an unterminated CDATA section");
                }
                // Copied as it stands: '&' and '<' have no meaning inside CDATA.
                parent.text += text_.substr(position_, end - position_);
                position_ = end + 3;
            } else if (starts_with("<?") || starts_with("<!")) {
                fail("markup that is not supported here");
            } else if (peek() == '<') {
                parent.children.push_back(element(depth + 1));
            } else if (peek() == '&') {
                ++position_;
                reference(parent.text);
            } else {
                // Text from before, between and after the children runs together, white space
                // included: <a>x<b/>y</a> leaves "xy" in a.
                parent.text += text_[position_++];
            }
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
};

}  // namespace

// The offset counts bytes from 0. It is put into the message and also kept as a number for
// offset().
XmlError::XmlError(std::size_t offset, const std::string& message)
    : std::runtime_error("at offset " + std::to_string(offset) + ": " + message), offset_(offset) {}

// Null means absent, while an attribute given as "" yields a pointer to an empty string. The
// pointer refers into this element and lasts only while its attributes stay unchanged.
const std::string* XmlElement::attribute(std::string_view attribute_name) const {
    for (const auto& [key, value] : attributes) {
        if (key == attribute_name) {
            return &value;
        }
    }
    return nullptr;
}

// Looks at direct children only and returns the first match; to see repeated children, walk the
// children vector.
const XmlElement* XmlElement::child(std::string_view child_name) const {
    for (const XmlElement& element : children) {
        if (element.name == child_name) {
            return &element;
        }
    }
    return nullptr;
}

XmlElement parse_xml(std::string_view document) { return Reader(document).document(); }

}  // namespace domectl
