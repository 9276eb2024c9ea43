// The record decoders over JSON text and JsonValue trees. Each record's members are decoded
// by one field function written for both sources; the drivers in record.hpp apply the
// object and array forms.
#include "brelvo_core/model.hpp"

#include "brelvo_core/cells.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/record.hpp"
#include "brelvo_core/rows_split.hpp"

#include <type_traits>

namespace brelvo_core::model {

namespace {

using record::RecordInfo;
using record::store;

// The order in these tables is a contract: a key's position is the slot number its field function
// switches on, so sheets is slot 2 in workbook_field. Reordering a table without its function
// would put values in the wrong fields.
constexpr std::string_view kWorkbookKeys[] = {"schemaVersion", "locale", "sheets"};
constexpr std::string_view kSheetKeys[] = {"name", "columns", "rows", "merges", "freeze", "outline"};
constexpr std::string_view kRowKeys[] = {"cells", "outlineLevel", "height", "isTotal"};
constexpr std::string_view kColumnKeys[] = {"key", "width", "outlineLevel", "hidden", "style"};
constexpr std::string_view kFreezeKeys[] = {"rows", "cols"};
constexpr std::string_view kOutlineKeys[] = {"columnsCollapsed"};
constexpr std::string_view kCellStyleKeys[] = {"font", "fill", "align", "border"};
constexpr std::string_view kFontKeys[] = {"bold", "italic", "size", "color", "name"};
constexpr std::string_view kAlignKeys[] = {"horizontal", "vertical", "wrap"};
constexpr std::string_view kBorderKeys[] = {"top", "bottom", "left", "right"};
constexpr std::string_view kBorderEdgeKeys[] = {"style", "color"};

// The shifted bit matches the index of a key: bit 2 is sheets here, and bit 0 is name for kSheet
// and cells for kRow. Moving one of those keys means moving its bit too. The records from kColumn
// down set no bit.
constexpr RecordInfo kWorkbook{"struct Workbook", kWorkbookKeys, 1u << 2, 3, "struct Workbook with 3 elements"};
constexpr RecordInfo kSheet{"struct Sheet", kSheetKeys, 1u << 0, 1, "struct Sheet with 6 elements"};
constexpr RecordInfo kRow{"struct Row", kRowKeys, 1u << 0, 1, "struct Row with 4 elements"};
constexpr RecordInfo kColumn{"struct Column", kColumnKeys, 0, 0, ""};
constexpr RecordInfo kFreeze{"struct Freeze", kFreezeKeys, 0, 0, ""};
constexpr RecordInfo kOutline{"struct Outline", kOutlineKeys, 0, 0, ""};
constexpr RecordInfo kCellStyle{"struct CellStyle", kCellStyleKeys, 0, 0, ""};
constexpr RecordInfo kFont{"struct Font", kFontKeys, 0, 0, ""};
constexpr RecordInfo kAlign{"struct Align", kAlignKeys, 0, 0, ""};
constexpr RecordInfo kBorder{"struct Border", kBorderKeys, 0, 0, ""};
constexpr RecordInfo kBorderEdge{"struct BorderEdge", kBorderEdgeKeys, 0, 0, ""};

// Passes a source on with its own value category: a JsonReader& stays an lvalue and is shared, a
// JsonValue&& stays an rvalue and can be moved from. It works from decltype because the generic
// lambdas below have no name for the parameter's type. Give it a plain variable name.
#define BRELVO_FWD(x) std::forward<decltype(x)>(x)

// Decodes a list into `out`, element by element, with the element decoder `elem`.
template <class Src, class T, class Elem>
Decoded<void> list_into(Src&& src, std::vector<T>& out, Elem elem) {
    // A tree tells the length up front.
    if constexpr (std::is_same_v<std::decay_t<Src>, JsonValue>) {
        // Must come before src is forwarded below, since the tree may be moved from after that. A
        // value that is no array skips the reserve and is left to read_list_of.
        if (src.is_array()) out.reserve(src.as_array().size());
    }
    // Elements are appended and out is not cleared, so callers start with an empty vector. On an
    // error it can still hold the elements decoded before it, and the caller has to discard them.
    return record::read_list_of(BRELVO_FWD(src), [&](auto&& s) -> Decoded<void> {
        auto got = elem(BRELVO_FWD(s));
        // The element's result and this lambda's result are different Decoded types, so the error
        // is moved out and wrapped again.
        if (!got) return record::failed(std::move(got.error()));
        out.push_back(std::move(*got));
        return {};
    });
}

// ---- Field decoders, one per record, for both sources: (source, slot, record) ----

constexpr auto border_edge_field = [](auto&& src, std::size_t slot, BorderEdge& rec) -> Decoded<void> {
    if (slot == 0) return store(rec.style, deserialize_border_style(BRELVO_FWD(src)));
    return store(rec.color, record::opt_string(BRELVO_FWD(src)));
};

// Nested records go through the public deserialize overloads, and the source picks the overload.
// An edge therefore passes from here to border_edge_record and on to border_edge_field, with the
// same source type all the way down.
constexpr auto border_field = [](auto&& src, std::size_t slot, Border& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.top, deserialize_border_edge(BRELVO_FWD(src)));
        case 1: return store(rec.bottom, deserialize_border_edge(BRELVO_FWD(src)));
        case 2: return store(rec.left, deserialize_border_edge(BRELVO_FWD(src)));
        default: return store(rec.right, deserialize_border_edge(BRELVO_FWD(src)));
    }
};

