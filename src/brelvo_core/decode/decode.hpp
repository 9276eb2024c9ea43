// The entry points of decoding: any value of the workbook schema (a record, a list of them,
// an optional record, an enumeration, a scalar, a cell) from JSON text or from a JsonValue
// tree, with the one fault of the first thing that does not fit.
//
//   from_text<model::Workbook>(reader)            the reader stands before the value and is
//                                                 left after it; faults carry positions
//   from_whole_text<std::vector<model::Row>>(t)   one value and nothing else but whitespace
//   from_tree<std::optional<model::Freeze>>(v)    the tree is consumed; faults carry none
//   from_tree<model::CellStyle, CellRules>(v)     by the rules of a cell's members
#pragma once

#include <string_view>
#include <utility>
#include <vector>

#include "brelvo_core/decode/cells.hpp"
#include "brelvo_core/decode/driver.hpp"
#include "brelvo_core/decode/tables.hpp"
#include "brelvo_core/decode/text_source.hpp"
#include "brelvo_core/decode/tree_source.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::decode {

template <class T>
Decoded<T> from_text(JsonReader& reader) {
    TextSource source(reader);
    Strict p;
    T out{};
    if (!read(source, p, out)) return std::unexpected(std::move(p.fault));
    return out;
}

template <class T>
Decoded<T> from_whole_text(std::string_view text) {
    JsonReader reader(text);
    auto out = from_text<T>(reader);
    if (!out) return out;
    Strict p;
    if (!reader.finish(p)) return std::unexpected(std::move(p.fault));
    return out;
}

template <class T, class Rules = TreeRules>
Decoded<T> from_tree(JsonValue&& value) {
    // The tree is consumed whatever the outcome.
    JsonValue held = std::move(value);
    TreeSource<Rules> source{&held};
    Strict p;
    T out{};
    if (!read(source, p, out)) return std::unexpected(std::move(p.fault));
    return out;
}

// Compiled once, in decode.cpp.
extern template Decoded<model::Workbook> from_whole_text<model::Workbook>(std::string_view);
extern template Decoded<std::vector<model::Row>> from_whole_text<std::vector<model::Row>>(std::string_view);
extern template Decoded<model::Workbook> from_tree<model::Workbook>(JsonValue&&);

}  // namespace brelvo_core::decode
