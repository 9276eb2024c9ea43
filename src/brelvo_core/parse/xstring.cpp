#include "brelvo_core/parse/xstring.hpp"

#include <cstring>

#include "brelvo_core/util/unicode.hpp"

namespace brelvo_core::parse::xstring {

namespace {

// The code unit of the escape at `i`, or -1 when no escape starts there.
long escape_at(const std::string& s, std::size_t i) {
    if (i + 7 > s.size() || s[i] != '_' || s[i + 1] != 'x' || s[i + 6] != '_') return -1;
    long v = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const int d = unicode::hex_value(s[k]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

}  // namespace

void decode_from(std::string& s, std::size_t from) {
    if (from >= s.size()) return;
    const void* found = std::memchr(s.data() + from, '_', s.size() - from);
    if (found == nullptr) return;
    // Every escape takes seven bytes and gives at most four (a pair takes fourteen), so the
    // decoded text is written over the text being read.
    std::size_t r = static_cast<std::size_t>(static_cast<const char*>(found) - s.data());
    std::size_t w = r;
    std::string ch;
    while (r < s.size()) {
        const long unit = s[r] == '_' ? escape_at(s, r) : -1;
        if (unit < 0) {
            s[w++] = s[r++];
            continue;
        }
        r += 7;
        char32_t cp = static_cast<char32_t>(unit);
        if (unit >= 0xD800 && unit <= 0xDFFF) {
            const long low = unit <= 0xDBFF ? escape_at(s, r) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = static_cast<char32_t>(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                r += 7;
            } else {
                cp = 0xFFFD;
            }
        }
        ch.clear();
        unicode::push_utf8(ch, cp);
        std::memcpy(s.data() + w, ch.data(), ch.size());
        w += ch.size();
    }
    s.resize(w);
}

}  // namespace brelvo_core::parse::xstring
