/*
 * Checks a writer of uncompressed ZIP archives in two ways: field by field at fixed offsets for a
 * tiny archive, and byte for byte against a second, plain writer kept in these tests. The
 * little-endian readers serve the first way. The little-endian appenders build the reference
 * archive for the second, where inputs with many sizes and splits go through the copying and the
 * consuming forms. The size limits are checked from lengths alone, so no test has to allocate
 * gigabytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "brelvo_core/write/crc32.hpp"
#include "brelvo_core/write/zip.hpp"

using brelvo_core::zip::MemberSize;
using brelvo_core::zip::Part;

namespace {

// Each byte goes through unsigned char first, since a plain char of 0x80 or more may be negative
// and its sign bits would spill into the higher bytes. The index is not checked, so callers make
// sure of the length beforehand.
std::uint32_t le32(const std::string& s, std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(s[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
std::uint16_t le16(const std::string& s, std::size_t at) {
    return std::uint16_t(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

TEST(Zip, LayoutOfTwoMembers) {
    std::vector<Part> parts = {{"a.xml", "hello"}, {"empty", ""}};
    auto out = brelvo_core::zip::write_stored(parts);
    ASSERT_TRUE(out.has_value());
    const std::string& z = *out;
    // Per member, 76 is the 30-byte local header plus the 46-byte directory entry, and the name
    // counts twice because both hold it: 91 + 86 + 22 = 199. This is an ASSERT because the reads
    // below use fixed offsets that a shorter string would not have.
    ASSERT_EQ(z.size(), (76 + 10 + 5) + (76 + 10 + 0) + 22u);
    // First local record.
    EXPECT_EQ(le32(z, 0), 0x04034B50u);
    EXPECT_EQ(le16(z, 4), 20);
    EXPECT_EQ(le16(z, 6), 0);
    EXPECT_EQ(le16(z, 8), 0);
    EXPECT_EQ(le16(z, 10), 0);
    // A DOS date of 1 January 1980: year bits 0, month 1 shifted left by 5, day 1. A fixed date
    // keeps the output independent of the clock.
    EXPECT_EQ(le16(z, 12), 0x0021);
    EXPECT_EQ(le32(z, 14), brelvo_core::zip::crc32("hello"));
    EXPECT_EQ(le32(z, 18), 5u);
    EXPECT_EQ(le32(z, 22), 5u);
    EXPECT_EQ(le16(z, 26), 5);
    EXPECT_EQ(le16(z, 28), 0);
    // Name and data are adjacent because the extra-field length just checked is 0.
    EXPECT_EQ(z.substr(30, 10), "a.xmlhello");
    // Second local record: empty data gives CRC 0 and sizes 0.
    std::size_t second = 30 + 5 + 5;
    EXPECT_EQ(le32(z, second), 0x04034B50u);
    EXPECT_EQ(le32(z, second + 14), 0u);
    EXPECT_EQ(le32(z, second + 18), 0u);
    EXPECT_EQ(z.substr(second + 30, 5), "empty");
    // Central directory.
    std::size_t cd = second + 35;
    // The directory starts right after the last local record, here at 40 + 35 = 75.
    EXPECT_EQ(le32(z, cd), 0x02014B50u);
    EXPECT_EQ(le16(z, cd + 4), 20);
    EXPECT_EQ(le16(z, cd + 6), 20);
    EXPECT_EQ(le16(z, cd + 14), 0x0021);
    EXPECT_EQ(le32(z, cd + 16), brelvo_core::zip::crc32("hello"));
    EXPECT_EQ(le32(z, cd + 42), 0u);
    std::size_t cd2 = cd + 46 + 5;
    EXPECT_EQ(le32(z, cd2), 0x02014B50u);
    // Offset 42 of an entry points back to its member's local header: 0 for the first, 40 for the
    // second.
    EXPECT_EQ(le32(z, cd2 + 42), second);
    // End record.
    std::size_t eocd = cd2 + 46 + 5;
    EXPECT_EQ(le32(z, eocd), 0x06054B50u);
    EXPECT_EQ(le16(z, eocd + 8), 2);
    EXPECT_EQ(le16(z, eocd + 10), 2);
    // Two fixed entry parts plus both five-byte names give 102, which is also the distance from
    // the directory at 75 to the end record at 177.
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
    // Each pair is a name length and a data size. A lone member of 2^32 - 2 bytes passes the
    // member limit but its headers push the archive over, while 2^32 - 1 is already refused as a
    // member. In the accepted two-member case the local records end at 2^32 - 200 + 80 = 2^32 -
    // 120, so the directory offset still fits in 32 bits.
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
    pieces.push_back(Part{"a", "head", {"-", "", "body-", "foot"}});
    pieces.push_back(Part{"b", "", {"", ""}});
    // Size covers the data and all tail pieces: 4 + 1 + 0 + 5 + 4 = 14.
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
    // The copy is given away so that the original parts stay intact.
    auto consumed = brelvo_core::zip::write_stored(std::move(copy));
    ASSERT_TRUE(kept && consumed);
    EXPECT_EQ(*kept, *consumed);
    // The checksum must run on across the data and every tail piece, as if they were one string.
    EXPECT_EQ(le32(*kept, 14), brelvo_core::zip::crc32(std::string(300000, 'a') + std::string(70000, 'b') + "c"));
}

namespace {

void add16(std::string& out, std::uint32_t v) {
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}
// The low half goes first, so 0x04034B50 comes out as the bytes 50 4B 03 04.
void add32(std::string& out, std::uint32_t v) {
    add16(out, v & 0xFFFF);
    add16(out, v >> 16);
}

// The stored archive written the plain way, member by member into one string.
std::string reference_archive(const std::vector<Part>& parts) {
    std::string local;
    std::string central;
    for (const Part& part : parts) {
        std::string data = part.data;
        for (const std::string& piece : part.tail) data += piece;
        const auto crc = brelvo_core::zip::crc32(data);
        // Taken before the header is appended, since the directory must point at the record's
        // signature.
        const auto offset = static_cast<std::uint32_t>(local.size());
        add32(local, 0x04034B50);
        // In order: version needed, flags, method 0 for stored, time and date. The directory entry
        // below has one more leading 20, for the version that made it.
        for (std::uint32_t v : {20u, 0u, 0u, 0u, 0x21u}) add16(local, v);
        add32(local, crc);
        add32(local, static_cast<std::uint32_t>(data.size()));
        add32(local, static_cast<std::uint32_t>(data.size()));
        add16(local, static_cast<std::uint32_t>(part.name.size()));
        add16(local, 0);
        local += part.name;
        local += data;
        add32(central, 0x02014B50);
        for (std::uint32_t v : {20u, 20u, 0u, 0u, 0u, 0x21u}) add16(central, v);
        add32(central, crc);
        add32(central, static_cast<std::uint32_t>(data.size()));
        add32(central, static_cast<std::uint32_t>(data.size()));
        add16(central, static_cast<std::uint32_t>(part.name.size()));
        // Extra length, comment length, disk number and internal attributes; the 32-bit zero after
        // them is the external attributes.
        for (int i = 0; i < 4; ++i) add16(central, 0);
        add32(central, 0);
        add32(central, offset);
        central += part.name;
    }
    std::string out = local + central;
    add32(out, 0x06054B50);
    add16(out, 0);
    add16(out, 0);
    add16(out, static_cast<std::uint32_t>(parts.size()));
    add16(out, static_cast<std::uint32_t>(parts.size()));
    add32(out, static_cast<std::uint32_t>(central.size()));
    // The directory follows the local records directly, so their total length is its offset.
    add32(out, static_cast<std::uint32_t>(local.size()));
    add16(out, 0);
    return out;
}

std::string noise(std::size_t n, std::uint32_t seed) {
    std::string s(n, '\0');
    for (char& c : s) {
        // A linear congruential step modulo 2^32. The top byte is used because the low bits of
        // such a generator repeat after short periods. Equal seeds give equal bytes, so failures
        // can be repeated.
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return s;
}

}  // namespace

TEST(Zip, ArchivePiecesMatchThePlainArchive) {
    struct Case {
        std::string name;
        std::vector<Part> parts;
    };
    std::vector<Case> cases;
    cases.push_back({"no members", {}});
    cases.push_back({"empty members", {Part{"a", ""}, Part{"b", "", {"", ""}}, Part{"", ""}}});
    cases.push_back({"pieces after empty data", {Part{"tail only", "", {"", "tail"}}, Part{"small", "abc"}}});
    {
        // A sheet rendered in chunks of 4 MiB and a bit, between a small header and footer.
        Part sheet{"xl/worksheets/sheet1.xml", "<worksheet>"};
        // The lengths differ and are not round, and each chunk has its own seed, so a swapped,
        // lost or shifted chunk changes the result.
        for (std::uint32_t k = 0; k < 5; ++k) sheet.tail.push_back(noise((std::size_t(4) << 20) + 1000 * k + 7, k));
        sheet.tail.push_back("");
        sheet.tail.push_back("</worksheet>");
        cases.push_back({"one big sheet", {Part{"[Content_Types].xml", "<Types/>"}, std::move(sheet)}});
    }
    {
        // Short and long members mixed, pieces just below and at the length moved whole.
        std::vector<Part> many;
        for (std::uint32_t i = 0; i < 3000; ++i) {
            std::string name = "m/" + std::to_string(i) + ".xml";
            if (i % 500 == 7) many.push_back(Part{name, noise(65535, i), {noise(65536, i + 1), "x"}});
            else many.push_back(Part{name, noise(i % 97, i)});
        }
        cases.push_back({"many members", std::move(many)});
    }
    // The directory takes 2000 * 86 = 172000 bytes here, more than the 142000 of the local
    // records.
    cases.push_back({"long directory", std::vector<Part>(2000, Part{std::string(40, 'n'), "d"})});

    for (const Case& c : cases) {
        const std::string want = reference_archive(c.parts);
        auto kept = brelvo_core::zip::build_stored(c.parts);
        std::vector<Part> copy = c.parts;
        auto moved = brelvo_core::zip::build_stored(std::move(copy));
        ASSERT_TRUE(kept && moved) << c.name;
        for (const auto* a : {&*kept, &*moved}) {
            std::uint64_t total = 0;
            for (const std::string& piece : a->pieces) total += piece.size();
            EXPECT_EQ(total, a->size) << c.name;
            EXPECT_EQ(a->size, want.size()) << c.name;
            // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
            EXPECT_TRUE(a->flat() == want) << c.name;
            // Into a destination at an odd address, with guard bytes on both sides.
            std::string out(want.size() + 3, '#');
            a->copy_to(out.data() + 1);
            EXPECT_EQ(out.front(), '#') << c.name;
            EXPECT_EQ(out.substr(out.size() - 2), "##") << c.name;
            EXPECT_TRUE(out.substr(1, want.size()) == want) << c.name;
        }
        // The consuming copy, which gives each piece back once copied, leaves the archive empty.
        {
            auto drained = brelvo_core::zip::build_stored(c.parts);
            ASSERT_TRUE(drained) << c.name;
            std::string out(want.size() + 3, '#');
            // std::move is only a cast, so the object still exists afterwards and its emptied
            // state can be checked below.
            std::move(*drained).move_to(out.data() + 1);
            EXPECT_EQ(out.front(), '#') << c.name;
            EXPECT_EQ(out.substr(out.size() - 2), "##") << c.name;
            EXPECT_TRUE(out.substr(1, want.size()) == want) << c.name;
            EXPECT_TRUE(drained->pieces.empty()) << c.name;
            EXPECT_EQ(drained->size, 0u) << c.name;
        }
        // The consuming flat form, and write_stored, give the same bytes.
        EXPECT_TRUE(std::move(*moved).flat() == want) << c.name;
        EXPECT_TRUE(*brelvo_core::zip::write_stored(c.parts) == want) << c.name;
    }
}

TEST(Zip, ArchiveOfOneString) {
    struct Case {
        std::string bytes;
        std::size_t pieces;
    };
    // An empty string gives no piece at all rather than one empty piece, and 9 MiB stays in a
    // single piece.
    const std::vector<Case> cases = {{"", 0}, {"abc", 1}, {noise(9 << 20, 3), 1}};
    for (const Case& c : cases) {
        auto a = brelvo_core::zip::Archive::of(c.bytes);
        EXPECT_EQ(a.size, c.bytes.size());
        EXPECT_EQ(a.pieces.size(), c.pieces);
        std::string out(c.bytes.size(), '\0');
        a.copy_to(out.data());
        EXPECT_TRUE(out == c.bytes);
        EXPECT_TRUE(a.flat() == c.bytes);
        // The consuming call comes last because the checks before it still need the archive's
        // contents.
        EXPECT_TRUE(std::move(a).flat() == c.bytes);
    }
}
