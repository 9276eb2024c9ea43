/*
 * Tests the two text primitives of the sheet writer, which append a number or a column name to a
 * string that the caller owns. Numbers are checked against a table, at the extremes of double and
 * with random bit patterns, always for plain positional digits that read back as the same value.
 * Column names are checked where the number of letters changes.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "brelvo_core/write/worksheet.hpp"

using brelvo_core::worksheet::push_col_letters;
using brelvo_core::worksheet::push_num;

namespace {

// Starts from an empty string so that the result is the text of this one number, though push_num
// itself appends.
std::string num(double v) {
    std::string out;
    push_num(out, v);
    return out;
}

}  // namespace

TEST(PushNum, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::string text;
    };
    // Values that are not finite become "0", and negative zero loses its sign. The pairs around
    // 9e15 check that large whole numbers look the same on both sides of that value. The digits
    // are the shortest that read back exactly, padded with zeros: 123456789012345678.0 gives
    // 123456789012345680.
    const Case cases[] = {
        {std::nan(""), "0"},
        {inf, "0"},
        {-inf, "0"},
        {-0.0, "0"},
        {0.0, "0"},
        {3.0, "3"},
        {-3.0, "-3"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {2.5e-4, "0.00025"},
        {1e-7, "0.0000001"},
        {45306.5, "45306.5"},
        {12.75, "12.75"},
        {123.45, "123.45"},
        {8999999999999999.0, "8999999999999999"},
        {-8999999999999999.0, "-8999999999999999"},
        {9e15, "9000000000000000"},
        {-9e15, "-9000000000000000"},
        {1e16, "10000000000000000"},
        {1e23, "100000000000000000000000"},
        {-1e23, "-100000000000000000000000"},
        {123456789012345678.0, "123456789012345680"},
        {1.5e-10, "0.00000000015"},
        {0.30000000000000004, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {123456.789e3, "123456789"},
        {9007199254740993.0, "9007199254740992"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(num(c.value), c.text) << c.text;
    }
}

TEST(PushNum, ExtremesArePositionalAndRoundTrip) {
    const double values[] = {
        std::numeric_limits<double>::max(),
        std::numeric_limits<double>::min(),
        std::numeric_limits<double>::denorm_min(),
        -std::numeric_limits<double>::denorm_min(),
    };
    for (double v : values) {
        std::string text = num(v);
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        double back = 0;
        auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(res.ec, std::errc());
        EXPECT_EQ(back, v) << text;
    }
    EXPECT_EQ(num(std::numeric_limits<double>::max()).size(), 309u);
    std::string tiny = num(std::numeric_limits<double>::denorm_min());
    // The smallest positive double is written 5e-324 in shortest form, so its single digit stands
    // at the 324th decimal place, after 323 zeros.
    EXPECT_EQ(tiny, "0." + std::string(323, '0') + "5");
}

TEST(PushNum, RandomValuesRoundTripWithoutExponentOrTrailingZero) {
    // The fixed seed makes each run test the same values.
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t bits = rng();
        double v;
        static_assert(sizeof v == sizeof bits);
        // Copying raw bits reaches all exponents, including subnormal numbers, which a uniform
        // distribution over a range would hardly ever give.
        std::memcpy(&v, &bits, sizeof v);
        // Infinities and NaN are written as "0" and could not read back as themselves.
        if (!std::isfinite(v)) continue;
        std::string text = num(v);
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        // Applies to fractions alone, since a whole number such as 100 may rightly end in zero.
        if (text.find('.') != std::string::npos) {
            ASSERT_NE(text.back(), '0') << text;
            ASSERT_NE(text.back(), '.') << text;
        }
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, v) << text;
    }
}

TEST(PushNum, Appends) {
    std::string out = "<v>";
    push_num(out, 1.5);
    out += "</v>";
    EXPECT_EQ(out, "<v>1.5</v>");
}

TEST(ColLetters, Table) {
    struct Case {
        std::uint32_t col;
        std::string text;
    };
    // The index starts at 0 and there is no zero letter, so names grow after 25 (Z), 701 (ZZ) and
    // 18277 (ZZZ). Index 52 is BA: the remainder 0 gives A, and 52 / 26 - 1 = 1 gives B. The last
    // entry is the largest 32-bit value, where adding 1 in that type would wrap to 0.
    const Case cases[] = {
        {0, "A"},        {1, "B"},      {25, "Z"},     {26, "AA"},   {27, "AB"},
        {51, "AZ"},      {52, "BA"},    {701, "ZZ"},   {702, "AAA"}, {16383, "XFD"},
        {18277, "ZZZ"},  {18278, "AAAA"}, {4294967295u, "MWLQKWV"},
    };
    for (const auto& c : cases) {
        // The leading x must survive, which shows that the letters are appended and the string is
        // not replaced.
        std::string out = "x";
        push_col_letters(out, c.col);
        EXPECT_EQ(out, "x" + c.text) << c.col;
    }
}