constexpr auto align_field = [](auto&& src, std::size_t slot, Align& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.horizontal, deserialize_halign(BRELVO_FWD(src)));
        case 1: return store(rec.vertical, deserialize_valign(BRELVO_FWD(src)));
        // The last key is taken by default here and in the switches below. A key added to the
        // table needs its own case, or its value would be stored in the last field.
        default: return store(rec.wrap, record::opt_bool(BRELVO_FWD(src)));
    }
};

// The decoder has to fit the field's type: opt_bool for the two flags, opt_f64 for size and
// opt_string for the texts.
constexpr auto font_field = [](auto&& src, std::size_t slot, Font& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.bold, record::opt_bool(BRELVO_FWD(src)));
        case 1: return store(rec.italic, record::opt_bool(BRELVO_FWD(src)));
        case 2: return store(rec.size, record::opt_f64(BRELVO_FWD(src)));
        case 3: return store(rec.color, record::opt_string(BRELVO_FWD(src)));
        default: return store(rec.name, record::opt_string(BRELVO_FWD(src)));
    }
};

// fill is a plain optional string, while the other three are records with their own key tables and
// field functions.
constexpr auto cell_style_field = [](auto&& src, std::size_t slot, CellStyle& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.font, deserialize_font(BRELVO_FWD(src)));
        case 1: return store(rec.fill, record::opt_string(BRELVO_FWD(src)));
        case 2: return store(rec.align, deserialize_align(BRELVO_FWD(src)));
        default: return store(rec.border, deserialize_border(BRELVO_FWD(src)));
    }
};

constexpr auto freeze_field = [](auto&& src, std::size_t slot, Freeze& rec) -> Decoded<void> {
    // Both counts are read as unsigned 32-bit numbers, the type the fields hold.
    if (slot == 0) return store(rec.rows, record::opt_u32(BRELVO_FWD(src)));
    return store(rec.cols, record::opt_u32(BRELVO_FWD(src)));
};

// The slot is left unnamed because the table has a single key. A second key would need a test on
// it.
constexpr auto outline_field = [](auto&& src, std::size_t, Outline& rec) -> Decoded<void> {
    return store(rec.columnsCollapsed, record::opt_bool(BRELVO_FWD(src)));
};

