/*
 * Pins down the quoted debug form of text and the numbers and names of the error codes. A table
 * runs debug_quote over plain, escaped, invisible and malformed input, a second test shows that
 * debug_quote_into extends the string it is handed, and the last one ties the codes to their
 * names. The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "brelvo_core/error.hpp"

using brelvo_core::BrelvoError;
using brelvo_core::ErrorCode;
namespace error = brelvo_core::error;

TEST(DebugQuote, Escapes) {
    struct Case {
        // A std::string rather than a const char*, so that a NUL inside the input survives:
        // std::string("a\0b", 3) keeps three bytes where a plain pointer would end after "a".
        std::string in;
        const char* out;
    };
    // In the malformed rows a truncated sequence such as e2 82 gives one U+FFFD, while c0 af gives
    // two because neither byte can begin or continue a valid character there. The literal "a\xff"
    // "b" is split because a hex escape swallows each hex digit after it, so "\xffb" would be read
    // as a single escape.
    const Case cases[] = {
        {"", R"("")"},
        {"Data", R"("Data")"},
        {"Sales \"Q1\": EU", R"("Sales \"Q1\": EU")"},
        {"a\\b", R"("a\\b")"},
        {std::string("a\0b", 3), R"("a\0b")"},
        {"\t\n\r", R"("\t\n\r")"},
        {"it's", R"("it's")"},
        {" lead and trail ", R"(" lead and trail ")"},
        {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
        {"\x08\x0c", R"("\u{8}\u{c}")"},
        {"\u0085", R"("\u{85}")"},               // Cc beyond ASCII
        {"soft\u00adhyphen", R"("soft\u{ad}hyphen")"},  // Cf
        {"\u200b\u200e\ufeff", R"("\u{200b}\u{200e}\u{feff}")"},
        {"e\u0301", R"("e\u{301}")"},            // combining acute: Grapheme_Extend
        {"\u0301", R"("\u{301}")"},
        {"\u20dd", R"("\u{20dd}")"},             // enclosing circle (Me)
        {"\u200c", R"("\u{200c}")"},             // ZWNJ
        {"\U000e0100", R"("\u{e0100}")"},        // variation selector
        {"a\u00a0b\u3000c", R"("a\u{a0}b\u{3000}c")"},  // Zs other than the space
        {"\u2028\u2029", R"("\u{2028}\u{2029}")"},
        {"\ue000\U0010fffd", R"("\u{e000}\u{10fffd}")"},  // private use
        {"\u0378\uffff", R"("\u{378}\u{ffff}")"},         // unassigned
        {"é中€😀ΟΔΟΣ", R"("é中€😀ΟΔΟΣ")"},
        {"\u0903", "\"\u0903\""},               // spacing mark (Mc), printable, not extending
        {"\ufffd", "\"\ufffd\""},
        // Invalid UTF-8: each maximal invalid subpart becomes U+FFFD.
        {"a\xff" "b", "\"a\ufffd" "b\""},
        {"\xe2\x82", "\"\ufffd\""},
        {"\xc0\xaf", "\"\ufffd\ufffd\""},
        {"\xed\xa0\x80\"", "\"\ufffd\ufffd\ufffd\\\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(error::debug_quote(c.in), c.out) << c.in;
}

TEST(DebugQuote, AppendsToExistingText) {
    std::string out = "duplicate sheet name ";
    error::debug_quote_into(out, "DATA");
    EXPECT_EQ(out, R"(duplicate sheet name "DATA")");
}

TEST(ErrorModel, CodeNamesAndDebugText) {
    const std::pair<ErrorCode, const char*> names[] = {
        {ErrorCode::EmptyWorkbook, "EmptyWorkbook"},
        {ErrorCode::DuplicateSheetName, "DuplicateSheetName"},
        {ErrorCode::InvalidSheetName, "InvalidSheetName"},
        {ErrorCode::BadCellRef, "BadCellRef"},
        {ErrorCode::BadColor, "BadColor"},
        {ErrorCode::InvalidJson, "InvalidJson"},
        {ErrorCode::SchemaViolation, "SchemaViolation"},
        {ErrorCode::Encryption, "Encryption"},
    };
    // The table follows enum order, so the index doubles as the expected value: InvalidJson stands
    // at index 5 and must equal 5. Inserting a code in the middle shifts the later ones and fails
    // here.
    for (std::size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(names[i].first), i);
        EXPECT_EQ(error::code_name(names[i].first), names[i].second);
    }
    const BrelvoError e{ErrorCode::EmptyWorkbook, "say \"hi\"\n"};
    EXPECT_EQ(e.message, "say \"hi\"\n");
}
