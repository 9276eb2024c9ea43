/*
 * Checks how numbers are written as text and read back, by fixed tables of edge cases and by large
 * runs of generated values. The generated runs take the standard library as the reference:
 * std::to_chars for the shortest digits, std::from_chars for correctly rounded reading.
 * sample_values feeds both writing runs and library_decimal turns each sample into the expected
 * digits and exponent, from which the positional text is also rebuilt. The generators start from
 * fixed seeds, so a failure comes back on the next run with the same value.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "brelvo_core/util/number_text.hpp"

namespace nt = brelvo_core::number_text;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Runs one layout function on an empty string, so that layouts which append to their argument can
// be compared by their whole text.
std::string text_of(void (*layout)(std::string&, double), double v) {
    std::string out;
    layout(out, v);
    return out;
}

// Doubles of every scale: random magnitudes, random bit patterns, few-decimal values and
// their neighbours one ulp away.
std::vector<double> sample_values() {
    std::vector<double> values = {0.1, 0.25, -2.5, 1.5e-5, 1.00001e-5, 9.99e-6, 123456789.125, 8.999999999999999e15,
                                  9e15, -9e15, 4503599627370495.5, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 45306.5, 1234.5678,
                                  -0.0, 0.0, 1e15 + 0.5, 5e-5, 7.0e-5, 0.3, 100.0 / 7};
    // State of a xorshift generator. It must start nonzero, because the three shift steps would
    // map zero to zero for ever.
    std::uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 300000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // The shift leaves 53 bits, which a double holds exactly, so the quotient is in [0, 1)
        // without rounding.
        double mant = double(x >> 11) / double(1ull << 53);
        // Decimal exponents from -20 to 24, enough to fall on both sides of one and well beyond
        // the whole numbers a double holds exactly.
        int e = int(x % 45) - 20;
        values.push_back((x & 1 ? -1 : 1) * mant * std::pow(10.0, e));
        double bits;
        std::uint64_t b = x;
        std::memcpy(&bits, &b, sizeof bits);
        // A raw bit pattern can be a NaN, an infinity or a subnormal, so the tests that use these
        // samples filter out what is not finite.
        values.push_back(bits);
        // At most two decimals: a mant of 0.1234567 becomes 123456.7, is rounded to 123457 and
        // gives 1234.57.
        values.push_back(std::round(mant * 1e6) / 100.0);
        // Few-decimal values of every scale, and their neighbours one ulp away.
        int d = int(x % 15);
        // Up to 14 digits over a power of ten up to 10^14. Both operands are exact doubles, so the
        // single division gives the double nearest to that short decimal: 1234567 with d = 3 gives
        // 1234.567.
        double few = double((x >> 20) % 100000000000000ull) / std::pow(10.0, d) * (x & 2 ? -1 : 1);
        values.push_back(few);
        // The neighbours lie next to a short decimal but usually need 16 or 17 digits themselves.
        // A shortcut that accepted "close enough" to few decimals would give the wrong digits
        // here.
        values.push_back(std::nextafter(few, 1e300));
        values.push_back(std::nextafter(few, -1e300));
    }
    return values;
}

// The shortest digits as the standard library gives them, from its scientific form.
nt::Decimal library_decimal(double a) {
    char buf[40];
    // Without a precision argument to_chars writes the fewest digits that read back to the same
    // double. The buffer is larger than any such text, so only the end pointer is needed.
    const char* end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific).ptr;
    const std::string text(buf, static_cast<std::size_t>(end - buf));
    const std::size_t e = text.find('e');
    std::string digits = text.substr(0, e);
    const std::size_t point = digits.find('.');
    const int fraction = point == std::string::npos ? 0 : static_cast<int>(digits.size() - point - 1);
    if (point != std::string::npos) digits.erase(point, 1);
    // Dropping the point multiplies the digits by ten for each fraction digit, and the exponent
    // makes up for it: 1234.5 is written 1.2345e+03, which gives 12345 and 3 - 4 = -1.
    nt::Decimal d{std::stoull(digits), std::stoi(text.substr(e + 1)) - fraction};
    // Leaves one form per value, so that two decimals can be compared field by field: 250 is 25
    // with exponent 1.
    while (d.significand % 10 == 0) {
        d.significand /= 10;
        ++d.exponent;
    }
    return d;
}

}  // namespace

TEST(NumberText, Integers) {
    struct Case {
        std::uint64_t value;
        std::string text;
    };
    const Case cases[] = {
        {0, "0"}, {7, "7"}, {1048576, "1048576"}, {4294967295u, "4294967295"},
        {18446744073709551615ull, "18446744073709551615"},
    };
    for (const auto& c : cases) {
        // The text already there must survive, which shows that the digits are appended.
        std::string out = "x";
        nt::push_uint(out, c.value);
        EXPECT_EQ(out, "x" + c.text);
    }
    // The least value is written as a subtraction because its magnitude does not fit the signed
    // type, so a literal cannot spell it directly. For the same reason a writer cannot simply
    // negate it.
    const std::pair<std::int64_t, std::string> signed_cases[] = {
        {0, "0"}, {-1, "-1"}, {9223372036854775807ll, "9223372036854775807"}, {-9223372036854775807ll - 1, "-9223372036854775808"},
    };
    for (const auto& [v, text] : signed_cases) {
        std::string out;
        nt::push_int(out, v);
        EXPECT_EQ(out, text);
    }
}

// The table pins where the layout changes form: 1e15 is positional and 1e16 takes an exponent,
// 0.00001 is positional and 0.000001 becomes 1e-6. Whole values in positional form keep ".0", and
// the sign of zero is kept.
TEST(NumberText, JsonLayout) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {3.0, "3.0"},
        {-2.0, "-2.0"},
        {0.1, "0.1"},
        {0.5, "0.5"},
        {1.0, "1.0"},
        {100.0, "100.0"},
        {250.0, "250.0"},
        {12.34, "12.34"},
        {123.25, "123.25"},
        {2.5, "2.5"},
        {-1.5, "-1.5"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {1.5e17, "1.5e+17"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {9007199254740993.0, "9007199254740992.0"},
        {1e300, "1e+300"},
        {0.00001, "0.00001"},
        {0.00012, "0.00012"},
        {0.000001, "1e-6"},
        {0.0000025, "2.5e-6"},
        {0.00000015, "1.5e-7"},
        {1e-100, "1e-100"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
        {std::numeric_limits<double>::denorm_min(), "5e-324"},
        {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
        {1e20, "1e+20"},
        {1234567.0, "1234567.0"},
        {999999999999999.9, "999999999999999.9"},
        {0.1 + 0.2, "0.30000000000000004"},
        {5e-324 * 3, "1.5e-323"},
        {std::nan(""), "NaN"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_of(nt::push_json, c.value), c.text) << c.text;
}

// This layout has no exponent form at either end of the range, and whole values get no ".0".
TEST(NumberText, PlainLayout) {
    const std::vector<std::pair<double, const char*>> numbers = {
        {3, "3"}, {-2.5, "-2.5"}, {0.1, "0.1"}, {1e16, "10000000000000000"}, {123456789012345678.0, "123456789012345680"},
        {1e-7, "0.0000001"}, {-0.0, "-0"}, {0, "0"}, {kNaN, "NaN"}, {kInf, "inf"}, {-kInf, "-inf"}, {12.34, "12.34"},
        {1e21, "1000000000000000000000"}, {1e-7, "0.0000001"},
        // Shortest digits padded with zeros, not the exact binary value.
        {0x1p60, "1152921504606847000"}, {-0x1p60, "-1152921504606847000"}, {1.9999999991653392e19, "19999999991653392000"},
        {0x1p53, "9007199254740992"}, {0x1p64, "18446744073709552000"},
    };
    for (const auto& [v, want] : numbers) EXPECT_EQ(text_of(nt::push_plain, v), want) << want;
    // The least double has its one digit at the 324th decimal place, so 323 zeros stand between
    // the point and the 5.
    EXPECT_EQ(text_of(nt::push_plain, 5e-324), "0." + std::string(323, '0') + "5");
}

// Unlike the plain layout, this one drops the sign of zero and writes 0 for a NaN or an infinity.
TEST(NumberText, FontSizes) {
    const std::pair<double, const char*> cases[] = {
        {11.0, "11"}, {12.0, "12"}, {10.5, "10.5"}, {-0.0, "0"}, {-3.0, "-3"}, {0.1, "0.1"}, {1e-7, "0.0000001"},
        // Whole sizes beyond the signed 64-bit range take its nearest bound.
        {1e20, "9223372036854775807"}, {-1e20, "-9223372036854775808"}, {9.5e15, "9500000000000000"},
        {kNaN, "0"}, {kInf, "0"}, {-kInf, "0"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(text_of(nt::push_font_size, v), want) << want;
}

TEST(NumberText, ShortestDigitsAreTheLibrarys) {
    // The quick road for few decimals and whole numbers gives the digits of the general one.
    for (double v : sample_values()) {
        const double a = std::fabs(v);
        // Zero and the non-finite samples are outside what library_decimal can take.
        if (!std::isfinite(a) || a == 0) continue;
        const nt::Decimal want = library_decimal(a);
        const nt::Decimal got = nt::shortest(a);
        // Equal value is not enough here: the significand must also come without trailing zeros,
        // as library_decimal leaves it.
        ASSERT_EQ(got.significand, want.significand) << v;
        ASSERT_EQ(got.exponent, want.exponent) << v;
    }
}

TEST(NumberText, PositionalTextsAreTheLibrarysDigits) {
    // The workbook's and the plain layout's positional texts, however they are written, are
    // the library's shortest digits laid out by the rule; the workbook's is written in place
    // whenever it fits the room.
    std::size_t in_place = 0;
    const std::vector<double> values = sample_values();
    for (double v : values) {
        const double a = std::fabs(v);
        // Only values with a fraction are laid out here; the comparison with trunc also drops
        // zero.
        if (!std::isfinite(a) || a == std::trunc(a)) continue;
        const nt::Decimal d = library_decimal(a);
        std::string digits = std::to_string(d.significand);
        std::string want;
        if (d.exponent >= 0) {
            want = digits + std::string(static_cast<std::size_t>(d.exponent), '0');
        } else {
            const auto k = static_cast<std::size_t>(-d.exponent);
            // Pads so that at least one digit is left before the point. For 0.00012 the digits are
            // 12 and k is 5, so four zeros go in front, and 000012 splits into 0 and 00012.
            if (digits.size() <= k) digits.insert(0, k - digits.size() + 1, '0');
            want = digits.substr(0, digits.size() - k) + "." + digits.substr(digits.size() - k);
        }
        // The digits were taken from the absolute value, so the sign comes from the sample itself.
        if (v < 0) want.insert(0, "-");
        ASSERT_EQ(text_of(nt::push_workbook, v), want) << v;
        ASSERT_EQ(text_of(nt::push_plain, v), want) << v;
        char buf[nt::kWorkbookRoom];
        char* end = nt::put_workbook(buf, v);
        // A null result must mean exactly that the text is longer than the room: refusing a text
        // that fits fails as much as accepting one that does not.
        ASSERT_EQ(end == nullptr, want.size() > nt::kWorkbookRoom) << want;
        if (!end) continue;
        ++in_place;
        // The end pointer alone bounds the text; no terminator is expected in the buffer.
        ASSERT_EQ(std::string(buf, end), want) << v;
    }
    // Guards the test itself: were nearly all samples skipped or refused, the checks on the
    // written buffer would prove little. The half is counted over all samples, the skipped ones
    // included.
    EXPECT_GT(in_place, values.size() / 2);
}

TEST(NumberText, ReadsDecimals) {
    struct Case {
        std::string text;
        bool ok;
        double value;
    };
    const double max = std::numeric_limits<double>::max();
    const double least = std::numeric_limits<double>::denorm_min();
    // A text of the grammar is accepted even when its value overflows or underflows; only a
    // malformed text is refused. In the long cases the digits and the exponent nearly cancel: a 1
    // with 100000 zeros and e-100010 is 10^(100000 - 100010) = 1e-10.
    const std::vector<Case> cases = {
        {"1E3", true, 1000},
        {".5", true, 0.5},
        {"5.", true, 5},
        {"5.e3", true, 5000},
        {"-0", true, -0.0},
        {"+0", true, 0.0},
        {"-.0e5", true, -0.0},
        {"+2.5e-1", true, 0.25},
        {"00001", true, 1},
        {"0.1", true, 0.1},
        {"123.45", true, 123.45},
        {"9007199254740993", true, 9007199254740992.0},  // ties to even
        {"18446744073709551617", true, 18446744073709551616.0},
        {"2.2250738585072011e-308", true, 2.2250738585072011e-308},
        {"1.7976931348623157e308", true, max},
        {"1.7976931348623158e308", true, max},
        {"4.9406564584124654e-324", true, least},
        {"2.4703282292062328e-324", true, least},  // just above half the least double
        // Beyond the doubles: an infinity or a zero of the text's sign.
        {"1.7976931348623159e308", true, kInf},
        {"1e400", true, kInf},
        {"-1e400", true, -kInf},
        {"1e99999999999999999999", true, kInf},
        {"2.4703282292062327e-324", true, 0},
        {"1e-400", true, 0},
        {"-1e-400", true, -0.0},
        {"1e-99999999999999999999", true, 0},
        {"0.000e99999999999", true, 0},
        {"123456789012345678901234567890e-400", true, 0},
        // However many digits stand before the exponent, the first significant one decides.
        {"1" + std::string(100000, '0') + "e-100010", true, 1e-10},
        {"1" + std::string(100000, '0') + "e-100400", true, 0},
        {"0." + std::string(100000, '0') + "1e100300", true, 1e299},
        {"0." + std::string(100000, '0') + "1e100400", true, kInf},
        // Not of the grammar.
        {"", false, 0},
        {" 1", false, 0},
        {"1 ", false, 0},
        {"1,000", false, 0},
        {"1_000", false, 0},
        {"0x10", false, 0},
        {".", false, 0},
        {"-", false, 0},
        {"e5", false, 0},
        {".e5", false, 0},
        {"1e", false, 0},
        {"1e+", false, 0},
        {"1e5.", false, 0},
        {"1..2", false, 0},
        {"++1", false, 0},
        {"inf", false, 0},
        {"nan", false, 0},
        {"Infinity", false, 0},
    };
    for (const Case& c : cases) {
        // A value no case expects, so that a write on the failing road shows.
        double v = 12345;
        EXPECT_EQ(nt::read_decimal(c.text, v), c.ok) << c.text.substr(0, 40);
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text.substr(0, 40);
            // Needed beside the equality check, since -0.0 and 0.0 compare equal.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text.substr(0, 40);
        } else {
            EXPECT_EQ(v, 12345) << c.text;  // nothing written
        }
    }
}

TEST(NumberText, ExactDecimalsAreCorrectlyRounded) {
    // Within its bounds the one operation gives what the library's correctly rounded reading
    // gives; outside them it declines.
    std::uint64_t x = 0x2545F4914F6CDD1Dull;
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        // At most 53 bits, then shifted down by 0 to 39 more, so the significands vary in length
        // and stay below 2^53.
        const std::uint64_t significand = (x >> 11) >> (x % 40);
        // Powers from -22 to 22. 10^22 is the largest power of ten that a double holds exactly, so
        // both operands are exact and the one multiplication or division rounds once.
        const int power = static_cast<int>(x % 45) - 22;
        const std::string text = std::to_string(significand) + "e" + std::to_string(power);
        double want = 0;
        std::from_chars(text.data(), text.data() + text.size(), want);
        double got = 0;
        ASSERT_TRUE(nt::exact_decimal(significand, power, got)) << text;
        ASSERT_EQ(got, want) << text;
        // The general reader must agree on the same text, whichever road it takes for it.
        double read = 0;
        ASSERT_TRUE(nt::read_decimal(text, read));
        ASSERT_EQ(read, want) << text;
    }
    double out = 7;
    // The bounds are tested one step outside: 2^53 is itself a double, yet the significand must be
    // below it. A refusal leaves the output as it was.
    EXPECT_FALSE(nt::exact_decimal(std::uint64_t{1} << 53, 0, out));
    EXPECT_FALSE(nt::exact_decimal(1, 23, out));
    EXPECT_FALSE(nt::exact_decimal(1, -23, out));
    EXPECT_EQ(out, 7);
    // The largest significand with the largest power, the far corner of what is accepted.
    EXPECT_TRUE(nt::exact_decimal((std::uint64_t{1} << 53) - 1, 22, out));
    EXPECT_EQ(out, 9007199254740991e22);
    EXPECT_TRUE(nt::exact_decimal(3, -22, out));
    EXPECT_EQ(out, 3e-22);
    // One entry for each power from 0 to 22, matching the bound on the power above.
    EXPECT_EQ(std::size(nt::kExactPow10), 23u);
    for (std::size_t k = 0; k < std::size(nt::kExactPow10); ++k) EXPECT_EQ(nt::kExactPow10[k], std::pow(10.0, double(k))) << k;
}
