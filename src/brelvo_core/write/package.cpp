/*
 * Builds the parts of an XLSX package and hands them to the ZIP writer. A workbook goes through
 * package_of, which renders the sheets in order against one shared style table, and then
 * finish_package, which puts the fixed parts ahead of the worksheets and stores them all. Sizes
 * follows the same layout without building the worksheets, so a caller can learn beforehand
 * whether an archive would fit. Sheet numbers start at 1 and tie together part names, relationship
 * ids and content types, so the functions that write them must agree.
 */
#include "brelvo_core/write/package.hpp"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "brelvo_core/write/style.hpp"
#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/write/tally.hpp"
#include "brelvo_core/write/worksheet.hpp"
#include "brelvo_core/write/xml.hpp"

namespace brelvo_core::package {

namespace {

constexpr std::string_view kRelsNs = "http://schemas.openxmlformats.org/package/2006/relationships";
// Serves both as the prefix of the relationship types and, in workbook_xml, as the namespace bound
// to the r prefix.
constexpr std::string_view kRelTypes = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

void push_index(std::string& out, std::size_t i) { number_text::push_uint(out, i); }

// Saturates instead of truncating: 0x100000005 becomes 0xFFFFFFFF, where a plain cast would give 5
// and make a huge sheet look tiny.
std::uint32_t clamp_u32(std::size_t n) { return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n); }

// The entries of the worksheet at position `i` (from 1) in the parts that list the sheets,
// written or counted.
template <class Out>
void push_sheet_override(Out& out, std::size_t i) {
    out += "<Override PartName=\"/xl/worksheets/sheet";
    tally::push_uint(out, i);
    out += ".xml\" ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>";
}

// Out is either a string or a tally::Tally. Sharing one template keeps the counted size equal to
// the written text, which Sizes depends on. The r:id written here must match the Id that
// push_sheet_rel gives the same sheet.
template <class Out>
void push_sheet_element(Out& out, std::size_t i, const model::Sheet& sheet) {
    out += "<sheet name=\"";
    tally::push_xstring_attr(out, sheet.name);
    out += "\" sheetId=\"";
    tally::push_uint(out, i);
    out += "\" r:id=\"rId";
    tally::push_uint(out, i);
    out += "\"/>";
}

// The target is relative to the xl folder, so it names the part that sheet_part_name calls
// xl/worksheets/sheet{i}.xml.
template <class Out>
void push_sheet_rel(Out& out, std::size_t i) {
    out += "<Relationship Id=\"rId";
    tally::push_uint(out, i);
    out += "\" Type=\"";
    out += kRelTypes;
    out += "/worksheet\" Target=\"worksheets/sheet";
    tally::push_uint(out, i);
    out += ".xml\"/>";
}

// The style sheet's relationship, which follows the worksheets' and takes the next id.
template <class Out>
void push_styles_rel(Out& out, std::size_t id) {
    out += "<Relationship Id=\"rId";
    tally::push_uint(out, id);
    out += "\" Type=\"";
    out += kRelTypes;
    out += "/styles\" Target=\"styles.xml\"/>";
}

}  // namespace

// An absent value writes nothing, while a present but empty one still writes an empty element.
// Only the value is escaped; the tag goes out as it is and must already be a valid XML name.
void push_opt(std::string& buf, std::string_view tag, const std::optional<std::string>& value) {
    if (!value) return;
    buf += '<';
    buf += tag;
    buf += '>';
    xml::escape_into(buf, *value);
    buf += "</";
    buf += tag;
    buf += '>';
}

// Lists the parts of a package with n worksheets. A part added to the package whose type is not
// covered by the rels and xml defaults needs an Override here too. The reserve is only an
// estimate, and the string grows if it falls short.
std::string content_types(std::size_t n) {
    std::string out;
    out.reserve(900 + n * 140);
    out += xml::kDeclaration;
    out += "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">";
    out += "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>";
    out += "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";
    out += "<Override PartName=\"/xl/workbook.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>";
    out += "<Override PartName=\"/xl/styles.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>";
    for (std::size_t i = 1; i <= n; ++i) push_sheet_override(out, i);
    out += "<Override PartName=\"/docProps/core.xml\" "
           "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>";
    out += "<Override PartName=\"/docProps/app.xml\" "
           "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>";
    out += "</Types>";
    return out;
}

std::string root_rels() {
    std::string out;
    out += xml::kDeclaration;
    out += "<Relationships xmlns=\"";
    out += kRelsNs;
    out += "\">";
    out += "<Relationship Id=\"rId1\" Type=\"";
    out += kRelTypes;
    out += "/officeDocument\" Target=\"xl/workbook.xml\"/>";
    // The core properties relationship has its type under the package namespace, not under
    // kRelTypes, so it is spelled out in full.
    out += "<Relationship Id=\"rId2\" "
           "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
           "Target=\"docProps/core.xml\"/>";
    out += "<Relationship Id=\"rId3\" Type=\"";
    out += kRelTypes;
    out += "/extended-properties\" Target=\"docProps/app.xml\"/>";
    out += "</Relationships>";
    return out;
}

