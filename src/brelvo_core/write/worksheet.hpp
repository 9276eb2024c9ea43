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
#include "brelvo_core/write/limits.hpp"
#include "brelvo_core/write/lints.hpp"
#include "brelvo_core/write/style.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace brelvo_core::worksheet {

// ---- Primitives -------------------------------------------------------------------------

// Appends the one text form of a number used throughout a package (number_text::push_workbook).
inline void push_num(std::string& out, double value) { number_text::push_workbook(out, value); }

// Appends the column letters of a 0-based column position: 0 -> A, 25 -> Z, 26 -> AA,
// 701 -> ZZ, 702 -> AAA. Any u32 fits in at most 7 letters.
void push_col_letters(std::string& out, std::uint32_t col);

// ---- Rows and frame ---------------------------------------------------------------------

// The number-format parameters a column entry was computed from. Absent fields equal only
// absent fields, so absent decimals and decimals 2 are different keys.
struct NumFmtKey {
    struct Currency {
        std::string code;
        std::optional<std::string> locale;
        std::optional<std::uint32_t> decimals;
        std::optional<bool> symbol;
        std::optional<model::Negative> negative;
    };
    struct Number {
        std::optional<model::NumberFormat> format;
    };
    struct Percent {
        std::optional<std::uint32_t> decimals;
    };
    // Date cells whose value is a serial or a date text: their format depends on the
    // DateFormat alone.
    struct Date {
        std::optional<model::DateFormat> format;
    };
    // The General format of strings, booleans, blanks and date texts that are no date.
    struct General {};
    std::variant<Currency, Number, Percent, Date, General> v;
};

struct ColEntry {
    NumFmtKey key;
    std::size_t xf = 0;
};

// Per-sheet memo, by column position, of the xf index of the cells that carry no style of
// their own in rows that are no totals (their style is the column's, fixed for the sheet). It
// only saves work: the output is the same without it.
using ColCache = std::vector<std::optional<ColEntry>>;

// A worksheet part's text in pieces, in order (header, row chunks, footer); the pieces are
// stored one after another and never joined in memory.
using SheetText = std::vector<std::string>;

// The rendered rows of one sheet, in chunks that grow fourfold from the first one up to kChunk
// bytes: a growing sheet is never copied whole, and its memory follows the text written.
// Rows are rendered into `current` (row_xml), then after_row() seals the chunk once it is full.
struct Body {
    static constexpr std::size_t kChunk = std::size_t(4) << 20;
    static constexpr std::size_t kSlack = std::size_t(64) << 10;  // room for the row that fills a chunk
    // The smallest chunk after the first; also the first of a sheet whose size is not known.
    static constexpr std::size_t kFirstChunk = std::size_t(4) << 10;
    // Room row_xml asks for past its text while it writes a cell in place.
    static constexpr std::size_t kWriteRoom = 256;

    std::vector<std::string> sealed;
    std::string current;

    // Reserves the first chunk: `expected` bytes, at most one chunk and its slack.
    void start(std::size_t expected);
    // Seals the chunk when it is full, or when a row like the last one would not fit in it
    // any more, with the room its writing asks for (a chunk is then never grown, so never
    // copied).
    void after_row() {
        const std::size_t row = current.size() - mark_;
        if (current.size() >= kChunk || current.capacity() - current.size() < row + kWriteRoom) seal();
        mark_ = current.size();
    }
    std::uint64_t size() const;
    // header, the chunks, footer; their spare room is given back, as the text is kept.
    SheetText into_text(std::string header, std::string footer) &&;

private:
    void seal();
    std::size_t mark_ = 0;  // length of `current` after the last row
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
