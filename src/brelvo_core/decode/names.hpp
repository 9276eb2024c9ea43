// The names of the schema (record keys, enumeration variants, cell tags) as tables that a
// decoder matches a key or a variant name against. Each name also holds its bytes as two
// words, so that JSON text can be compared with it a word at a time before the string is read.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace brelvo_core::decode {

// A name of the schema (at most 16 bytes), with its bytes also held as two zero-padded words,
// lowest byte first.
struct Name {
    std::string_view text;
    std::uint64_t lo = 0, hi = 0;            // the bytes
    std::uint64_t lo_mask = 0, hi_mask = 0;  // the bits the bytes occupy

    constexpr Name() = default;
    constexpr Name(std::string_view name) : text(name) {
        for (std::size_t i = 0; i < text.size() && i < 16; ++i) {
            const std::uint64_t byte = static_cast<unsigned char>(text[i]);
            (i < 8 ? lo : hi) |= byte << (8 * (i % 8));
            (i < 8 ? lo_mask : hi_mask) |= std::uint64_t{0xFF} << (8 * (i % 8));
        }
    }
};

// Names in declared order; a name's position is its field slot or its variant.
using Names = std::span<const Name>;

template <std::size_t N>
constexpr std::array<Name, N> names_of(const std::array<std::string_view, N>& texts) {
    std::array<Name, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = Name(texts[i]);
    return out;
}

// Names are a few bytes long: comparing them in line beats a call to memcmp.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// The position of `name` among `names`, or -1.
inline int index_of(Names names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i].text, name)) return static_cast<int>(i);
    return -1;
}

}  // namespace brelvo_core::decode
