#include <gtest/gtest.h>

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
            EXPECT_EQ(*r, c.output) << c.what;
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
    EXPECT_EQ(*r, "ababa");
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
    EXPECT_EQ(full->size(), 517u);
    EXPECT_TRUE(inflate::inflate(stream, 517).has_value());
    auto over = inflate::inflate(stream, 516);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ParseError::TooLarge);
    auto stored = inflate::inflate(std::string("\x01\x03\x00\x00\x00" "abc", 8), 2);
    ASSERT_FALSE(stored.has_value());
    EXPECT_EQ(stored.error(), ParseError::TooLarge);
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
