// The modules' XML writer: markup escaped, "]]>" split between sections,
// and the one rule for what XML cannot hold (bad UTF-8, control
// characters become U+FFFD), in element text, attributes and names alike.
#include <gtest/gtest.h>

#include <string>

#include "modules/common/mcnxmlwriter.h"

namespace {

TEST(XmlWriter, CleanTable) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"plain", "plain"},
        {"tab\tline\ncr\r", "tab\tline\ncr\r"},
        {"h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80", "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {std::string("nul\0x", 5), "nul\xEF\xBF\xBDx"},
        {"bell\x07", "bell\xEF\xBF\xBD"},
        {"lone \xC3", "lone \xEF\xBF\xBD"},                       // cut short at the end
        {"bad \xC3(", "bad \xEF\xBF\xBD("},                       // continuation missing
        {"over \xC0\xAF", "over \xEF\xBF\xBD\xEF\xBF\xBD"},       // overlong form
        {"sur \xED\xA0\x80", "sur \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // a surrogate
        {"ffff \xEF\xBF\xBF", "ffff \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) EXPECT_EQ(mcnxml::xml_clean(c.in), c.out) << c.in;
}

TEST(XmlWriter, DocumentIsEscapedAndWellFormed) {
    mcnxml::Writer x;
    x.start("doc");
    x.attribute("a", "say \"hi\" & <go>\x01");
    x.start("code");
    x.cdata("x ]]> y ]]>");
    x.endFull();
    x.start("empty");
    x.endFull();
    x.start("flag");
    x.attribute("v", "true");
    x.end();
    x.start("t");
    x.text("1 < 2 & \xFF");
    x.end();
    x.endFull();
    EXPECT_TRUE(x.ok());
    EXPECT_EQ(x.finish(), "<doc a=\"say &quot;hi&quot; &amp; &lt;go&gt;&#xFFFD;\">"
                          "<code><![CDATA[x ]]]]><![CDATA[> y ]]]]><![CDATA[>]]></code>"
                          "<empty></empty><flag v=\"true\"/><t>1 &lt; 2 &amp; \xEF\xBF\xBD</t></doc>");
}

TEST(XmlWriter, AttributeText) {
    EXPECT_EQ(mcnxml::attribute_text("@name='a&b' and \"c\" <d>"),
              "@name='a&amp;b' and &quot;c&quot; &lt;d&gt;");
    EXPECT_EQ(mcnxml::attribute_text(""), "");
}

} // namespace
