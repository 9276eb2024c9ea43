#include "brelvo_core/write/writer.hpp"

#include <algorithm>
#include <iterator>
#include <array>
#include <span>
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

// The length of the sheet's header with this many rows and this widest row, and of its footer
// (nothing for a footer that fails: the sheet then never reaches a package).
std::uint64_t frame_size(const OpenSheet& s, std::uint32_t rows, std::uint32_t widest) {
    std::string head;
    worksheet::push_sheet_head(head, s.sheet, rows, widest);
    return head.size() + s.views.size() + (s.footer ? s.footer->size() : 0);
}

// A sheet about to open as the worksheet at `position`, with its frame and sizes but no rows.
OpenSheet opening(model::Sheet sheet, std::size_t position) {
    OpenSheet next;
    next.sheet = std::move(sheet);
    next.views.reserve(256 + next.sheet.columns.size() * 64);
    worksheet::push_sheet_views(next.views, next.sheet, next.frame_lints);
    next.footer = worksheet::sheet_suffix(next.sheet.merges, next.frame_lints);
    next.frame = frame_size(next, static_cast<std::uint32_t>(worksheet::kMaxSheetRows),
                            static_cast<std::uint32_t>(worksheet::kMaxSheetColumns));
    next.part_name = package::sheet_part_name(position).size();
    next.entries = package::sheet_entries(position, next.sheet);
    return next;
}

// What a row may change, taken before it is rendered.
struct RowMark {
    std::size_t body;
    std::size_t lints;
    style::StyleTable::Mark styles;
};

// Takes back all a refused row left: its text, its lints, its styles and the cached formats
// naming them. Every way a row is refused ends here.
void undo_row(WorkbookWriter& w, const RowMark& mark) {
    OpenSheet& s = *w.open;
    s.body.current.resize(mark.body);
    w.diags.erase(w.diags.begin() + static_cast<std::ptrdiff_t>(mark.lints), w.diags.end());
    if (w.styles.mark() == mark.styles) return;
    w.styles.rollback(mark.styles);
    s.cache.rollback(mark.styles);
}

}  // namespace

WorkbookWriter WorkbookWriter::create(std::optional<std::string> locale, model::WriteOptions opts) {
    WorkbookWriter w;
    w.locale = locale ? std::move(*locale) : std::string(numfmt::kDefaultLocale);
    w.opts = std::move(opts);
    w.size.package = package::Sizes::empty(w.opts, w.styles.xml_size());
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
    OpenSheet next = opening(std::move(sheet), closed.size() + (open ? 1 : 0) + 1);
    // An open sheet whose footer fails is lost as it closes, and the new one is not opened.
    if (!open || open->footer.has_value()) {
        if (auto ok = sheet_fits(next); !ok) return ok;
    }
    if (auto ok = close_open(); !ok) return ok;
    name_keys.insert(std::move(*key));
    // A streamed sheet's size is not known: its body starts small and doubles as it fills.
    next.body.start(worksheet::Body::kFirstChunk);
    size.package.add(next.entries);
    open = std::move(next);
    return {};
}

Result<void> WorkbookWriter::sheet_fits(const OpenSheet& next) const {
    // The bounds first: the open sheet and the new one each with their largest header.
    std::array<zip::MemberSize, 2> added;
    const std::size_t n = open ? 2 : 1;
    if (open) added[0] = {open->part_name, open->frame + open->bytes};
    added[n - 1] = {next.part_name, next.frame};
    const std::span<zip::MemberSize> more(added.data(), n);
    std::uint64_t local = size.package.local + next.entries.total();
    std::uint64_t central = size.package.central;
    for (const zip::MemberSize& m : more) {
        local += zip::local_size(m);
        central += zip::central_size(m);
    }
    if (local < size.limit && central < size.limit) return {};
    // Exactly: the open sheet closed as it stands, the new one without rows.
    if (open) more.front().data = frame_size(*open, open->rows_written, open->widest) + open->bytes;
    more.back().data = frame_size(next, 0, 0);
    return size.package.check(next.entries, size.package.styles(), more, size.limit);
}

Result<void> WorkbookWriter::write_row(const model::Row& row) {
    if (!open)
        return fail(ErrorCode::SchemaViolation, "a row needs an open sheet; call start_sheet first");
    OpenSheet& s = *open;
    const RowMark mark{s.body.current.size(), diags.size(), styles.mark()};
    auto ok = worksheet::row_xml(s.body.current, s.sheet.columns, row, s.rows_written, locale, styles, diags, s.cache);
    if (ok) {
        const std::uint64_t bytes = s.bytes + (s.body.current.size() - mark.body);
        const std::uint32_t widest = std::max<std::uint32_t>(
            s.widest, static_cast<std::uint32_t>(std::min<std::size_t>(row.cells.size(), 0xFFFFFFFFu)));
        // A row that registers anything registers a cell format naming it.
        const std::uint64_t styles_size =
            styles.cell_xfs.items.size() == mark.styles.cell_xfs ? size.package.styles() : styles.xml_size();
        // A package that could not be stored without ZIP64 is refused at the row that makes it
        // so, before memory grows further, rather than at finish.
        if (!bound_admits(bytes, styles_size)) ok = row_fits(bytes, widest, styles_size);
        if (ok) {
            if (styles_size != size.package.styles()) size.package.set_styles(styles_size);
            s.bytes = bytes;
            s.body.after_row();
            ++s.rows_written;
            s.widest = widest;
            return {};
        }
    }
    undo_row(*this, mark);
    return ok;
}

Result<void> WorkbookWriter::row_fits(std::uint64_t body, std::uint32_t widest, std::uint64_t styles_size) const {
    const OpenSheet& s = *open;
    const zip::MemberSize exact{s.part_name, frame_size(s, s.rows_written + 1, widest) + body};
    return size.package.check({}, styles_size, {&exact, 1}, size.limit);
}

Result<void> WorkbookWriter::close_open() {
    if (!open) return {};
    OpenSheet s = std::move(*open);
    open.reset();
    std::string header;
    header.reserve(256 + s.views.size());
    worksheet::push_sheet_head(header, s.sheet, s.rows_written, s.widest);
    header += s.views;
    diags.insert(diags.end(), std::make_move_iterator(s.frame_lints.begin()), std::make_move_iterator(s.frame_lints.end()));
    if (!s.footer) {
        // The sheet is lost, and its name and entries with it.
        name_keys.erase(validate::sheet_name_key(s.sheet.name));
        size.package.remove(s.entries);
        return std::unexpected(std::move(s.footer.error()));
    }
    worksheet::SheetText text = std::move(s.body).into_text(std::move(header), std::move(*s.footer));
    size.package.store({s.part_name, text_size(text)});
    closed_texts.push_back(std::move(text));
    closed.push_back(std::move(s.sheet));
    return {};
}

Result<WriteResult> WorkbookWriter::finish() && {
    if (auto ok = close_open(); !ok) return std::unexpected(std::move(ok.error()));
    if (auto some = validate::check_has_sheets(closed.size()); !some) return std::unexpected(std::move(some.error()));
    auto archive = package::finish_package(closed, opts, styles.to_xml(), std::move(closed_texts), size.limit);
    if (!archive) return std::unexpected(std::move(archive.error()));
    return build_result(std::move(*archive), opts, std::move(diags));
}

}  // namespace brelvo_core::writer
