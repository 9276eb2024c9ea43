#include "brelvo_core/parse/inflate.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace brelvo_core::parse::inflate {

namespace {

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                         33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                         1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Copies must be able to overshoot by a word, and a match is at most 258 bytes.
constexpr std::size_t kSlack = 258 + 8;

// The buffer doubles up to this size and then grows by it, so that the spare room of a large
// output stays small beside it.
constexpr std::uint64_t kGrowthStep = 64u << 20;

unsigned reverse_bits(unsigned code, unsigned len) {
    unsigned r = 0;
    for (unsigned i = 0; i < len; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

// Takes `n` (at most 32) bits, least significant first. False when the input ran out.
inline bool take(BitReader& br, unsigned n, std::uint32_t& value) {
    if (n > br.cnt) {
        br.refill();
        if (n > br.cnt) return false;
    }
    value = static_cast<std::uint32_t>(br.buf & ((std::uint64_t(1) << n) - 1));
    br.buf >>= n;
    br.cnt -= n;
    return true;
}

// The canonical walk: one more bit per length until the code falls inside that length's range.
int decode_slow(BitReader& br, const Huff& h) {
    std::uint64_t bits = br.buf;
    int code = 0;
    int first = 0;
    int index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        code |= static_cast<int>(bits & 1);
        bits >>= 1;
        const int count = h.counts[len];
        if (code - first < count) {
            if (len > br.cnt) return -1;
            br.buf >>= len;
            br.cnt -= len;
            return h.symbols[static_cast<std::size_t>(index + (code - first))];
        }
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Decodes one symbol; the caller has refilled the buffer. -1 when no code matches or the
// matching code runs past the end of the input.
inline int decode(BitReader& br, const Huff& h) {
    const unsigned e = h.fast[br.buf & ((1u << Huff::kFastBits) - 1)];
    const unsigned len = e & 15;
    if (len != 0) {
        if (len > br.cnt) return -1;
        br.buf >>= len;
        br.cnt -= len;
        return static_cast<int>(e >> 4);
    }
    return decode_slow(br, h);
}

const Huff& fixed_lengths() {
    static const Huff table = [] {
        std::array<std::uint8_t, 288> l{};
        for (std::size_t i = 0; i < 288; ++i) l[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        return Huff::build(l);
    }();
    return table;
}

const Huff& fixed_distances() {
    static const Huff table = [] {
        std::array<std::uint8_t, 30> l{};
        l.fill(5);
        return Huff::build(l);
    }();
    return table;
}

std::unexpected<ParseError> malformed() { return std::unexpected(ParseError::MalformedDeflate); }

std::expected<void, ParseError> stored_block(BitReader& br, Output& out) {
    // Continue at the next byte boundary: hand the whole bytes still buffered back to the input.
    br.buf >>= (br.cnt & 7);
    br.cnt -= (br.cnt & 7);
    br.pos -= br.cnt >> 3;
    br.buf = 0;
    br.cnt = 0;
    if (br.size - br.pos < 4) return malformed();
    const std::size_t len = br.data[br.pos] | (std::size_t(br.data[br.pos + 1]) << 8);
    br.pos += 4;  // NLEN is not compared with LEN
    if (br.size - br.pos < len) return malformed();
    ParseError err{};
    if (!out.room(len, err)) return std::unexpected(err);
    std::memcpy(out.buf.block.get() + out.pos, br.data + br.pos, len);
    out.pos += len;
    br.pos += len;
    return {};
}

std::expected<void, ParseError> dynamic_block(BitReader& br, Output& out) {
    std::uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!take(br, 5, hlit) || !take(br, 5, hdist) || !take(br, 4, hclen)) return malformed();
    hlit += 257;
    hdist += 1;
    hclen += 4;
    std::array<std::uint8_t, 19> cl_lengths{};
    for (std::uint32_t i = 0; i < hclen; ++i) {
        std::uint32_t v = 0;
        if (!take(br, 3, v)) return malformed();
        cl_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(v);
    }
    const Huff cl = Huff::build(cl_lengths);

    // A last repeat may overshoot hlit + hdist (at most 320) by up to 138 lengths.
    std::array<std::uint8_t, 320 + 138> lengths{};
    const std::size_t wanted = hlit + hdist;
    std::size_t count = 0;
    while (count < wanted) {
        br.refill();
        const int sym = decode(br, cl);
        if (sym < 0) return malformed();
        if (sym < 16) {
            lengths[count++] = static_cast<std::uint8_t>(sym);
            continue;
        }
        std::uint32_t extra = 0;
        std::uint8_t value = 0;
        std::size_t repeat = 0;
        if (sym == 16) {
            if (count == 0) return malformed();
            if (!take(br, 2, extra)) return malformed();
            value = lengths[count - 1];
            repeat = 3 + extra;
        } else if (sym == 17) {
            if (!take(br, 3, extra)) return malformed();
            repeat = 3 + extra;
        } else {
            if (!take(br, 7, extra)) return malformed();
            repeat = 11 + extra;
        }
        std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(count), repeat, value);
        count += repeat;
    }
    const Huff lit = Huff::build(std::span(lengths.data(), hlit));
    const Huff dist = Huff::build(std::span(lengths.data() + hlit, count - hlit));
    return huffman_block(br, out, lit, dist);
}

}  // namespace

int decode_symbol(BitReader& br, const Huff& h) {
    br.refill();
    return decode(br, h);
}

Huff Huff::build(std::span<const std::uint8_t> lengths) {
    Huff h;
    const std::size_t n = std::min(lengths.size(), kMaxSymbols);
    for (std::size_t i = 0; i < n; ++i) h.counts[lengths[i] & 15]++;
    h.counts[0] = 0;

    std::array<std::uint16_t, 16> offset{};
    for (unsigned len = 1; len < 15; ++len) offset[len + 1] = static_cast<std::uint16_t>(offset[len] + h.counts[len]);
    std::array<std::uint16_t, 16> start = offset;
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned len = lengths[i] & 15;
        if (len != 0) h.symbols[offset[len]++] = static_cast<std::uint16_t>(i);
    }

    // An over-subscribed set decodes only by the canonical walk, which gives it a meaning.
    int left = 1;
    for (unsigned len = 1; len <= 15; ++len) {
        left = (left << 1) - h.counts[len];
        if (left < 0) return h;
    }
    unsigned code = 0;
    for (unsigned len = 1; len <= kFastBits; ++len) {
        for (unsigned k = 0; k < h.counts[len]; ++k, ++code) {
            const std::uint16_t sym = h.symbols[start[len] + k];
            const std::uint16_t entry = static_cast<std::uint16_t>((sym << 4) | len);
            for (unsigned idx = reverse_bits(code, len); idx < (1u << kFastBits); idx += 1u << len) h.fast[idx] = entry;
        }
        code <<= 1;
    }
    return h;
}

void Bytes::Free::operator()(char* p) const noexcept { std::free(p); }

bool set_capacity(Bytes& bytes, std::size_t n) {
    n = std::max(n, bytes.size);
    if (n == bytes.capacity) return true;
    if (n == 0) {
        bytes.block.reset();
        bytes.capacity = 0;
        return true;
    }
    void* grown = std::realloc(bytes.block.get(), n);
    if (grown == nullptr) return false;
    static_cast<void>(bytes.block.release());  // realloc has taken the old block
    bytes.block.reset(static_cast<char*>(grown));
    bytes.capacity = n;
    return true;
}

bool Output::room(std::size_t n, ParseError& err) {
    if (pos + n > limit) {
        err = ParseError::TooLarge;
        return false;
    }
    if (buf.capacity - pos < n + kSlack) {
        // Never past the limit (and its slack): the capacity is what the caller pays for.
        std::uint64_t want = buf.capacity + std::clamp<std::uint64_t>(buf.capacity, 4096, kGrowthStep);
        want = std::min<std::uint64_t>(want, limit + kSlack);
        want = std::max<std::uint64_t>(want, pos + n + kSlack);
        // Memory that cannot be had is the input asking for too much, like passing the limit.
        if (!set_capacity(buf, static_cast<std::size_t>(want))) {
            err = ParseError::TooLarge;
            return false;
        }
    }
    return true;
}

std::expected<void, ParseError> huffman_block(BitReader& br, Output& out, const Huff& lit, const Huff& dist) {
    ParseError err{};
    for (;;) {
        if (out.buf.capacity - out.pos < kSlack && !out.room(0, err)) return std::unexpected(err);
        br.refill();
        const int sym = decode(br, lit);
        if (sym < 256) {
            if (sym < 0) return malformed();
            if (out.pos >= out.limit) return std::unexpected(ParseError::TooLarge);
            out.buf.block.get()[out.pos++] = static_cast<char>(sym);
            continue;
        }
        if (sym == 256) return {};
        if (sym > 285) return malformed();
        const unsigned li = static_cast<unsigned>(sym) - 257;
        std::uint32_t extra = 0;
        if (!take(br, kLengthExtra[li], extra)) return malformed();
        const std::size_t len = kLengthBase[li] + extra;
        if (br.cnt < 15) br.refill();
        const int dsym = decode(br, dist);
        if (dsym < 0 || dsym > 29) return malformed();
        if (!take(br, kDistExtra[dsym], extra)) return malformed();
        const std::size_t d = kDistBase[dsym] + extra;
        if (d > out.pos) return malformed();
        if (out.pos + len > out.limit) return std::unexpected(ParseError::TooLarge);
        char* dst = out.buf.block.get() + out.pos;
        const char* src = dst - d;
        if (d >= 8) {
            // Word copies may run up to 7 bytes past the match, inside the slack.
            for (std::size_t i = 0; i < len; i += 8) std::memcpy(dst + i, src + i, 8);
        } else if (d == 1) {
            std::memset(dst, *src, len);  // a run of one byte
        } else {
            for (std::size_t i = 0; i < len; ++i) dst[i] = src[i];
        }
        out.pos += len;
    }
}

std::expected<Bytes, ParseError> inflate(std::string_view compressed, std::uint64_t max_output, std::uint64_t reserve) {
    BitReader br(compressed);
    Output out;
    out.limit = max_output;
    if (!set_capacity(out.buf, static_cast<std::size_t>(std::min(reserve, max_output) + kSlack))) {
        return std::unexpected(ParseError::TooLarge);
    }
    for (;;) {
        std::uint32_t final_block = 0, type = 0;
        if (!take(br, 1, final_block) || !take(br, 2, type)) return malformed();
        std::expected<void, ParseError> r;
        switch (type) {
            case 0: r = stored_block(br, out); break;
            case 1: r = huffman_block(br, out, fixed_lengths(), fixed_distances()); break;
            case 2: r = dynamic_block(br, out); break;
            default: return malformed();
        }
        if (!r) return std::unexpected(r.error());
        if (final_block) break;
    }
    out.buf.size = out.pos;
    // Fitted to the output; should the smaller block not be had, the larger one serves.
    static_cast<void>(set_capacity(out.buf, out.pos));
    return std::move(out.buf);
}

}  // namespace brelvo_core::parse::inflate
