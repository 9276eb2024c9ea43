// The records the Python layer decodes one by one: sheets, rows and the input of
// write_rows, from converted values and (rows) from JSON text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_py {

template <class T>
using Decoded = std::expected<T, brelvo_core::DecodeError>;

// The decoded input of write_rows.
struct RowsInput {
    std::optional<std::string> sheetName;
    std::optional<std::string> locale;
    std::vector<brelvo_core::model::Column> columns;
    std::vector<brelvo_core::model::Row> rows;
};

namespace records {

// One Row over a tree: an object (cells required) or an array of one to four members.
Decoded<brelvo_core::model::Row> row(brelvo_core::JsonValue&& value);

// One Sheet over a tree (the start_sheet argument): object or array form.
Decoded<brelvo_core::model::Sheet> sheet(brelvo_core::JsonValue&& value);

// The write_rows input: an object of optional keys (others skipped) or an array of two to
// four fields by position.
Decoded<RowsInput> rows_input(brelvo_core::JsonValue&& value);

// A whole JSON array of rows from text; every fault carries its position.
Decoded<std::vector<brelvo_core::model::Row>> rows_from_text(std::string_view text);

}  // namespace records

}  // namespace brelvo_py
