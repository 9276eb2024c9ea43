#include "brelvo_core/parse/xstring.hpp"

#include <cstring>

#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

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

std::size_t decode_from(std::string& s, std::size_t from, bool more) {
    if (from >= s.size()) return std::string::npos;
    const void* found = std::memchr(s.data() + from, '_', s.size() - from);
    if (found == nullptr) return std::string::npos;
    // Every escape takes seven bytes and gives at most four (a pair takes fourteen), so the
    // decoded text is written over the text being read.
    std::size_t r = static_cast<std::size_t>(static_cast<const char*>(found) - s.data());
    std::size_t w = r;
    while (r < s.size()) {
        const long unit = s[r] == '_' ? escape_at(s, r) : -1;
        if (unit < 0) {
            s[w++] = s[r++];
            continue;
        }
        r += 7;
        char32_t cp = static_cast<char32_t>(unit);
        if (utf8::is_surrogate(cp)) {
            if (more && unit <= 0xDBFF && r == s.size()) {
                std::memmove(s.data() + w, s.data() + r - 7, 7);
                s.resize(w + 7);
                return w;
            }
            const long low = unit <= 0xDBFF ? escape_at(s, r) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = utf8::from_surrogates(cp, static_cast<char32_t>(low));
                r += 7;
            } else {
                cp = utf8::kReplacement;
            }
        }
        w = static_cast<std::size_t>(utf8::put(s.data() + w, cp) - s.data());
    }
    s.resize(w);
    return std::string::npos;
}

}  // namespace brelvo_core::parse::xstring
