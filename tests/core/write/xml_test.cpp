#include <gtest/gtest.h>

#include <string>

#include "brelvo_core/write/xml.hpp"

using brelvo_core::xml::escape_attr_into;
using brelvo_core::xml::escape_into;

namespace {

struct Case {
    std::string input;
    std::string text;  // element-text form
    std::string attr;  // attribute form
};

std::string text_of(std::string_view s) {
    std::string out;
    escape_into(out, s);
    return out;
}

std::string attr_of(std::string_view s) {
    std::string out;
    escape_attr_into(out, s);
    return out;
}

// The escaped-string type's two forms of each case's input.
void expect_xstring(const Case& c) {
    std::string text, attr;
    brelvo_core::xml::escape_xstring_into(text, c.input);
    brelvo_core::xml::escape_xstring_attr_into(attr, c.input);
    EXPECT_EQ(text, c.text) << c.input;
    EXPECT_EQ(attr, c.attr) << c.input;
}

}  // namespace

TEST(XmlEscape, Table) {
    using namespace std::string_literals;
    const Case cases[] = {
        {"", "", ""},
        {"plain text", "plain text", "plain text"},
        {"a<b & 'c'", "a&lt;b &amp; &apos;c&apos;", "a&lt;b &amp; &apos;c&apos;"},
        {"\"q\" > r", "&quot;q&quot; &gt; r", "&quot;q&quot; &gt; r"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        // Vertical tab, NUL and the other C0 controls are dropped.
        {"a\vb"s, "ab", "ab"},
        {"a\0b"s, "ab", "ab"},
        {"\x01\x02\x1f"s, "", ""},
        // TAB and LF survive element text as is; a CR must be a reference or a reader
        // turns it into LF.
        {"a\tb\nc", "a\tb\nc", "a&#9;b&#10;c"},
        {"a\r\nb", "a&#13;\nb", "a&#13;&#10;b"},
        {"\r", "&#13;", "&#13;"},
        // DEL and non-ASCII pass unchanged.
        {"\x7f", "\x7f", "\x7f"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"\xe2\x82\xac 5", "\xe2\x82\xac 5", "\xe2\x82\xac 5"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        // U+FFFE and U+FFFF are not XML characters: dropped. U+FFFD and U+FEFF stay.
        {"a\xef\xbf\xbe" "b\xef\xbf\xbf" "c", "abc", "abc"},
        {"\xef\xbf\xbd", "\xef\xbf\xbd", "\xef\xbf\xbd"},
        {"\xef\xbb\xbf", "\xef\xbb\xbf", "\xef\xbb\xbf"},
        {"\xef\xbf\xbc", "\xef\xbf\xbc", "\xef\xbf\xbc"},
        // Bytes that are not UTF-8 become U+FFFD, one per maximal invalid piece, so a part
        // always stays well-formed: a truncated sequence, a stray continuation byte, an
        // overlong form, an encoded surrogate, a byte that never starts a sequence.
        {"x\xef\xbf", "x\xef\xbf\xbd", "x\xef\xbf\xbd"},
        {"a\x80" "b", "a\xef\xbf\xbd" "b", "a\xef\xbf\xbd" "b"},
        {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
        {"\xff<", "\xef\xbf\xbd&lt;", "\xef\xbf\xbd&lt;"},
        {"<&>\xef\xbf\xbf<", "&lt;&amp;&gt;&lt;", "&lt;&amp;&gt;&lt;"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text_of(c.input), c.text) << c.input;
        EXPECT_EQ(attr_of(c.input), c.attr) << c.input;
    }
}

TEST(XmlEscape, AppendsToExistingText) {
    std::string out = "<t>";
    escape_into(out, "x&y");
    out += "</t>";
    EXPECT_EQ(out, "<t>x&amp;y</t>");
}

TEST(XmlEscape, EveryByteBelowSpace) {
    for (int c = 0; c < 0x20; ++c) {
        std::string in(1, static_cast<char>(c));
        std::string expect_text = (c == '\t' || c == '\n') ? in : (c == '\r' ? "&#13;" : "");
        std::string expect_attr = c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : c == '\r' ? "&#13;" : "";
        EXPECT_EQ(text_of(in), expect_text) << c;
        EXPECT_EQ(attr_of(in), expect_attr) << c;
    }
}

TEST(XmlEscape, EscapedStringTypeKeepsUnderscoreSequences) {
    // An underscore that begins `_xHHHH_` is written `_x005F_`, so that a reader of the type
    // shows the text as given; every other underscore, and the plain escapes, stay as they are.
    const Case cases[] = {
        {"_x000D_", "_x005F_x000D_", "_x005F_x000D_"},
        {"a_x0041_b\tc", "a_x005F_x0041_b\tc", "a_x005F_x0041_b&#9;c"},
        {"_x005F_x000D_", "_x005F_x005F_x005F_x000D_", "_x005F_x005F_x005F_x000D_"},
        {"_x00e9_&_x00E9_", "_x005F_x00e9_&amp;_x005F_x00E9_", "_x005F_x00e9_&amp;_x005F_x00E9_"},
        {"__x0041_", "__x005F_x0041_", "__x005F_x0041_"},
        {"_X0041_ _x041_ _x00G1_ _x0041 _", "_X0041_ _x041_ _x00G1_ _x0041 _", "_X0041_ _x041_ _x00G1_ _x0041 _"},
        {"_x0041\r_", "_x0041&#13;_", "_x0041&#13;_"},
        {"\xc3\xa9_x0041_\xef\xbf\xbf", "\xc3\xa9_x005F_x0041__xFFFF_", "\xc3\xa9_x005F_x0041__xFFFF_"},
    };
    for (const auto& c : cases) expect_xstring(c);
    EXPECT_EQ(text_of("_x0041_"), "_x0041_");
    EXPECT_EQ(attr_of("_x0041_"), "_x0041_");
}

TEST(XmlEscape, EscapedStringTypeWritesWhatXmlCannotCarryAsEscapes) {
    // Every character XML cannot carry is written as its escape, with four upper-case digits
    // (the plain escapes, of texts not of the type, drop it).
    using namespace std::string_literals;
    const Case cases[] = {
        {"a\0b\x07" "c"s, "a_x0000_b_x0007_c", "a_x0000_b_x0007_c"},
        {"\x01\x08\x0b\x0c\x0e\x1f"s, "_x0001__x0008__x000B__x000C__x000E__x001F_",
         "_x0001__x0008__x000B__x000C__x000E__x001F_"},
        {"x\xef\xbf\xbey\xef\xbf\xbfz", "x_xFFFE_y_xFFFF_z", "x_xFFFE_y_xFFFF_z"},
        // TAB, LF and CR are XML characters: written as before.
        {"\t\n\r", "\t\n&#13;", "&#9;&#10;&#13;"},
        // Next to entities, underscores and other text, at either end.
        {"<\x02>&_x0002_\x02"s, "&lt;_x0002_&gt;&amp;_x005F_x0002__x0002_", "&lt;_x0002_&gt;&amp;_x005F_x0002__x0002_"},
        {"\xc3\xa9\x1b\xe2\x82\xac", "\xc3\xa9_x001B_\xe2\x82\xac", "\xc3\xa9_x001B_\xe2\x82\xac"},
        // U+FFFD, U+FEFF and a character beyond U+FFFF are carried; invalid UTF-8 is still U+FFFD.
        {"\xef\xbf\xbd\xef\xbb\xbf\xf0\x9f\x98\x80", "\xef\xbf\xbd\xef\xbb\xbf\xf0\x9f\x98\x80",
         "\xef\xbf\xbd\xef\xbb\xbf\xf0\x9f\x98\x80"},
        {"a\x80\x01", "a\xef\xbf\xbd_x0001_", "a\xef\xbf\xbd_x0001_"},
    };
    for (const auto& c : cases) expect_xstring(c);
}

TEST(XmlEscape, EscapedStringTypeEveryCharacterBelowSpace) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (int c = 0; c < 0x20; ++c) {
        const std::string in(1, static_cast<char>(c));
        const bool carried = c == '\t' || c == '\n' || c == '\r';
        EXPECT_EQ(brelvo_core::xml::carries(static_cast<char32_t>(c)), carried) << c;
        const std::string escape = std::string("_x00") + kHex[c >> 4] + kHex[c & 15] + "_";
        expect_xstring(carried ? Case{in, text_of(in), attr_of(in)} : Case{in, escape, escape});
    }
}
