// One table per record of the workbook document and one name table per enumeration: the keys
// in declared order (the array form's order and the order of the names in messages), the
// member each fills, which must be given, and the texts of the record's faults. The driver
// (driver.hpp) decodes every record from its table; a new member is one line here.
#pragma once

#include <array>
#include <string_view>
#include <tuple>

#include "brelvo_core/decode/driver.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::decode {

// A name's position is cast straight to the enumerator, so the names must stand in the
// enumerators' order: "center" is found in slot 1 and becomes `static_cast<HAlign>(1)`. Reordering
// either side alone would still compile and decode to the wrong value.
template <>
struct Variants<model::HAlign> {
    static constexpr NameTable<3> table{{"left", "center", "right"}};
};
template <>
struct Variants<model::VAlign> {
    static constexpr NameTable<3> table{{"top", "middle", "bottom"}};
};
template <>
struct Variants<model::BorderStyle> {
    // Four names give slots 0 to 3, so "double" becomes the enumerator of value 3; a new style
    // needs its name at the position of its enumerator.
    static constexpr NameTable<4> table{{"thin", "medium", "thick", "double"}};
};
template <>
struct Variants<model::Negative> {
    // "red" is also the start of "red-parens". Matching compares whole names (on JSON text the
    // closing quote must follow at once), so neither can be taken for the other, whichever stands
    // first.
    static constexpr NameTable<4> table{{"red", "parens", "minus", "red-parens"}};
};
template <>
struct Variants<model::DateKind> {
    static constexpr NameTable<3> table{{"date", "datetime", "month-year"}};
};

template <>
struct Table<model::Workbook> : RecordDefaults {
    // Given for a value that is neither an object nor an array.
    static constexpr std::string_view expected = "struct Workbook";
    // The one record whose optional fields must still stand in its array form.
    static constexpr std::size_t array_required = 3;
    // Used when the array form ends early: two elements stop the count at 2, below 3, and the
    // fault reports 2 against this text.
    static constexpr std::string_view length_text = "struct Workbook with 3 elements";
    // A field's position is its slot, its bit in the masks of met and required fields, and its
    // place in the array form. Only `sheets` is required, so the required mask is 1 << 2 = 4 and
    // the object form may leave out the other two. The masks have 32 bits, which bounds a table to
    // 32 fields.
    static constexpr std::tuple fields{
        Field<&model::Workbook::schemaVersion>{"schemaVersion"},
        Field<&model::Workbook::locale>{"locale"},
        Field<&model::Workbook::sheets, kRequired>{"sheets"},
    };
};

template <>
struct Table<model::Sheet> : RecordDefaults {
    static constexpr std::string_view expected = "struct Sheet";
    // The array form may stop after the name; members it does not reach keep the values they had
    // before decoding. An empty array is refused with length 0.
    static constexpr std::size_t array_required = 1;
    // The 6 is the number of fields, not the least length accepted, and is written by hand: it
    // must follow any change to `fields`.
    static constexpr std::string_view length_text = "struct Sheet with 6 elements";
    static constexpr std::tuple fields{
        Field<&model::Sheet::name, kRequired>{"name"},
        Field<&model::Sheet::columns>{"columns"},
        Field<&model::Sheet::rows>{"rows"},
        Field<&model::Sheet::merges>{"merges"},
        Field<&model::Sheet::freeze>{"freeze"},
        Field<&model::Sheet::outline>{"outline"},
    };
};

template <>
struct Table<model::Row> : RecordDefaults {
    static constexpr std::string_view expected = "struct Row";
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct Row with 4 elements";
    // `array_required` counts leading elements, so the required `cells` has to stay first. With
    // four fields, a fifth element is refused by `end_record` after the fourth has been read.
    static constexpr std::tuple fields{
        Field<&model::Row::cells, kRequired>{"cells"},
        Field<&model::Row::outlineLevel>{"outlineLevel"},
        Field<&model::Row::height>{"height"},
        Field<&model::Row::isTotal>{"isTotal"},
    };
};

template <>
struct Table<model::Column> : RecordDefaults {
    static constexpr std::string_view expected = "struct Column";
    // Nothing is required and `array_required` stays 0, so both {} and [] decode and fill no
    // member; the empty default of `length_text` is then never used.
    static constexpr std::tuple fields{
        Field<&model::Column::key>{"key"},
        Field<&model::Column::width>{"width"},
        Field<&model::Column::outlineLevel>{"outlineLevel"},
        Field<&model::Column::hidden>{"hidden"},
        Field<&model::Column::style>{"style"},
    };
};

