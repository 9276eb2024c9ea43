#include "brelvo_core/xml.hpp"

#include <array>
#include <cstdint>

#include "brelvo_core/unicode.hpp"

namespace brelvo_core::xml {

namespace {

// What each byte needs: 0 copy, 1 drop, 2 entity or character reference, 3 the first byte
// of a multi-byte sequence (or a stray byte), checked as UTF-8.
enum : std::uint8_t { kCopy = 0, kDrop = 1, kRef = 2, kMulti = 3 };

constexpr std::array<std::uint8_t, 256> make_classes(bool attr) {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[c] = kDrop;
    t['\t'] = attr ? kRef : kCopy;
    t['\n'] = attr ? kRef : kCopy;
    t['\r'] = kRef;
    t['&'] = t['<'] = t['>'] = t['"'] = t['\''] = kRef;
    for (int c = 0x80; c < 0x100; ++c) t[c] = kMulti;
    return t;
}

constexpr auto kTextClasses = make_classes(false);
constexpr auto kAttrClasses = make_classes(true);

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
            // U+FFFE and U+FFFF are not XML characters and are dropped; a byte sequence that is
            // not UTF-8 (only a C++ caller can hand one over) becomes U+FFFD, so every part
            // stays well-formed.
            const unicode::Decoded d = unicode::decode_utf8(text, i);
            if (d.valid && d.cp != 0xFFFE && d.cp != 0xFFFF) {
                i += d.length;
                continue;
            }
            out.append(p + run, i - run);
            if (!d.valid) out += "\xEF\xBF\xBD";
            i += d.length;
            run = i;
            continue;
        }
        out.append(p + run, i - run);
        if (k == kRef) out += reference(c);
        ++i;
        run = i;
    }
    out.append(p + run, n - run);
}

}  // namespace

void escape_into(std::string& out, std::string_view text) { escape(out, text, kTextClasses); }

void escape_attr_into(std::string& out, std::string_view text) { escape(out, text, kAttrClasses); }

}  // namespace brelvo_core::xml
