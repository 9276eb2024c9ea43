#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "brelvo_core/parse/part_text.hpp"

namespace parse = brelvo_core::parse;

namespace {

// The bytes of `units` (UTF-16 code units) after the byte-order mark of one endianness.
std::string utf16(const std::vector<char16_t>& units, bool big, std::string tail = "") {
    std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t u : units) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out + tail;
}

}  // namespace

TEST(PartText, Utf16ByItsByteOrderMark) {
    struct Case {
        std::vector<char16_t> units;
        std::string tail;  // bytes after the units
        std::string want;
    };
    const std::vector<Case> cases = {
        {{u'<', u'a', u'/', u'>'}, "", "<a/>"},
        {{0x00E9, 0x20AC}, "", "\xC3\xA9\xE2\x82\xAC"},
        {{0xD83D, 0xDE00}, "", "\xF0\x9F\x98\x80"},
        {{0xD83D, u'x'}, "", "\xEF\xBF\xBDx"},
        {{0xDE00, 0xD83D}, "", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {{u'a', 0xD83D}, "", "a\xEF\xBF\xBD"},
        {{u'a'}, "b", "a\xEF\xBF\xBD"},  // a lone last byte
        {{0xFEFF, u'a'}, "", "\xEF\xBB\xBF" "a"},  // a second mark is a character
        {{}, "", ""},
    };
    for (bool big : {false, true}) {
        for (const Case& c : cases) {
            std::string storage;
            std::uint64_t budget = 1000;
            EXPECT_EQ(parse::part_text(utf16(c.units, big, c.tail), storage, budget), c.want) << big << " " << c.want;
        }
    }
}

TEST(PartText, Utf8AsItIsOrWithReplacements) {
    std::string storage;
    std::uint64_t budget = 1000;
    const std::string valid = "<a>\xC3\xA9</a>";
    const std::string_view same = parse::part_text(valid, storage, budget);
    EXPECT_EQ(same.data(), valid.data());  // a view of the bytes, paying nothing
    EXPECT_EQ(budget, 1000u);
    EXPECT_EQ(parse::part_text("a\xFF" "b\xC3", storage, budget), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
    // A UTF-8 byte-order mark is a character like any other.
    EXPECT_EQ(parse::part_text("\xEF\xBB\xBF<a/>", storage, budget), "\xEF\xBB\xBF<a/>");
}

TEST(PartText, ACopyIsPaidForFromTheBudget) {
    const std::string invalid(3000, '\xFF');  // each byte becomes three
    std::string storage;
    std::uint64_t budget = 10000;
    EXPECT_EQ(parse::part_text(invalid, storage, budget).size(), 9000u);
    EXPECT_LE(budget, 10000u - 9000);
    std::string other;
    std::uint64_t little = 8000;
    EXPECT_THROW(parse::part_text(invalid, other, little), std::bad_alloc);
    const std::string wide = utf16(std::vector<char16_t>(3000, 0x20AC), false);  // three bytes each
    std::uint64_t some = 8000;
    EXPECT_THROW(parse::part_text(wide, other, some), std::bad_alloc);
}