constexpr auto column_field = [](auto&& src, std::size_t slot, Column& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.key, record::opt_string(BRELVO_FWD(src)));
        case 1: return store(rec.width, record::opt_f64(BRELVO_FWD(src)));
        case 2: return store(rec.outlineLevel, record::opt_u32(BRELVO_FWD(src)));
        case 3: return store(rec.hidden, record::opt_bool(BRELVO_FWD(src)));
        // Style is the one nested record of a column; it runs through cell_style_field with the
        // same source.
        default: return store(rec.style, deserialize_cell_style(BRELVO_FWD(src)));
    }
};

// Row decoding can run on several threads when the source is text. This function keeps no state
// and writes through rec alone; anything added to it must not touch shared mutable data.
constexpr auto row_field = [](auto&& src, std::size_t slot, Row& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.cells, deserialize_cells(BRELVO_FWD(src)));
        case 1: return store(rec.outlineLevel, record::opt_u32(BRELVO_FWD(src)));
        case 2: return store(rec.height, record::opt_f64(BRELVO_FWD(src)));
        default: return store(rec.isTotal, record::opt_bool(BRELVO_FWD(src)));
    }
};

constexpr auto sheet_field = [](auto&& src, std::size_t slot, Sheet& rec) -> Decoded<void> {
    switch (slot) {
        // The name is a plain string in Sheet, so it takes req_string where the optional texts of
        // other records take opt_string.
        case 0: return store(rec.name, record::req_string(BRELVO_FWD(src)));
        case 1:
            return list_into(BRELVO_FWD(src), rec.columns, [](auto&& s) { return deserialize_column(BRELVO_FWD(s)); });
        // decay_t strips the reference, so a JsonReader& matches JsonReader. if constexpr compiles
        // just the branch that fits the source, so a tree is never passed to read_rows and its
        // rows are decoded one after another by list_into.
        case 2:
            // On text a big list of rows is decoded on several threads.
            if constexpr (std::is_same_v<std::decay_t<decltype(src)>, JsonReader>) return read_rows(src, rec.rows);
            else return list_into(BRELVO_FWD(src), rec.rows, [](auto&& s) { return deserialize_row(BRELVO_FWD(s)); });
        case 3:
            // Merge ranges are kept as the strings given; their form is not examined here.
            return list_into(BRELVO_FWD(src), rec.merges, [](auto&& s) { return record::req_string(BRELVO_FWD(s)); });
        case 4: return store(rec.freeze, deserialize_freeze(BRELVO_FWD(src)));
        default: return store(rec.outline, deserialize_outline(BRELVO_FWD(src)));
    }
};

constexpr auto workbook_field = [](auto&& src, std::size_t slot, Workbook& rec) -> Decoded<void> {
    switch (slot) {
        case 0: return store(rec.schemaVersion, record::opt_string(BRELVO_FWD(src)));
        case 1: return store(rec.locale, record::opt_string(BRELVO_FWD(src)));
        // Sheets are decoded in order by list_into for both sources; the threaded path applies to
        // the rows inside a sheet.
        default:
            return list_into(BRELVO_FWD(src), rec.sheets, [](auto&& s) { return deserialize_sheet(BRELVO_FWD(s)); });
    }
};

// Rec comes first because it cannot be deduced and must be named by the caller, while Src and
// Field follow from the arguments.
template <class Rec, class Src, class Field>
Decoded<Rec> record_of(Src&& src, const RecordInfo& info, const Field& field) {
    return record::read_record<Rec>(BRELVO_FWD(src), info, field);
}

// The optional records: null is not given.
template <class Rec, class Src, class Field>
Decoded<std::optional<Rec>> optional_record_of(Src&& src, const RecordInfo& info, const Field& field) {
    // The lambda holds info and field by reference, which is sound while it is used within this
    // call. The Rec decoded inside comes back wrapped in an optional.
    return record::read_optional<Rec>(BRELVO_FWD(src), [&](auto&& v) { return record_of<Rec>(BRELVO_FWD(v), info, field); });
}

