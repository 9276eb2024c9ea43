/*
 * Hashes byte strings under a key drawn on first use and kept until the process ends, so hash
 * values are comparable only within one run. keyed_hash mixes the key into four state words,
 * absorbs the input in eight-byte words with one round each, then runs three closing rounds.
 */
#include "brelvo_core/util/keyed_hash.hpp"

#include <chrono>
#include <cstring>
#include <random>

namespace brelvo_core::hash {

namespace {

struct Key {
    std::uint64_t k0;
    std::uint64_t k1;
};

Key draw_key() {
    Key key{0x736f6d6570736575ULL, 0x646f72616e646f6dULL};
    try {
        // Both the constructor and a draw may throw, so both stand inside the try.
        std::random_device rd;
        key.k0 = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
        key.k1 = (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
    } catch (...) {
        // No random source: fall back to values that at least differ between runs.
        auto now = static_cast<std::uint64_t>(
            std::chrono::high_resolution_clock::now().time_since_epoch().count());
        key.k0 ^= now;
        key.k1 ^= reinterpret_cast<std::uintptr_t>(&key) * 0x9e3779b97f4a7c15ULL;
    }
    return key;
}

const Key& process_key() {
    // Equal texts must hash alike for the whole run, so the key must not be drawn again.
    static const Key key = draw_key();
    return key;
}

// b must be from 1 to 63: with 0 the right shift would be by 64, which is undefined.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct State {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
};

inline std::uint64_t load_le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

std::uint64_t keyed_hash(std::string_view bytes) {
    const Key& key = process_key();
    State s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL,
            key.k0 ^ 0x6c7967656e657261ULL, key.k1 ^ 0x7465646279746573ULL};
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const std::size_t whole = n & ~static_cast<std::size_t>(7);
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = load_le64(p + i);
        s.v3 ^= m;
        s.round();
        s.v0 ^= m;
    }
    // The top byte holds the length modulo 256, and the at most seven tail bytes fill those below.
    // With n = 11, bytes 8 to 10 take bits 0 to 23 and 11 sits in bits 56 to 63.
    std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
    for (std::size_t i = whole; i < n; ++i) last |= static_cast<std::uint64_t>(p[i]) << (8 * (i - whole));
    s.v3 ^= last;
    s.round();
    s.v0 ^= last;
    s.v2 ^= 0xff;
    s.round();
    s.round();
    s.round();
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace brelvo_core::hash
