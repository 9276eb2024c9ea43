#include "brelvo_core/write/xml.hpp"

#include <array>
#include <cstdint>

#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::xml {

namespace {

// What each byte needs: 0 copy, 1 a character XML cannot carry (dropped, or escaped in the
// escaped-string type), 2 entity or character reference, 3 the first byte of a multi-byte
// sequence (or a stray byte), checked as UTF-8, 4 an underscore that may begin an escape of
// the escaped-string type.
enum : std::uint8_t { kCopy = 0, kUncarried = 1, kRef = 2, kMulti = 3, kUnderscore = 4 };

constexpr std::array<std::uint8_t, 256> make_classes(bool attr, bool xstring) {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x80; ++c) t[c] = carries(static_cast<char32_t>(c)) ? kCopy : kUncarried;
    t['\t'] = attr ? kRef : kCopy;
    t['\n'] = attr ? kRef : kCopy;
    t['\r'] = kRef;
    t['&'] = t['<'] = t['>'] = t['"'] = t['\''] = kRef;
    if (xstring) t['_'] = kUnderscore;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kMulti;
    return t;
}

constexpr auto kTextClasses = make_classes(false, false);
constexpr auto kAttrClasses = make_classes(true, false);
constexpr auto kXstringTextClasses = make_classes(false, true);
constexpr auto kXstringAttrClasses = make_classes(true, true);

// `_xHHHH_` (four hex digits of either case) at position i: a reader of the escaped-string
// type would turn it into one character.
bool escape_at(std::string_view text, std::size_t i) {
    return i + 6 < text.size() && text[i + 1] == 'x' && is_hex(text[i + 2]) && is_hex(text[i + 3]) &&
           is_hex(text[i + 4]) && is_hex(text[i + 5]) && text[i + 6] == '_';
}

// The escaped-string type's escape of a character below U+10000: `_xHHHH_`.
void push_hex_escape(std::string& out, char32_t c) {
    constexpr char kHex[] = "0123456789ABCDEF";
    const char text[7] = {'_', 'x', kHex[(c >> 12) & 0xF], kHex[(c >> 8) & 0xF], kHex[(c >> 4) & 0xF], kHex[c & 0xF], '_'};
    out.append(text, sizeof text);
}

std::string_view reference(unsigned char c) {
    switch (c) {
        case '&': return "&amp;";
        case '<': return "&lt;";
        case '>': return "&gt;";
        case '"': return "&quot;";
        case '\'': return "&apos;";
        case '\t': return "&#9;";
        case '\n': return "&#10;";
        case '\r': return "&#13;";
    }
    return {};
}

// `xstring`: a character XML cannot carry is escaped rather than dropped.
template <bool xstring>
void escape(std::string& out, std::string_view text, const std::array<std::uint8_t, 256>& cls) {
    const char* p = text.data();
    const std::size_t n = text.size();
    std::size_t run = 0;  // start of the pending run of bytes copied unchanged
    std::size_t i = 0;
    while (i < n) {
        const auto c = static_cast<unsigned char>(p[i]);
        const std::uint8_t k = cls[c];
        if (k == kCopy) {
            ++i;
            continue;
        }
        if (k == kMulti) {
            // A byte sequence that is not UTF-8 (only a C++ caller can hand one over) becomes
            // U+FFFD, so every part stays well-formed.
            const utf8::Decoded d = utf8::decode(text, i);
            if (d.valid && carries(d.cp)) {
                i += d.length;
                continue;
            }
            out.append(p + run, i - run);
            if (!d.valid) out += "\xEF\xBF\xBD";
            else if constexpr (xstring) push_hex_escape(out, d.cp);
            i += d.length;
            run = i;
            continue;
        }
        if (k == kUnderscore) {
            // The underscore itself is written as the type's escape for it, so the text reads
            // back as given.
            if (escape_at(text, i)) {
                out.append(p + run, i - run);
                out += "_x005F_";
                run = i + 1;
            }
            ++i;
            continue;
        }
        out.append(p + run, i - run);
        if (k == kRef) out += reference(c);
        else if constexpr (xstring) push_hex_escape(out, c);
        ++i;
        run = i;
    }
    out.append(p + run, n - run);
}

}  // namespace

void escape_into(std::string& out, std::string_view text) { escape<false>(out, text, kTextClasses); }

void escape_attr_into(std::string& out, std::string_view text) { escape<false>(out, text, kAttrClasses); }

void escape_xstring_into(std::string& out, std::string_view text) { escape<true>(out, text, kXstringTextClasses); }

void escape_xstring_attr_into(std::string& out, std::string_view text) {
    escape<true>(out, text, kXstringAttrClasses);
}

}  // namespace brelvo_core::xml
