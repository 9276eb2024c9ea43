/*
 * Checks UTF-8 decoding, stepping over invalid input, repair and encoding, together with the
 * UTF-16 surrogate helpers. Decoding yields a code point, a length and a validity flag, and the
 * stepping test feeds that result to the advance function to walk a whole string. Repair is
 * compared with the offset of the first invalid byte, since text without one must come back as a
 * view of the same memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "brelvo_core/util/utf8.hpp"

namespace utf8 = brelvo_core::utf8;

TEST(Utf8, DecodesOneStep) {
    struct Case {
        std::string in;
        char32_t cp;
        int length;
        bool valid;
    };
    // For invalid input the length covers the bytes that could still have begun a valid sequence.
    // E2 82 is a good start of three bytes, so its length is 2; ED A0 fails at the second byte, so
    // its length is 1.
    const Case cases[] = {
        {"A", 'A', 1, true},
        {"\xc3\xa9", 0xE9, 2, true},
        {"\xe2\x82\xac", 0x20AC, 3, true},
        {"\xf0\x9f\x98\x80", 0x1F600, 4, true},
        {"\xf4\x8f\xbf\xbf", 0x10FFFF, 4, true},
        {"\x80", 0xFFFD, 1, false},
        {"\xc0\xaf", 0xFFFD, 1, false},
        {"\xc3", 0xFFFD, 1, false},
        {"\xe2\x82", 0xFFFD, 2, false},
        {"\xe2\x82x", 0xFFFD, 2, false},
        {"\xed\xa0\x80", 0xFFFD, 1, false},
        {"\xf5\x80", 0xFFFD, 1, false},
    };
    for (const Case& c : cases) {
        auto d = utf8::decode(c.in, 0);
        EXPECT_EQ(static_cast<unsigned>(d.cp), static_cast<unsigned>(c.cp)) << c.in;
        EXPECT_EQ(d.length, c.length) << c.in;
        EXPECT_EQ(d.valid, c.valid) << c.in;
    }
}

TEST(Utf8, PoliciesForInvalidSequences) {
    // Each maximal invalid subpart, or each byte at which no valid sequence starts, is one
    // U+FFFD.
    struct Case {
        std::string in;
        std::size_t subparts;
        std::size_t bytes;
    };
    const Case cases[] = {
        {"a\xc3\xa9", 2, 2},          // valid: a and é
        {"\xe2\x82x", 2, 3},          // a truncated euro sign, then x
        {"\xf0\x9f\x98", 1, 3},      // a truncated four-byte sequence at the end
        {"\xed\xa0\x80", 3, 3},      // an encoded surrogate
        {"\xe0\x80\x80", 3, 3},      // an overlong form
        {"\xf4\x90\x80\x80", 4, 4}, // above U+10FFFF
        {"\x80\xbf", 2, 2},           // stray continuation bytes
    };
    for (const Case& c : cases) {
        for (const auto policy : {utf8::Invalid::Subpart, utf8::Invalid::Byte}) {
            std::size_t steps = 0;
            // Each step must move by at least one byte or the loop would not end. For E2 82 78 the
            // Subpart policy moves 2 then 1, two steps; the Byte policy moves 1 three times.
            for (std::size_t pos = 0; pos < c.in.size(); ++steps) pos += utf8::advance(utf8::decode(c.in, pos), policy);
            EXPECT_EQ(steps, policy == utf8::Invalid::Subpart ? c.subparts : c.bytes) << c.in;
        }
    }
}

TEST(Utf8, FirstInvalidAndReplacement) {
    struct Case {
        std::string in;
        std::size_t first_invalid;
        std::string replaced;
    };
    // Text without a fault reports its own size as the offset, 9 for "café €", so 0 means either
    // empty input or a fault at the first byte.
    const Case cases[] = {
        {"", 0, ""},
        {"plain ASCII text longer than eight bytes", 40, "plain ASCII text longer than eight bytes"},
        {"caf\xc3\xa9 \xe2\x82\xac", 9, "caf\xc3\xa9 \xe2\x82\xac"},
        {"abcdefgh\xffij", 8, "abcdefgh\xef\xbf\xbdij"},
        {"\xe2\x82x\xc3", 0, "\xef\xbf\xbdx\xef\xbf\xbd"},
        {"ok\xed\xa0\x80", 2, "ok\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(utf8::first_invalid(c.in), c.first_invalid) << c.in;
        // Declared here so that it outlives the view returned by the next call.
        std::string storage;
        const std::string_view text = utf8::replace_invalid(c.in, storage);
        EXPECT_EQ(text, c.replaced) << c.in;
        // Valid bytes are lent, not copied.
        EXPECT_EQ(text.data() == c.in.data(), c.first_invalid == c.in.size()) << c.in;
    }
    // The literal is split because \xffabc would be read as one escape. The search starts at 1,
    // passes over the fault at 0, and reports 4, counted from the start of the string.
    EXPECT_EQ(utf8::first_invalid("\xff" "abc\xff", 1), 4u);
}

TEST(Utf8, EncodesAndPairs) {
    struct Case {
        char32_t cp;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {U'A', "A", u"A"},
        {0xE9, "\xc3\xa9", u"\u00e9"},
        {0x20AC, "\xe2\x82\xac", u"\u20ac"},
        {0xFFFD, "\xef\xbf\xbd", u"\ufffd"},
        {0x1F600, "\xf0\x9f\x98\x80", u"\xd83d\xde00"},
        {0x10FFFF, "\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
    };
    for (const Case& c : cases) {
        // The leading "<" shows that push appends and keeps what the string held.
        std::string out = "<";
        utf8::push(out, c.cp);
        EXPECT_EQ(out, "<" + c.utf8);
        const utf8::Utf16 units = utf8::utf16_of(c.cp);
        EXPECT_EQ(std::u16string(units.unit, units.count), c.utf16);
        if (units.count == 2) {
            // 0xD83D and 0xDE00 carry 0x3D and 0x200: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            EXPECT_EQ(utf8::from_surrogates(units.unit[0], units.unit[1]), c.cp);
        }
    }
    EXPECT_TRUE(utf8::is_surrogate(0xD800));
    EXPECT_TRUE(utf8::is_surrogate(0xDFFF));
    EXPECT_FALSE(utf8::is_surrogate(0xE000));
}
