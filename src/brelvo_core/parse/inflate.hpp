// DEFLATE (RFC 1951) decoder for the deflated members of a package: raw streams, no zlib or
// gzip wrapper. Huffman codes are decoded through a lookup table on the next bits, with a
// canonical by-length walk for long codes and for code sets that no real encoder produces.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "brelvo_core/parse/parse_error.hpp"

namespace brelvo_core::parse::inflate {

// The input cursor of one stream. Bits are taken from each byte starting with the least
// significant one; `buf` holds `cnt` not yet used bits (bits above `cnt` are either zero or
// the stream's own next bits).
struct BitReader {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::uint64_t buf = 0;
    unsigned cnt = 0;

    explicit BitReader(std::string_view in)
        : data(reinterpret_cast<const std::uint8_t*>(in.data())), size(in.size()) {}

    // Brings the buffer to at least 56 bits while input remains.
    void refill() {
        if (size - pos >= 8) {
            std::uint64_t w;
            __builtin_memcpy(&w, data + pos, 8);
            buf |= w << cnt;
            pos += (63 - cnt) >> 3;
            cnt |= 56;
        } else {
            while (cnt <= 56 && pos < size) {
                buf |= std::uint64_t(data[pos++]) << cnt;
                cnt += 8;
            }
        }
    }
};

// A canonical Huffman decoding table built from code lengths (0 to 15 each).
struct Huff {
    static constexpr unsigned kFastBits = 10;
    static constexpr std::size_t kMaxSymbols = 320;

    // counts[L]: number of symbols with an L-bit code; counts[0] is always 0.
    std::array<std::uint16_t, 16> counts{};
    // Symbols that have a code, ordered by code length and then by symbol value.
    std::array<std::uint16_t, kMaxSymbols> symbols{};
    // Indexed by the next kFastBits input bits: (symbol << 4) | length, or 0 when the code
    // is longer than kFastBits or there is none; such lookups take the canonical walk.
    std::array<std::uint16_t, 1u << kFastBits> fast{};

    // Never fails: incomplete and over-subscribed sets give a table that decodes by the
    // canonical rule, failing only on a code that matches nothing.
    static Huff build(std::span<const std::uint8_t> lengths);
};

// Bytes in one block from malloc, grown and shrunk with realloc: growing neither zero-fills
// nor, for large blocks, copies, so memory holds what was written plus the spare capacity.
struct Bytes {
    struct Free {
        void operator()(char* p) const noexcept;
    };
    std::unique_ptr<char, Free> block;
    std::size_t size = 0;      // bytes written
    std::size_t capacity = 0;  // bytes allocated

    std::string_view view() const { return {block.get(), size}; }
};

// Makes the capacity exactly `n` (never below `size`). False, leaving `bytes` as it was, when
// the memory cannot be had.
bool set_capacity(Bytes& bytes, std::size_t n);

// The output of one stream: a buffer written through `pos`, kept with slack beyond `pos`
// so that back-reference copies may overshoot, and the most bytes the caller accepts.
struct Output {
    Bytes buf;
    std::size_t pos = 0;
    std::uint64_t limit = 0;

    // Makes room for `n` more bytes (plus slack) or reports TooLarge: past `limit`, and
    // also when the memory cannot be had.
    bool room(std::size_t n, ParseError& err);
};

// Decodes one symbol (refilling first): the symbol, or -1 when no code matches or the
// matching code runs past the end of the input.
int decode_symbol(BitReader& reader, const Huff& table);

// Decodes one compressed block up to its end-of-block symbol.
std::expected<void, ParseError> huffman_block(BitReader& reader, Output& out, const Huff& lengths,
                                              const Huff& distances);

// Decodes a whole raw DEFLATE stream. More than `max_output` bytes of output fail with
// ParseError::TooLarge, and so does running out of memory: the buffer's capacity never passes
// `max_output` plus a few hundred bytes of slack, and it fits the output exactly on return.
// `reserve` is the caller's estimate of the output size (it is clamped to `max_output`).
// Bytes after the final block are ignored.
std::expected<Bytes, ParseError> inflate(std::string_view compressed, std::uint64_t max_output = UINT64_MAX / 4,
                                         std::uint64_t reserve = 0);

}  // namespace brelvo_core::parse::inflate
