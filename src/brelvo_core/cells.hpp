// Enumeration decoders (every source), the readers of buffered cell members (scalars, style
// and format records, DateValue), and the Cell union with its lists of cells.
//
// Everything inside a cell is decoded from BufferedValue copies, whichever source the
// workbook came from: the cell is buffered whole while its "type" tag is found, then the
// body of the named variant decodes the held members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brelvo_core/buffered.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core {
struct JsonReader;  // the JSON text reader (json_reader.hpp)
}

namespace brelvo_core::model {

// ---- Enumerations -------------------------------------------------------------------------
// Each returns not given (null), one variant, or one fault. A record decoder calls them only
// for a member that is present.
//   JsonValue: a string or a one-member object {name: null}; other kinds are data faults.
//   BufferedValue: as JsonValue, and {name: {}} is accepted as well.
//   JSON text: the reader stands before the value (whitespace allowed) and is left after it;
//     a number, boolean or array is the syntax fault "expected value".
Decoded<std::optional<HAlign>> deserialize_halign(JsonValue&& value);
Decoded<std::optional<HAlign>> deserialize_halign(BufferedValue&& value);
Decoded<std::optional<HAlign>> deserialize_halign(JsonReader& reader);
Decoded<std::optional<VAlign>> deserialize_valign(JsonValue&& value);
Decoded<std::optional<VAlign>> deserialize_valign(BufferedValue&& value);
Decoded<std::optional<VAlign>> deserialize_valign(JsonReader& reader);
Decoded<std::optional<BorderStyle>> deserialize_border_style(JsonValue&& value);
Decoded<std::optional<BorderStyle>> deserialize_border_style(BufferedValue&& value);
Decoded<std::optional<BorderStyle>> deserialize_border_style(JsonReader& reader);
Decoded<std::optional<Negative>> deserialize_negative(JsonValue&& value);
Decoded<std::optional<Negative>> deserialize_negative(BufferedValue&& value);
Decoded<std::optional<Negative>> deserialize_negative(JsonReader& reader);
Decoded<std::optional<DateKind>> deserialize_date_kind(JsonValue&& value);
Decoded<std::optional<DateKind>> deserialize_date_kind(BufferedValue&& value);
Decoded<std::optional<DateKind>> deserialize_date_kind(JsonReader& reader);

// ---- Buffered scalars ---------------------------------------------------------------------
// Required scalars: null is a wrong kind here (the caller applies the optional rule first).
Decoded<std::string> read_text(BufferedValue&& value);            // "a string"
Decoded<bool> read_bool(BufferedValue&& value);                   // "a boolean"
Decoded<double> read_f64(BufferedValue&& value);                  // "f64"; integers to nearest
Decoded<std::uint32_t> read_u32(BufferedValue&& value);           // "u32"; floats refused
Decoded<std::int64_t> read_i64(BufferedValue&& value);            // "i64"; floats refused
// null is not given, a boolean its value, anything else "invalid type: {}, expected a boolean".
Decoded<std::optional<bool>> read_optional_bool(BufferedValue&& value);

// ---- Buffered records ---------------------------------------------------------------------
// A map is the object form (pairs in buffered order, repeated keys refused), a list the array
// form ("invalid length {n}, expected {k} elements in sequence" when too long). The readers of
// the optional records never see null; CurrencyFormat (required) refuses it.
Decoded<CellStyle> deserialize_cell_style(BufferedValue&& value);
Decoded<Font> deserialize_font(BufferedValue&& value);
Decoded<Align> deserialize_align(BufferedValue&& value);
Decoded<Border> deserialize_border(BufferedValue&& value);
Decoded<BorderEdge> deserialize_border_edge(BufferedValue&& value);
Decoded<NumberFormat> deserialize_number_format(BufferedValue&& value);
Decoded<CurrencyFormat> deserialize_currency_format(BufferedValue&& value);
Decoded<DateFormat> deserialize_date_format(BufferedValue&& value);
// A number of any kind (tried first) is a serial, a text is a text; anything else
// "data did not match any variant of untagged enum DateValue".
Decoded<DateValue> deserialize_date_value(BufferedValue&& value);

// ---- Format records over a JsonValue (column specifications) ------------------------------
// The JsonValue record rules: too long an array is "invalid length {n}, expected fewer
// elements in array"; enumeration objects must hold null. NumberFormat and DateFormat give not
// given for null; CurrencyFormat refuses null.
Decoded<std::optional<NumberFormat>> deserialize_number_format(JsonValue&& value);
Decoded<CurrencyFormat> deserialize_currency_format(JsonValue&& value);
Decoded<std::optional<DateFormat>> deserialize_date_format(JsonValue&& value);

// ---- Cells --------------------------------------------------------------------------------
// The body of one cell from its remainder (every member but "type" as a map in input order,
// or the array form's elements after the tag as a list). Faults carry no position.
Decoded<Cell> decode_cell_body(std::size_t variant, BufferedValue&& remainder);

// One cell over a JsonValue (consumed). Faults carry no position.
Decoded<Cell> deserialize_cell(JsonValue&& value);
// The list of cells over a JsonValue: "invalid type: {}, expected a sequence" for a non-array.
Decoded<std::vector<Cell>> deserialize_cells(JsonValue&& value);
// The list of cells over JSON text (a row's "cells"): the reader stands before the value and
// is left after the closing "]". Every fault carries its position; a fault of a cell's members
// is placed after the list has tried to close past that cell.
Decoded<std::vector<Cell>> deserialize_cells(JsonReader& reader);

}  // namespace brelvo_core::model
