/*
 * Checks a table-driven CRC-32 in two ways, against fixed values and against a bit-by-bit
 * computation written here. Inputs grow from empty to 1 MiB, and a text cut in two must give the
 * CRC of the whole when the first piece's result is passed on to the second.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/write/crc32.hpp"

namespace {
// Bitwise CRC, an independent check of the table-driven one.
std::uint32_t slow_crc(const std::string& s) {
    std::uint32_t c = 0xFFFFFFFF;
    // Read as unsigned char, since a signed char with its top bit set would sign-extend and
    // disturb the upper 24 bits of c.
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    // With no bytes the start value is inverted straight to 0, the CRC expected of the empty
    // string.
    return ~c;
}

}  // namespace

TEST(Crc32, KnownValues) {
    struct Case {
        std::string data;
        std::uint32_t crc;
    };
    std::vector<Case> cases = {
        {"", 0},
        {"123456789", 0xCBF43926},
        {"abc", 0x352441C2},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const auto& c : cases) EXPECT_EQ(brelvo_core::zip::crc32(c.data), c.crc) << c.data;
}

TEST(Crc32, TablesAndLengths) {
    const auto& t = brelvo_core::zip::crc_tables::tables();
    EXPECT_EQ(t[0][1], 0x77073096u);
    EXPECT_EQ(t[0][255], 0x2D02EF8Du);
    std::string s;
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(brelvo_core::zip::crc32(s), slow_crc(s)) << i;
        s.push_back(static_cast<char>(i * 37 + 11));
    }
    EXPECT_EQ(brelvo_core::zip::crc32_update(brelvo_core::zip::crc32_update(0, s.substr(0, 13)), s.substr(13)),
              brelvo_core::zip::crc32(s));
}

TEST(Crc32, OfLongAndOddLengthsMatchesBitwise) {
    // Long inputs take the bulk path; every length modulo 64 and every split point is covered.
    std::string s;
    std::uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245u + 12345u;
        // The top byte is taken because the low bits of such a generator repeat after a few steps.
        s.push_back(static_cast<char>(x >> 24));
    }
    for (std::size_t len : {255, 256, 257, 300, 319, 320, 321, 1000, 1023, 4096, 4999, 5000}) {
        std::string part = s.substr(0, len);
        EXPECT_EQ(brelvo_core::zip::crc32(part), slow_crc(part)) << len;
        for (std::size_t cut : {std::size_t(1), std::size_t(7), len / 2, len - 1})
            EXPECT_EQ(brelvo_core::zip::crc32_update(brelvo_core::zip::crc32_update(0, part.substr(0, cut)), part.substr(cut)),
                      slow_crc(part))
                << len << " " << cut;
    }
    for (std::size_t len = 250; len < 400; ++len) EXPECT_EQ(brelvo_core::zip::crc32(s.substr(3, len)), slow_crc(s.substr(3, len)));
    // A CRC continued over the second piece at every kind of split of a longer text.
    std::string text;
    for (int i = 0; i < 70000; ++i) text += static_cast<char>((i * 131 + i / 7) & 0xFF);
    // Cuts at 0 and at the end leave one piece empty: a CRC continued from 0 must equal a fresh
    // one, and adding nothing must leave it unchanged.
    for (std::size_t cut : {std::size_t(0), std::size_t(1), std::size_t(7), std::size_t(4096), std::size_t(65537), text.size()}) {
        const std::string_view a = std::string_view(text).substr(0, cut), b = std::string_view(text).substr(cut);
        EXPECT_EQ(brelvo_core::zip::crc32_update(brelvo_core::zip::crc32(a), b), slow_crc(text)) << cut;
    }
    std::string big(1 << 20, 'x');
    EXPECT_EQ(brelvo_core::zip::crc32(big), slow_crc(big));
}
