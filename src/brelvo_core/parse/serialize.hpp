// The reader's outputs: JSON grid and typed JSON of all sheets, CSV and Markdown of one.
// Each fails only when its text would exceed the read's output budget (ParseError::TooLarge).
#pragma once

#include <expected>
#include <span>
#include <string>

#include "brelvo_core/parse/parse_error.hpp"
#include "brelvo_core/parse/read.hpp"

namespace brelvo_core::parse::serialize {

using read::CellValue;
using read::ParsedSheet;
using read::ParsedWorkbook;

std::expected<std::string, ParseError> to_json_grid(const ParsedWorkbook& workbook);
std::expected<std::string, ParseError> to_json_typed(const ParsedWorkbook& workbook);
std::expected<std::string, ParseError> to_csv(const ParsedSheet& sheet);
std::expected<std::string, ParseError> to_markdown(const ParsedSheet& sheet);

// Appends one Markdown table line of `width` columns.
void md_row(std::string& out, const ParsedSheet& sheet, std::span<const CellValue> cells, std::size_t width);

// The number text of CSV and Markdown: shortest round-trip digits in plain positional
// notation, no exponent, no ".0" ("3", "0.0000001", "-0", "NaN", "inf").
void push_plain_number(std::string& out, double value);

}  // namespace brelvo_core::parse::serialize
