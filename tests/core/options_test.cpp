/*
 * Covers the lint notices with their codes and messages, the defaults of the write options and
 * result, and the keyed hash with the map and set that use it. The lint tests build notices
 * through helper functions and then collect some in a Diagnostics list. The hash test compares
 * hashes only with each other, not with fixed numbers, so it makes no demand on their actual
 * values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/options.hpp"
#include "brelvo_core/util/keyed_hash.hpp"

namespace err = brelvo_core::error;
using err::Lint;
using err::LintCode;

TEST(Lints, CodeNames) {
    struct Case {
        LintCode code;
        std::string name;
        int value;
    };
    const std::vector<Case> cases = {
        {LintCode::ClampedColumnWidth, "ClampedColumnWidth", 0},
        {LintCode::ClampedOutlineLevel, "ClampedOutlineLevel", 1},
        {LintCode::DroppedDuplicateMerge, "DroppedDuplicateMerge", 2},
        {LintCode::ClampedFreeze, "ClampedFreeze", 3},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(err::lint_code_name(c.code), c.name);
        EXPECT_EQ(static_cast<int>(c.code), c.value);
    }
    // The codes must fit in one byte, so a wider underlying type stops the build rather than
    // failing a test.
    static_assert(sizeof(LintCode) == 1);
}

TEST(Lints, Messages) {
    struct Case {
        Lint lint;
        LintCode code;
        std::string message;
    };
    // Widths are written without an exponent, unlike the JSON number text: 1e300 becomes a 1 with
    // 300 zeros, and 300 has no ".0". The level 4294967295 is the largest 32-bit unsigned value
    // and would show as -1 if it were printed as signed. The merge range keeps the letter case it
    // was given.
    const std::vector<Case> cases = {
        {err::clamped_column_width(-5, 0), LintCode::ClampedColumnWidth, "column width -5 clamped to 0"},
        {err::clamped_column_width(-1, 0), LintCode::ClampedColumnWidth, "column width -1 clamped to 0"},
        {err::clamped_column_width(300, 255), LintCode::ClampedColumnWidth,
         "column width 300 clamped to 255"},
        {err::clamped_column_width(300.5, 255), LintCode::ClampedColumnWidth,
         "column width 300.5 clamped to 255"},
        {err::clamped_column_width(-0.25, 0), LintCode::ClampedColumnWidth,
         "column width -0.25 clamped to 0"},
        {err::clamped_column_width(1e300, 255), LintCode::ClampedColumnWidth,
         "column width 1" + std::string(300, '0') + " clamped to 255"},
        {err::clamped_outline_level(9), LintCode::ClampedOutlineLevel, "outline level 9 clamped to 7"},
        {err::clamped_outline_level(4294967295u), LintCode::ClampedOutlineLevel,
         "outline level 4294967295 clamped to 7"},
        {err::dropped_duplicate_merge("a1:B2"), LintCode::DroppedDuplicateMerge,
         "duplicate merge a1:B2 dropped"},
        {err::clamped_freeze(20000), LintCode::ClampedFreeze, "freeze split 20000 clamped to 16384"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.lint.code, c.code);
        EXPECT_EQ(c.lint.message, c.message);
    }
}

TEST(Lints, DiagnosticsKeepOrderAndRepeats) {
    err::Diagnostics d;
    EXPECT_TRUE(d.empty());
    d.push_back(err::dropped_duplicate_merge("A1:B2"));
    d.push_back(err::clamped_freeze(16385));
    d.push_back(err::dropped_duplicate_merge("A1:B2"));
    ASSERT_EQ(d.size(), 3u);
    // Equal notices are not merged: the repeated merge stays as a separate third entry, equal to
    // the first one, with the freeze notice still between them.
    EXPECT_EQ(d[0], d[2]);
    EXPECT_EQ(d[1].code, LintCode::ClampedFreeze);
}

TEST(WriteOptions, Defaults) {
    brelvo_core::model::WriteOptions o;
    EXPECT_FALSE(o.password.has_value());
    // Fails if even one of the four properties is set by default.
    EXPECT_FALSE(o.meta.title || o.meta.author || o.meta.subject || o.meta.company);
    brelvo_core::package::WriteResult r;
    EXPECT_TRUE(r.bytes().empty());
    EXPECT_EQ(r.file.size, 0u);
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST(KeyedHash, StableWithinProcessAndTransparent) {
    using brelvo_core::hash::keyed_hash;
    // Equal text must hash alike whether it comes as a literal or a std::string, otherwise lookups
    // with another string type would miss.
    EXPECT_EQ(keyed_hash("abc"), keyed_hash(std::string("abc")));
    EXPECT_NE(keyed_hash("abc"), keyed_hash("abd"));
    // An empty text and a single NUL byte differ only in length, so the length has to influence
    // the hash even where the bytes are zero.
    EXPECT_NE(keyed_hash(""), keyed_hash(std::string_view("\0", 1)));
    // Lengths around the 8-byte block boundary all differ.
    std::vector<std::uint64_t> seen;
    // Lengths 0 to 19 pass the block boundaries at 8 and 16, and the loops below compare each pair
    // once, 190 in all.
    for (std::size_t n = 0; n < 20; ++n) seen.push_back(keyed_hash(std::string(n, 'x')));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        for (std::size_t j = i + 1; j < seen.size(); ++j) EXPECT_NE(seen[i], seen[j]);
    }
    brelvo_core::hash::TextMap<int> map;
    map.emplace("key", 7);
    // Looks up with a string_view although the key was inserted from a literal, so the map has to
    // hash and compare both forms alike.
    EXPECT_EQ(map.find(std::string_view("key"))->second, 7);
    EXPECT_EQ(map.find(std::string_view("kex")), map.end());
    brelvo_core::hash::TextSet set;
    set.emplace("A1:B2");
    EXPECT_TRUE(set.contains(std::string_view("A1:B2")));
}
