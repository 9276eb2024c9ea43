/*
 * Checks the sheet-name rules of a workbook from two sides. A table of name lists goes through
 * `validate::validate`, and each failing list must give one error code and one exact message,
 * which pins both the wording and the order of the rules. The second test calls the helpers that
 * take one name at a time; there the caller keeps the set of names seen so far and carries it from
 * call to call.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brelvo_core/error.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/write/validate.hpp"

using brelvo_core::ErrorCode;
namespace model = brelvo_core::model;
namespace validate = brelvo_core::validate;

namespace {

// Sheets are added in the order of `names`, with duplicates and empty strings kept, because the
// rules under test depend on position.
model::Workbook workbook_of(const std::vector<std::string>& names) {
    model::Workbook wb;
    for (const std::string& name : names) {
        model::Sheet sheet;
        sheet.name = name;
        wb.sheets.push_back(std::move(sheet));
    }
    return wb;
}

// `n` counts copies of `unit`, not bytes: two copies of "中" are two characters in six bytes. Zero
// or less gives an empty string.
std::string repeat(std::string_view unit, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += unit;
    return s;
}

struct Expected {
    ErrorCode code;
    std::string message;
};

}  // namespace

TEST(Validate, RulesInOrderWithExactMessages) {
    const std::string forbidden = " contains a forbidden character (: \\ / ? * [ ])";
    const std::string unstorable = " contains a character that cannot be stored in a workbook";
    struct Case {
        std::vector<std::string> names;
        std::optional<Expected> error;
    };
    // Length is counted in code points: 30 letters plus `e` and U+0301 make 32 and fail, 29 plus
    // the same two make 31 and pass. Names are judged in list order, so `{"a", "", "A"}` stops at
    // the empty second name before the duplicate third. Duplicates are found by lower case, where
    // a final sigma becomes `ς`, so `ΟΔΟΣ` meets `οδος` but not `οδοσ`. Messages quote the
    // offending name in its own spelling, with special characters escaped.
    const Case cases[] = {
        {{}, Expected{ErrorCode::EmptyWorkbook, "a workbook needs at least one sheet"}},
        {{"Sheet1"}, std::nullopt},
        {{""}, Expected{ErrorCode::InvalidSheetName, "sheet name must not be empty"}},
        {{repeat("a", 31)}, std::nullopt},
        {{repeat("a", 32)},
         Expected{ErrorCode::InvalidSheetName, "sheet name \"" + repeat("a", 32) + "\" exceeds 31 characters"}},
        {{repeat("é", 31)}, std::nullopt},   // 62 bytes
        {{repeat("中", 31)}, std::nullopt},  // 93 bytes
        {{repeat("é", 32)},
         Expected{ErrorCode::InvalidSheetName, "sheet name \"" + repeat("é", 32) + "\" exceeds 31 characters"}},
        {{repeat("a", 30) + "e\u0301"},      // e + combining accent counts two
         Expected{ErrorCode::InvalidSheetName,
                  "sheet name \"" + repeat("a", 30) + "e\\u{301}\" exceeds 31 characters"}},
        {{repeat("a", 29) + "e\u0301"}, std::nullopt},
        {{"Q1/Q2"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"Q1/Q2\"" + forbidden}},
        {{"a:b"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"a:b\"" + forbidden}},
        {{"a\\b"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"a\\\\b\"" + forbidden}},
        {{"a?"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"a?\"" + forbidden}},
        {{"*"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"*\"" + forbidden}},
        {{"[x"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"[x\"" + forbidden}},
        {{"x]"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"x]\"" + forbidden}},
        {{repeat("b", 39) + ":"},  // too long wins over the forbidden character
         Expected{ErrorCode::InvalidSheetName, "sheet name \"" + repeat("b", 39) + ":\" exceeds 31 characters"}},
        {{"Sales \"Q1\": EU"},
         Expected{ErrorCode::InvalidSheetName, "sheet name \"Sales \\\"Q1\\\": EU\"" + forbidden}},
        {{"Data", "DATA"}, Expected{ErrorCode::DuplicateSheetName, "duplicate sheet name \"DATA\""}},
        {{"a", "", "A"}, Expected{ErrorCode::InvalidSheetName, "sheet name must not be empty"}},
        {{"A", "a", ""}, Expected{ErrorCode::DuplicateSheetName, "duplicate sheet name \"a\""}},
        {{"ΟΔΟΣ", "οδος"}, Expected{ErrorCode::DuplicateSheetName, "duplicate sheet name \"οδος\""}},
        {{"ΟΔΟΣ", "οδοσ"}, std::nullopt},
        {{"Straße", "STRASSE"}, std::nullopt},
        {{"x", "y", "Y"}, Expected{ErrorCode::DuplicateSheetName, "duplicate sheet name \"Y\""}},
        {{"İ", "i\u0307"}, Expected{ErrorCode::DuplicateSheetName, "duplicate sheet name \"i\\u{307}\""}},
        {{"é", "e\u0301"}, std::nullopt},  // no normalisation
        {{" 'lead", "trail' "}, std::nullopt},
        {{"a\tb"}, std::nullopt},
        {{"tab\t" + repeat("c", 28)},
         Expected{ErrorCode::InvalidSheetName, "sheet name \"tab\\t" + repeat("c", 28) + "\" exceeds 31 characters"}},
        {{"line\nfeed", "cr\r"}, std::nullopt},
        // Characters XML cannot carry are stored as escapes of the escaped-string type, so
        // they pass; bytes that are not UTF-8 would be stored as U+FFFD: refused.
        {{"a\x01"}, std::nullopt},
        {{std::string("\0", 1)}, std::nullopt},
        {{"x", "x\x1f"}, std::nullopt},
        {{"bad\uffff"}, std::nullopt},
        {{"\ufffe"}, std::nullopt},
        {{"a\x01", "A\x01"}, Expected{ErrorCode::DuplicateSheetName, "duplicate sheet name \"A\\u{1}\""}},
        {{"a\xff"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"a\ufffd\"" + unstorable}},
        {{"a\x01:"}, Expected{ErrorCode::InvalidSheetName, "sheet name \"a\\u{1}:\"" + forbidden}},
        {{"\x7f\u0085\u00ad\ufffd"}, std::nullopt},  // kept by the escape, so storable
    };
    for (const Case& c : cases) {
        const auto wb = workbook_of(c.names);
        const auto result = validate::validate(wb);
        // `back()` on an empty list is undefined, so the list without names gets a fixed label.
        std::string label = c.names.empty() ? "<none>" : c.names.back();
        if (!c.error) {
            // The streamed text is evaluated only when the expectation fails, so `error()` is not
            // read from a result that holds a value.
            EXPECT_TRUE(result.has_value()) << label << ": " << result.error().message;
            continue;
        }
        // Has to be an ASSERT, since the next lines read `error()`. A failure here ends the test,
        // and the cases after it are not run.
        ASSERT_FALSE(result.has_value()) << label;
        EXPECT_EQ(result.error().code, c.error->code) << label;
        EXPECT_EQ(result.error().message, c.error->message) << label;
    }
}

TEST(Validate, PerNameHelpersForTheStreamingWriter) {
    brelvo_core::hash::TextSet seen;
    EXPECT_TRUE(validate::check_next_sheet_name("ΟΔΟΣ", seen).has_value());
    ASSERT_EQ(seen.size(), 1u);
    // The set holds the lower-case key, not the spelling passed in, which is how the next call
    // recognises a name that differs only in case.
    EXPECT_TRUE(seen.contains("οδος"));
    const auto dup = validate::check_next_sheet_name("οδος", seen);
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().code, ErrorCode::DuplicateSheetName);
    EXPECT_EQ(seen.size(), 1u);  // failures record nothing
    const auto bad = validate::check_next_sheet_name("a/b", seen);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, ErrorCode::InvalidSheetName);
    EXPECT_EQ(seen.size(), 1u);

    EXPECT_TRUE(validate::check_sheet_name("Sheet1").has_value());
    EXPECT_FALSE(validate::check_sheet_name("").has_value());
    EXPECT_TRUE(validate::sheet_name_storable("a\tb\nc\rd é"));
    // The length is given because the text holds a NUL, at which a view built from the pointer
    // alone would stop: 1 byte for 0x0B, 1 for NUL and 3 for U+FFFF make 5.
    EXPECT_TRUE(validate::sheet_name_storable(std::string_view("\x0b\0\uffff", 5)));
    // 0x80 is a UTF-8 continuation byte with no lead byte before it, so the text is not valid
    // UTF-8.
    EXPECT_FALSE(validate::sheet_name_storable("a\x80"));
    EXPECT_EQ(validate::sheet_name_key("DATA"), "data");
}
