/*
 * Checks the package layer that turns sheets, metadata and worksheet text into the parts of an
 * .xlsx zip. The first two tests compare single XML parts with whole literal strings, so attribute
 * order and spacing count as much as content. The third test checks the order and numbering of the
 * parts, then that finishing a package gives the same bytes as storing those parts directly. The
 * last one builds a small workbook in one call and searches the flattened archive for the parts it
 * should hold.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/package.hpp"
#include "brelvo_core/style.hpp"
#include "writer_support.hpp"

namespace pk = brelvo_core::package;
namespace m = brelvo_core::model;
using namespace wtest;

namespace {

// Prefix of each full expected part below, including the newline after the declaration; a change
// to that one line in the writer breaks every whole-string comparison at once.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Builds one sheet per name and keeps the order given, which matters because ids are handed out by
// position. The list is taken by value so that each name can be moved into its sheet.
std::vector<m::Sheet> named(std::vector<std::string> names) {
    std::vector<m::Sheet> out;
    for (auto& n : names) out.push_back(sheet(std::move(n)));
    return out;
}

}  // namespace

// The argument 1 is the number of sheets: it yields one worksheet Override, placed between styles
// and the docProps entries.
TEST(Package, FixedParts) {
    EXPECT_EQ(pk::content_types(1),
              kDecl +
                  "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                  "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
                  "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
                  "<Override PartName=\"/xl/workbook.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
                  "<Override PartName=\"/xl/styles.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
                  "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
                  "<Override PartName=\"/docProps/core.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
                  "<Override PartName=\"/docProps/app.xml\" "
                  "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
                  "</Types>");
    // These targets take no sheet count: the root points only at the workbook and the two property
    // parts, and sheets are reached through the workbook's own relationships.
    EXPECT_EQ(pk::root_rels(),
              kDecl +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                  "Target=\"xl/workbook.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties\" "
                  "Target=\"docProps/core.xml\"/>"
                  "<Relationship Id=\"rId3\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/extended-properties\" "
                  "Target=\"docProps/app.xml\"/>"
                  "</Relationships>");
    // Sheets take the first ids and styles takes the next one, so styles is rId2 for one sheet.
    // The r:id values in the workbook part rely on sheet n being rId n.
    EXPECT_EQ(pk::workbook_rels(1),
              kDecl +
                  "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                  "<Relationship Id=\"rId1\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                  "Target=\"worksheets/sheet1.xml\"/>"
                  "<Relationship Id=\"rId2\" "
                  "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
                  "Target=\"styles.xml\"/>"
                  "</Relationships>");
}

// Covers metadata that is partly set, not set at all, and set with characters that need escaping.
// A field that was assigned gets its element, while one left alone is omitted entirely.
TEST(Package, WorkbookAndProperties) {
    m::DocMeta meta;
    meta.title = "Q1";
    meta.company = "";
    // Position drives both numbers: the third sheet gets sheetId 3 and rId3. The names also show
    // the escaping needed inside a quoted attribute, where a raw quote would end the value early.
    EXPECT_EQ(pk::workbook_xml(named({"Data", "A&B", "it's \"q\""})),
              kDecl +
                  "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                  "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\"><sheets>"
                  "<sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/>"
                  "<sheet name=\"A&amp;B\" sheetId=\"2\" r:id=\"rId2\"/>"
                  "<sheet name=\"it&apos;s &quot;q&quot;\" sheetId=\"3\" r:id=\"rId3\"/>"
                  "</sheets></workbook>");
    EXPECT_EQ(pk::core_props(meta),
              kDecl +
                  "<cp:coreProperties "
                  "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>Q1</dc:title></cp:coreProperties>");
    // The company was assigned above, so its element is written here; compare the same call with
    // none below, which leaves it out. Application is written in both cases.
    EXPECT_EQ(pk::app_props(meta),
              kDecl +
                  "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                  "<Application>brelvo</Application><Company></Company></Properties>");

    // With nothing assigned, the root elements and their namespaces must still be written, so that
    // the part stays well-formed XML.
    m::DocMeta none;
    EXPECT_EQ(pk::core_props(none),
              kDecl +
                  "<cp:coreProperties "
                  "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
                  "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"></cp:coreProperties>");
    EXPECT_EQ(pk::app_props(none),
              kDecl +
                  "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                  "<Application>brelvo</Application></Properties>");

    // Fixes the order title, creator, subject, with author mapped to dc:creator. Only the run of
    // three elements is searched for, as the wrapper is already compared in full above.
    m::DocMeta all;
    all.title = "";
    all.author = "<me>";
    all.subject = "s";
    std::string core = pk::core_props(all);
    EXPECT_NE(core.find("<dc:title></dc:title><dc:creator>&lt;me&gt;</dc:creator><dc:subject>s</dc:subject>"),
              std::string::npos);
}

// Twelve sheets bring in two-digit numbers, so an order sorted by name, which would put sheet10
// before sheet2, fails here.
TEST(Package, PartOrderAndNumbering) {
    std::vector<m::Sheet> sheets;
    std::vector<brelvo_core::worksheet::SheetText> texts;
    for (int i = 1; i <= 12; ++i) {
        sheets.push_back(sheet("S" + std::to_string(i)));
        // Three pieces per sheet: the first must come out as the part's data and the other two, in
        // order, as its tail. Sheet 12 gives "<sheet ", "12" and "/>".
        texts.push_back({"<sheet ", std::to_string(i), "/>"});
    }
    // Must run before finish_package, which is handed texts by move and may leave it without its
    // contents.
    auto parts = pk::assemble_parts(sheets, {}, "STYLES", texts);
    // Seven fixed parts plus twelve sheets. This is an ASSERT because the indexing below reaches
    // parts[18].
    ASSERT_EQ(parts.size(), 19u);
    std::vector<std::string> fixed = {"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                      "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
    for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(parts[i].name, fixed[i]);
    EXPECT_EQ(parts[6].data, "STYLES");
    for (int i = 1; i <= 12; ++i) {
        std::string name = "xl/worksheets/sheet";
        name += std::to_string(i);
        name += ".xml";
        // Sheets are numbered from 1 and follow the fixed parts at 0 to 6, so sheet 1 is at index
        // 7 and sheet 12 at index 18.
        EXPECT_EQ(parts[6 + i].name, name);
        EXPECT_EQ(parts[6 + i].data, "<sheet ");
        EXPECT_EQ(parts[6 + i].tail, (std::vector<std::string>{std::to_string(i), "/>"}));
    }
    // Index 5 is the workbook's relationships part; with twelve sheets ahead of it, styles gets id
    // 12 + 1 = 13.
    EXPECT_NE(parts[5].data.find("<Relationship Id=\"rId13\" "
                                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""),
              std::string::npos);

    auto archive = pk::finish_package(sheets, {}, "STYLES", std::move(texts));
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(archive->flat(), *brelvo_core::zip::write_stored(parts));
}

// Runs the whole path from model to archive. Row 1 has two cells and row 2 has one, so the
// dimension A1:B2 has to come from the widest row and the row count.
TEST(Package, SmallWorkbookSheetText) {
    m::Workbook wb;
    m::Sheet s = sheet("Data");
    s.rows.push_back(row(str("x"), num(2.5)));
    s.rows.push_back(row(boolean(true)));
    s.merges = {"A1:B1"};
    wb.sheets.push_back(std::move(s));
    brelvo_core::error::Diagnostics diags;
    auto built = pk::package(wb, {}, diags);
    ASSERT_TRUE(built.has_value());
    // Joins the archive into one string, so that a search can run across a member's name and its
    // content.
    const std::string flat = built->flat();
    const std::string sheet_xml =
        kDecl +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:B2\"/>"
        "<sheetViews><sheetView workbookViewId=\"0\"></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c><c r=\"B1\">"
        "<v>2.5</v></c></row><row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c></row></sheetData><mergeCells count=\"1\">"
        "<mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
    // The worksheet is the last member; its bytes sit right before the central directory.
    EXPECT_NE(flat.find("xl/worksheets/sheet1.xml" + sheet_xml), std::string::npos);
    // No styles are used in the workbook, so its styles part must equal that of an untouched
    // table. The search works because the stored bytes directly follow the name in the member's
    // local header.
    brelvo_core::style::StyleTable fresh;
    EXPECT_NE(flat.find("xl/styles.xml" + fresh.to_xml()), std::string::npos);
}
