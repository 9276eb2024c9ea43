#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "brelvo_core/parse/inflate.hpp"

namespace inflate = brelvo_core::parse::inflate;
using brelvo_core::parse::ParseError;

namespace {

// Writes DEFLATE bit fields: plain fields least significant bit first, Huffman codes most
// significant bit first.
struct BitWriter {
    std::string out;
    unsigned bits = 0;
    void put(unsigned value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) {
            if (bits % 8 == 0) out += '\0';
            if ((value >> i) & 1) out.back() = static_cast<char>(out.back() | (1 << (bits % 8)));
            ++bits;
        }
    }
    void code(unsigned code, unsigned n) {
        for (unsigned i = n; i-- > 0;) put((code >> i) & 1, 1);
    }
    // A symbol of the fixed literal/length code.
    void fixed(unsigned sym) {
        if (sym < 144) code(0x30 + sym, 8);
        else if (sym < 256) code(0x190 + sym - 144, 9);
        else if (sym < 280) code(sym - 256, 7);
        else code(0xC0 + sym - 280, 8);
    }
};

std::string fixed_block(const std::vector<std::pair<unsigned, int>>& symbols) {
    // Each pair is a literal/length symbol and, for lengths, a distance symbol (-1 for none);
    // extra bits are written as zero.
    BitWriter w;
    w.put(1, 1);
    w.put(1, 2);
    for (auto [sym, dist] : symbols) {
        w.fixed(sym);
        if (sym >= 265 && sym <= 284) w.put(0, (sym - 261) / 4);
        if (dist >= 0) {
            w.code(static_cast<unsigned>(dist), 5);
            if (dist >= 4) w.put(0, static_cast<unsigned>(dist - 2) / 2);
        }
    }
    return w.out;
}

struct Case {
    const char* what;
    std::string input;
    bool ok;
    std::string output;
};

}  // namespace

TEST(Inflate, EdgeCases) {
    std::vector<Case> cases = {
        {"final fixed block with only end-of-block", std::string("\x03\x00", 2), true, ""},
        {"empty input", "", false, ""},
        {"stored block, NLEN not checked", std::string("\x01\x03\x00\x00\x00" "abc", 8), true, "abc"},
        {"stored LEN 0 then a stored block", std::string("\x00\x00\x00\xff\xff\x01\x02\x00\xfd\xff" "hi", 12), true, "hi"},
        {"stored block cut short", std::string("\x01\x05\x00\xfa\xff" "abc", 8), false, ""},
        {"stored header cut short", std::string("\x01\x05\x00", 3), false, ""},
        {"literal then length 258 at distance 1", fixed_block({{'a', -1}, {285, 0}, {256, -1}}), true, std::string(259, 'a')},
        {"distance before the first byte", fixed_block({{257, 0}, {256, -1}}), false, ""},
        {"distance past the output", fixed_block({{'a', -1}, {257, 1}, {256, -1}}), false, ""},
        {"literal/length symbol 286", fixed_block({{286, -1}}), false, ""},
        {"literal/length symbol 287", fixed_block({{287, -1}}), false, ""},
        {"distance symbol 30", fixed_block({{'a', -1}, {257, 30}, {256, -1}}), false, ""},
        {"distance symbol 31", fixed_block({{'a', -1}, {257, 31}, {256, -1}}), false, ""},
        {"block type 3", std::string("\x07\x00", 2), false, ""},
        {"ends before end-of-block", fixed_block({{'a', -1}, {'b', -1}}), false, ""},
        {"trailing bytes ignored", std::string("\x03\x00" "PK\x07\x08junk", 10), true, ""},
    };
    for (const Case& c : cases) {
        auto r = inflate::inflate(c.input);
        EXPECT_EQ(r.has_value(), c.ok) << c.what;
        if (c.ok && r) {
            EXPECT_EQ(r->view(), c.output) << c.what;
        }
        if (!c.ok && !r) {
            EXPECT_EQ(r.error(), ParseError::MalformedDeflate) << c.what;
        }
    }
}

