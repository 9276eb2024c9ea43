// The workbook document: plain records owning their fields. Field names are the JSON keys.
// The decoders of these records (from JSON text, JsonValue trees and buffered cell members)
// live beside them in model.cpp.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace brelvo_core::model {

enum class HAlign : std::uint8_t { Left, Center, Right };
enum class VAlign : std::uint8_t { Top, Middle, Bottom };
enum class BorderStyle : std::uint8_t { Thin, Medium, Thick, Double };
enum class Negative : std::uint8_t { Red, Parens, Minus, RedParens };
enum class DateKind : std::uint8_t { Date, Datetime, MonthYear };

struct Font {
    std::optional<bool> bold;
    std::optional<bool> italic;
    std::optional<double> size;
    std::optional<std::string> color;
    std::optional<std::string> name;
};

struct Align {
    std::optional<HAlign> horizontal;
    std::optional<VAlign> vertical;
    std::optional<bool> wrap;
};

struct BorderEdge {
    std::optional<BorderStyle> style;
    std::optional<std::string> color;
};

struct Border {
    std::optional<BorderEdge> top;
    std::optional<BorderEdge> bottom;
    std::optional<BorderEdge> left;
    std::optional<BorderEdge> right;
};

// All four absent is the empty style.
struct CellStyle {
    std::optional<Font> font;
    std::optional<std::string> fill;
    std::optional<Align> align;
    std::optional<Border> border;
};

struct NumberFormat {
    std::optional<std::uint32_t> decimals;
    std::optional<bool> grouped;
    std::optional<Negative> negative;
    std::optional<std::string> raw;
};

struct CurrencyFormat {
    std::string code;
    std::optional<std::string> locale;
    std::optional<std::uint32_t> decimals;
    std::optional<Negative> negative;
    std::optional<bool> symbol;
};

struct DateFormat {
    std::optional<DateKind> kind;
    std::optional<std::string> raw;
};

// A date cell's value: a serial (a JSON number, tried first) or a text.
struct DateValue {
    struct Serial {
        double value;
    };
    struct Text {
        std::string value;
    };
    std::variant<Serial, Text> v;
};

// Cells are the bulk of a workbook, so their rarely present records are held behind
// pointers (null = not given) to keep a cell small.
struct Cell {
    struct String {
        std::string value;
        std::unique_ptr<CellStyle> style;
    };
    struct Number {
        double value;
        std::unique_ptr<NumberFormat> format;
        std::unique_ptr<CellStyle> style;
    };
    struct Currency {
        std::int64_t value;  // amount in minor units
        std::unique_ptr<CurrencyFormat> currency;  // required: never null once decoded
        std::unique_ptr<CellStyle> style;
    };
    struct Percent {
        double value;
        std::optional<std::uint32_t> decimals;
        std::unique_ptr<CellStyle> style;
    };
    struct Date {
        DateValue value;
        std::unique_ptr<DateFormat> format;
        std::unique_ptr<CellStyle> style;
    };
    struct Boolean {
        bool value;
        std::unique_ptr<CellStyle> style;
    };
    struct Blank {
        std::unique_ptr<CellStyle> style;
    };

    // Variant order is the tag order: string, number, currency, percent, date, boolean, blank.
    std::variant<String, Number, Currency, Percent, Date, Boolean, Blank> v;
};

struct Row {
    std::vector<Cell> cells;
    std::optional<std::uint32_t> outlineLevel;
    std::optional<double> height;
    std::optional<bool> isTotal;
};

struct Column {
    std::optional<std::string> key;
    std::optional<double> width;
    std::optional<std::uint32_t> outlineLevel;
    std::optional<bool> hidden;
    std::optional<CellStyle> style;
};

struct Freeze {
    std::optional<std::uint32_t> rows;
    std::optional<std::uint32_t> cols;
};

struct Outline {
    std::optional<bool> columnsCollapsed;
};

struct Sheet {
    std::string name;
    std::vector<Column> columns;
    std::vector<Row> rows;
    std::vector<std::string> merges;
    std::optional<Freeze> freeze;
    std::optional<Outline> outline;
};

struct Workbook {
    std::optional<std::string> schemaVersion;
    std::optional<std::string> locale;
    std::vector<Sheet> sheets;
};

}  // namespace brelvo_core::model

// ---- Record decoders ------------------------------------------------------------------------
// Over JSON text (the reader stands before the value, whitespace allowed, and is left after
// it; every fault carries its position) and over a JsonValue tree (consumed; faults carry no
// position). The optional records give not given for null. The cell, enumeration and buffered
// decoders are declared in cells.hpp.

#include "brelvo_core/buffered.hpp"

namespace brelvo_core {
struct JsonReader;
}

namespace brelvo_core::model {

Decoded<Workbook> deserialize_workbook(JsonReader& reader);
Decoded<Sheet> deserialize_sheet(JsonReader& reader);
Decoded<Row> deserialize_row(JsonReader& reader);
Decoded<std::vector<Row>> deserialize_rows(JsonReader& reader);
Decoded<Column> deserialize_column(JsonReader& reader);
Decoded<std::vector<Column>> deserialize_columns(JsonReader& reader);
Decoded<std::optional<Freeze>> deserialize_freeze(JsonReader& reader);
Decoded<std::optional<Outline>> deserialize_outline(JsonReader& reader);
Decoded<std::optional<CellStyle>> deserialize_cell_style(JsonReader& reader);
Decoded<std::optional<Font>> deserialize_font(JsonReader& reader);
Decoded<std::optional<Align>> deserialize_align(JsonReader& reader);
Decoded<std::optional<Border>> deserialize_border(JsonReader& reader);
Decoded<std::optional<BorderEdge>> deserialize_border_edge(JsonReader& reader);
// null is not given, true/false the value, anything else "invalid type: {}, expected a boolean".
Decoded<std::optional<bool>> read_optional_bool(JsonReader& reader);
// A whole text holding one array of rows and nothing else but whitespace ("trailing
// characters" after it).
Decoded<std::vector<Row>> rows_from_json_str(std::string_view text);

Decoded<Workbook> deserialize_workbook(JsonValue&& value);
Decoded<Sheet> deserialize_sheet(JsonValue&& value);
Decoded<Row> deserialize_row(JsonValue&& value);
Decoded<std::vector<Row>> deserialize_rows(JsonValue&& value);
Decoded<Column> deserialize_column(JsonValue&& value);
Decoded<std::vector<Column>> deserialize_columns(JsonValue&& value);
Decoded<std::optional<Freeze>> deserialize_freeze(JsonValue&& value);
Decoded<std::optional<Outline>> deserialize_outline(JsonValue&& value);
Decoded<std::optional<CellStyle>> deserialize_cell_style(JsonValue&& value);
Decoded<std::optional<Font>> deserialize_font(JsonValue&& value);
Decoded<std::optional<Align>> deserialize_align(JsonValue&& value);
Decoded<std::optional<Border>> deserialize_border(JsonValue&& value);
Decoded<std::optional<BorderEdge>> deserialize_border_edge(JsonValue&& value);
// A list of texts ("a sequence"; elements "a string"), unchanged.
Decoded<std::vector<std::string>> read_text_list(JsonValue&& value);
Decoded<std::optional<bool>> read_optional_bool(JsonValue&& value);

}  // namespace brelvo_core::model