std::string core_props(const model::DocMeta& meta) {
    std::string out;
    out += xml::kDeclaration;
    out += "<cp:coreProperties "
           "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">";
    push_opt(out, "dc:title", meta.title);
    push_opt(out, "dc:creator", meta.author);
    push_opt(out, "dc:subject", meta.subject);
    out += "</cp:coreProperties>";
    return out;
}

std::string app_props(const model::DocMeta& meta) {
    std::string out;
    out += xml::kDeclaration;
    out += "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">";
    out += "<Application>brelvo</Application>";
    push_opt(out, "Company", meta.company);
    out += "</Properties>";
    return out;
}

// Sheets are numbered by their position in the vector, which therefore has to be the order in
// which their worksheet parts are added.
std::string workbook_xml(const std::vector<model::Sheet>& sheets) {
    std::string out;
    out += xml::kDeclaration;
    out += "<workbook xmlns=\"";
    out += xml::kSpreadsheetNs;
    out += "\" xmlns:r=\"";
    out += kRelTypes;
    out += "\"><sheets>";
    std::size_t i = 0;
    for (const model::Sheet& sheet : sheets) push_sheet_element(out, ++i, sheet);
    out += "</sheets></workbook>";
    return out;
}

// Worksheets take rId1 to rId{n} and the style sheet the id after them: with 3 sheets it is rId4.
// With no sheets it is rId1, the state from which Sizes::empty starts.
std::string workbook_rels(std::size_t n) {
    std::string out;
    out.reserve(300 + n * 130);
    out += xml::kDeclaration;
    out += "<Relationships xmlns=\"";
    out += kRelsNs;
    out += "\">";
    for (std::size_t i = 1; i <= n; ++i) push_sheet_rel(out, i);
    push_styles_rel(out, n + 1);
    out += "</Relationships>";
    return out;
}

namespace {

// The parts before the worksheets of a package of `sheet_count` sheets, in archive order.
std::vector<zip::Part> fixed_parts(const std::vector<model::Sheet>& sheets, const model::WriteOptions& opts,
                                   std::string styles_xml, std::size_t sheet_count) {
    // The order of these parts is relied on elsewhere: kContentTypes, kWorkbook, kWorkbookRels and
    // kStylesPart index into it. Moving or inserting a part means changing those constants and
    // kFixedParts.
    std::vector<zip::Part> parts;
    parts.reserve(kFixedParts + sheet_count);
    parts.push_back({"[Content_Types].xml", content_types(sheet_count)});
    parts.push_back({"_rels/.rels", root_rels()});
    parts.push_back({"docProps/core.xml", core_props(opts.meta)});
    parts.push_back({"docProps/app.xml", app_props(opts.meta)});
    parts.push_back({"xl/workbook.xml", workbook_xml(sheets)});
    parts.push_back({"xl/_rels/workbook.xml.rels", workbook_rels(sheet_count)});
    parts.push_back({"xl/styles.xml", std::move(styles_xml)});
    return parts;
}

// Positions among the fixed parts, of those that grow with the sheets and the styles.
constexpr std::size_t kContentTypes = 0;
constexpr std::size_t kWorkbook = 4;
constexpr std::size_t kWorkbookRels = 5;

}  // namespace

std::string sheet_part_name(std::size_t i) {
    std::string name = "xl/worksheets/sheet";
    push_index(name, i);
    name += ".xml";
    return name;
}

// The sum is made in 64 bits, so it cannot wrap where std::size_t is 32 bits wide.
Result<void> check_sheet_count(std::size_t sheets) { return zip::check_member_count(kFixedParts + std::uint64_t{sheets}); }

// Expects one text per entry of sheets, in the same order: the workbook part is written from
// sheets, while the content types and relationships are counted from sheet_xmls.
std::vector<zip::Part> assemble_parts(const std::vector<model::Sheet>& sheets, const model::WriteOptions& opts,
                                      std::string styles_xml, std::vector<worksheet::SheetText> sheet_xmls) {
    std::vector<zip::Part> parts = fixed_parts(sheets, opts, std::move(styles_xml), sheet_xmls.size());
    std::size_t i = 0;
    for (worksheet::SheetText& text : sheet_xmls) {
        zip::Part part{sheet_part_name(++i), {}, {}};
        // The first chunk becomes the part's data and the others its tail, in order. The chunks
        // are moved, so large sheet texts are not copied; a text without chunks gives an empty
        // part.
        if (!text.empty()) {
            part.data = std::move(text.front());
            part.tail.reserve(text.size() - 1);
            for (std::size_t k = 1; k < text.size(); ++k) part.tail.push_back(std::move(text[k]));
        }
        text.clear();
        parts.push_back(std::move(part));
    }
    return parts;
}

