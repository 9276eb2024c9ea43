// The workbook document: plain records owning their fields. Field names are the JSON keys.
// Their decoders are in decode/.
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
    bool operator==(const NumberFormat&) const = default;
};

struct CurrencyFormat {
    std::string code;
    std::optional<std::string> locale;
    std::optional<std::uint32_t> decimals;
    std::optional<Negative> negative;
    std::optional<bool> symbol;
    bool operator==(const CurrencyFormat&) const = default;
};

struct DateFormat {
    std::optional<DateKind> kind;
    std::optional<std::string> raw;
    bool operator==(const DateFormat&) const = default;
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

// ---- Options of a write ----

// Document metadata; a present but empty value is still written.
struct DocMeta {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> company;
};

struct WriteOptions {
    DocMeta meta;
    // Present and non-empty: the finished package is encrypted under it.
    std::optional<std::string> password;
};

}  // namespace brelvo_core::model
