/*
 * Checks lower-casing, code point counting and per-character properties against tables of
 * hand-written expectations. Each test walks an array of cases, passes the input to the function
 * under test and prints that input when a comparison fails. The cases share no state, so their
 * order is free. The lower-casing table leans on the final sigma rule, whose result depends on the
 * letters around it.
 */
#include <gtest/gtest.h>

#include <string>

#include "brelvo_core/util/unicode.hpp"

namespace u = brelvo_core::unicode;
using GC = u::GeneralCategory;

TEST(Unicode, LowerCase) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A capital sigma becomes ς when a cased letter stands before it and none follows, with
    // case-ignorable characters skipped in both directions. In "Α.Σ" the search back passes the
    // full stop and finds Α, so the result is ς; in "Α-Σ" the hyphen stops it and the result is σ.
    const Case cases[] = {
        {"", ""},
        {"Data DATA", "data data"},
        {"ÀÉÎ", "àéî"},
        {"Straße STRASSE", "straße strasse"},
        {"ΟΔΟΣ", "οδος"},          // final sigma at the end of a word
        {"ΟΔΟΣ ΟΔΟΣ", "οδος οδος"},
        {"ΟΔΟΣΑ", "οδοσα"},        // followed by a cased letter
        {"Σ", "σ"},                // nothing cased before
        {" Σ", " σ"},
        {"Α\u0301Σ", "α\u0301ς"},  // case-ignorable accent skipped before
        {"ΑΣ\u0301", "ας\u0301"},  // and after
        {"ΑΣ'Α", "ασ'α"},          // apostrophe is case-ignorable, a cased letter follows
        {"ΑΣ.", "ας."},
        {"Α.Σ", "α.ς"},            // ASCII case-ignorables: ' . : ^ `
        {"ΑΣ^Α", "ασ^α"},
        {"Α`Σ:", "α`ς:"},
        {"Α-Σ", "α-σ"},            // a hyphen is not case-ignorable
        {"1Σ", "1σ"},
        {"οδοσ", "οδοσ"},
        {"İ", "i\u0307"},          // maps to two code points
        {"ǅ", "ǆ"},
        {"ĀĂĄ", "āăą"},
        {"Ⅻ", "ⅻ"},
        {"𐐀", "𐐨"},
        {"ꭰ", "ꭰ"},                // already lower
        {"A\xffZ", "a\xffz"},      // invalid bytes copied unchanged
    };
    for (const Case& c : cases) EXPECT_EQ(u::to_lower(c.in), c.out) << c.in;
}

TEST(Unicode, CountsCodePoints) {
    struct Case {
        std::string in;
        std::size_t count;
    };
    // Invalid input counts as the number of replacements it would yield. In F4 90 80 80 the second
    // byte is out of range after F4, so F4 is one fault and the three stray continuation bytes are
    // one each, giving 4.
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"é", 1},
        {"e\u0301", 2},
        {"中文字", 3},
        {"𐐀x", 2},
        {"\xff", 1},
        {"\xe2\x82", 1},  // truncated sequence: one replacement
        {"\xe0\x80\x80", 3},  // overlong: every byte its own fault
        {"\xed\xa0\x80", 3},  // surrogate
        {"\xf4\x90\x80\x80", 4},
        {std::string(31, 'a'), 31},
    };
    for (const Case& c : cases) EXPECT_EQ(u::count_code_points(c.in), c.count) << c.in;
}

TEST(Unicode, Properties) {
    struct Case {
        char32_t cp;
        GC category;
        bool grapheme_extend;
        bool printable;
    };
    // ASCII space is the one separator here that counts as printable. A combining mark such as
    // 0x301 is printable as well, and 0x110000, past the last code point, is answered with Cn.
    const Case cases[] = {
        {'A', GC::Lu, false, true},
        {' ', GC::Zs, false, true},
        {'\'', GC::Po, false, true},
        {0x00, GC::Cc, false, false},
        {0x7F, GC::Cc, false, false},
        {0x85, GC::Cc, false, false},
        {0xA0, GC::Zs, false, false},
        {0xAD, GC::Cf, false, false},
        {0xE9, GC::Ll, false, true},
        {0x301, GC::Mn, true, true},
        {0x378, GC::Cn, false, false},
        {0x488, GC::Me, true, true},
        {0x200C, GC::Cf, true, false},  // zero width non-joiner: Grapheme_Extend and Cf
        {0x200D, GC::Cf, false, false},
        {0x2028, GC::Zl, false, false},
        {0x2029, GC::Zp, false, false},
        {0x3000, GC::Zs, false, false},
        {0x4E2D, GC::Lo, false, true},
        {0xAC00, GC::Lo, false, true},  // inside a First/Last range
        {0xD800, GC::Cs, false, false},
        {0xE000, GC::Co, false, false},
        {0xFEFF, GC::Cf, false, false},
        {0xFFFD, GC::So, false, true},
        {0xFFFF, GC::Cn, false, false},
        {0x1F600, GC::So, false, true},
        {0xE0001, GC::Cf, false, false},
        {0xE0100, GC::Mn, true, true},
        {0x10FFFD, GC::Co, false, false},
        {0x110000, GC::Cn, false, false},
    };
    for (const Case& c : cases) {
        // The cast makes the failure message show the code point as a hexadecimal number.
        EXPECT_EQ(u::general_category(c.cp), c.category) << std::hex << static_cast<unsigned>(c.cp);
        EXPECT_EQ(u::is_grapheme_extend(c.cp), c.grapheme_extend) << std::hex << static_cast<unsigned>(c.cp);
        EXPECT_EQ(u::is_printable(c.cp), c.printable) << std::hex << static_cast<unsigned>(c.cp);
    }
    // The final sigma condition is stated in terms of these two properties.
    EXPECT_TRUE(u::is_cased('a'));
    EXPECT_TRUE(u::is_cased(0x3A3));
    EXPECT_FALSE(u::is_cased('1'));
    EXPECT_TRUE(u::is_case_ignorable('\''));
    EXPECT_TRUE(u::is_case_ignorable(0x301));
    EXPECT_FALSE(u::is_case_ignorable('a'));
}
