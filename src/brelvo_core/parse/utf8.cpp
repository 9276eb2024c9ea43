#include "brelvo_core/parse/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace brelvo_core::parse::utf8 {

namespace {

// Length of the valid sequence at `i`, or 0 when it is invalid; `bad` then receives the
// length of its maximal subpart (at least 1), which becomes one U+FFFD.
std::size_t sequence(const unsigned char* s, std::size_t n, std::size_t i, std::size_t& bad) {
    const unsigned char b = s[i];
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 2;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 3;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        bad = 1;
        return 0;
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= n) {
            bad = k;
            return 0;
        }
        const unsigned char c = s[i + k];
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (c < l || c > h) {
            bad = k;
            return 0;
        }
    }
    return need + 1;
}

// Index of the first byte that does not start a valid sequence (n when all is valid).
std::size_t first_invalid(const unsigned char* s, std::size_t n, std::size_t i) {
    while (i < n) {
        // Eight ASCII bytes at a time.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t bad = 0;
        const std::size_t len = sequence(s, n, i, bad);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

}  // namespace

bool valid(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    return first_invalid(s, bytes.size(), 0) == bytes.size();
}

std::string_view decode(std::string_view bytes, std::string& storage) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = first_invalid(s, n, 0);
    if (i == n) return bytes;
    storage.clear();
    storage.reserve(n + n / 8 + 16);
    std::size_t done = 0;
    while (i < n) {
        storage.append(bytes.data() + done, i - done);
        std::size_t bad = 1;
        sequence(s, n, i, bad);
        storage.append("\xEF\xBF\xBD");
        i += bad;
        done = i;
        i = first_invalid(s, n, i);
    }
    storage.append(bytes.data() + done, n - done);
    return storage;
}

}  // namespace brelvo_core::parse::utf8
