// The texts of numbers. The shortest decimal digits of a double are found here once; each
// layout the system writes is a small rule over them: the workbook's numbers, the reader's CSV
// and Markdown, the JSON text form (also the floats of decoding messages) and font sizes.
// Integer digits are here too. Every function appends or writes text and cannot fail.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace brelvo_core::number_text
