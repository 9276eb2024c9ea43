// UTF-8: the one decoder of the system, its encoder, and the UTF-16 form of a scalar value.
// A decoding step reads one scalar value; what an invalid sequence becomes is the caller's
// policy: replaced by U+FFFD once per maximal invalid subpart or once per byte, copied
// unchanged, or refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace brelvo_core::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// One decoding step. An invalid sequence (stray continuation byte, truncated or overlong
// sequence, surrogate, value above U+10FFFF) gives U+FFFD with `valid` false and `length`
// covering its maximal subpart: the longest prefix that could still have begun a valid
// sequence, at least one byte.
struct Decoded {
    char32_t cp;
    std::uint8_t length;
    bool valid;
};

// Decodes the scalar value that starts at text[pos]; requires pos < text.size().
inline Decoded decode(std::string_view text, std::size_t pos) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data()) + pos;
    const std::size_t avail = text.size() - pos;
    const unsigned char b0 = s[0];
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0F;
        if (b0 == 0xE0) lo = 0xA0;       // no overlong forms
        else if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07;
        if (b0 == 0xF0) lo = 0x90;
        else if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return {kReplacement, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        if (i >= avail) return {kReplacement, static_cast<std::uint8_t>(i), false};
        const unsigned char b = s[i];
        if (i == 1 ? (b < lo || b > hi) : (b & 0xC0) != 0x80) return {kReplacement, static_cast<std::uint8_t>(i), false};
        cp = (cp << 6) | (b & 0x3F);
    }
    return {cp, static_cast<std::uint8_t>(need + 1), true};
}

// How much of the text an invalid sequence takes, and so how many U+FFFD stand for it.
enum class Invalid : std::uint8_t {
    Subpart,  // one for each maximal invalid subpart, as Unicode recommends
    Byte,     // one for each byte at which no valid sequence starts
};

// The bytes the step `d` moves over under `policy`.
constexpr std::size_t advance(const Decoded& d, Invalid policy) {
    return d.valid || policy == Invalid::Subpart ? d.length : 1;
}

// The index of the first byte at or after `from` at which no valid sequence starts;
// text.size() when the rest is valid.
std::size_t first_invalid(std::string_view text, std::size_t from = 0);

// Whether the whole text is valid UTF-8 (strict callers refuse it otherwise).
inline bool valid(std::string_view text) { return first_invalid(text) == text.size(); }

// The text of untrusted bytes: a view of them when they are valid UTF-8, else a view of
// `storage`, which receives a copy where every maximal invalid subpart became U+FFFD.
std::string_view replace_invalid(std::string_view bytes, std::string& storage);

// The length of the text replace_invalid gives for these bytes.
std::size_t replaced_length(std::string_view bytes);

constexpr bool is_surrogate(char32_t cp) { return cp >= 0xD800 && cp <= 0xDFFF; }

// Writes the UTF-8 form of a scalar value at `out` (room for 4 bytes); returns its end.
inline char* put(char* out, char32_t cp) {
    if (cp < 0x80) {
        *out++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *out++ = static_cast<char>(0xC0 | (cp >> 6));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out++ = static_cast<char>(0xE0 | (cp >> 12));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | (cp >> 18));
        *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return out;
}

// Appends the UTF-8 form of a scalar value.
inline void push(std::string& out, char32_t cp) {
    char buf[4];
    out.append(buf, put(buf, cp));
}

// The UTF-16 code units of a scalar value: one, or a surrogate pair (high first) above U+FFFF.
struct Utf16 {
    char16_t unit[2];
    std::uint8_t count;
};

constexpr Utf16 utf16_of(char32_t cp) {
    if (cp < 0x10000) return {{static_cast<char16_t>(cp), 0}, 1};
    const char32_t v = cp - 0x10000;
    return {{static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))}, 2};
}

// The scalar value of a surrogate pair: `high` from 0xD800 to 0xDBFF, `low` from 0xDC00 to 0xDFFF.
constexpr char32_t from_surrogates(char32_t high, char32_t low) { return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00); }

}  // namespace brelvo_core::utf8
