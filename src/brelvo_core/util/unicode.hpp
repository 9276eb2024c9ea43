// Unicode character data and UTF-8 helpers, from tables generated out of the Unicode
// Character Database (tools/gen_unicode.py); no Unicode library is needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brelvo_core::unicode {

// One step of UTF-8 decoding. An invalid sequence (stray continuation byte, truncated or
// overlong sequence, surrogate, value above U+10FFFF) gives U+FFFD with `valid` false and
// `length` covering its maximal valid prefix (at least one byte), so each maximal invalid
// subpart counts as one replacement, as Unicode recommends.
struct Decoded {
    char32_t cp;
    std::uint8_t length;
    bool valid;
};

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the code point that starts at text[pos]; requires pos < text.size().
Decoded decode_utf8(std::string_view text, std::size_t pos);

// Appends the UTF-8 form of a scalar value.
void push_utf8(std::string& out, char32_t cp);

// The value of a hexadecimal digit of either case; -1 for any other byte.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Number of code points (Unicode scalar values); each invalid subpart counts as one.
std::size_t count_code_points(std::string_view text);

// The default full lower-case mapping of the text, with the Final_Sigma condition (a capital
// sigma preceded by a cased letter and not followed by one, case-ignorable characters skipped,
// becomes the final small sigma). Bytes of invalid sequences are copied unchanged.
void to_lower_into(std::string& out, std::string_view text);
std::string to_lower(std::string_view text);

// The general categories, in the order of their usual listing.
enum class GeneralCategory : std::uint8_t {
    Lu, Ll, Lt, Lm, Lo, Mn, Mc, Me, Nd, Nl, No,
    Pc, Pd, Ps, Pe, Pi, Pf, Po, Sm, Sc, Sk, So,
    Zs, Zl, Zp, Cc, Cf, Cs, Co, Cn,
};

GeneralCategory general_category(char32_t cp);
bool is_grapheme_extend(char32_t cp);
bool is_cased(char32_t cp);
bool is_case_ignorable(char32_t cp);

// Printable: any category but Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs, the space U+0020 excepted.
bool is_printable(char32_t cp);

// Version of the Unicode Character Database the tables were generated from.
std::string_view data_version();

}  // namespace brelvo_core::unicode
