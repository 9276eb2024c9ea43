/*
 * Produces the finished workbook file, along two routes that meet in build_result. The free
 * functions take a whole workbook, from a model, JSON or loose rows, and write validates and
 * packages it in one call. The streaming writer renders each row to XML as it arrives and keeps
 * the text of closed sheets until finish packages them. Its order of calls is create, then
 * start_sheet and its write_row calls for each sheet, then finish. Both routes gather diagnostics
 * on the way and hand them over only with a successful result.
 */
#include "brelvo_core/writer.hpp"

#include <algorithm>
#include <utility>

#include "brelvo_core/encrypt.hpp"
#include "brelvo_core/package.hpp"
#include "brelvo_core/validate.hpp"
#include "brelvo_core/zip.hpp"

namespace brelvo_core {

Result<WriteResult> build_result(zip::Archive archive, const model::WriteOptions& opts, error::Diagnostics diags) {
    // A password that is present but empty counts as none, and the archive goes out unencrypted.
    if (opts.password && !opts.password->empty()) {
        // The cipher runs over the plaintext in one piece; the encrypted file is one string.
        const std::string plain = std::move(archive).flat();
        auto encrypted = encrypt::encrypt(plain, *opts.password);
        if (!encrypted) return std::unexpected(std::move(encrypted.error()));
        archive = zip::Archive::of(std::move(*encrypted));
    }
    return WriteResult{std::move(archive), std::move(diags)};
}

Result<WriteResult> write(const model::Workbook& workbook, const model::WriteOptions& opts) {
    if (auto ok = validate::validate(workbook); !ok) return std::unexpected(std::move(ok.error()));
    error::Diagnostics diags;
    auto archive = package::package(workbook, opts, diags);
    if (!archive) return std::unexpected(std::move(archive.error()));
    return build_result(std::move(*archive), opts, std::move(diags));
}

Result<WriteResult> write_from_json_str(std::string_view json, const model::WriteOptions& opts) {
    auto workbook = validate::from_json_str(json);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    return write(*workbook, opts);
}

Result<WriteResult> write_from_json_value(JsonValue&& value, const model::WriteOptions& opts) {
    auto workbook = validate::from_json_value(std::move(value));
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    return write(*workbook, opts);
}

// A missing name becomes "Sheet1", while an empty one is kept and left to the validation in write.
// A missing locale stays unset in the model, unlike in create, which fills in en-US.
Result<WriteResult> write_rows(std::optional<std::string> sheet_name, std::vector<model::Column> columns,
                               std::vector<model::Row> rows, std::optional<std::string> locale,
                               const model::WriteOptions& opts) {
    model::Workbook workbook;
    workbook.locale = std::move(locale);
    model::Sheet sheet;
    sheet.name = sheet_name ? std::move(*sheet_name) : std::string("Sheet1");
    sheet.columns = std::move(columns);
    sheet.rows = std::move(rows);
    workbook.sheets.push_back(std::move(sheet));
    return write(workbook, opts);
}

}  // namespace brelvo_core