// From here on, each wrapper ties a record type to its key table and its field function. The three
// must belong together, since a wrong table could still compile and would mix up slots. Src is
// deduced as JsonReader& for text and as JsonValue for a moved tree, so one wrapper serves both
// overload sets.
template <class Src>
Decoded<Workbook> workbook_record(Src&& src) {
    return record_of<Workbook>(BRELVO_FWD(src), kWorkbook, workbook_field);
}
template <class Src>
Decoded<Sheet> sheet_record(Src&& src) {
    return record_of<Sheet>(BRELVO_FWD(src), kSheet, sheet_field);
}
template <class Src>
Decoded<Row> row_record(Src&& src) {
    return record_of<Row>(BRELVO_FWD(src), kRow, row_field);
}
template <class Src>
Decoded<Column> column_record(Src&& src) {
    return record_of<Column>(BRELVO_FWD(src), kColumn, column_field);
}
// From Freeze down the records are optional as a whole, so these wrappers return an optional
// inside Decoded: an error, a null and a decoded record stay three distinct results.
template <class Src>
Decoded<std::optional<Freeze>> freeze_record(Src&& src) {
    return optional_record_of<Freeze>(BRELVO_FWD(src), kFreeze, freeze_field);
}
template <class Src>
Decoded<std::optional<Outline>> outline_record(Src&& src) {
    return optional_record_of<Outline>(BRELVO_FWD(src), kOutline, outline_field);
}
template <class Src>
Decoded<std::optional<CellStyle>> cell_style_record(Src&& src) {
    return optional_record_of<CellStyle>(BRELVO_FWD(src), kCellStyle, cell_style_field);
}
template <class Src>
Decoded<std::optional<Font>> font_record(Src&& src) {
    return optional_record_of<Font>(BRELVO_FWD(src), kFont, font_field);
}
template <class Src>
Decoded<std::optional<Align>> align_record(Src&& src) {
    return optional_record_of<Align>(BRELVO_FWD(src), kAlign, align_field);
}
template <class Src>
Decoded<std::optional<Border>> border_record(Src&& src) {
    return optional_record_of<Border>(BRELVO_FWD(src), kBorder, border_field);
}
template <class Src>
Decoded<std::optional<BorderEdge>> border_edge_record(Src&& src) {
    return optional_record_of<BorderEdge>(BRELVO_FWD(src), kBorderEdge, border_edge_field);
}

}  // namespace

// ---- JSON text ----

Decoded<Workbook> deserialize_workbook(JsonReader& reader) { return workbook_record(reader); }
// The text overloads share the caller's reader and do not call finish, because a nested value is
// normally followed by more text of its parent.
Decoded<Sheet> deserialize_sheet(JsonReader& reader) { return sheet_record(reader); }
Decoded<Row> deserialize_row(JsonReader& reader) { return row_record(reader); }
Decoded<std::vector<Row>> deserialize_rows(JsonReader& reader) {
    std::vector<Row> rows;
    // The rows are collected in a local vector, so a failure returns the error alone and no
    // partial list.
    if (auto got = read_rows(reader, rows); !got) {
        return record::failed(std::move(got.error()));
    }
    return rows;
}
Decoded<Column> deserialize_column(JsonReader& reader) { return column_record(reader); }
Decoded<std::vector<Column>> deserialize_columns(JsonReader& reader) {
    std::vector<Column> columns;
    // Columns take the plain list path even on text; the threaded reader is used for rows.
    if (auto got = list_into(reader, columns, [](JsonReader& r) { return column_record(r); }); !got) {
        return record::failed(std::move(got.error()));
    }
    return columns;
}
Decoded<std::optional<Freeze>> deserialize_freeze(JsonReader& reader) { return freeze_record(reader); }
Decoded<std::optional<Outline>> deserialize_outline(JsonReader& reader) { return outline_record(reader); }
Decoded<std::optional<CellStyle>> deserialize_cell_style(JsonReader& reader) { return cell_style_record(reader); }
Decoded<std::optional<Font>> deserialize_font(JsonReader& reader) { return font_record(reader); }
Decoded<std::optional<Align>> deserialize_align(JsonReader& reader) { return align_record(reader); }
Decoded<std::optional<Border>> deserialize_border(JsonReader& reader) { return border_record(reader); }
Decoded<std::optional<BorderEdge>> deserialize_border_edge(JsonReader& reader) { return border_edge_record(reader); }
Decoded<std::optional<bool>> read_optional_bool(JsonReader& reader) { return record::text_opt_bool(reader); }

