#include "brelvo_core/write/writer.hpp"

#include <algorithm>
#include <utility>

#include "brelvo_core/encrypt/encrypt.hpp"
#include "brelvo_core/write/package.hpp"
#include "brelvo_core/write/validate.hpp"
#include "brelvo_core/write/zip.hpp"

namespace brelvo_core {

Result<WriteResult> build_result(zip::Archive archive, const model::WriteOptions& opts, error::Diagnostics diags) {
    if (opts.password && !opts.password->empty()) {
        // The cipher runs over the plaintext in one piece; the encrypted file is one string.
        const std::string plain = std::move(archive).flat();
        auto encrypted = encrypt::encrypt(plain, *opts.password);
        if (!encrypted) return std::unexpected(std::move(encrypted.error()));
        archive = zip::Archive::of(std::move(*encrypted));
    }
    return WriteResult{std::move(archive), std::move(diags)};
}

namespace {

// Both forms of write: a workbook given as an rvalue is packaged by the form that releases its
// rows as they are rendered.
template <class Book>
Result<WriteResult> write_of(Book&& workbook, const model::WriteOptions& opts) {
    // More sheets than the archive can hold are refused before anything is done with them.
    if (auto ok = package::check_sheet_count(workbook.sheets.size()); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = validate::validate(workbook); !ok) return std::unexpected(std::move(ok.error()));
    error::Diagnostics diags;
    auto archive = package::package(std::forward<Book>(workbook), opts, diags);
    if (!archive) return std::unexpected(std::move(archive.error()));
    return build_result(std::move(*archive), opts, std::move(diags));
}

}  // namespace

Result<WriteResult> write(const model::Workbook& workbook, const model::WriteOptions& opts) {
    return write_of(workbook, opts);
}

Result<WriteResult> write(model::Workbook&& workbook, const model::WriteOptions& opts) {
    return write_of(std::move(workbook), opts);
}

Result<WriteResult> write_from_json_str(std::string_view json, const model::WriteOptions& opts) {
    auto workbook = validate::from_json_str(json);
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    return write(std::move(*workbook), opts);
}

Result<WriteResult> write_from_json_value(JsonValue&& value, const model::WriteOptions& opts) {
    auto workbook = validate::from_json_value(std::move(value));
    if (!workbook) return std::unexpected(std::move(workbook.error()));
    return write(std::move(*workbook), opts);
}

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
    return write(std::move(workbook), opts);
}

}  // namespace brelvo_core

