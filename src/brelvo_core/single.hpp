// The decoders the Python module applies to input that arrives piece by piece: one row, a
// list of rows, one sheet, a list of columns, panes, outlines, merge lists, the formats of
// column specifications, and a JSON text of rows. They are the workbook's own record decoders
// (model.hpp, cells.hpp); these functions only turn a fault into the error the Python module
// raises: SchemaViolation with the fault's text (a JSON text fault keeps its position, and its
// syntax faults are SchemaViolation too).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/buffered.hpp"
#include "brelvo_core/error.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::single {

// SchemaViolation with the fault's text form.
BrelvoError schema_violation(const DecodeError& fault);

// ---- JsonValue trees (each consumed; faults carry no position) ----
Result<model::Row> row(JsonValue&& value);                            // write_row
Result<std::vector<model::Row>> rows(JsonValue&& value);              // "rows" of start_sheet, write_rows
Result<model::Sheet> sheet(JsonValue&& value);                        // start_sheet
Result<std::vector<model::Column>> columns(JsonValue&& value);        // "columns" of start_sheet, write_rows
Result<std::optional<model::Freeze>> freeze(JsonValue&& value);       // null: not given
Result<std::optional<model::Outline>> outline(JsonValue&& value);     // null: not given
Result<std::vector<std::string>> text_list(JsonValue&& value);        // "merges"
Result<std::optional<model::CellStyle>> cell_style(JsonValue&& value);    // null: not given
Result<std::optional<model::BorderEdge>> border_edge(JsonValue&& value);  // null: not given
Result<std::optional<model::Negative>> negative(JsonValue&& value);       // null: not given
Result<std::optional<model::DateKind>> date_kind(JsonValue&& value);      // null: not given
Result<std::optional<std::uint32_t>> optional_u32(JsonValue&& value);     // null: not given

// ---- JSON text (write_rows_json): one array of rows, whitespace around it, nothing else ----
Result<std::vector<model::Row>> rows_json(std::string_view text);

// ---- Column specifications of write_table ----
// A "format" of a number or date column, or a percent's "decimals", that does not decode is
// dropped: the column simply has no such setting. A currency column's "currency" must decode.
std::optional<model::NumberFormat> colspec_number_format(JsonValue&& value);
std::optional<model::DateFormat> colspec_date_format(JsonValue&& value);
std::optional<std::uint32_t> colspec_percent_decimals(JsonValue&& value);
Result<model::CurrencyFormat> colspec_currency_format(JsonValue&& value);

}  // namespace brelvo_core::single