namespace brelvo_core::writer {

namespace {

std::unexpected<BrelvoError> sheet_too_large() {
    return fail(ErrorCode::SchemaViolation,
                "package too large for a ZIP archive without ZIP64: a member of 4 GiB or more");
}

}  // namespace

WorkbookWriter WorkbookWriter::create(std::optional<std::string> locale, model::WriteOptions opts) {
    WorkbookWriter w;
    w.locale = locale ? std::move(*locale) : std::string("en-US");
    w.opts = std::move(opts);
    return w;
}

// The checks run before the open sheet is closed, so a refused sheet leaves that one still taking
// rows. On the count: with 65527 sheets closed and one open, 65527 + 1 + 1 + 7 = 65536 is over the
// limit, so 65528 sheets is the most.
Result<void> WorkbookWriter::start_sheet(model::Sheet sheet) {
    if (!sheet.rows.empty())
        return fail(ErrorCode::SchemaViolation,
                    "start_sheet received rows; a streaming sheet's rows are given to write_row");
    // The workbook rules for this name, checked against every sheet accepted so far.
    if (auto ok = validate::check_sheet_name(sheet.name); !ok) return ok;
    std::string key = validate::sheet_name_key(sheet.name);
    if (name_keys.contains(key)) {
        std::string message = "duplicate sheet name ";
        error::debug_quote_into(message, sheet.name);
        return fail(ErrorCode::DuplicateSheetName, std::move(message));
    }
    // Seven fixed parts and one per sheet: refuse the sheet that could not be stored.
    if (closed.size() + (open ? 1 : 0) + 1 + 7 > zip::kMaxMembers)
        return fail(ErrorCode::SchemaViolation, "package too large for a ZIP archive without ZIP64: more than 65535 members");
    // If closing fails, no sheet is open afterwards and the new name is not recorded, so it can be
    // given again.
    if (auto ok = close_open(); !ok) return ok;
    name_keys.insert(std::move(key));
    OpenSheet next;
    next.sheet = std::move(sheet);
    next.body.start(worksheet::Body::kChunk);
    open = std::move(next);
    return {};
}

Result<void> WorkbookWriter::write_row(const model::Row& row) {
    if (!open)
        return fail(ErrorCode::SchemaViolation, "a row needs an open sheet; call start_sheet first");
    OpenSheet& s = *open;
    // Taken before row_xml appends, as both the row's length and the point to cut back to depend
    // on it.
    const std::size_t before = s.body.current.size();
    auto ok = worksheet::row_xml(s.body.current, s.sheet.columns, row, s.rows_written, locale, styles, diags, s.cache);
    if (!ok) return ok;
    // A sheet of 4 GiB cannot be stored without ZIP64: refuse the row before memory grows further.
    const std::size_t added = s.body.current.size() - before;
    // With 4294967000 bytes counted, a row of 294 is accepted and one of 295 refused. The refused
    // row is cut off and no counter has moved, so the sheet can continue with a shorter row.
    if (s.bytes + added >= zip::kMax32) {
        s.body.current.resize(before);
        return sheet_too_large();
    }
    s.bytes += added;
    // Comes after the size check, because the cut above needs the row to be still at the end of
    // current.
    s.body.after_row();
    ++s.rows_written;
    // Clamped before the narrowing so that a huge cell count cannot wrap. Rows of 3, 7 and 5 cells
    // leave 7.
    s.widest = std::max<std::uint32_t>(s.widest, static_cast<std::uint32_t>(std::min<std::size_t>(row.cells.size(), 0xFFFFFFFFu)));
    return {};
}

// The sheet is moved out first, so it is no longer open even when closing fails. Its prefix is
// made only here because it needs the final row count and width.
Result<void> WorkbookWriter::close_open() {
    if (!open) return {};
    OpenSheet s = std::move(*open);
    open.reset();
    std::string header = worksheet::sheet_prefix(s.sheet, s.rows_written, s.widest, diags);
    auto suffix = worksheet::sheet_suffix(s.sheet.merges, diags);
    if (!suffix) {
        // The sheet is lost, and its name with it.
        name_keys.erase(validate::sheet_name_key(s.sheet.name));
        return std::unexpected(std::move(suffix.error()));
    }
    // Text and sheet are appended together, so the same index in both lists means the same sheet.
    closed_texts.push_back(std::move(s.body).into_text(std::move(header), std::move(*suffix)));
    closed.push_back(std::move(s.sheet));
    return {};
}

Result<WriteResult> WorkbookWriter::finish() && {
    if (auto ok = close_open(); !ok) return std::unexpected(std::move(ok.error()));
    // Tested after closing, so a sheet still open counts, even one without rows.
    if (closed.empty()) return fail(ErrorCode::EmptyWorkbook, "a workbook needs at least one sheet");
    // The styles are rendered only now, since each write_row call passes them to row_xml.
    auto archive = package::finish_package(closed, opts, styles.to_xml(), std::move(closed_texts));
    if (!archive) return std::unexpected(std::move(archive.error()));
    return build_result(std::move(*archive), opts, std::move(diags));
}

}  // namespace brelvo_core::writer
