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
// the counters and the sizes below in step with the body.
struct OpenSheet {
    model::Sheet sheet;  // without rows
    worksheet::Body body;  // the rows rendered so far
    worksheet::ColCache cache;
    std::uint32_t rows_written = 0;
    std::uint32_t widest = 0;
    std::uint64_t bytes = 0;  // length of the body
    std::uint64_t part_name = 0;  // length of its member name
    // Its frame but for the head of its header (which needs the counters), rendered when it
    // opens: the views of its header, its footer (or the footer's error, with which the
    // sheet is lost when it closes) and their lints, raised when it closes.
    std::string views;
    Result<std::string> footer;
    error::Diagnostics frame_lints;
    // Length of its header and footer at the largest dimension a sheet has: the header grows
    // with the dimension, so this bounds every header it may get.
    std::uint64_t frame = 0;
    // What it adds to the parts that list the sheets, which count it from its start.
    package::SheetEntries entries;
};

// The package's size against the archive's limit. It is kept exact at every step, except for
// the open sheet's header, which is bounded from above: a row or a sheet is let in by a few
// additions, and checked exactly only when that bound reaches the limit.
struct SizeCheck {
    std::uint64_t limit = zip::kMax32;  // every size and offset stays below it; tests lower it
    // The fixed parts, with the entries of every sheet accepted and not lost (the open one's
    // included), and the closed sheets.
    package::Sizes package;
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
    SizeCheck size;

    // A writer with no sheet; the locale defaults to numfmt::kDefaultLocale.
    static WorkbookWriter create(std::optional<std::string> locale, model::WriteOptions opts);

    // Checks the sheet against the workbook rules (its name, and no name equal to an earlier
    // sheet's regardless of case), refuses a sheet that carries rows, since only rows given
    // to write_row are written, one with more columns than a sheet holds, and one with which
    // the package could not be stored without ZIP64 (with the package's own error); on these
    // failures the open sheet stays open. Otherwise closes the open sheet (its failure is
    // returned and the new sheet dropped) and opens this one.
    Result<void> start_sheet(model::Sheet sheet);

    // Renders the row into the open sheet. Without an open sheet the row would be lost, so it
    // is refused. A refused row, for a fault of its own or because the package could then no
    // longer be stored without ZIP64 (refused with the package's own error), leaves nothing
    // behind: no text, row number, lint, style or cached format.
    Result<void> write_row(const model::Row& row);

    // Renders the open sheet's header and footer around its rows and keeps its text. The
    // writer has no open sheet afterwards, also when the footer fails.
    Result<void> close_open();

    // Closes the open sheet and packages the workbook (EmptyWorkbook when no sheet was ever
    // accepted), with encryption as on the one-shot road.
    Result<WriteResult> finish() &&;

    // Whether the bound lets in the row just rendered into the open sheet, which gives it a
    // body of `body` bytes and a styles part of `styles_size` bytes (the rows leave the
    // central directory as it is); otherwise row_fits decides.
    bool bound_admits(std::uint64_t body, std::uint64_t styles_size) const {
        return size.package.local - size.package.styles() + styles_size +
                   zip::local_size({open->part_name, open->frame + body}) <
               size.limit;
    }
    // Whether the package fits exactly with such a row, which also gives the open sheet
    // `widest` cells in its widest row; the package's error otherwise.
    Result<void> row_fits(std::uint64_t body, std::uint32_t widest, std::uint64_t styles_size) const;
    // Whether it still fits with `next` opened after the open sheet closes.
    Result<void> sheet_fits(const OpenSheet& next) const;
};

}  // namespace brelvo_core::writer
