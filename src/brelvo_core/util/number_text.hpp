// The texts of numbers. The shortest decimal digits of a double are found here once; each
// layout the system writes is a small rule over them: the workbook's numbers, the reader's CSV
// and Markdown, the JSON text form (also the floats of decoding messages) and font sizes.
// Integer digits are here too; the functions that write append or write text and cannot fail.
// Decimal text is read back into a double here once as well: each reader of numbers (the JSON
// reader, the cells of a read package, the times of date texts) narrows the grammar to its own
// and decides itself what a number beyond the doubles means.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

namespace brelvo_core::number_text {

// ---- Integers -----------------------------------------------------------------------------

// The decimal digits of an integer at `p` (room for 20 bytes; a minus sign first when negative);
// returns the end.
inline char* put_uint(char* p, std::uint64_t value) { return std::to_chars(p, p + 20, value).ptr; }
inline char* put_int(char* p, std::int64_t value) { return std::to_chars(p, p + 20, value).ptr; }
void push_uint(std::string& out, std::uint64_t value);
void push_int(std::string& out, std::int64_t value);

// ---- Shortest digits ----------------------------------------------------------------------

// The shortest decimal that reads back as a finite positive double (among equally short ones
// the nearest to its exact value): significand x 10^exponent, the significand of at most 17
// digits and without trailing zeros.
struct Decimal {
    std::uint64_t significand;
    int exponent;
};

Decimal shortest(double magnitude);

// ---- Layouts ------------------------------------------------------------------------------

// The workbook's numbers (cell values, row heights, column widths, the numbers of lint
// messages): NaN and the infinities as "0"; integral values below 9e15 in magnitude as integer
// digits, negative zero as "0"; any other value as "-" when negative and its shortest digits
// in positional notation, never with an exponent or a trailing ".0" ("0.00025", "45306.5",
// 1e16 as a 1 and sixteen zeros).
void push_workbook(std::string& out, double value);

// push_workbook's text written at `p` when it takes at most kWorkbookRoom bytes, as the
// numbers cells usually hold do; null for a longer text (then nothing written counts).
inline constexpr std::size_t kWorkbookRoom = 48;
char* put_workbook(char* p, double value);

// CSV and Markdown: "NaN", "inf" and "-inf"; zero as "0", negative zero as "-0"; any other
// value as "-" when negative and its shortest digits in positional notation ("3", "-2.5",
// "0.0000001", 123456789012345678 as "123456789012345680").
void push_plain(std::string& out, double value);

// The JSON text form, and the floats of decoding messages: "-" when the sign bit is set (zero
// included); zero as "0.0"; otherwise, with E the power of ten of the first digit, plain
// notation with a decimal point when E is from -5 to 15 ("3.0", "0.00001",
// "1000000000000000.0"), else exponent notation ("1e+16", "1.5e-7", "1.7976931348623157e+308").
// NaN and the infinities, which neither trees nor messages hold, give "NaN", "inf", "-inf".
void push_json(std::string& out, double value);

// The font size of the style sheet: a finite whole size as a signed 64-bit integer (sizes
// beyond that range take its nearest bound), any other as push_workbook writes it.
void push_font_size(std::string& out, double value);

// ---- Reading ------------------------------------------------------------------------------

// 10^0 to 10^22: the powers of ten a double holds exactly.
inline constexpr double kExactPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// significand x 10^power as one multiplication or division of two exact doubles, which is
// correctly rounded: when the significand is below 2^53 and the power within kExactPow10 (or
// its inverse). False, with nothing written, otherwise.
[[gnu::always_inline]] inline bool exact_decimal(std::uint64_t significand, std::int64_t power, double& out) {
    constexpr std::int64_t kTop = static_cast<std::int64_t>(std::size(kExactPow10)) - 1;
    if (significand >= (std::uint64_t{1} << 53) || power < -kTop || power > kTop) return false;
    const double m = static_cast<double>(significand);
    out = power < 0 ? m / kExactPow10[-power] : m * kExactPow10[power];
    return true;
}

// Reads a whole decimal text: an optional "+" or "-", digits with at most one decimal point
// and at least one digit ("5", "5.", ".5"), then optionally "e" or "E", an optional sign and
// one or more digits; no space and nothing else. The value is the double nearest to the
// number, ties to even, of the text's sign: a number beyond the largest finite double is an
// infinity, a non-zero one nearer to zero than the smallest double a zero. False, with nothing
// written, when the text is not of that form. Callers narrow the grammar and decide what an
// infinity means to them.
bool read_decimal(std::string_view text, double& out);

}  // namespace brelvo_core::number_text
