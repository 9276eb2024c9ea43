/*
 * Decodes JSON trees, and JSON text for rows, into the records the binding works with. Single rows
 * and sheets and text rows are passed straight to the model's decoders. rows_input handles its own
 * record: it accepts an object or a positional array, maps both to the same slot numbers and lets
 * rows_input_field decode the value. Trees are taken by rvalue and their strings moved out, so a
 * caller must not use a tree after decoding it.
 */
#include "brelvo_py/records.hpp"

#include "brelvo_core/record.hpp"

namespace brelvo_py::records {

namespace {

namespace model = brelvo_core::model;
using brelvo_core::JsonValue;

Decoded<std::optional<std::string>> optional_text(JsonValue&& value) {
    if (value.is_null()) return std::optional<std::string>();
    if (!value.is_string()) {
        return std::unexpected(brelvo_core::invalid_type(brelvo_core::record::describe(value), "a string"));
    }
    return std::optional<std::string>(std::move(value.as_string()));
}

// Field `slot` of a RowsInput: 0 sheetName, 1 locale, 2 columns, 3 rows.
Decoded<void> rows_input_field(RowsInput& input, int slot, JsonValue&& value) {
    // The two text fields share one branch and differ just in the target. The default branch
    // stands for slot 3, so a caller must pass no slot outside 0 to 3.
    switch (slot) {
        case 0:
        case 1: {
            auto text = optional_text(std::move(value));
            if (!text) return std::unexpected(std::move(text.error()));
            (slot == 0 ? input.sheetName : input.locale) = std::move(*text);
            return {};
        }
        case 2: {
            auto columns = model::deserialize_columns(std::move(value));
            if (!columns) return std::unexpected(std::move(columns.error()));
            input.columns = std::move(*columns);
            return {};
        }
        default: {
            auto rows = model::deserialize_rows(std::move(value));
            if (!rows) return std::unexpected(std::move(rows.error()));
            input.rows = std::move(*rows);
            return {};
        }
    }
}

}  // namespace

Decoded<model::Row> row(JsonValue&& value) { return model::deserialize_row(std::move(value)); }

Decoded<model::Sheet> sheet(JsonValue&& value) { return model::deserialize_sheet(std::move(value)); }

Decoded<RowsInput> rows_input(JsonValue&& value) {
    RowsInput input;
    if (value.is_object()) {
        static constexpr std::string_view keys[] = {"sheetName", "locale", "columns", "rows"};
        // Keys that never appear leave their field at its default, so an object without members
        // decodes to no names and empty vectors. If a key occurs twice, the later value overwrites
        // the earlier one.
        for (auto& member : value.as_object()) {
            int slot = -1;
            // The index in keys is the slot number, so "columns" becomes 2. Reordering keys would
            // send values to the wrong field and would also part the object form from the array
            // form.
            for (int i = 0; i < 4; ++i) {
                if (member.first == keys[i]) slot = i;
            }
            if (slot < 0) continue;  // other keys are ignored
            if (auto r = rows_input_field(input, slot, std::move(member.second)); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        return input;
    }
    if (value.is_array()) {
        auto& items = value.as_array();
        // Two elements are enough: they fill sheetName and locale, and columns and rows stay
        // empty. One element or five is a length error.
        if (items.size() < 2) {
            return std::unexpected(brelvo_core::invalid_length(items.size(), "struct RowsInput with 4 elements"));
        }
        if (items.size() > 4) {
            return std::unexpected(brelvo_core::invalid_length(items.size(), "fewer elements in array"));
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (auto r = rows_input_field(input, static_cast<int>(i), std::move(items[i])); !r) {
                return std::unexpected(std::move(r.error()));
            }
        }
        return input;
    }
    return std::unexpected(brelvo_core::invalid_type(brelvo_core::record::describe(value), "struct RowsInput"));
}

Decoded<std::vector<model::Row>> rows_from_text(std::string_view text) { return model::rows_from_json_str(text); }

}  // namespace brelvo_py::records