template <>
struct Table<model::Freeze> : RecordDefaults {
    static constexpr std::string_view expected = "struct Freeze";
    // Swapping these two lines would leave the object form as it is but exchange the two values of
    // every array form.
    static constexpr std::tuple fields{
        Field<&model::Freeze::rows>{"rows"},
        Field<&model::Freeze::cols>{"cols"},
    };
};

template <>
struct Table<model::Outline> : RecordDefaults {
    static constexpr std::string_view expected = "struct Outline";
    // This key is exactly 16 bytes, the most that the two words of a `Name` hold. A longer key
    // would miss the word comparison and be found only after the whole string is read.
    static constexpr std::tuple fields{
        Field<&model::Outline::columnsCollapsed>{"columnsCollapsed"},
    };
};

template <>
struct Table<model::CellStyle> : RecordDefaults {
    static constexpr std::string_view expected = "struct CellStyle";
    // Nested values need no code here: the type of each member picks its `read` overload, which
    // looks up the table of any record it meets.
    static constexpr std::tuple fields{
        Field<&model::CellStyle::font>{"font"},
        Field<&model::CellStyle::fill>{"fill"},
        Field<&model::CellStyle::align>{"align"},
        Field<&model::CellStyle::border>{"border"},
    };
};

template <>
struct Table<model::Font> : RecordDefaults {
    static constexpr std::string_view expected = "struct Font";
    // Keys are compared byte for byte, so "Bold" is refused as an unknown field.
    static constexpr std::tuple fields{
        Field<&model::Font::bold>{"bold"},
        Field<&model::Font::italic>{"italic"},
        Field<&model::Font::size>{"size"},
        Field<&model::Font::color>{"color"},
        Field<&model::Font::name>{"name"},
    };
};

template <>
struct Table<model::Align> : RecordDefaults {
    static constexpr std::string_view expected = "struct Align";
    static constexpr std::tuple fields{
        Field<&model::Align::horizontal>{"horizontal"},
        Field<&model::Align::vertical>{"vertical"},
        Field<&model::Align::wrap>{"wrap"},
    };
};

template <>
struct Table<model::Border> : RecordDefaults {
    static constexpr std::string_view expected = "struct Border";
    // The array form goes top, bottom, left, right, not clockwise round the cell: its second
    // element is the bottom edge.
    static constexpr std::tuple fields{
        Field<&model::Border::top>{"top"},
        Field<&model::Border::bottom>{"bottom"},
        Field<&model::Border::left>{"left"},
        Field<&model::Border::right>{"right"},
    };
};

template <>
struct Table<model::BorderEdge> : RecordDefaults {
    static constexpr std::string_view expected = "struct BorderEdge";
    static constexpr std::tuple fields{
        Field<&model::BorderEdge::style>{"style"},
        Field<&model::BorderEdge::color>{"color"},
    };
};

template <>
struct Table<model::NumberFormat> : RecordDefaults {
    static constexpr std::string_view expected = "struct NumberFormat";
    // New fields belong at the end: one put in the middle would shift the array positions of those
    // after it.
    static constexpr std::tuple fields{
        Field<&model::NumberFormat::decimals>{"decimals"},
        Field<&model::NumberFormat::grouped>{"grouped"},
        Field<&model::NumberFormat::negative>{"negative"},
        Field<&model::NumberFormat::raw>{"raw"},
    };
};

template <>
struct Table<model::CurrencyFormat> : RecordDefaults {
    static constexpr std::string_view expected = "struct CurrencyFormat";
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct CurrencyFormat with 5 elements";
    // A missing `code` is reported only after the closing brace, so an unknown or repeated key in
    // the same object is reported first.
    static constexpr std::tuple fields{
        Field<&model::CurrencyFormat::code, kRequired>{"code"},
        Field<&model::CurrencyFormat::locale>{"locale"},
        Field<&model::CurrencyFormat::decimals>{"decimals"},
        Field<&model::CurrencyFormat::negative>{"negative"},
        Field<&model::CurrencyFormat::symbol>{"symbol"},
    };
};

template <>
struct Table<model::DateFormat> : RecordDefaults {
    static constexpr std::string_view expected = "struct DateFormat";
    // Either key, both or neither may be given; decoding sets no rule between them.
    static constexpr std::tuple fields{
        Field<&model::DateFormat::kind>{"kind"},
        Field<&model::DateFormat::raw>{"raw"},
    };
};

}  // namespace brelvo_core::decode
