// The OPC package of a written workbook: the fixed part set around the rendered style sheet
// and worksheets, stored in a ZIP container; and the one-shot rendering driver.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/error.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/write/lints.hpp"
#include "brelvo_core/write/style.hpp"
#include "brelvo_core/write/worksheet.hpp"
#include "brelvo_core/write/zip.hpp"

namespace brelvo_core::package {

struct WriteResult {
    // The stored ZIP archive, or the encrypted file replacing it, in pieces: whoever takes the
    // bytes copies them once, straight to where they go.
    zip::Archive file;
    error::Diagnostics diagnostics;

    // The file as one string (a copy).
    std::string bytes() const { return file.flat(); }
};

// Renders every sheet of the workbook (no workbook rules applied here) and packages it.
// Lints go to `diags` as they arise. Fails with BadColor, BadCellRef, a number-format limit,
// SchemaViolation for columns or a row past the grid, or when the package needs ZIP64.
Result<zip::Archive> package(const model::Workbook& workbook, const model::WriteOptions& opts,
                             error::Diagnostics& diags);
// The same, releasing each row as soon as it is rendered, so that the rows and the text they
// become are not held at once. The workbook is left without the cells of its rows.
Result<zip::Archive> package(model::Workbook&& workbook, const model::WriteOptions& opts, error::Diagnostics& diags);

// Renders every row of `sheet` (row_xml at its position, with a column cache of its own) into
// a body: package's rendering of one sheet's rows. `header_size` is the length of the sheet's
// text before its rows: a body that would make the sheet part 4 GiB or more fails with
// SchemaViolation at the row that reaches it. Other failures are row_xml's.
Result<worksheet::Body> render_rows(const model::Sheet& sheet, std::uint64_t header_size, std::string_view locale,
                                    style::StyleTable& styles, error::Diagnostics& diags);
// The same, releasing each row's cells as soon as the row is rendered: the sheet is left
// without the cells of its rows.
Result<worksheet::Body> render_rows(model::Sheet&& sheet, std::uint64_t header_size, std::string_view locale,
                                    style::StyleTable& styles, error::Diagnostics& diags);

// The archive of the complete package; the sheet texts are moved into their parts. Fails
// only when the package does not fit a ZIP archive without ZIP64 (every size and offset
// below `limit`).
Result<zip::Archive> finish_package(const std::vector<model::Sheet>& sheets, const model::WriteOptions& opts,
                                   std::string styles_xml, std::vector<worksheet::SheetText> sheet_xmls,
                                   std::uint64_t limit = zip::kMax32);

// The parts in archive order: content types, package relationships, core and extended
// properties, workbook, workbook relationships, styles, then sheet1.xml ... sheetN.xml.
std::vector<zip::Part> assemble_parts(const std::vector<model::Sheet>& sheets, const model::WriteOptions& opts,
                                      std::string styles_xml, std::vector<worksheet::SheetText> sheet_xmls);

// The parts of a package besides its worksheets, and the position of the styles among them.
inline constexpr std::size_t kFixedParts = 7;
inline constexpr std::size_t kStylesPart = 6;

// Refuses a package of this many worksheets when its archive could not count its members.
Result<void> check_sheet_count(std::size_t sheets);

// The member name of the worksheet at position `i`, counted from 1.
std::string sheet_part_name(std::size_t i);

// What the worksheet at position `i` (from 1) adds to the parts that list the sheets: its
// override in the content types, its element in the workbook, its relationship in the workbook
// relationships (where the style sheet's relationship takes the next id).
struct SheetEntries {
    std::uint64_t content_types = 0;
    std::uint64_t workbook = 0;
    std::uint64_t workbook_rels = 0;
    std::uint64_t total() const { return content_types + workbook + workbook_rels; }
};
SheetEntries sheet_entries(std::size_t i, const model::Sheet& sheet);

// The member sizes of a package that grows sheet by sheet, kept exact without rendering it:
// the fixed parts, counting the entries of every sheet added, then the worksheets stored, in
// archive order.
struct Sizes {
    std::vector<zip::MemberSize> members;
    std::uint64_t local = 0;    // the members' local records
    std::uint64_t central = 0;  // their central directory records

    // The fixed parts of a package without sheets, its styles part `styles` bytes long.
    static Sizes empty(const model::WriteOptions& opts, std::uint64_t styles);
    std::uint64_t styles() const { return members[kStylesPart].data; }
    void set_styles(std::uint64_t bytes);
    void add(const SheetEntries& entries);
    void remove(const SheetEntries& entries);
    // A worksheet (or, while the sizes are built, a fixed part) stored after the others.
    void store(zip::MemberSize member);
    // Nothing, or the archive's error when the package would not fit an archive without
    // ZIP64 below `limit` with the entries of one more sheet, a styles part of `styles` bytes
    // and the members `more` stored after the others. Changes nothing.
    Result<void> check(const SheetEntries& entries, std::uint64_t styles, std::span<const zip::MemberSize> more,
                       std::uint64_t limit) const;

private:
    void resize(std::size_t member, std::uint64_t data);
};

std::string content_types(std::size_t sheet_count);
std::string root_rels();
std::string core_props(const model::DocMeta& meta);
std::string app_props(const model::DocMeta& meta);
std::string workbook_xml(const std::vector<model::Sheet>& sheets);
std::string workbook_rels(std::size_t sheet_count);

// `<{tag}>{value escaped}</{tag}>` when the value is present (also when empty).
void push_opt(std::string& buf, std::string_view tag, const std::optional<std::string>& value);

}  // namespace brelvo_core::package
