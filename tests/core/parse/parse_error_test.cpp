/*
 * Checks that each parse error kind has its fixed text and maps to one schema violation code, and
 * that the reader's size budget scales with the input.
 */
#include <gtest/gtest.h>

#include "brelvo_core/parse/parse_error.hpp"

using brelvo_core::ErrorCode;
using brelvo_core::parse::Budget;
using brelvo_core::parse::ParseError;

TEST(ParseError, MessagesAndCode) {
    const std::vector<std::pair<ParseError, const char*>> cases = {
        {ParseError::MalformedDeflate, "malformed DEFLATE stream"},
        {ParseError::MalformedZip, "malformed OPC zip container"},
        {ParseError::MalformedPart, "malformed OOXML part"},
        {ParseError::NotXlsx, "not an .xlsx (no xl/workbook.xml)"},
        {ParseError::TooLarge, "package exceeds the reader's size budget"},
    };
    for (const auto& [kind, text] : cases) {
        EXPECT_EQ(brelvo_core::parse::message(kind), text);
        const auto e = brelvo_core::parse::to_brelvo_error(kind);
        EXPECT_EQ(e.code, ErrorCode::SchemaViolation);
        EXPECT_EQ(e.message, text);
    }
    // Keeps the error enum at one byte; a wider underlying type stops the build.
    static_assert(sizeof(ParseError) == 1);
}

TEST(ParseError, BudgetGrowsWithTheInputUpToItsCaps) {
    // Both sizes lie where the budget still grows with the input, so all three limits must differ.
    const auto small = Budget::for_input(1000);
    const auto large = Budget::for_input(1000000);
    EXPECT_LT(small.bytes, large.bytes);
    EXPECT_LT(small.cells, large.cells);
    EXPECT_LT(small.output, large.output);
    // Past the multiples, each cap grows by a fixed part of the input only.
    for (const std::uint64_t size : {std::uint64_t(64) * Budget::MiB, std::uint64_t(1) << 32, std::uint64_t(1) << 40}) {
        // For 64 MiB the byte limit is 2048 + 64 = 2112 MiB, the cell limit 128 + 4 = 132 Mi and
        // the output limit 2048 + 128 = 2176 MiB.
        const auto b = Budget::for_input(size);
        EXPECT_EQ(b.bytes, 2048u * Budget::MiB + size);
        EXPECT_EQ(b.cells, 128u * Budget::MiB + size / 16);
        EXPECT_EQ(b.output, 2048u * Budget::MiB + 2 * size);
    }
}