TEST(Inflate, DynamicHeaderWhoseLastRepeatOvershoots) {
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(1, 5);   // HLIT: 258 lengths
    w.put(0, 5);   // HDIST: 1 length
    w.put(12, 4);  // HCLEN: 16 code length code lengths
    // Order 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2: symbols 16, 18, 3 and 2 get 2 bits.
    const unsigned cl[16] = {2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
    for (unsigned v : cl) w.put(v, 3);
    // Canonical codes: 2 -> 00, 3 -> 01, 16 -> 10, 18 -> 11.
    auto zeros = [&](unsigned n) {
        w.code(3, 2);
        w.put(n - 11, 7);
    };
    zeros(97);          // 0..96
    w.code(0, 2);       // 'a' (97): 2 bits
    w.code(1, 2);       // 'b' (98): 3 bits
    zeros(138);         // 99..236
    zeros(19);          // 237..255
    w.code(1, 2);       // 256: 3 bits
    w.code(0, 2);       // 257: 2 bits
    w.code(2, 2);       // repeat "2" three times: the distance code gets three lengths, not one
    w.put(0, 2);
    // Literal code: 'a' 00, 257 01, 'b' 100, 256 101. Distance code: 0 -> 00, 1 -> 01, 2 -> 10.
    w.code(0, 2);       // a
    w.code(4, 3);       // b
    w.code(1, 2);       // length 3
    w.code(1, 2);       // distance symbol 1: distance 2
    w.code(5, 3);       // end of block
    auto r = inflate::inflate(w.out);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->view(), "ababa");
}

TEST(Inflate, RepeatWithoutPreviousLengthFails) {
    BitWriter w;
    w.put(1, 1);
    w.put(2, 2);
    w.put(0, 5);
    w.put(0, 5);
    w.put(0, 4);  // four code length code lengths: 16, 17, 18, 0
    for (unsigned v : {1u, 0u, 0u, 1u}) w.put(v, 3);
    w.code(1, 1);  // symbol 16 first (canonical: 0 -> "0", 16 -> "1")
    w.put(0, 2);
    auto r = inflate::inflate(w.out);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ParseError::MalformedDeflate);
}

TEST(Inflate, OutputLimit) {
    const std::string stream = fixed_block({{'a', -1}, {285, 0}, {285, 0}, {256, -1}});
    auto full = inflate::inflate(stream);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->size, 517u);
    EXPECT_TRUE(inflate::inflate(stream, 517).has_value());
    auto over = inflate::inflate(stream, 516);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ParseError::TooLarge);
    auto stored = inflate::inflate(std::string("\x01\x03\x00\x00\x00" "abc", 8), 2);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error(), ParseError::TooLarge);
}

TEST(Inflate, OutputIsFittedWhateverTheReservation) {
    // One literal and 4000 matches of 258: 1,032,001 bytes, grown through many steps.
    std::vector<std::pair<unsigned, int>> symbols = {{'a', -1}};
    symbols.insert(symbols.end(), 4000, {285, 0});
    symbols.push_back({256, -1});
    const std::string stream = fixed_block(symbols);
    for (std::uint64_t reserve : {0ull, 1000ull, 1032001ull, 1ull << 20, 64ull << 20}) {
        auto r = inflate::inflate(stream, UINT64_MAX / 4, reserve);
        ASSERT_TRUE(r.has_value()) << reserve;
        EXPECT_EQ(r->size, 1032001u) << reserve;
        EXPECT_EQ(r->capacity, r->size) << reserve;
        EXPECT_EQ(r->view(), std::string(1032001, 'a')) << reserve;
    }
    // A reservation past the limit is held to the limit.
    EXPECT_EQ(inflate::inflate(stream, 1032001, 64ull << 20)->capacity, 1032001u);
    EXPECT_EQ(inflate::inflate(stream, 1032000, 64ull << 20).error(), ParseError::TooLarge);
}

TEST(Inflate, EmptyOutputHoldsNoMemory) {
    auto r = inflate::inflate(std::string("\x03\x00", 2), UINT64_MAX / 4, 4096);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->size, 0u);
    EXPECT_EQ(r->capacity, 0u);
    EXPECT_EQ(r->block, nullptr);
}

