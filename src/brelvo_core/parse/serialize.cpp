/*
 * Turns parsed sheets into JSON, CSV or Markdown text. Each writer walks the rows of stored cells,
 * expands every cell's gap into blank columns, and appends to one output string. The size of that
 * string is compared with the output budget as it grows, and passing the budget ends the write
 * with TooLarge and no partial text. The public functions run their writer through a wrapper that
 * gives the same error when an allocation fails. Text and date cells are read from the sheet's
 * pool, so the pool must stay alive during the call.
 */
#include "brelvo_core/parse/serialize.hpp"

#include <cmath>
#include <new>
#include <span>

#include "brelvo_core/json/text.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace brelvo_core::parse::serialize {

namespace {

using Kind = CellValue::Kind;

std::unexpected<ParseError> too_large() { return std::unexpected(ParseError::TooLarge); }

// An output that memory cannot hold is past the budget too.
template <class F>
std::expected<std::string, ParseError> guarded(F&& write) {
    try {
        return write();
    } catch (const std::bad_alloc&) {
        return too_large();
    }
}

// A CSV field is quoted when it holds a comma, a double quote, a carriage return or a line feed.
bool needs_quotes(std::string_view t) {
    for (char ch : t) {
        if (ch == ',' || ch == '"' || ch == '\r' || ch == '\n') return true;
    }
    return false;
}

// The text of a cell in CSV and Markdown; `scratch` holds number texts.
std::string_view cell_text(const ParsedSheet& sheet, const CellValue& c, std::string& scratch) {
    // The view returned for a number points into `scratch` and holds only until the next call with
    // the same string; use it before moving to another cell.
    switch (c.kind) {
        case Kind::Empty: return {};
        case Kind::Text:
        case Kind::Date: return sheet.text(c);
        case Kind::Number:
            scratch.clear();
            number_text::push_plain(scratch, c.number);
            return scratch;
        case Kind::Bool: return c.boolean ? "TRUE" : "FALSE";
    }
    return {};
}

void push_json_cell(std::string& out, const ParsedSheet& sheet, const CellValue& c) {
    switch (c.kind) {
        case Kind::Empty: out += "null"; break;
        case Kind::Text:
        case Kind::Date: json_text::push_string(out, sheet.text(c)); break;
        case Kind::Number:
            // JSON has no literal for infinity or NaN, so such a number is written as null. In
            // typed output its type stays "number".
            if (std::isfinite(c.number)) {
                number_text::push_json(out, c.number);
            } else {
                out += "null";
            }
            break;
        case Kind::Bool: out += c.boolean ? "true" : "false"; break;
    }
}

void push_typed_cell(std::string& out, const ParsedSheet& sheet, const CellValue& c) {
    switch (c.kind) {
        // A blank has no value key, so its object is complete here. The other kinds leave theirs
        // open for the shared value and closing brace below.
        case Kind::Empty: out += R"({"type":"blank"})"; return;
        case Kind::Text: out += R"({"type":"string","value":)"; break;
        case Kind::Number: out += R"({"type":"number","value":)"; break;
        case Kind::Bool: out += R"({"type":"boolean","value":)"; break;
        case Kind::Date: out += R"({"type":"date","value":)"; break;
    }
    push_json_cell(out, sheet, c);
    out += '}';
}

template <bool Typed>
std::expected<std::string, ParseError> to_json(const ParsedWorkbook& wb) {
    std::string out;
    const std::uint64_t budget = wb.output_budget;
    out += Typed ? R"({"schemaVersion":"1.0","sheets":[)" : R"({"sheets":[)";
    for (std::size_t si = 0; si < wb.sheets.size(); ++si) {
        const ParsedSheet& sheet = wb.sheets[si];
        if (si) out += ',';
        out += R"({"name":)";
        json_text::push_string(out, sheet.name);
        out += R"(,"rows":[)";
        for (std::size_t r = 0; r < sheet.row_count(); ++r) {
            if (r) out += ',';
            out += Typed ? R"({"cells":[)" : "[";
            // Gap blanks and stored cells share this flag, so commas fall between columns
            // whichever comes first: a first cell of 5 with gap 2 gives null,null,5.
            bool first = true;
            for (const CellValue& c : sheet.row(r)) {
                for (unsigned g = 0; g < c.gap; ++g) {
                    if (!first) out += ',';
                    first = false;
                    out += Typed ? R"({"type":"blank"})" : "null";
                }
                if (!first) out += ',';
                first = false;
                if (Typed) {
                    push_typed_cell(out, sheet, c);
                } else {
                    push_json_cell(out, sheet, c);
                }
                // Checked after every cell: the text passes the budget by one cell at most.
                if (out.size() > budget) return too_large();
            }
            out += Typed ? "]}" : "]";
            // Repeated here because a row without stored cells never reaches the check inside the
            // cell loop.
            if (out.size() > budget) return too_large();
        }
        out += "]}";
        if (out.size() > budget) return too_large();
    }
    out += "]}";
    if (out.size() > budget) return too_large();
    return out;
}

}  // namespace