// Decodes a whole text that holds nothing but a list of rows. The reader is local, so this is the
// place where the end of the input has to be checked.
Decoded<std::vector<Row>> rows_from_json_str(std::string_view text) {
    JsonReader reader(text);
    auto rows = deserialize_rows(reader);
    if (!rows) return rows;
    // Has to follow the decoding, since it concerns what remains after the list. Its error
    // replaces rows that were decoded well, while an error within the rows is returned first.
    if (auto end = reader.finish(); !end) return record::failed(std::move(end.error()));
    return rows;
}

// ---- JsonValue ----

Decoded<Workbook> deserialize_workbook(JsonValue&& value) { return workbook_record(std::move(value)); }
// The tree overloads take the value by rvalue so that its contents can be moved into the record.
// Callers should treat the value as used up after the call, even when it fails.
Decoded<Sheet> deserialize_sheet(JsonValue&& value) { return sheet_record(std::move(value)); }
Decoded<Row> deserialize_row(JsonValue&& value) { return row_record(std::move(value)); }
Decoded<std::vector<Row>> deserialize_rows(JsonValue&& value) {
    std::vector<Row> rows;
    // The parameter v has a name and so is an lvalue inside the lambda; without the second
    // std::move the call would not pass an rvalue on.
    if (auto got = list_into(std::move(value), rows, [](JsonValue&& v) { return row_record(std::move(v)); }); !got) {
        return record::failed(std::move(got.error()));
    }
    return rows;
}
Decoded<Column> deserialize_column(JsonValue&& value) { return column_record(std::move(value)); }
Decoded<std::vector<Column>> deserialize_columns(JsonValue&& value) {
    std::vector<Column> columns;
    // Shares column_record with the text overload, so both sources follow the same slots and field
    // decoders.
    if (auto got = list_into(std::move(value), columns, [](JsonValue&& v) { return column_record(std::move(v)); });
        !got) {
        return record::failed(std::move(got.error()));
    }
    return columns;
}
Decoded<std::optional<Freeze>> deserialize_freeze(JsonValue&& value) { return freeze_record(std::move(value)); }
Decoded<std::optional<Outline>> deserialize_outline(JsonValue&& value) { return outline_record(std::move(value)); }
Decoded<std::optional<CellStyle>> deserialize_cell_style(JsonValue&& value) {
    return cell_style_record(std::move(value));
}
Decoded<std::optional<Font>> deserialize_font(JsonValue&& value) { return font_record(std::move(value)); }
Decoded<std::optional<Align>> deserialize_align(JsonValue&& value) { return align_record(std::move(value)); }
Decoded<std::optional<Border>> deserialize_border(JsonValue&& value) { return border_record(std::move(value)); }
Decoded<std::optional<BorderEdge>> deserialize_border_edge(JsonValue&& value) {
    return border_edge_record(std::move(value));
}
// Uses list_into with strings in place of records. If it reports an error, the strings gathered so
// far are dropped with the local vector.
Decoded<std::vector<std::string>> read_text_list(JsonValue&& value) {
    std::vector<std::string> out;
    if (auto got = list_into(std::move(value), out, [](JsonValue&& v) { return record::tree_string(std::move(v)); });
        !got) {
        return record::failed(std::move(got.error()));
    }
    return out;
}
// Calls the tree form directly, as the reader overload calls text_opt_bool, because the source
// type is already fixed here; the field functions use opt_bool, which has to serve both.
Decoded<std::optional<bool>> read_optional_bool(JsonValue&& value) { return record::tree_opt_bool(std::move(value)); }

}  // namespace brelvo_core::model

#undef BRELVO_FWD
