// The reader's outputs: JSON grid and typed JSON of all sheets, CSV and Markdown of one.
// Each fails only when its text would exceed the read's output budget (ParseError::TooLarge).
#pragma once

#include <expected>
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

}  // namespace brelvo_core::parse::serialize
