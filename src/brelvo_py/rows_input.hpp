// The input of write_rows as a record of the decoder: a sheet's name, locale, columns and
// rows.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_py {

struct RowsInput {
    std::optional<std::string> sheetName;
    std::optional<std::string> locale;
    std::vector<brelvo_core::model::Column> columns;
    std::vector<brelvo_core::model::Row> rows;
};

}  // namespace brelvo_py

// Every key is optional and other keys are passed over; its array form holds two to four
// fields, its length judged before its elements.
template <>
struct brelvo_core::decode::Table<brelvo_py::RowsInput> : RecordDefaults {
    static constexpr std::string_view expected = "struct RowsInput";
    static constexpr std::size_t array_required = 2;
    static constexpr std::string_view length_text = "struct RowsInput with 4 elements";
    static constexpr bool skip_unknown = true;
    static constexpr bool lengths_first = true;
    static constexpr std::tuple fields{
        Field<&brelvo_py::RowsInput::sheetName>{"sheetName"},
        Field<&brelvo_py::RowsInput::locale>{"locale"},
        Field<&brelvo_py::RowsInput::columns>{"columns"},
        Field<&brelvo_py::RowsInput::rows>{"rows"},
    };
};
