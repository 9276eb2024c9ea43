// Unicode character data, from tables generated out of the Unicode Character Database
// (tools/gen_unicode.py); no Unicode library is needed. UTF-8 itself is util/utf8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brelvo_core::unicode {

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

}  // namespace brelvo_core::unicode
