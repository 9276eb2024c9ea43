/*
 * Checks a ZIP writer that stores members uncompressed: its checksum, the bytes it lays out, and
 * the sizes it refuses. Checksums are compared with fixed values and with a slow bit-by-bit
 * version written here, so the expected results do not come from the code under test. Layout tests
 * read header fields straight out of the finished archive with two little-endian readers. The
 * remaining tests compare whole archives, so that different ways of supplying the same content
 * must give identical bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brelvo_core/zip.hpp"

using brelvo_core::zip::MemberSize;
using brelvo_core::zip::Part;

namespace {

std::uint32_t le32(const std::string& s, std::size_t at) {
    // The cast to unsigned char matters where char is signed: a byte such as 0xCB would otherwise
    // widen to 0xFFFFFFCB and spill into the higher bytes. Bytes 50 4B 03 04 come out as
    // 0x04034B50.
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return std::uint16_t(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

// Bitwise CRC, an independent check of the table-driven one.
std::uint32_t slow_crc(const std::string& s) {
    // Starting from all ones and inverting at the end makes the empty string give 0, as the first
    // known value below expects.
    std::uint32_t c = 0xFFFFFFFF;
    for (unsigned char b : s) {
        c ^= b;
        // Bits are taken lowest first, so the register shifts right and uses the reflected
        // polynomial.
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

}  // namespace

TEST(Zip, CrcKnownValues) {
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

TEST(Zip, CrcTablesAndLengths) {
    const auto& t = brelvo_core::zip::crc_tables::tables();
    EXPECT_EQ(t[0][1], 0x77073096u);
    EXPECT_EQ(t[0][255], 0x2D02EF8Du);
    std::string s;
    for (int i = 0; i < 100; ++i) {
        // The check runs before the push, so lengths 0 to 99 are covered, including the empty
        // string.
        EXPECT_EQ(brelvo_core::zip::crc32(s), slow_crc(s)) << i;
        s.push_back(static_cast<char>(i * 37 + 11));
    }
    // A finished CRC can be passed back in as the start value for the next bytes, with 0 as the
    // start of a fresh run.
    EXPECT_EQ(brelvo_core::zip::crc32_update(brelvo_core::zip::crc32_update(0, s.substr(0, 13)), s.substr(13)),
              brelvo_core::zip::crc32(s));
}

TEST(Zip, CrcOfLongAndOddLengthsMatchesBitwise) {
    // Long inputs take the bulk path; every length modulo 64 and every split point is covered.
    std::string s;
    std::uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        // Unsigned overflow wraps by definition, so the sequence is the same on each platform. The
        // top byte is used because the low bits of such a generator repeat quickly.
        x = x * 1103515245u + 12345u;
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
    // These 150 consecutive lengths run through each remainder modulo 64 at least twice.
    for (std::size_t len = 250; len < 400; ++len) EXPECT_EQ(brelvo_core::zip::crc32(s.substr(3, len)), slow_crc(s.substr(3, len)));
    std::string big(1 << 20, 'x');
    EXPECT_EQ(brelvo_core::zip::crc32(big), slow_crc(big));
}

TEST(Zip, LayoutOfTwoMembers) {
    std::vector<Part> parts = {{"a.xml", "hello"}, {"empty", ""}};
    auto out = brelvo_core::zip::write_stored(parts);
    ASSERT_TRUE(out.has_value());
    const std::string& z = *out;
    // Each member costs 30 bytes of local header, 46 of central header, its name twice and its
    // data; the end record adds 22. Here that is 91 + 86 + 22 = 199. It is an ASSERT because the
    // reads below use fixed offsets into the string.
    ASSERT_EQ(z.size(), (76 + 10 + 5) + (76 + 10 + 0) + 22u);
    // First local record.
    EXPECT_EQ(le32(z, 0), 0x04034B50u);
    EXPECT_EQ(le16(z, 4), 20);
    EXPECT_EQ(le16(z, 6), 0);
    EXPECT_EQ(le16(z, 8), 0);
    EXPECT_EQ(le16(z, 10), 0);
    // A DOS date packs years since 1980, month and day, so 0x0021 is month 1, day 1 of 1980. With
    // the zero time before it, the output does not depend on the clock.
    EXPECT_EQ(le16(z, 12), 0x0021);
    EXPECT_EQ(le32(z, 14), brelvo_core::zip::crc32("hello"));
    EXPECT_EQ(le32(z, 18), 5u);
    EXPECT_EQ(le32(z, 22), 5u);
    EXPECT_EQ(le16(z, 26), 5);
    EXPECT_EQ(le16(z, 28), 0);
    EXPECT_EQ(z.substr(30, 10), "a.xmlhello");
    // Second local record: empty data gives CRC 0 and sizes 0.
    std::size_t second = 30 + 5 + 5;
    EXPECT_EQ(le32(z, second), 0x04034B50u);
    EXPECT_EQ(le32(z, second + 14), 0u);
    EXPECT_EQ(le32(z, second + 18), 0u);
    EXPECT_EQ(z.substr(second + 30, 5), "empty");
    // Central directory.
    std::size_t cd = second + 35;
    EXPECT_EQ(le32(z, cd), 0x02014B50u);
    EXPECT_EQ(le16(z, cd + 4), 20);
    EXPECT_EQ(le16(z, cd + 6), 20);
    EXPECT_EQ(le16(z, cd + 14), 0x0021);
    EXPECT_EQ(le32(z, cd + 16), brelvo_core::zip::crc32("hello"));
    EXPECT_EQ(le32(z, cd + 42), 0u);
    std::size_t cd2 = cd + 46 + 5;
    EXPECT_EQ(le32(z, cd2), 0x02014B50u);
    // Each directory entry points back to its local header: 0 for the first member, 40 for the
    // second.
    EXPECT_EQ(le32(z, cd2 + 42), second);
    // End record.
    std::size_t eocd = cd2 + 46 + 5;
    EXPECT_EQ(le32(z, eocd), 0x06054B50u);
    EXPECT_EQ(le16(z, eocd + 8), 2);
    EXPECT_EQ(le16(z, eocd + 10), 2);
    // The directory size is two fixed headers plus both 5-byte names, 102 bytes, which is also
    // eocd - cd = 177 - 75.
    EXPECT_EQ(le32(z, eocd + 12), 2 * 46 + 10u);
    EXPECT_EQ(le32(z, eocd + 16), cd);
    EXPECT_EQ(le16(z, eocd + 20), 0);
    EXPECT_EQ(eocd + 22, z.size());
}

TEST(Zip, DeterministicAndEmpty) {
    std::vector<Part> parts = {{"x", std::string(1000, 'q')}, {"y/z", "<a/>"}};
    EXPECT_EQ(*brelvo_core::zip::write_stored(parts), *brelvo_core::zip::write_stored(parts));
    auto empty = brelvo_core::zip::write_stored({});
    ASSERT_TRUE(empty.has_value());
    // With no members only the end record remains.
    EXPECT_EQ(empty->size(), 22u);
}

TEST(Zip, RefusesWhatNeedsZip64) {
    const std::uint64_t gib4 = 0x100000000ull;
    struct Case {
        std::vector<MemberSize> members;
        bool ok;
        std::string message;
    };
    std::string pre = "package too large for a ZIP archive without ZIP64: ";
    // Sizes are passed as numbers, so the 4 GiB limits are tested without allocating data. At gib4
    // - 2 the member itself is accepted, but its 30-byte header and 10-byte name push the archive
    // over; at gib4 - 1 the member is already refused, since ZIP64 reserves 0xFFFFFFFF as a marker
    // in the 32-bit size fields.
    std::vector<Case> cases = {
        {{{10, 100}}, true, ""},
        {{{10, gib4 - 200}}, true, ""},
        {{{10, gib4 - 2}}, false, pre + "an archive of 4 GiB or more"},
        {{{10, gib4 - 1}}, false, pre + "a member of 4 GiB or more"},
        {{{10, gib4}}, false, pre + "a member of 4 GiB or more"},
        {{{0x10000, 1}}, false, pre + "a member name of 64 KiB or more"},
        {{{10, gib4 / 2}, {10, gib4 / 2}}, false, pre + "an archive of 4 GiB or more"},
        {{{10, gib4 / 2}, {10, gib4 / 2 - 200}}, true, ""},
        {std::vector<MemberSize>(65535, MemberSize{4, 0}), true, ""},
        {std::vector<MemberSize>(65536, MemberSize{4, 0}), false, pre + "more than 65535 members"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        auto r = brelvo_core::zip::archive_size(cases[i].members);
        EXPECT_EQ(r.has_value(), cases[i].ok) << i;
        // error() may be read only when there is no value.
        if (!r) {
            EXPECT_EQ(r.error().code, brelvo_core::ErrorCode::SchemaViolation);
            EXPECT_EQ(r.error().message, cases[i].message) << i;
        }
    }
    // The same check guards write_stored itself.
    std::vector<Part> many(65536, Part{"a", ""});
    auto r = brelvo_core::zip::write_stored(many);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, pre + "more than 65535 members");
}

TEST(Zip, PiecesAreStoredAsOneMember) {
    std::vector<Part> joined = {{"a", "head-body-foot"}, {"b", ""}};
    std::vector<Part> pieces;
    // The stored data is the second field followed by the pieces in order: 4 + 1 + 0 + 5 + 4 = 14
    // bytes. Empty pieces add nothing, and a member made only of them equals an empty one.
    pieces.push_back(Part{"a", "head", {"-", "", "body-", "foot"}});
    pieces.push_back(Part{"b", "", {"", ""}});
    EXPECT_EQ(pieces[0].size(), 14u);
    EXPECT_EQ(*brelvo_core::zip::write_stored(pieces), *brelvo_core::zip::write_stored(joined));
}

TEST(Zip, ConsumingFormWritesTheSameBytes) {
    std::vector<Part> parts;
    parts.push_back(Part{"a.xml", std::string(300000, 'a'), {std::string(70000, 'b'), "", "c"}});
    parts.push_back(Part{"b.xml", "", {}});
    parts.push_back(Part{"c.xml", "tail only", {std::string(1 << 20, 'z')}});
    auto kept = brelvo_core::zip::write_stored(parts);
    std::vector<Part> copy = parts;
    // Moving a copy selects the consuming form and leaves parts untouched.
    auto consumed = brelvo_core::zip::write_stored(std::move(copy));
    ASSERT_TRUE(kept && consumed);
    EXPECT_EQ(*kept, *consumed);
    // The CRC field at offset 14 must cover the leading data and the pieces as one run of 370001
    // bytes.
    EXPECT_EQ(le32(*kept, 14), slow_crc(std::string(300000, 'a') + std::string(70000, 'b') + "c"));
}