TEST(Inflate, OverSubscribedCodeDecodesByCanonicalWalk) {
    // Three one-bit codes: the first two symbols are reachable, the third never is.
    const std::vector<std::uint8_t> lengths = {1, 1, 1};
    const auto h = inflate::Huff::build(lengths);
    EXPECT_EQ(h.counts[1], 3);
    EXPECT_EQ(h.symbols[0], 0);
    EXPECT_EQ(h.symbols[2], 2);
    for (auto e : h.fast) EXPECT_EQ(e, 0);  // decoded only by the walk
}

namespace {

// The canonical by-length walk, one bit at a time, as the reference.
int reference_decode(const std::string& bits, std::size_t& at, const std::vector<std::uint8_t>& lengths) {
    std::array<int, 16> counts{};
    for (auto l : lengths) counts[l]++;
    counts[0] = 0;
    std::vector<int> symbols;
    for (unsigned len = 1; len <= 15; ++len) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] == len) symbols.push_back(static_cast<int>(s));
        }
    }
    int code = 0, first = 0, index = 0;
    for (unsigned len = 1; len <= 15; ++len) {
        if (at >= bits.size()) return -1;
        code |= bits[at++] - '0';
        if (code - first < counts[len]) return symbols[static_cast<std::size_t>(index + code - first)];
        index += counts[len];
        first = (first + counts[len]) << 1;
        code <<= 1;
    }
    return -1;
}

}  // namespace

TEST(Inflate, TableDecodingAgreesWithTheCanonicalWalk) {
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    int kinds[3] = {0, 0, 0};  // complete, incomplete, over-subscribed
    for (int round = 0; round < 600; ++round) {
        const std::size_t n = 2 + next() % 287;
        std::vector<std::uint8_t> lengths(n);
        const unsigned max_len = 1 + next() % 15;
        // Sparse sets of long codes are incomplete; dense sets of short ones over-subscribed.
        const unsigned keep = round % 2 == 0 ? 3 : 40;
        for (auto& l : lengths) l = next() % keep != 0 ? 0 : static_cast<std::uint8_t>(1 + next() % max_len);
        if (round % 4 == 0) {
            // A complete code: lengths from a random full binary tree are hard to draw, so take
            // a canonical complete set, n symbols as a ladder 1, 2, 3, ... with the last doubled.
            std::fill(lengths.begin(), lengths.end(), 0);
            const std::size_t k = std::min<std::size_t>(n, 15);
            for (std::size_t i = 0; i < k; ++i) lengths[i] = static_cast<std::uint8_t>(i + 1);
            lengths[k - 1] = static_cast<std::uint8_t>(k - 1 == 0 ? 1 : k - 1);
        }
        double kraft = 0;
        for (auto l : lengths) kraft += l ? 1.0 / (1u << l) : 0.0;
        kinds[kraft == 1.0 ? 0 : kraft < 1.0 ? 1 : 2]++;
        const auto h = inflate::Huff::build(lengths);
        std::string bits;
        for (int i = 0; i < 600; ++i) bits += static_cast<char>('0' + (next() & 1));
        std::string bytes((bits.size() + 7) / 8, '\0');
        for (std::size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] == '1') bytes[i / 8] = static_cast<char>(bytes[i / 8] | (1 << (i % 8)));
        }
        inflate::BitReader br(bytes);
        std::size_t at = 0;
        for (int k = 0; k < 30; ++k) {
            const std::size_t before = at;
            const int want = reference_decode(bits, at, lengths);
            const int got = inflate::decode_symbol(br, h);
            ASSERT_EQ(got, want) << "round " << round << " symbol " << k;
            if (want < 0) break;
            const std::size_t used = bytes.size() * 8 - (br.size - br.pos) * 8 - br.cnt;
            ASSERT_EQ(used, at) << "round " << round << " from bit " << before;
        }
    }
    EXPECT_GT(kinds[0], 50);
    EXPECT_GT(kinds[1], 50);
    EXPECT_GT(kinds[2], 50);
}