// Measures how much sheet i adds to each of the three parts that list sheets, by running the
// writing templates on tallies.
SheetEntries sheet_entries(std::size_t i, const model::Sheet& sheet) {
    tally::Tally content_types, workbook, rels, styles_before;
    push_sheet_override(content_types, i);
    push_sheet_element(workbook, i, sheet);
    // The style sheet's relationship moves from id i to id i + 1.
    push_sheet_rel(rels, i);
    // For i = 9 the style id grows from rId9 to rId10, so the difference is the sheet's own
    // relationship plus one byte. Summed over sheets 1 to n, these differences lead to the size of
    // workbook_rels(n).
    push_styles_rel(rels, i + 1);
    push_styles_rel(styles_before, i);
    return {content_types.n, workbook.n, rels.n - styles_before.n};
}

// Builds the fixed parts for no sheets and records their sizes. The style text is passed as empty
// and its member then resized to the given byte count, so no style XML is needed.
Sizes Sizes::empty(const model::WriteOptions& opts, std::uint64_t styles) {
    Sizes sizes;
    for (const zip::Part& part : fixed_parts({}, opts, std::string(), 0)) sizes.store({part.name.size(), part.size()});
    sizes.resize(kStylesPart, styles);
    return sizes;
}

// Replaces one member's data size and adjusts the running local total by the difference. The
// central total stays as it is, because a central directory entry holds the name and fixed fields
// but not the data.
void Sizes::resize(std::size_t member, std::uint64_t data) {
    local = local - members[member].data + data;
    members[member].data = data;
}

void Sizes::store(zip::MemberSize member) {
    members.push_back(member);
    local += zip::local_size(member);
    central += zip::central_size(member);
}

void Sizes::set_styles(std::uint64_t bytes) { resize(kStylesPart, bytes); }

void Sizes::add(const SheetEntries& e) {
    resize(kContentTypes, members[kContentTypes].data + e.content_types);
    resize(kWorkbook, members[kWorkbook].data + e.workbook);
    resize(kWorkbookRels, members[kWorkbookRels].data + e.workbook_rels);
}

// Undoes add, and so must be given entries that were added earlier; the sizes are unsigned, and
// subtracting anything else could wrap them.
void Sizes::remove(const SheetEntries& e) {
    resize(kContentTypes, members[kContentTypes].data - e.content_types);
    resize(kWorkbook, members[kWorkbook].data - e.workbook);
    resize(kWorkbookRels, members[kWorkbookRels].data - e.workbook_rels);
}

// Tries the additions on a copy, so the object is unchanged whether or not they fit. The styles
// argument replaces the current style size, and more holds further members, such as worksheets,
// that are not yet stored.
Result<void> Sizes::check(const SheetEntries& entries, std::uint64_t styles, std::span<const zip::MemberSize> more,
                          std::uint64_t limit) const {
    Sizes with{{}, local, central};
    with.members.reserve(members.size() + more.size());
    with.members.assign(members.begin(), members.end());
    with.add(entries);
    with.set_styles(styles);
    for (const zip::MemberSize& member : more) with.store(member);
    if (auto fits = zip::archive_size(with.members, limit); !fits) return std::unexpected(std::move(fits.error()));
    return {};
}

Result<zip::Archive> finish_package(const std::vector<model::Sheet>& sheets, const model::WriteOptions& opts,
                                   std::string styles_xml, std::vector<worksheet::SheetText> sheet_xmls,
                                   std::uint64_t limit) {
    return zip::build_stored(assemble_parts(sheets, opts, std::move(styles_xml), std::move(sheet_xmls)), limit);
}