std::expected<std::string, ParseError> to_json_grid(const ParsedWorkbook& workbook) {
    return guarded([&] { return to_json<false>(workbook); });
}

std::expected<std::string, ParseError> to_json_typed(const ParsedWorkbook& workbook) {
    return guarded([&] { return to_json<true>(workbook); });
}

namespace {

std::expected<std::string, ParseError> csv_of(const ParsedSheet& sheet) {
    std::string out;
    std::string scratch;
    const std::uint64_t budget = sheet.output_budget;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        bool first = true;
        for (const CellValue& c : sheet.row(r)) {
            const std::string_view t = cell_text(sheet, c, scratch);
            if (!first) out += ',';
            first = false;
            // The separator above ends the previous field, and each gap column adds one comma. A
            // first cell x with gap 2 gives ,,x and a following y with gap 1 gives ,,x,,y.
            out.append(c.gap, ',');
            if (!needs_quotes(t)) {
                out.append(t);
            } else {
                out += '"';
                for (char ch : t) {
                    // A quote inside a quoted field is doubled: a"b becomes "a""b".
                    if (ch == '"') out += '"';
                    out += ch;
                }
                out += '"';
            }
            if (out.size() > budget) return too_large();
        }
        out += '\n';
        if (out.size() > budget) return too_large();
    }
    return out;
}

// One table line of `width` columns, given up as soon as the text passes `budget`.
bool md_row(std::string& out, const ParsedSheet& sheet, std::span<const CellValue> cells, std::size_t width,
                   std::uint64_t budget) {
    std::string scratch;
    out += '|';
    std::size_t next = 0;      // the next stored cell
    std::uint64_t gap_left = cells.empty() ? 0 : cells[0].gap;
    for (std::size_t i = 0; i < width; ++i) {
        out += ' ';
        // Each column uses up one gap blank or one stored cell. Once the stored cells run out,
        // neither branch runs and the column stays blank, which pads short rows to `width`. One
        // cell x with gap 1 and width 3 gives |  | x |  |.
        if (next < cells.size() && gap_left > 0) {
            --gap_left;
        } else if (next < cells.size()) {
            const std::string_view t = cell_text(sheet, cells[next], scratch);
            ++next;
            gap_left = next < cells.size() ? cells[next].gap : 0;
            // `done` is the start of the text not yet copied. A pipe would end the column and a
            // line feed the table line, so a|b becomes a\|b and a line feed becomes a space.
            std::size_t done = 0;
            for (std::size_t k = 0; k < t.size(); ++k) {
                if (t[k] != '|' && t[k] != '\n') continue;
                out.append(t.substr(done, k - done));
                out += t[k] == '|' ? "\\|" : " ";
                done = k + 1;
            }
            out.append(t.substr(done));
        }
        out += " |";
        if (out.size() > budget) return false;
    }
    out += '\n';
    return out.size() <= budget;
}

std::expected<std::string, ParseError> markdown_of(const ParsedSheet& sheet) {
    std::string out;
    const std::size_t rows = sheet.row_count();
    // Row 0 is read unconditionally further down, so a sheet without rows must leave here, with
    // empty text.
    if (rows == 0) return out;
    std::size_t width = 0;
    for (std::size_t r = 0; r < rows; ++r) width = std::max<std::size_t>(width, sheet.row_width(r));
    const std::uint64_t budget = sheet.output_budget;
    // Every line takes at least three bytes per column, so one wide row widens them all:
    // refuse at once what cannot fit.
    const std::uint64_t least = (static_cast<std::uint64_t>(rows) + 1) * (3 * static_cast<std::uint64_t>(width) + 2);
    // A line takes an opening pipe, three bytes per column and a line feed, and the separator adds
    // one line to the rows: 2 rows of 3 columns need at least 3 * 11 = 33 bytes. Testing this
    // first also keeps the reservation below within the budget.
    if (least > budget) return too_large();
    out.reserve(static_cast<std::size_t>(least));
    if (!md_row(out, sheet, sheet.row(0), width, budget)) return too_large();
    // Row 0 becomes the table's header, so the separator line follows it directly.
    out += '|';
    for (std::size_t i = 0; i < width; ++i) out += " --- |";
    out += '\n';
    for (std::size_t r = 1; r < rows; ++r) {
        if (!md_row(out, sheet, sheet.row(r), width, budget)) return too_large();
    }
    // With a single row no later md_row call measures the separator line, so it is checked here.
    if (out.size() > budget) return too_large();
    return out;
}

}  // namespace

std::expected<std::string, ParseError> to_csv(const ParsedSheet& sheet) {
    return guarded([&] { return csv_of(sheet); });
}

std::expected<std::string, ParseError> to_markdown(const ParsedSheet& sheet) {
    return guarded([&] { return markdown_of(sheet); });
}

}  // namespace brelvo_core::parse::serialize
