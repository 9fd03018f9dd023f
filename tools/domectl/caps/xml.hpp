// SPDX-License-Identifier: Apache-2.0
#pragma once
// A small, strict XML reader: enough for the driver's capabilities document
// and nothing the document could not be. It rejects what it does not
// understand (DOCTYPE, unknown entities, mismatched tags) instead of guessing.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace domectl {

class XmlError : public std::runtime_error {
  public:
    XmlError(std::size_t offset, const std::string& message);
    std::size_t offset() const { return offset_; }

  private:
    std::size_t offset_;
};

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    // The character data directly inside this element, entities resolved.
    std::string text;
    std::vector<XmlElement> children;

    const std::string* attribute(std::string_view attribute_name) const;
    const XmlElement* child(std::string_view child_name) const;
};

// The document's root element.
XmlElement parse_xml(std::string_view document);

}  // namespace domectl
