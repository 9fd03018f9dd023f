// SPDX-License-Identifier: Apache-2.0
// The small XML reader: what it reads, and what it refuses.

#include "caps/xml.hpp"

#include <gtest/gtest.h>

namespace domectl {
namespace {

// Documents given as strings are parsed into a tree of XmlElement values, whose names, attributes,
// children and text are then checked. Malformed or unsupported input must end in an XmlError,
// whose message carries the offset and the reason.
TEST(Xml, ReadsElementsAttributesAndText) {
    const XmlElement root = parse_xml(
        "<?xml version='1.0'?>\n<!-- head -->\n"
        "<caps a='1' b = \"two\"><empty/><t>x &lt;&amp;&gt; &quot;&apos; &#65;&#x42;</t>"
        "<t>second</t><c><![CDATA[<raw>]]></c> tail </caps>\n<!-- end -->\n");
    EXPECT_EQ(root.name, "caps");
    ASSERT_EQ(root.attributes.size(), 2U);
    EXPECT_EQ(*root.attribute("a"), "1");
    EXPECT_EQ(*root.attribute("b"), "two");
    EXPECT_EQ(root.attribute("c"), nullptr);
    ASSERT_EQ(root.children.size(), 4U);
    EXPECT_EQ(root.children[0].name, "empty");
    EXPECT_TRUE(root.children[0].children.empty());
    // Named entities, decimal and hexadecimal references are all resolved: &#65; is A and &#x42;
    // is B.
    EXPECT_EQ(root.child("t")->text, "x <&> \"' AB") << "the first of two is found";
    EXPECT_EQ(root.children[2].text, "second");
    EXPECT_EQ(root.child("c")->text, "<raw>");
    // Only the element's own text is kept here, spaces included; that of its children stays with
    // them.
    EXPECT_EQ(root.text, " tail ");
    EXPECT_EQ(root.child("none"), nullptr);
}

TEST(Xml, AttributeValuesResolveReferences) {
    const XmlElement root = parse_xml("<e v='a&amp;b&#x20AC;' w=\"it's\"/>");
    // U+20AC becomes its three UTF-8 bytes.
    EXPECT_EQ(*root.attribute("v"), "a&b\xE2\x82\xAC");
    EXPECT_EQ(*root.attribute("w"), "it's");
}

TEST(Xml, RefusesWhatIsNotWellFormed) {
    struct Case {
        const char* document;
        const char* message;
    };
    // Offsets count from 0 and point at the offending spot: in "<a></b>" the wrong name starts at
    // 5, after "</". When something is never closed, it may be the end of the input, as with "<a>"
    // at 3, or the start of the construct, as with the open comment.
    const Case cases[] = {
        {"", "at offset 0: expected the root element"},
        {"text", "at offset 0: expected the root element"},
        {"<a>", "at offset 3: <a> is not closed"},
        {"<a></b>", "at offset 5: expected </a>"},
        {"<a><b></a></b>", "at offset 8: expected </b>"},
        {"<a></a><b/>", "at offset 7: expected the end of the document after the root element"},
        {"<a x='1' x='2'/>", "at offset 9: attribute 'x' given twice in <a>"},
        {"<a x=1/>", "at offset 5: expected a quoted attribute value"},
        {"<a x='1'y='2'/>", "at offset 8: expected white space, '>' or '/>' in the tag of <a>"},
        {"<a x='<'/>", "at offset 6: a '<' inside an attribute value"},
        {"<a x='1/>", "at offset 9: an unterminated attribute value"},
        {"<a>&nbsp;</a>", "at offset 4: an unknown entity '&nbsp;'"},
        {"<a>&#0;</a>", "at offset 4: a bad character reference '&#0;'"},
        {"<a>&#xZZ;</a>", "at offset 4: a bad character reference '&#xZZ;'"},
        {"<a>& b</a>", "at offset 4: an unterminated entity reference"},
        {"<!DOCTYPE a><a/>", "at offset 0: a DOCTYPE, which is not supported"},
        {"<a><!ENTITY x 'y'></a>", "at offset 3: markup that is not supported here"},
        {"<a><!-- open</a>", "at offset 3: an unterminated comment"},
        {"<1a/>", "at offset 1: expected a name"},
    };
    for (const Case& c : cases) {
        try {
            parse_xml(c.document);
            ADD_FAILURE() << "accepted: " << c.document;
        } catch (const XmlError& error) {
            // Made a std::string so that contents are compared, not pointers.
            EXPECT_EQ(std::string(error.what()), c.message) << c.document;
        }
    }
}

TEST(Xml, DeepNestingIsRefusedNotOverflowed) {
    // Nothing is closed, so an error is due in any case; the point is that it arrives as an
    // XmlError and the stack isn't exhausted first.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += "<a>";
    }
    EXPECT_THROW(parse_xml(deep), XmlError);
}

}  // namespace
}  // namespace domectl