namespace {

// About 28 bytes per cell written: the first chunk of a body is reserved from the cells that
// are there, never from rows x widest row (one wide row among many narrow ones would reserve
// far more than the sheet ever writes).
std::size_t reservation(const std::vector<model::Row>& rows) {
    // 100 rows of 10 cells come to 256 + 100 * (32 + 280) = 31456 bytes, unless kChunk is reached
    // first. Returning at that point also spares the scan of the remaining rows.
    std::size_t bytes = 256;
    for (const model::Row& row : rows) {
        bytes += 32 + row.cells.size() * 28;
        if (bytes >= worksheet::Body::kChunk) return worksheet::Body::kChunk;
    }
    return bytes;
}

// Both forms of render_rows; with a mutable sheet each row's cells are released once the row
// is rendered.
template <class Sheet>
Result<worksheet::Body> render_sheet_rows(Sheet& sheet, std::uint64_t header_size, std::string_view locale,
                                          style::StyleTable& styles, error::Diagnostics& diags) {
    worksheet::Body body;
    body.start(reservation(sheet.rows));
    worksheet::ColCache cache;
    // Starting from the header's size makes the check below cover header and rows together, since
    // both end up in the same archive member.
    std::uint64_t written = header_size;
    for (std::size_t r = 0; r < sheet.rows.size(); ++r) {
        const std::size_t before = body.current.size();
        auto ok = worksheet::row_xml(body.current, sheet.columns, sheet.rows[r], static_cast<std::uint32_t>(r), locale,
                                     styles, diags, cache);
        if (!ok) return std::unexpected(std::move(ok.error()));
        // Swapping with an empty vector gives the memory back, which clear() need not do. The row
        // itself stays, so the loop's row count and indexes hold.
        if constexpr (!std::is_const_v<Sheet>) std::vector<model::Cell>().swap(sheet.rows[r].cells);
        // A sheet this large cannot be stored without ZIP64; stop before memory grows further.
        written += body.current.size() - before;
        if (auto fits = zip::check_member_data(written); !fits) return std::unexpected(std::move(fits.error()));
        body.after_row();
    }
    return body;
}

}  // namespace

Result<worksheet::Body> render_rows(const model::Sheet& sheet, std::uint64_t header_size, std::string_view locale,
                                    style::StyleTable& styles, error::Diagnostics& diags) {
    return render_sheet_rows(sheet, header_size, locale, styles, diags);
}

// A named rvalue reference is an lvalue, so the template sees a mutable Sheet and takes the
// releasing branch. After an error, the rows rendered up to then have already lost their cells.
Result<worksheet::Body> render_rows(model::Sheet&& sheet, std::uint64_t header_size, std::string_view locale,
                                    style::StyleTable& styles, error::Diagnostics& diags) {
    return render_sheet_rows(sheet, header_size, locale, styles, diags);
}

namespace {

// A sheet as render_rows takes it: read only, or given up to have its rows' cells released.
const model::Sheet& given(const model::Sheet& sheet) { return sheet; }
// Nothing is moved here: the cast only selects the render_rows overload that releases cells.
model::Sheet&& given(model::Sheet& sheet) { return std::move(sheet); }

// Book is const or mutable, and that alone decides whether cells are released along the way. The
// first error ends the work, and lints raised before it remain in diags.
template <class Book>
Result<zip::Archive> package_of(Book& workbook, const model::WriteOptions& opts, error::Diagnostics& diags) {
    const std::string_view locale = workbook.locale ? std::string_view(*workbook.locale) : numfmt::kDefaultLocale;
    style::StyleTable styles;
    std::vector<worksheet::SheetText> texts;
    texts.reserve(workbook.sheets.size());
    for (auto& sheet : workbook.sheets) {
        if (auto ok = worksheet::check_columns(sheet.columns); !ok) return std::unexpected(std::move(ok.error()));
        std::size_t widest = 0;
        for (const model::Row& row : sheet.rows) widest = std::max(widest, row.cells.size());
        // The prefix needs the row count and the widest row, so both are taken before render_rows
        // can empty the rows. Prefix, rows and suffix run in this order, which is also the order
        // of their lints.
        std::string header = worksheet::sheet_prefix(sheet, clamp_u32(sheet.rows.size()), clamp_u32(widest), diags);
        auto body = render_rows(given(sheet), header.size(), locale, styles, diags);
        if (!body) return std::unexpected(std::move(body.error()));
        auto footer = worksheet::sheet_suffix(sheet.merges, diags);
        if (!footer) return std::unexpected(std::move(footer.error()));
        texts.push_back(std::move(*body).into_text(std::move(header), std::move(*footer)));
    }
    // The style XML is produced only now, after every sheet has had its chance to add to the
    // table. From the sheets themselves only the names are still read, so released cells do no
    // harm.
    return finish_package(workbook.sheets, opts, styles.to_xml(), std::move(texts));
}

}  // namespace

Result<zip::Archive> package(const model::Workbook& workbook, const model::WriteOptions& opts,
                             error::Diagnostics& diags) {
    return package_of(workbook, opts, diags);
}

// Gives up the workbook's cells to lower peak memory: each row's cells are freed once its text
// exists. The caller's workbook keeps its sheets and rows, but rendered rows are left empty.
Result<zip::Archive> package(model::Workbook&& workbook, const model::WriteOptions& opts, error::Diagnostics& diags) {
    return package_of(workbook, opts, diags);
}

}  // namespace brelvo_core::package
