/*
 * Fixes the exact wording of JSON decoding errors, since the comparisons are on whole strings.
 * Numbers are first checked on their own through message_float_text, then inside the messages
 * built by the helper functions. Those helpers give errors without a position. The later tests set
 * one, either by assigning line and column or through syntax_fault, and check the ending that
 * text() then adds.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brelvo_core/json/decode_error.hpp"

using namespace brelvo_core;

TEST(DecodeError, FloatText) {
    struct Case {
        double value;
        const char* text;
    };
    // Plain decimal notation covers 0.00001 up to below 1e16, and whole values in it keep a ".0"
    // so that they still read as floats: 1e15 gives "1000000000000000.0" but 1e16 gives "1e+16".
    // At the small end 1e-6 is already in exponent form. Digits are the shortest that read back to
    // the same double, so 12345678901234567.0 shows as 1.2345678901234568e+16. Negative zero keeps
    // its sign.
    const Case cases[] = {
        {1.0, "1.0"},
        {250.0, "250.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {0.00001, "0.00001"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {2.5, "2.5"},
        {123.25, "123.25"},
        {0.5, "0.5"},
        {0.00012, "0.00012"},
        {-1.5, "-1.5"},
        {1e300, "1e+300"},
        {1e20, "1e+20"},
        {0.1, "0.1"},
        {1234567890123456.0, "1234567890123456.0"},
        {12345678901234567.0, "1.2345678901234568e+16"},
        {123456789012345678.0, "1.2345678901234568e+17"},
        {5e-324, "5e-324"},
        {-2.5e-5, "-0.000025"},
        {9007199254740992.0, "9007199254740992.0"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_float_text(c.value), c.text) << c.text;
}

TEST(DecodeError, Templates) {
    struct Case {
        DecodeError error;
        const char* text;
    };
    // String values are quoted with escapes, so a"b appears as "a\"b", whereas field and variant
    // names go between backticks unchanged, even when empty or when they hold a backtick
    // themselves. The list of expected names changes its wording with its length: one name stands
    // alone, two are joined by "or", and longer lists begin with "one of".
    const Case cases[] = {
        {invalid_type(unexpected::null(), "a sequence"), "invalid type: null, expected a sequence"},
        {invalid_type(unexpected::boolean(true), "u32"), "invalid type: boolean `true`, expected u32"},
        {invalid_type(unexpected::boolean(false), "a string"), "invalid type: boolean `false`, expected a string"},
        {invalid_value(unexpected::unsigned_int(4294967296ULL), "u32"), "invalid value: integer `4294967296`, expected u32"},
        {invalid_value(unexpected::signed_int(-1), "u32"), "invalid value: integer `-1`, expected u32"},
        {invalid_type(unexpected::floating(2.5), "u32"), "invalid type: floating point `2.5`, expected u32"},
        {invalid_type(unexpected::floating(7.0), "u32"), "invalid type: floating point `7.0`, expected u32"},
        {invalid_type(unexpected::floating(1e300), "u32"), "invalid type: floating point `1e+300`, expected u32"},
        {invalid_type(unexpected::string("ab"), "f64"), "invalid type: string \"ab\", expected f64"},
        {invalid_type(unexpected::string("a\"b"), "a boolean"), "invalid type: string \"a\\\"b\", expected a boolean"},
        {invalid_type(unexpected::sequence(), "a boolean"), "invalid type: sequence, expected a boolean"},
        {invalid_type(unexpected::map(), "a sequence"), "invalid type: map, expected a sequence"},
        {invalid_length(3, "fewer elements in array"), "invalid length 3, expected fewer elements in array"},
        {invalid_length(0, "struct Row with 4 elements"), "invalid length 0, expected struct Row with 4 elements"},
        {unknown_field("Cells", {"cells", "outlineLevel", "height", "isTotal"}),
         "unknown field `Cells`, expected one of `cells`, `outlineLevel`, `height`, `isTotal`"},
        {unknown_field("collapsed", {"columnsCollapsed"}), "unknown field `collapsed`, expected `columnsCollapsed`"},
        {unknown_field("row", {"rows", "cols"}), "unknown field `row`, expected `rows` or `cols`"},
        {unknown_field("", {"top", "bottom", "left", "right"}),
         "unknown field ``, expected one of `top`, `bottom`, `left`, `right`"},
        {unknown_field("a`b", {"bold", "italic", "size", "color", "name"}),
         "unknown field `a`b`, expected one of `bold`, `italic`, `size`, `color`, `name`"},
        {unknown_variant("Left", {"left", "center", "right"}), "unknown variant `Left`, expected one of `left`, `center`, `right`"},
        {missing_field("cells"), "missing field `cells`"},
        {duplicate_field("style"), "duplicate field `style`"},
        {custom_data("data did not match any variant of untagged enum DateValue"),
         "data did not match any variant of untagged enum DateValue"},
    };
    for (const auto& c : cases) {
        // While line is 0 there is no position to show, so text() has to equal the bare message.
        EXPECT_EQ(c.error.message, c.text);
        EXPECT_EQ(c.error.text(), c.text);
        EXPECT_EQ(c.error.line, 0u);
        EXPECT_EQ(c.error.category, DecodeCategory::Data);
    }
}

TEST(DecodeError, PositionEnding) {
    DecodeError e = missing_field("cells");
    // Setting a line is what makes text() add the position. The message member itself does not
    // carry it.
    e.line = 1;
    e.column = 13;
    EXPECT_EQ(e.text(), "missing field `cells` at line 1 column 13");
    DecodeError s = syntax_fault("EOF while parsing a value", DecodeCategory::EndOfInput, 1, 0);
    EXPECT_EQ(s.text(), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(s.category, DecodeCategory::EndOfInput);
}

// The same wording rule tested without a surrounding message, at the lengths one, two and three
// where the form changes.
TEST(DecodeError, NameLists) {
    EXPECT_EQ(name_list({"a"}), "`a`");
    EXPECT_EQ(name_list({"a", "b"}), "`a` or `b`");
    EXPECT_EQ(name_list({"a", "b", "c"}), "one of `a`, `b`, `c`");
}
