#include "brelvo_core/util/utf8.hpp"

#include <cstring>

namespace brelvo_core::utf8 {

std::size_t first_invalid(std::string_view text, std::size_t i) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    while (i < n) {
        // Eight ASCII bytes at a time: the parts a reader decodes are mostly ASCII.
        while (i + 8 <= n) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            // A set high bit in any of the eight bytes means non-ASCII, whatever the byte order.
            if (w & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const Decoded d = decode(text, i);
        if (!d.valid) return i;
        i += d.length;
    }
    return n;
}

namespace {

// The length of the copy when the first invalid sequence is at `i`.
std::size_t replaced_length_from(std::string_view bytes, std::size_t i) {
    std::size_t length = bytes.size();
    while (i < bytes.size()) {
        // A maximal invalid subpart (at most three bytes) becomes the three bytes of U+FFFD.
        const std::size_t taken = decode(bytes, i).length;
        length = length - taken + 3;
        i = first_invalid(bytes, i + taken);
    }
    return length;
}

}  // namespace

std::size_t replaced_length(std::string_view bytes) { return replaced_length_from(bytes, first_invalid(bytes)); }

std::string_view replace_invalid(std::string_view bytes, std::string& storage) {
    const std::size_t n = bytes.size();
    std::size_t i = first_invalid(bytes);
    if (i == n) return bytes;
    storage.clear();
    storage.reserve(replaced_length_from(bytes, i));
    std::size_t done = 0;
    while (i < n) {
        storage.append(bytes.data() + done, i - done);
        storage.append("\xEF\xBF\xBD");
        i += decode(bytes, i).length;
        done = i;
        i = first_invalid(bytes, i);
    }
    storage.append(bytes.data() + done, n - done);
    return storage;
}

}  // namespace brelvo_core::utf8