namespace brelvo_core::writer {

namespace {

std::uint64_t text_size(const worksheet::SheetText& text) {
    std::uint64_t n = 0;
    for (const std::string& piece : text) n += piece.size();
    return n;
}

// Lists the open sheet among the closed ones for as long as it lives, so the workbook part is
// sized with the open sheet's name in it.
class Lend {
public:
    Lend(std::vector<model::Sheet>& list, model::Sheet& sheet) : list_(list), sheet_(sheet) {
        list_.push_back(std::move(sheet_));
    }
    Lend(const Lend&) = delete;
    ~Lend() {
        sheet_ = std::move(list_.back());
        list_.pop_back();
    }

private:
    std::vector<model::Sheet>& list_;
    model::Sheet& sheet_;
};

}  // namespace

WorkbookWriter WorkbookWriter::create(std::optional<std::string> locale, model::WriteOptions opts) {
    WorkbookWriter w;
    w.locale = locale ? std::move(*locale) : std::string("en-US");
    w.opts = std::move(opts);
    return w;
}

Result<void> WorkbookWriter::start_sheet(model::Sheet sheet) {
    if (!sheet.rows.empty())
        return fail(ErrorCode::SchemaViolation,
                    "start_sheet received rows; a streaming sheet's rows are given to write_row");
    // The workbook rules for this name, checked against every sheet accepted so far.
    auto key = validate::new_sheet_name_key(sheet.name, name_keys);
    if (!key) return std::unexpected(std::move(key.error()));
    if (auto ok = worksheet::check_columns(sheet.columns); !ok) return ok;
    // Refuse the sheet that could not be stored.
    if (auto ok = package::check_sheet_count(closed.size() + (open ? 1 : 0) + 1); !ok) return ok;
    if (auto ok = close_open(); !ok) return ok;
    name_keys.insert(std::move(*key));
    OpenSheet next;
    next.sheet = std::move(sheet);
    // A streamed sheet's size is not known: its body starts small and doubles as it fills.
    next.body.start(worksheet::Body::kFirstChunk);
    next.part_name = package::sheet_part_name(closed.size() + 1).size();
    open = std::move(next);
    return {};
}

Result<void> WorkbookWriter::write_row(const model::Row& row) {
    if (!open)
        return fail(ErrorCode::SchemaViolation, "a row needs an open sheet; call start_sheet first");
    OpenSheet& s = *open;
    const std::size_t before = s.body.current.size();
    const std::size_t lints = diags.size();
    const style::StyleTable::Mark mark = styles.mark();
    auto ok = worksheet::row_xml(s.body.current, s.sheet.columns, row, s.rows_written, locale, styles, diags, s.cache);
    if (!ok) return ok;
    const std::uint64_t bytes = s.bytes + (s.body.current.size() - before);
    const std::uint32_t widest =
        std::max<std::uint32_t>(s.widest, static_cast<std::uint32_t>(std::min<std::size_t>(row.cells.size(), 0xFFFFFFFFu)));
    // A package that could not be stored without ZIP64 is refused at the row that makes it so,
    // before memory grows further, rather than at finish.
    if (auto room = floors_admit(bytes) ? Result<void>{} : review_size(bytes, widest); !room) {
        s.body.current.resize(before);
        diags.erase(diags.begin() + static_cast<std::ptrdiff_t>(lints), diags.end());
        styles.rollback(mark);
        for (auto& entry : s.cache)
            if (entry && entry->xf >= mark.cell_xfs) entry.reset();
        return room;
    }
    s.bytes = bytes;
    s.body.after_row();
    ++s.rows_written;
    s.widest = widest;
    return {};
}

Result<void> WorkbookWriter::review_size(std::uint64_t body, std::uint32_t widest) {
    OpenSheet& s = *open;
    error::Diagnostics scratch;  // the frame's lints are raised when the sheet closes
    std::uint64_t frame = worksheet::sheet_prefix(s.sheet, s.rows_written + 1, widest, scratch).size();
    // A footer that fails loses the sheet when it closes; until then it counts without one.
    if (auto footer = worksheet::sheet_suffix(s.sheet.merges, scratch)) frame += footer->size();
    std::vector<std::uint64_t> sheet_sizes;
    sheet_sizes.reserve(closed_texts.size() + 1);
    for (const worksheet::SheetText& text : closed_texts) sheet_sizes.push_back(text_size(text));
    sheet_sizes.push_back(frame + body);
    std::vector<zip::MemberSize> members;
    {
        Lend listed(closed, s.sheet);
        members = package::member_sizes(closed, opts, styles.to_xml(), sheet_sizes);
    }
    if (auto fits = zip::archive_size(members, size.limit); !fits) return std::unexpected(std::move(fits.error()));
    std::uint64_t fixed = 0;
    std::uint64_t local = 0;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i < package::kFixedParts) fixed += zip::local_size(members[i]);
        local += zip::local_size(members[i]);
    }
    size.fixed = fixed;
    size.reviewed_room = size.limit - local;
    s.frame = frame;
    return {};
}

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
    worksheet::SheetText text = std::move(s.body).into_text(std::move(header), std::move(*suffix));
    size.closed += zip::local_size({s.part_name, text_size(text)});
    closed_texts.push_back(std::move(text));
    closed.push_back(std::move(s.sheet));
    return {};
}

Result<WriteResult> WorkbookWriter::finish() && {
    if (auto ok = close_open(); !ok) return std::unexpected(std::move(ok.error()));
    if (closed.empty()) return fail(ErrorCode::EmptyWorkbook, "a workbook needs at least one sheet");
    auto archive = package::finish_package(closed, opts, styles.to_xml(), std::move(closed_texts));
    if (!archive) return std::unexpected(std::move(archive.error()));
    return build_result(std::move(*archive), opts, std::move(diags));
}

}  // namespace brelvo_core::writer
