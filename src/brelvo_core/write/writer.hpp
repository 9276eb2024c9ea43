// The write entry points (one-shot, from JSON text or a JSON tree, one sheet from rows) and
// the streaming writer, which renders each row as it arrives and holds text, not rows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/error.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/util/keyed_hash.hpp"
#include "brelvo_core/write/lints.hpp"
#include "brelvo_core/write/package.hpp"
#include "brelvo_core/write/style.hpp"
#include "brelvo_core/write/worksheet.hpp"
#include "brelvo_core/write/zip.hpp"

namespace brelvo_core {

using package::WriteResult;

// Workbook rules, rendering and packaging, then the result. On failure only the error is
// returned; the lints gathered so far are discarded.
Result<WriteResult> write(const model::Workbook& workbook, const model::WriteOptions& opts);
// The same, releasing each row once it is rendered (the workbook is left without the cells of
// its rows): the rows and their text are not held at once.
Result<WriteResult> write(model::Workbook&& workbook, const model::WriteOptions& opts);

// Decodes the text (InvalidJson, SchemaViolation), then writes.
Result<WriteResult> write_from_json_str(std::string_view json, const model::WriteOptions& opts);

// Decodes the tree (SchemaViolation), then writes.
Result<WriteResult> write_from_json_value(JsonValue&& value, const model::WriteOptions& opts);

// One sheet named `sheet_name` ("Sheet1" when absent), no merges, freeze or outline.
Result<WriteResult> write_rows(std::optional<std::string> sheet_name, std::vector<model::Column> columns,
                               std::vector<model::Row> rows, std::optional<std::string> locale,
                               const model::WriteOptions& opts);

// Encrypts the archive when the options carry a non-empty password, and pairs the bytes with
// the lints. An encryption failure returns only the error.
Result<WriteResult> build_result(zip::Archive archive, const model::WriteOptions& opts, error::Diagnostics diags);

}  // namespace brelvo_core

namespace brelvo_core::writer {

// The sheet being written. Rows enter it through WorkbookWriter::write_row alone, which keeps
// the counters and the size floors below in step with the body.
struct OpenSheet {
    model::Sheet sheet;  // without rows
    worksheet::Body body;  // the rows rendered so far
    worksheet::ColCache cache;
    std::uint32_t rows_written = 0;
    std::uint32_t widest = 0;
    std::uint64_t bytes = 0;  // length of the body
    std::uint64_t part_name = 0;  // length of its member name
    std::uint64_t frame = 0;  // length of its header and footer at the last size review; 0 before
};

// Lower bounds of the package's size, so that each row is checked against the archive's limit
// in a few additions. A size review makes them exact (see WorkbookWriter::write_row).
struct SizeFloor {
    std::uint64_t limit = zip::kMax32;  // every size and offset stays below it; tests lower it
    std::uint64_t fixed = 0;  // local records of the parts before the worksheets, at the last review
    std::uint64_t closed = 0;  // local records of the closed sheets, exact
    std::uint64_t reviewed_room = 0;  // room left below the limit at the last review; 0 before one
};

struct WorkbookWriter {
    std::string locale;
    model::WriteOptions opts;
    style::StyleTable styles;
    error::Diagnostics diags;
    std::vector<model::Sheet> closed;        // without rows, in closing order
    std::vector<worksheet::SheetText> closed_texts;  // their complete worksheet texts
    std::optional<OpenSheet> open;
    // The comparison keys of the names of the closed sheets and of the open sheet.
    hash::TextSet name_keys;
    SizeFloor size;

    // A writer with no sheet; the locale defaults to "en-US".
    static WorkbookWriter create(std::optional<std::string> locale, model::WriteOptions opts);

    // Checks the sheet against the workbook rules (its name, and no name equal to an earlier
    // sheet's regardless of case), refuses a sheet that carries rows, since only rows given
    // to write_row are written, and one with more columns than a sheet holds; on these
    // failures the open sheet stays open. Otherwise closes the open sheet (its failure is
    // returned and the new sheet dropped) and opens this one.
    Result<void> start_sheet(model::Sheet sheet);

    // Renders the row into the open sheet. Without an open sheet the row would be lost, so it
    // is refused. A failed row leaves the sheet and its counters as they were. A row with which
    // the package could no longer be stored without ZIP64 is refused with the package's own
    // error and leaves nothing behind: no text, row number, lint, style or cached format.
    Result<void> write_row(const model::Row& row);

    // Renders the open sheet's header and footer around its rows and keeps its text. The
    // writer has no open sheet afterwards, also when the footer fails.
    Result<void> close_open();

    // Closes the open sheet and packages the workbook (EmptyWorkbook when no sheet was ever
    // accepted), with encryption as on the one-shot road.
    Result<WriteResult> finish() &&;

    // Whether the floors alone let a row just rendered into the open sheet in, which would
    // give it a body of `body` bytes; otherwise review_size decides.
    bool floors_admit(std::uint64_t body) const {
        const std::uint64_t floor = size.fixed + size.closed + zip::local_size({open->part_name, open->frame + body});
        const std::uint64_t room = floor < size.limit ? size.limit - floor : 0;
        // While the room they leave is at least half the room of the last review: reviews
        // stay few (one per halving, about 32 over a package, each costing the fixed parts'
        // text), and near the limit they come at every row.
        return room != 0 && room >= (size.reviewed_room != 0 ? size.reviewed_room : size.limit) / 2;
    }
    // The exact check of such a row, which would also give the open sheet `widest` cells in
    // its widest row: the members of the package finish would store if the sheet closed with
    // the row; on success the floors become exact for it.
    Result<void> review_size(std::uint64_t body, std::uint32_t widest);
};

}  // namespace brelvo_core::writer
