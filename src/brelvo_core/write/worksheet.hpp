// Worksheet text: the number and column-reference primitives shared by every part,
// and the rendering of rows and of the sheet frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brelvo_core/error.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/write/limits.hpp"
#include "brelvo_core/write/lints.hpp"
#include "brelvo_core/write/sheet_text.hpp"
#include "brelvo_core/write/style.hpp"

namespace brelvo_core::worksheet {

// ---- Primitives -------------------------------------------------------------------------

// Appends the one text form of a number used throughout a package (number_text::push_workbook).
inline void push_num(std::string& out, double value) { number_text::push_workbook(out, value); }

// Appends the column letters of a 0-based column position: 0 -> A, 25 -> Z, 26 -> AA,
// 701 -> ZZ, 702 -> AAA. Any u32 fits in at most 7 letters.
void push_col_letters(std::string& out, std::uint32_t col);

// ---- Rows and frame ---------------------------------------------------------------------

// The parameters a cell's number format is built from, by the kind of format. `Hold<T>` is how
// a record is held: borrowed from the cell being written (a pointer, null when the cell has
// none) or kept by the column cache (a copy, absent when the cell had none).
template <template <class> class Hold>
struct FormatParams {
    struct Currency {
        Hold<model::CurrencyFormat> format;
    };
    struct Number {
        Hold<model::NumberFormat> format;
    };
    struct Percent {
        Hold<std::uint32_t> decimals;
    };
    // Date cells whose value is a serial or a date text: their format depends on the
    // DateFormat alone.
    struct Date {
        Hold<model::DateFormat> format;
    };
    // The General format of strings, booleans, blanks, date texts that are no date, and
    // missing values.
    struct General {};
    std::variant<Currency, Number, Percent, Date, General> v;
};

template <class T>
using Borrowed = const T*;

// A cell's format parameters while it is written, borrowed from the cell.
using FormatKey = FormatParams<Borrowed>;

// The number-format parameters a column entry was computed from. Absent fields equal only
// absent fields, so absent decimals and decimals 2 are different keys.
using NumFmtKey = FormatParams<std::optional>;

struct ColEntry {
    NumFmtKey key;
    std::size_t xf = 0;
};

// Per-sheet memo, by column position, of the xf index of the cells that carry no style of
// their own in rows that are no totals (their style is the column's, fixed for the sheet). It
// only saves work: the output is the same without it.
struct ColCache {
    std::vector<std::optional<ColEntry>> entries;

    // The xf index kept for column `k` under a key equal to `key`, if any.
    std::optional<std::size_t> find(std::uint32_t k, const FormatKey& key) const;
    // Keeps `xf` for column `k` under a copy of `key`, in place of what was kept there.
    void store(std::uint32_t k, const FormatKey& key, std::size_t xf);
    // Forgets the entries that name a cell format registered since the style table's mark
    // `m`, as the table rolls back to it.
    void rollback(const style::StyleTable::Mark& m);
};

// Appends one `<row>` element for `row` at position `index` (row number index + 1). A number,
// percent or date serial that is NaN or infinite is written as a blank cell with its style.
// Lints: ClampedOutlineLevel. Fails with BadColor (a style colour), the number-format
// limit, or SchemaViolation for a row past the sheet's last row or wider than its columns;
// a failed row leaves nothing of itself in `body`.

Result<void> row_xml(std::string& body, const std::vector<model::Column>& columns, const model::Row& row,
                     std::uint32_t index, std::string_view locale, style::StyleTable& styles,
                     error::Diagnostics& diags, ColCache& cache);

// Clamps an outline level to kMaxOutlineLevel, raising ClampedOutlineLevel when it was deeper.
std::uint32_t clamp_outline_level(std::uint32_t level, error::Diagnostics& diags);

// The worksheet text from the XML declaration to `<sheetData>`: dimension (from the row
// count and the widest row), frozen pane and columns. Lints, in this order: ClampedFreeze
// (rows, then cols), then per column ClampedColumnWidth and ClampedOutlineLevel.
std::string sheet_prefix(const model::Sheet& sheet, std::uint32_t row_count, std::uint32_t widest,
                         error::Diagnostics& diags);
// Its two pieces: the head, to the dimension, the only one that depends on the rows; and the
// views, from the sheet views to `<sheetData>`, with all the lints. A streamed sheet renders
// its views when it opens and its head when it closes.
void push_sheet_head(std::string& out, const model::Sheet& sheet, std::uint32_t row_count, std::uint32_t widest);
void push_sheet_views(std::string& out, const model::Sheet& sheet, error::Diagnostics& diags);

// A sheet's column definitions: more than kMaxSheetColumns fail with SchemaViolation
// "column 16385 is beyond the last column of a sheet (16384)".
Result<void> check_columns(const std::vector<model::Column>& columns);

// `</sheetData>`, the merged ranges, `</worksheet>`. Each range in order: a malformed one fails
// with BadCellRef "invalid merge range {m}"; one past the last column or row, or with its
// corners reversed, with BadCellRef "merge range {m} is beyond the last column of a sheet
// (XFD)", "... is beyond the last row of a sheet (1048576)" or "... is reversed; ..."; a
// repeated one (ASCII case ignored) is dropped with DroppedDuplicateMerge. Then two kept
// ranges sharing a cell fail with BadCellRef "merge range {m} overlaps merge range {other}".
Result<std::string> sheet_suffix(const std::vector<std::string>& merges, error::Diagnostics& diags);

// An A1 reference: 1 to 3 upper-case letters, then a row number from 1 to 2^32 - 1.
// Returns (column, row), both counted from 0.
std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view text);

}  // namespace brelvo_core::worksheet
