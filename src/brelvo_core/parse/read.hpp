// The workbook reader: .xlsx bytes in, sheets of typed cell values out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/parse/parse_error.hpp"

namespace brelvo_core::parse::read {

// The widest sheet the format allows; a reference beyond it is taken as absent.
inline constexpr std::uint64_t kMaxColumns = 16384;

// One cell read back. Texts (of Text and Date cells) live in the text pool of the sheet
// that holds the cell; a shared string is stored once however many cells name it.
// The empty cells that fill a column gap are not stored: each stored cell counts the empty
// cells that stand before it in its row (`gap`), so a far-right reference costs nothing until
// an output writes the gap.
struct CellValue {
    enum class Kind : std::uint8_t { Empty, Text, Number, Bool, Date };

    Kind kind = Kind::Empty;
    bool boolean = false;       // Bool
    std::uint16_t gap = 0;      // empty cells before this one (less than kMaxColumns)
    std::uint32_t length = 0;   // Text, Date: byte length in the pool
    union {
        double number;          // Number
        std::uint64_t offset;   // Text, Date: byte offset in the pool
    };

    CellValue() : number(0) {}
    static CellValue empty() { return {}; }
    static CellValue of_number(double d) {
        CellValue c;
        c.kind = Kind::Number;
        c.number = d;
        return c;
    }
    static CellValue of_bool(bool b) {
        CellValue c;
        c.kind = Kind::Bool;
        c.boolean = b;
        return c;
    }
    // Text or Date at [offset, offset + length) of the pool.
    static CellValue of_text(Kind kind, std::uint64_t offset, std::uint32_t length) {
        CellValue c;
        c.kind = kind;
        c.offset = offset;
        c.length = length;
        return c;
    }
};

struct ParsedSheet {
    std::string name;
    // The stored cells of all rows, row after row; row i ends before cells[row_ends[i]].
    // A row's cells in column order are, for each stored cell, `gap` Empty cells and the cell.
    std::vector<CellValue> cells;
    std::vector<std::size_t> row_ends;
    // The texts of Text and Date cells (shared by all sheets of one workbook).
    std::shared_ptr<const std::string> pool;
    // The most bytes one serialized text of this sheet may take.
    std::uint64_t output_budget = UINT64_MAX / 4;

    std::size_t row_count() const { return row_ends.size(); }
    // The stored cells of row i (gaps not expanded).
    std::span<const CellValue> row(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : row_ends[i - 1];
        return std::span<const CellValue>(cells.data() + start, row_ends[i] - start);
    }
    // The number of cells of row i, gaps included.
    std::uint64_t row_width(std::size_t i) const {
        std::uint64_t w = 0;
        for (const CellValue& c : row(i)) w += c.gap + 1u;
        return w;
    }
    // The text of a Text or Date cell.
    std::string_view text(const CellValue& c) const {
        return std::string_view(*pool).substr(static_cast<std::size_t>(c.offset), c.length);
    }
};

struct ParsedWorkbook {
    std::vector<ParsedSheet> sheets;  // workbook order
    std::shared_ptr<const std::string> pool;
    std::uint64_t output_budget = UINT64_MAX / 4;
};

// Reads a whole package. Its only errors are the ParseError kinds; everything inside the XML
// parts is read leniently. Whatever the read holds is paid from the bytes budget, and memory
// running out anywhere in it gives ParseError::TooLarge like the budget does.
std::expected<ParsedWorkbook, ParseError> parse(std::string_view data);
std::expected<ParsedWorkbook, ParseError> parse(std::string_view data, const Budget& budget);

// ---- Steps of the read, exposed for tests ----

enum class CellKind : std::uint8_t { Number, Shared, Bool, Text };

// A shared string: its place in the text pool.
struct Span {
    std::uint64_t offset = 0;
    std::uint32_t length = 0;
};

// What the sheet reader needs of the rest of the workbook, and what it adds to.
struct SheetContext {
    std::string pool;                  // texts of the whole read, appended to
    std::vector<Span> shared;          // shared strings, by index
    std::vector<std::uint8_t> date_flags;  // one per cell format
    bool date1904 = false;
    std::uint64_t cells_left = UINT64_MAX / 4;
    // Bytes the read may still hold; what it grows (the pool, the shared strings, the row ends,
    // the tokenizer's texts and scopes) is paid from here, running short throwing std::bad_alloc.
    std::uint64_t bytes_left = UINT64_MAX / 4;
};

// No element `t` is open (see SheetState::t_from).
inline constexpr std::size_t kNoT = static_cast<std::size_t>(-1);

struct SheetState {
    std::vector<CellValue> cells;
    std::vector<std::size_t> row_ends;
    std::size_t row_start = 0;  // where the current row begins in `cells`
    std::uint64_t row_len = 0;  // cells of the current row, gaps included
    std::string value;          // text collected for the current cell
    std::size_t t_from = kNoT;  // where the open element t's text starts in `value`
    std::uint64_t col = 0;
    std::uint64_t style = 0;
    bool in_t = false;
    bool in_v = false;
    bool in_phonetic = false;   // inside an rPh run, whose text is not the string's
    CellKind kind = CellKind::Number;
};


// Reads one worksheet part into `cells`/`row_ends` of the result.
std::expected<void, ParseError> read_sheet(std::string_view text, SheetContext& ctx, ParsedSheet& out);

// Finishes the current cell: types `value` and places it in the current row.
std::expected<void, ParseError> end_cell(SheetState& state, SheetContext& ctx);

// The zero-based column of a cell reference such as "AB7"; kMaxColumns when it lies beyond
// the widest sheet.
std::uint64_t column_of(std::string_view ref);

// The number grammar of cell values; false when `text` is not a number.
bool parse_number(std::string_view text, double& out);

// Whether a number format code shows a date or time.
bool is_date_format(std::string_view code);

// Appends the date text of a serial; false (nothing appended) when the serial is not finite
// or lies too far out to have a calendar date.
bool date_text(double serial, bool date1904, std::string& out);

}  // namespace brelvo_core::parse::read
