/*
 * Builds compound files in memory with the cfb writer and checks them with the separate cfb_read
 * reader, which returns an empty string for a good file and a named problem otherwise. Most tests
 * go through build(), which runs create, create_stream, write and close in that order and then
 * hands the bytes to the reader. The planning test calls cfb::plan alone, so that layouts up to 1
 * TiB can be checked without making a file. Its boundary sizes return in tests that write whole
 * files, and one of these files is then damaged field by field to show that the reader notices.
 * Chunks are borrowed until close, so the strings given to write must outlive it.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <string>
#include <vector>

#include "brelvo_core/encrypt/cfb.hpp"
#include "cfb_read.hpp"

namespace cfb = brelvo_core::cfb;

namespace {

// The values repeat every 251 bytes, a prime, so the pattern never lines up with sectors. Since
// 512 mod 251 is 10 and 10 * 131 mod 251 is 55, each 512-byte sector starts 55 higher (mod 251)
// than the one before, and swapped neighbours show up as a difference. A different seed below 251
// changes every byte.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
}

struct Built {
    std::string bytes;
    cfb_read::File file;
    std::string problem;
};

// Expects data to hold an entry for each name, at the same position. It uses EXPECT rather than
// ASSERT because ASSERT needs a function that returns void. A failed step is therefore recorded
// here, and the Built that comes back has an empty problem.
Built build(const std::vector<std::string>& names, const std::vector<std::string>& data) {
    cfb::CompoundFile file = cfb::create();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto index = cfb::create_stream(file, names[i]);
        EXPECT_TRUE(index.has_value()) << names[i];
        if (!index) return {};
        EXPECT_TRUE(cfb::write(file, *index, data[i]).has_value());
    }
    auto bytes = cfb::close(std::move(file));
    EXPECT_TRUE(bytes.has_value());
    Built b;
    if (!bytes) return b;
    b.bytes = std::move(*bytes);
    // The reader gets the finished bytes alone, with nothing from the writer's own state, so the
    // check is independent of how the file was built.
    b.problem = cfb_read::read(b.bytes, b.file);
    return b;
}

}  // namespace

TEST(Cfb, StreamsReadBackWhole) {
    struct Case {
        const char* what;
        std::vector<std::size_t> sizes;
    };
    std::vector<std::size_t> many_small(40);
    // Gives 0, 997, 1994, 2991, 3988, 985 and so on, all below the 4096 cutoff, so every one of
    // these streams belongs in the mini stream.
    for (std::size_t i = 0; i < many_small.size(); ++i) many_small[i] = (i * 997) % 4000;
    // 4000 bytes take 63 mini sectors of 64 bytes, and 30 * 63 is 1890. At 128 entries in a
    // 512-byte sector, that needs 15 mini FAT sectors.
    const std::vector<std::size_t> minifat_over_one_sector(30, 4000);  // 1890 mini sectors, 15 mini FAT sectors
    // A stream of 4096 bytes or more gets ordinary sectors, a shorter one mini sectors. A
    // directory entry takes 128 bytes, four to a sector, and the root takes one too: four streams
    // make 5 entries in 2 sectors, and forty make 41 entries in 11.
    const Case cases[] = {
        {"no streams", {}},
        {"one empty stream", {0}},
        {"both small", {1213, 120}},
        {"at the cutoff", {1213, 4096}},
        {"just under the cutoff", {1213, 4095}},
        {"mini sector edges", {63, 64, 65, 127, 128, 4095, 4096, 4097}},
        {"several megabytes", {1213, 5 * 1024 * 1024 + 17}},
        {"no mini stream", {4096, 10000}},
        {"two directory sectors", {1, 2, 3, 4}},
        {"eleven directory sectors", many_small},
        {"mini FAT over one sector", minifat_over_one_sector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names, data;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            names.push_back("Stream" + std::to_string(i));
            // The index as seed gives streams of equal size different content, so data stored
            // under the wrong name is caught.
            data.push_back(pattern(c.sizes[i], static_cast<unsigned>(i)));
        }
        Built b = build(names, data);
        // Stops here on a problem, because the fields compared below mean little once the reader
        // has given up on the file.
        ASSERT_EQ(b.problem, "");
        EXPECT_EQ(b.file.major, 3);
        EXPECT_EQ(b.file.minor, 0x3E);
        EXPECT_EQ(b.file.sector_shift, 9);
        EXPECT_EQ(b.file.mini_shift, 6);
        EXPECT_EQ(b.file.cutoff, 4096u);
        EXPECT_EQ(b.bytes.size() % 512, 0u);
        ASSERT_EQ(b.file.order, names);  // directory entries in creation order
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(b.file.streams[names[i]], data[i]) << names[i];
        EXPECT_EQ(b.file.entries[0].name, u"Root Entry");
    }
}

TEST(Cfb, ChunksOfOneStreamAreConcatenated) {
    cfb::CompoundFile file = cfb::create();
    auto a = cfb::create_stream(file, "A");
    ASSERT_TRUE(a);
    // Each chunk is under the 4096 cutoff but together they make 6000 bytes, so the placement must
    // follow the total and not a single write. As 3000 is no multiple of 512, the second chunk
    // also starts in the middle of a sector.
    std::string one = pattern(3000, 1), two = pattern(3000, 2);
    ASSERT_TRUE(cfb::write(file, *a, one));
    // An empty chunk between the two must neither add bytes nor end the stream.
    ASSERT_TRUE(cfb::write(file, *a, ""));
    ASSERT_TRUE(cfb::write(file, *a, two));
    auto bytes = cfb::close(std::move(file));
    ASSERT_TRUE(bytes);
    cfb_read::File f;
    ASSERT_EQ(cfb_read::read(*bytes, f), "");
    EXPECT_EQ(f.streams["A"], one + two);
}

TEST(Cfb, DirectoryTreeIsARedBlackSearchTree) {
    // The reader checks order, colours and black heights; names of mixed length and case.
    for (std::size_t n = 1; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::string> names, data;
        for (std::size_t i = 0; i < n; ++i) {
            // The number at the end keeps the names unique. Compound files order names by length
            // first and then without regard to case, so "b7" (stream 7) sorts before "bx1" (stream
            // 1), and creation order differs from tree order.
            std::string name(1, i % 2 ? 'b' : 'A');
            name.append(i % 7, 'x');
            name.append(std::to_string(i));
            names.push_back(std::move(name));
            data.push_back(pattern(i, 0));
        }
        Built b = build(names, data);
        EXPECT_EQ(b.problem, "");
    }
}

TEST(Cfb, StreamNameErrors) {
    struct Case {
        std::string name;
        std::string message;
    };
    // A backslash is doubled in the message, so the name a\b is reported as a\\b. The bytes ed a0
    // 80 encode a lone surrogate, which UTF-8 does not allow. The last name differs from the
    // existing stream only in case, which still counts as a duplicate.
    const Case cases[] = {
        {"", "stream name is empty"},
        {std::string(32, 'x'), "stream name \"" + std::string(32, 'x') + "\" is longer than 31 UTF-16 code units"},
        {"a/b", "stream name \"a/b\" contains one of / \\ : !"},
        {"a\\b", "stream name \"a\\\\b\" contains one of / \\ : !"},
        {"a:b", "stream name \"a:b\" contains one of / \\ : !"},
        {"a!b", "stream name \"a!b\" contains one of / \\ : !"},
        {"\xff", "stream name is not valid UTF-8"},
        {"\xed\xa0\x80", "stream name is not valid UTF-8"},
        {"encryptioninfo", "stream \"encryptioninfo\" already exists"},
    };
    for (const Case& c : cases) {
        // A new file for each case, holding just the one stream that the duplicate case collides
        // with.
        cfb::CompoundFile file = cfb::create();
        ASSERT_TRUE(cfb::create_stream(file, "EncryptionInfo"));
        auto r = cfb::create_stream(file, c.name);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.message);
    }
    // 31 code units is the limit; a character above U+FFFF counts two.
    cfb::CompoundFile file = cfb::create();
    EXPECT_TRUE(cfb::create_stream(file, std::string(31, 'y')));
    // 29 letters and a surrogate pair make 31 units, which just fits; the next line has 30 letters
    // and so reaches 32.
    EXPECT_TRUE(cfb::create_stream(file, std::string(29, 'z') + "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(cfb::create_stream(file, std::string(30, 'z') + "\xF0\x9F\x98\x80"));
    // Only two streams were created in this file, so index 7 refers to none.
    EXPECT_EQ(cfb::write(file, 7, "x").error(), "no such stream");
}

TEST(Cfb, PlanNeedsDifatSectorsPastTheHeadersFatEntries) {
    struct Case {
        std::uint64_t size;
        std::uint16_t major;
        std::uint32_t fat, difat;
    };
    // A FAT sector maps 128 sectors (1024 in version 4) and a DIFAT sector lists 127 FAT
    // sectors (1023). The FAT maps itself, the DIFAT and, beside the big stream, one
    // directory sector, one mini FAT sector and the mini stream (3 sectors; 1 in version 4).
    const std::uint64_t s = 512;
    // In the first case the big stream has 122 sectors; with 5 others and 1 FAT sector that is
    // 128, exactly what one FAT sector maps. One more byte adds a sector and so a second FAT
    // sector. For 2 GiB, 4194304 + 5 + 33029 + 260 sectors need 33029 FAT sectors, and the 32920
    // beyond the header's 109 need 260 DIFAT sectors.
    const Case cases[] = {
        {s * (128 - 1 - 5), 3, 1, 0},
        {s * (128 - 1 - 5) + 1, 3, 2, 0},
        {s * (109 * 128 - 109 - 5), 3, 109, 0},  // the header's 109 FAT entries, all used
        {s * (109 * 128 - 109 - 5) + 1, 3, 110, 1},
        {s * (236 * 128 - 236 - 1 - 5), 3, 236, 1},  // 109 + 127 FAT sectors fill one DIFAT sector
        {s * (236 * 128 - 236 - 1 - 5) + 1, 3, 237, 2},
        {std::uint64_t{1} << 31, 3, 33029, 260},  // the largest stream of version 3
        {(std::uint64_t{1} << 31) + 1, 4, 513, 1},
        {std::uint64_t{1} << 40, 4, 262401, 257},  // 1 TiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::uint64_t sizes[] = {1213, c.size};
        auto layout = cfb::plan(sizes);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->major, c.major);
        EXPECT_EQ(layout->sector_shift, c.major == 3 ? 9 : 12);
        const std::uint64_t sector = std::uint64_t{1} << layout->sector_shift;
        const std::uint64_t per_sector = sector / 4;
        EXPECT_EQ(layout->fat_sectors, c.fat);
        EXPECT_EQ(layout->difat_sectors, c.difat);
        // The FAT is the smallest that maps every sector, its own and the DIFAT's included.
        EXPECT_GE(std::uint64_t{layout->fat_sectors} * per_sector, layout->total_sectors);
        // Together with the line above this pins the count from both sides: one FAT sector fewer
        // could not map the file.
        EXPECT_LT(std::uint64_t{layout->fat_sectors - 1} * per_sector, layout->total_sectors);
        // The FAT fills the sectors from 0 on and the DIFAT follows directly, so the first DIFAT
        // sector has the number of FAT sectors as its index.
        EXPECT_EQ(layout->first_difat, c.difat ? layout->fat_sectors : cfb::kEndOfChain);
        EXPECT_EQ(layout->dir_sectors, 1u);
        EXPECT_EQ(layout->mini_stream_sectors, c.major == 3 ? 3u : 1u);
        const cfb::Placement& big = layout->streams[1];
        EXPECT_FALSE(big.mini);
        EXPECT_EQ(big.count, (c.size + sector - 1) / sector);
        // The big stream is the last thing in the file, so its end is also the end of the sectors.
        EXPECT_EQ(std::uint64_t{big.start} + big.count, layout->total_sectors);
        EXPECT_TRUE(layout->streams[0].mini);
        EXPECT_EQ(layout->streams[0].count, 19u);  // 1213 bytes in 64-byte mini sectors
    }
    // 2^60 bytes need 2^48 sectors of 4096 bytes, far more than a 32-bit sector number can count.
    // With the largest 64-bit value, rounding up to whole sectors would itself wrap around, so
    // plan must refuse before such a sum misleads it.
    for (std::uint64_t huge : {std::uint64_t{1} << 60, ~std::uint64_t{0}}) {
        const std::uint64_t too_big[] = {1213, huge};
        auto r = cfb::plan(too_big);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "file too large");
    }
}

TEST(Cfb, DifatAtItsBoundariesReadsBack) {
    // Whole files at the edges of the planning cases above, through the strict reader.
    struct Case {
        std::uint64_t size;
        std::uint32_t fat, difat;
    };
    const std::uint64_t s = 512;
    const Case cases[] = {
        {s * (109 * 128 - 109 - 5), 109, 0},
        {s * (109 * 128 - 109 - 5) + 1, 110, 1},
        {s * (236 * 128 - 236 - 1 - 5), 236, 1},
        {s * (236 * 128 - 236 - 1 - 5) + 1, 237, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::vector<std::string> names{"EncryptionInfo", "EncryptedPackage"};
        const std::vector<std::string> data{pattern(1213, 1), pattern(c.size, 2)};
        Built b = build(names, data);
        ASSERT_EQ(b.problem, "");
        EXPECT_EQ(b.file.major, 3);
        EXPECT_EQ(b.file.fat_sectors, c.fat);
        EXPECT_EQ(b.file.difat_sectors, c.difat);
        // The leading 1 is the header, which fills one sector's space but has no sector number.
        // The 5 are the directory, the mini FAT and the three mini stream sectors.
        EXPECT_EQ(b.bytes.size(), 512 * (std::size_t{1} + c.fat + c.difat + 5 + (c.size + s - 1) / s));
        // Compared inside EXPECT_TRUE so that a mismatch does not print strings of several
        // megabytes.
        EXPECT_TRUE(b.file.streams["EncryptionInfo"] == data[0]);
        EXPECT_TRUE(b.file.streams["EncryptedPackage"] == data[1]);
    }
}

TEST(Cfb, StrictReaderRefusesDamagedFiles) {
    // The reader's checks bite: each damage to a good file (with a DIFAT sector) is named.
    const std::uint64_t big = 512 * (109 * 128 - 109 - 5) + 1;
    const std::vector<std::string> names{"EncryptionInfo", "EncryptedPackage"};
    const std::vector<std::string> data{pattern(1213, 1), pattern(big, 2)};
    const Built good = build(names, data);
    // Only if the undamaged file passes can each problem below be put down to its own damage.
    ASSERT_EQ(good.problem, "");
    const std::uint64_t sizes[] = {1213, big};
    // Planned from the same sizes in the same order, so its sector numbers say where each
    // structure lies in good.bytes.
    const cfb::Layout layout = *cfb::plan(sizes);
    // Sector 0 starts after the 512-byte header, hence the + 1.
    auto sector = [](std::uint32_t s) { return (std::size_t{s} + 1) * 512; };
    // Relies on the FAT filling the first sectors in order. Entry 130, for example, is the third
    // in FAT sector 1: 1024 + 4 * 2 gives byte 1032.
    auto fat_entry = [&](std::uint32_t s) { return sector(s / 128) + 4 * (s % 128); };
    const std::size_t minifat_entry0 = sector(layout.first_minifat);
    // Byte 116 of a directory entry holds the start sector and byte 120 the size. The root comes
    // first in the directory, and its fields describe the mini stream.
    const std::size_t root_start = sector(layout.first_dir) + 116;
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int width;  // bytes written, little-endian
        std::string problem;
    };
    // A DIFAT sector has 127 entries and then, at byte 508, the link to the next. 0xFFFFFFFF marks
    // a free sector and 0xFFFFFFFE the end of a chain, so the two give different problems at the
    // same place. The good file has 110 FAT sectors, so counts of 109 and 111 miss it by one on
    // either side. A mini stream size of 1000 needs two sectors while the chain has three.
    const Case cases[] = {
        {"major 4 with 512-byte sectors", 26, 4, 2, "major version and sector shift"},
        {"major 3 with 4096-byte sectors", 30, 12, 2, "major version and sector shift"},
        {"minor version", 24, 0x3B, 2, "minor version"},
        {"mini sector shift", 32, 7, 2, "mini sector shift"},
        {"reserved header bytes", 36, 1, 1, "header reserved bytes"},
        {"directory sector count in version 3", 40, 1, 4, "version 3 directory sector count not zero"},
        {"mini stream cutoff", 56, 2048, 4, "mini stream cutoff"},
        {"DIFAT chain not ended", sector(layout.first_difat) + 508, 0xFFFFFFFF, 4, "DIFAT chain end"},
        {"DIFAT lists a FAT sector twice", sector(layout.first_difat), 0, 4, "FAT sector out of range or shared"},
        {"FAT count short of the DIFAT", 44, 109, 4, "DIFAT sector beyond the FAT count"},
        {"FAT count past the DIFAT", 44, 111, 4, "FAT sector out of range or shared"},
        {"DIFAT sector unmarked", fat_entry(layout.first_difat), 0xFFFFFFFF, 4, "DIFAT sector not marked"},
        {"directory chain loops", fat_entry(layout.first_dir), layout.first_dir, 4,
         "directory: chain out of range, looping, shared or running into a special sector"},
        {"stream chain cut short", fat_entry(layout.streams[1].start + 10), 0xFFFFFFFE, 4, "stream length"},
        {"stream chain runs into free space", fat_entry(layout.streams[1].start + 10), 0xFFFFFFFF, 4,
         "stream: chain out of range, looping, shared or running into a special sector"},
        {"mini stream chain too long", root_start + 4, 1000, 4, "mini stream chain length"},
        {"mini chain loops", minifat_entry0, 0, 4, "mini chain out of range, looping or shared"},
        {"mini FAT count", 64, 2, 4, "mini FAT sector count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages its own copy, so one damage can't hide or cause another.
        std::string bytes = good.bytes;
        for (int i = 0; i < c.width; ++i) bytes[c.at + i] = static_cast<char>((c.value >> (8 * i)) & 0xFF);
        cfb_read::File f;
        EXPECT_EQ(cfb_read::read(bytes, f), c.problem);
    }
}

TEST(Cfb, StreamOverTwoGibibytesGetsVersionFour) {
    // Version 3 records no stream over 2 GiB. The stream is one 1 MiB chunk given again and
    // again (chunks are borrowed, not copied), so only the file itself takes memory; the
    // address space stays bounded all the same (but for an address-sanitized build, which
    // reserves terabytes of it up front).
#ifndef __SANITIZE_ADDRESS__
    const rlim_t limit = rlim_t{4} << 30;
    // Lowers the soft and the hard limit together, and nothing in the test puts them back. A file
    // just over 2 GiB fits below 4 GiB once but not twice, so a second full copy in close or in
    // the reader would fail.
    const rlimit cap{limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &cap), 0);
#endif
    const std::string chunk = pattern(std::size_t{1} << 20, 3);
    const std::uint64_t size = (std::uint64_t{1} << 31) + 1;
    const std::string info = pattern(1213, 1);
    cfb::CompoundFile file = cfb::create();
    auto a = cfb::create_stream(file, "EncryptionInfo");
    auto b = cfb::create_stream(file, "EncryptedPackage");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(cfb::write(file, *a, info));
    // 2 GiB + 1 byte makes 2048 full chunks and a last write of a single byte.
    for (std::uint64_t left = size; left > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        ASSERT_TRUE(cfb::write(file, *b, std::string_view(chunk).substr(0, n)));
        left -= n;
    }
    auto bytes = cfb::close(std::move(file));
    ASSERT_TRUE(bytes);
    cfb_read::File f;
    // With 1 MiB given here, the small stream is compared through streams, and the big one in
    // place through sector_offsets.
    ASSERT_EQ(cfb_read::read(*bytes, f, 1 << 20), "");
    EXPECT_EQ(f.major, 4);
    EXPECT_EQ(f.sector_size, 4096u);
    EXPECT_EQ(f.fat_sectors, 513u);
    EXPECT_EQ(f.difat_sectors, 1u);
    EXPECT_EQ(f.streams["EncryptionInfo"], info);
    // Entry 0 is the root, so the second stream created is entry 2.
    EXPECT_EQ(f.entries[2].size, size);
    const std::vector<std::size_t>& offsets = f.sector_offsets["EncryptedPackage"];
    ASSERT_EQ(offsets.size(), (size + 4095) / 4096);
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // The size is one byte more than 524288 sectors of 4096, so the last sector holds only one
        // byte of the stream.
        const std::size_t n = i + 1 < offsets.size() ? 4096 : 1;
        // A chunk covers 256 sectors, so sector 256 must again match the chunk from its start.
        const std::string_view want = std::string_view(chunk).substr((i % 256) * 4096, n);
        if (std::string_view(*bytes).substr(offsets[i], n) != want) {
            ADD_FAILURE() << "sector " << i << " of the stream differs";
            // Stops at the first difference, as one misplaced chain could otherwise report
            // hundreds of thousands.
            break;
        }
    }
}
