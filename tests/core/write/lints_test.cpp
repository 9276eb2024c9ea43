/*
 * Pins down the warnings reported when a value is clamped or a duplicate merge is dropped. Helper
 * functions turn the offending value into a lint that holds a code and a finished message, and a
 * Diagnostics list collects the lints. The tests fix the code names and numbers, the exact
 * wording, and the order of the list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/write/lints.hpp"

namespace err = brelvo_core::error;
using err::Lint;
using err::LintCode;

TEST(Lints, CodeNames) {
    struct Case {
        LintCode code;
        std::string name;
        int value;
    };
    // The numbers are pinned along with the names, so reordering the enumerators fails here even
    // if every name still matches.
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
    static_assert(sizeof(LintCode) == 1);
}

TEST(Lints, Messages) {
    struct Case {
        Lint lint;
        LintCode code;
        std::string message;
    };
    // The width helper is passed its bound because a width can be clamped at either end, to 0 or
    // 255, while the outline and freeze helpers supply 7 and 16384 themselves. Widths print in
    // plain decimal: 300 has no trailing zeros, and 1e300 becomes a 1 with 300 zeros instead of an
    // exponent.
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
    // Equality goes by content, so two lints built separately for the same range match, and both
    // stay in the list.
    EXPECT_EQ(d[0], d[2]);
    EXPECT_EQ(d[1].code, LintCode::ClampedFreeze);
}
