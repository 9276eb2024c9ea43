/*
 * Builds compound files in memory and reads them back with a separate test reader, which checks
 * the structure and returns a text that is empty when it finds no problem. build() takes names and
 * contents through create, create_stream, write and close, in that order, and then hands the bytes
 * to the reader. The plan test works from stream sizes alone, so it can cover files of a terabyte
 * without any data. Each test makes its own files and shares no state with the others.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/cfb.hpp"
#include "cfb_read.hpp"

namespace cfb = brelvo_core::cfb;

namespace {

// The bytes repeat every 251 positions, a length that divides neither 64 nor 4096, so neighbouring
// sectors differ and a swapped or misplaced one is noticed. With seed 1 the first bytes are 1, 132
// and 12, the last being 263 - 251. Another seed shifts the sequence, so mixed-up streams show
// too.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed) % 251);
    return s;
}

// `problem` is also empty when build() stopped early; in that case the expectations inside build()
// have already recorded the failure.
struct Built {
    std::string bytes;
    cfb_read::File file;
    std::string problem;
};

// names[i] goes with data[i], so `data` needs at least as many entries as `names`.
Built build(const std::vector<std::string>& names, const std::vector<std::string>& data) {
    cfb::CompoundFile file = cfb::create();
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto index = cfb::create_stream(file, names[i]);
        EXPECT_TRUE(index.has_value()) << names[i];
        // EXPECT does not stop the function, and ASSERT cannot be used in one that returns a
        // value. The explicit return keeps *index from being read on a failure.
        if (!index) return {};
        EXPECT_TRUE(cfb::write(file, *index, data[i]).has_value());
    }
    // Closing consumes the file, so the writes have to be finished by now.
    auto bytes = cfb::close(std::move(file));
    EXPECT_TRUE(bytes.has_value());
    Built b;
    if (!bytes) return b;
    b.bytes = std::move(*bytes);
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
    // The sizes stay below 4000 and thus below the 4096 cutoff, starting with an empty stream; i =
    // 5 gives 4985 % 4000 = 985. Forty streams and the root make 41 entries of 128 bytes, while
    // one 4096-byte sector holds 32.
    for (std::size_t i = 0; i < many_small.size(); ++i) many_small[i] = (i * 997) % 4000;
    // Each stream takes 63 mini sectors of 64 bytes, and one mini FAT sector has room for 1024
    // entries.
    const std::vector<std::size_t> minifat_over_one_sector(30, 4000);  // 1890 mini sectors
    const Case cases[] = {
        {"no streams", {}},
        {"one empty stream", {0}},
        {"both small", {1213, 120}},
        {"at the cutoff", {1213, 4096}},
        {"just under the cutoff", {1213, 4095}},
        {"mini sector edges", {63, 64, 65, 127, 128, 4095, 4096, 4097}},
        {"several megabytes", {1213, 5 * 1024 * 1024 + 17}},
        {"no mini stream", {4096, 10000}},
        {"two directory sectors", many_small},
        {"mini FAT over one sector", minifat_over_one_sector},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names, data;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            names.push_back("Stream" + std::to_string(i));
            data.push_back(pattern(c.sizes[i], static_cast<unsigned>(i)));
        }
        Built b = build(names, data);
        // Fatal, because the fields checked below mean little if the reader stopped at a problem.
        ASSERT_EQ(b.problem, "");
        EXPECT_EQ(b.file.major, 4);
        EXPECT_EQ(b.file.minor, 0x3E);
        EXPECT_EQ(b.file.cutoff, 4096u);
        // The file is whole sectors throughout, header and last sector included.
        EXPECT_EQ(b.bytes.size() % 4096, 0u);
        ASSERT_EQ(b.file.order, names);  // directory entries in creation order
        for (std::size_t i = 0; i < names.size(); ++i) EXPECT_EQ(b.file.streams[names[i]], data[i]) << names[i];
        // The root comes first even when there are no streams.
        EXPECT_EQ(b.file.entries[0].name, u"Root Entry");
    }
}

TEST(Cfb, ChunksOfOneStreamAreConcatenated) {
    cfb::CompoundFile file = cfb::create();
    auto a = cfb::create_stream(file, "A");
    ASSERT_TRUE(a);
    // Each chunk is under the 4096 cutoff but the 6000 bytes together are over it, so placement
    // has to follow the total size and not a single write.
    std::string one = pattern(3000, 1), two = pattern(3000, 2);
    ASSERT_TRUE(cfb::write(file, *a, one));
    // An empty write must succeed and add nothing between the two chunks.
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
            // The index at the end keeps the names unique. For example, i = 8 gives "Ax8" and i =
            // 9 gives "bxx9".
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
    // The invalid UTF-8 cases are a byte that never occurs in UTF-8 and an encoded surrogate. The
    // name is quoted with escapes, so a single backslash appears doubled in the message.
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
        cfb::CompoundFile file = cfb::create();
        // One stream already exists in each round, so the last case collides with it although its
        // letters differ in case.
        ASSERT_TRUE(cfb::create_stream(file, "EncryptionInfo"));
        auto r = cfb::create_stream(file, c.name);
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error(), c.message);
    }
    // 31 code units is the limit; a character above U+FFFF counts two.
    cfb::CompoundFile file = cfb::create();
    EXPECT_TRUE(cfb::create_stream(file, std::string(31, 'y')));
    // 29 + 2 = 31 units are accepted, while the next line has 30 + 2 = 32 and is refused. Counting
    // characters or bytes would give other answers.
    EXPECT_TRUE(cfb::create_stream(file, std::string(29, 'z') + "\xF0\x9F\x98\x80"));
    EXPECT_FALSE(cfb::create_stream(file, std::string(30, 'z') + "\xF0\x9F\x98\x80"));
    // The index is past the two streams made above and must give an error, not an access out of
    // range.
    EXPECT_EQ(cfb::write(file, 7, "x").error(), "no such stream");
}

TEST(Cfb, PlanNeedsDifatSectorsPastTheHeadersFatEntries) {
    struct Case {
        std::uint64_t size;
        std::uint32_t fat, difat;
    };
    // One FAT sector maps 1024 sectors; the FAT maps itself, the DIFAT and the 3 sectors of
    // directory, mini FAT and mini stream next to the big stream.
    const std::uint64_t s = 4096;
    // The cases come in pairs on either side of a limit. 1020 sectors of data, 3 small ones and 1
    // FAT sector make exactly 1024, and one more needs a second FAT sector. The header lists 109
    // FAT sectors, so the 110th calls for a DIFAT sector. That sector holds 1023 entries and a
    // link to the next, so the 1133rd FAT sector needs another.
    const Case cases[] = {
        {s * (1024 - 4), 1, 0},
        {s * (1024 - 3), 2, 0},
        {s * (109 * 1024 - 109 - 3), 109, 0},
        {s * (109 * 1024 - 109 - 2), 110, 1},
        {s * (1132 * 1024 - 1132 - 1 - 3), 1132, 1},  // 109 + 1023 FAT sectors fill one DIFAT sector
        {s * (1132 * 1024 - 1132 - 1 - 2), 1133, 2},
        {std::uint64_t{1} << 40, 262401, 257},  // 1 TiB
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The small stream is what brings in the mini FAT and mini stream counted in the sizes
        // above.
        const std::uint64_t sizes[] = {1213, c.size};
        auto layout = cfb::plan(sizes);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->fat_sectors, c.fat);
        EXPECT_EQ(layout->difat_sectors, c.difat);
        // The FAT is the smallest that maps every sector, its own and the DIFAT's included.
        EXPECT_GE(std::uint64_t{layout->fat_sectors} * 1024, layout->total_sectors);
        // One FAT sector fewer would not reach all sectors; together with the check before it,
        // this pins the smallest count.
        EXPECT_LT(std::uint64_t{layout->fat_sectors - 1} * 1024, layout->total_sectors);
        // The FAT occupies the first sectors from 0 on, so the DIFAT begins at the number equal to
        // the FAT's length.
        EXPECT_EQ(layout->first_difat, c.difat ? layout->fat_sectors : cfb::kEndOfChain);
        const cfb::Placement& big = layout->streams[1];
        EXPECT_FALSE(big.mini);
        EXPECT_EQ(big.count, (c.size + s - 1) / s);
        // The big stream is placed last and ends exactly where the file does.
        EXPECT_EQ(std::uint64_t{big.start} + big.count, layout->total_sectors);
        EXPECT_TRUE(layout->streams[0].mini);
        // 18 mini sectors hold 1152 bytes, so the remaining 61 need a 19th.
        EXPECT_EQ(layout->streams[0].count, 19u);  // 1213 bytes in 64-byte mini sectors
    }
    // The first size needs 2^48 sectors, more than 32-bit sector numbers can count. The second is
    // the largest 64-bit value, where adding 4095 to round up would wrap around to a small number.
    for (std::uint64_t huge : {std::uint64_t{1} << 60, ~std::uint64_t{0}}) {
        const std::uint64_t too_big[] = {1213, huge};
        auto r = cfb::plan(too_big);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), "file too large");
    }
}
