/*
 * Runs the XML reader and the reference decoder over literal inputs and compares the results with
 * expected values. Reader events are first flattened to short strings, so a whole document
 * compares as one list and a failure reads easily. Many inputs are malformed on purpose: reading
 * ends with false rather than an error, so the expected lists pin what broken markup yields.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/parse/xml.hpp"

namespace xml = brelvo_core::parse::xml;

namespace {

// Events in a compact text form: <name a=v ...> or <name/>, </name>, "text".
std::vector<std::string> events(std::string_view text) {
    std::vector<std::string> out;
    xml::Reader r(text);
    xml::Event ev;
    while (r.read(ev)) {
        std::string s;
        switch (ev.kind) {
            case xml::Event::Kind::Tag: {
                s = "<";
                s += ev.tag.name;
                auto add = [&](const xml::Attr& a) {
                    s += ' ';
                    s += a.name;
                    s += '=';
                    s += a.value.str();
                };
                // The first four attributes sit inline and later ones in overflow, so this order
                // keeps them as written: of six attributes b to g, f and g come from overflow.
                for (std::size_t i = 0; i < ev.tag.attrs.inline_count; ++i) add(ev.tag.attrs.inline_attrs[i]);
                for (const auto& a : ev.tag.attrs.overflow) add(a);
                s += ev.tag.self_closing ? "/>" : ">";
                break;
            }
            case xml::Event::Kind::End:
                s = "</";
                s += ev.end;
                s += '>';
                break;
            case xml::Event::Kind::Text:
                s = "\"";
                s += ev.text.str();
                s += '"';
                break;
        }
        out.push_back(s);
    }
    return out;
}

using V = std::vector<std::string>;

}  // namespace

TEST(XmlReader, Events) {
    struct Case {
        std::string text;
        V want;
    };
    // The character after "=" delimits the value, whatever it is. In `<a b=1 c="2">x1y` the value
    // of b runs from one 1 to the next and holds ` c="2">x`; y is then an attribute with an empty
    // value, and the end of the text closes the tag.
    const std::vector<Case> cases = {
        {R"(<?xml version="1.0"?><a x="1" y='2'/>)", {"<a x=1 y=2/>"}},
        {"<a>1 &lt; 2 &amp;&amp; &#65;&#x42;&#X43;</a>", {"<a>", "\"1 < 2 && ABC\"", "</a>"}},
        {"</row >", {"</row >"}},
        {"<a b>text</a>", {"<a b=text</a>"}},
        {R"(<a b=1 c="2">x1y)", {"<a b= c=\"2\">x y=>"}},
        {"<a b", {"<a b=>"}},
        {"<a b=", {"<a b=>"}},
        {"<a b= ", {"<a b=>"}},
        {"<", {"<>"}},
        {"<a> </a>", {"<a>", "\" \"", "</a>"}},
        {"<abc", {"<abc>"}},
        {"<a/>tail", {"<a/>", "\"tail\""}},
        {"</unclosed", {"</unclosed>"}},
        {"<?pi no end", {}},
        {R"(<a x="&quot;&apos;&gt;"/>)", {"<a x=\"'>/>"}},
        {"<a\tb='1'\nc='2'\rd='3'\fe='4' f='5' g='6'/>", {"<a b=1 c=2 d=3 e=4 f=5 g=6/>"}},
        // Comments end at "-->"; CDATA sections are character data taken as written.
        {"<t><!-- a > b --></t>", {"<t>", "</t>"}},
        {"<t>x<![CDATA[a<b>&amp;]]>y</t>", {"<t>", "\"x\"", "\"a<b>&amp;\"", "\"y\"", "</t>"}},
        {"<t><![CDATA[no end", {"<t>", "\"no end\""}},
        {"<!-- no end", {}},
        // A multi-byte character as delimiter, and after "/", stays whole.
        {"<a b=\xC3\xA9x\xC3\xA9 c=\"1\"/>", {"<a b=x c=1/>"}},
        {"<a /\xC3\xA9z", {"<a/>", "\"z\""}},
        {"<a /x>", {"<a/>", "\">\""}},
    };
    for (const Case& c : cases) EXPECT_EQ(events(c.text), c.want) << c.text;
}

TEST(XmlReader, AttributeLookup) {
    xml::Reader r(R"(<a p="1" q="2" r="3" s="4" t="5" u="6" t="7"/>)");
    xml::Event ev;
    ASSERT_TRUE(r.read(ev));
    EXPECT_EQ(ev.tag.attrs.size(), 7u);
    EXPECT_EQ(ev.tag.attrs.overflow.size(), 3u);
    EXPECT_EQ(ev.tag.attr("p"), "1");
    EXPECT_EQ(ev.tag.attr("t"), "5");  // the first of duplicates
    EXPECT_EQ(ev.tag.attr("u"), "6");
    EXPECT_EQ(ev.tag.attr("P"), std::nullopt);
    // A self-closing tag is one event with a flag; no End event follows it.
    EXPECT_FALSE(r.read(ev));
}

TEST(XmlUnescape, References) {
    // A reference that cannot be decoded stays as written: a surrogate, 1114112 (one above
    // 0x10FFFF), or 4294967296, which would wrap to 0 in 32 bits. The NUL result needs the sized
    // std::string constructor, as a plain literal would end at the NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"AT&T", "AT&T"},
        {"&foo;&amp;", "&foo;&"},
        {"&#+65;", "A"},
        {"&#x+41;", "A"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {std::string("&#0;"), std::string(1, '\0')},
        {"&#00000000000000000065;", "A"},
        {"&#4294967296;", "&#4294967296;"},
        {"&#;&#x;&#+;", "&#;&#x;&#+;"},
        {"&AMP;&lt", "&AMP;&lt"},
        {"&&amp;;", "&&;"},
        {"& amp;", "& amp;"},
        {"&#233;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
        {"a &am&amp; b", "a &am& b"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(xml::unescape(in).str(), want) << in;
    EXPECT_FALSE(xml::unescape("plain").is_owned);
    EXPECT_TRUE(xml::unescape("&amp;").is_owned);
}

TEST(XmlUnescape, ManyAmpersandsWithoutSemicolonStayLinear) {
    // Each "&" looks no further than its own run of reference characters.
    std::string text;
    // The one ";" is 600,000 bytes in, so searching for it from each "&" would read some 60
    // billion bytes. No time is checked: a quadratic scan shows as a very slow test.
    for (int i = 0; i < 200000; ++i) text += "&ab";
    text += ";";
    const std::string out(xml::unescape(text).str());
    EXPECT_EQ(out, text);
}
