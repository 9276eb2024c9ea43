/*
 * Pins the exact text of the package's XML parts, their order in the archive, and the bytes or the
 * error that whole workbooks give. The first tests call the part builders one by one and compare
 * full strings. Later ones build workbooks with the row helpers, send them through package or
 * render_rows, and compare digests, messages and lint counts. The row helpers are deterministic,
 * since the pinned digests depend on each cell they make. The last test grows a package sheet by
 * sheet and compares running sizes with the parts actually assembled.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "brelvo_core/write/package.hpp"
#include "brelvo_core/write/style.hpp"
#include "writer_support.hpp"

namespace pk = brelvo_core::package;
namespace m = brelvo_core::model;
using namespace wtest;

namespace {

// The declaration ends in a newline and is put before the expected text of each part. Comparisons
// are byte for byte, so a change to this line alone would fail the tests that use it.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Takes the names by value so that each string can be moved into its sheet. The order of the names
// is the order of the sheets, and with it their ids.
std::vector<m::Sheet> named(std::vector<std::string> names) {
    std::vector<m::Sheet> out;
    for (auto& n : names) out.push_back(sheet(std::move(n)));
    return out;
}

}  // namespace

TEST(Package, FixedParts) {
    // Whole strings are compared, so the order of elements and attributes is pinned along with
    // their values. The one worksheet override sits between the styles part and the document
    // properties.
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
    // Sheets take the first relationship ids and the styles part takes the one after them. With
    // one sheet that gives rId1 for the sheet and rId2 for the styles.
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

TEST(Package, WorkbookAndProperties) {
    m::DocMeta meta;
    meta.title = "Q1";
    // An empty company is a value that was set, unlike a company left out. It must come out as an
    // empty Company element, while the unset one further down gives no element.
    meta.company = "";
    // The names cover three characters that need escaping in an attribute: the ampersand, the
    // apostrophe and the double quote. Position gives the ids, so the second name has sheetId 2
    // and rId2.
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
    EXPECT_EQ(pk::app_props(meta),
              kDecl +
                  "<Properties xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
                  "<Application>brelvo</Application><Company></Company></Properties>");

    // With nothing set, the core properties keep their root element and have no children, and the
    // application properties keep just the Application element.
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

    // The author is written as dc:creator, between the title and the subject, with its angle
    // brackets escaped. The empty title still gives an element, as the empty company does.
    m::DocMeta all;
    all.title = "";
    all.author = "<me>";
    all.subject = "s";
    std::string core = pk::core_props(all);
    EXPECT_NE(core.find("<dc:title></dc:title><dc:creator>&lt;me&gt;</dc:creator><dc:subject>s</dc:subject>"),
              std::string::npos);
}

TEST(Package, PartOrderAndNumbering) {
    std::vector<m::Sheet> sheets;
    std::vector<brelvo_core::worksheet::SheetText> texts;
    // Twelve sheets carry the numbering past 9, so ordering by text would show: sheet10 would then
    // come before sheet2.
    for (int i = 1; i <= 12; ++i) {
        sheets.push_back(sheet("S" + std::to_string(i)));
        // Each sheet text is made of three pieces. The first becomes the data of the part and the
        // other two its tail, which the loop below checks piece by piece.
        texts.push_back({"<sheet ", std::to_string(i), "/>"});
    }
    auto parts = pk::assemble_parts(sheets, {}, "STYLES", texts);
    // Seven fixed parts and twelve sheets make 19. The check is an ASSERT because the loops below
    // index parts directly and would read past the end of a shorter vector.
    ASSERT_EQ(parts.size(), 19u);
    std::vector<std::string> fixed = {"[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                                      "xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
    for (std::size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(parts[i].name, fixed[i]);
    EXPECT_EQ(parts[6].data, "STYLES");
    // Sheet numbers start at 1 and the fixed parts fill indexes 0 to 6, so sheet i is at 6 + i:
    // sheet 1 at index 7, sheet 12 at index 18.
    for (int i = 1; i <= 12; ++i) {
        std::string name = "xl/worksheets/sheet";
        name += std::to_string(i);
        name += ".xml";
        EXPECT_EQ(parts[6 + i].name, name);
        EXPECT_EQ(parts[6 + i].data, "<sheet ");
        EXPECT_EQ(parts[6 + i].tail, (std::vector<std::string>{std::to_string(i), "/>"}));
    }
    // The styles relationship follows those of the twelve sheets, hence rId13.
    EXPECT_NE(parts[5].data.find("<Relationship Id=\"rId13\" "
                                 "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\""),
              std::string::npos);

    // The texts are moved away here, so the parts had to be assembled from them first. The archive
    // must equal those same parts written by write_stored, which ties the two ways of building it
    // together.
    auto archive = pk::finish_package(sheets, {}, "STYLES", std::move(texts));
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(archive->flat(), *brelvo_core::zip::write_stored(parts));
}

TEST(Package, SmallWorkbookSheetText) {
    m::Workbook wb;
    m::Sheet s = sheet("Data");
    // The first row has two cells and the second has one. The expected dimension A1:B2 therefore
    // takes its last column from the widest row and its last row from the row count.
    s.rows.push_back(row(str("x"), num(2.5)));
    s.rows.push_back(row(boolean(true)));
    s.merges = {"A1:B1"};
    wb.sheets.push_back(std::move(s));
    brelvo_core::error::Diagnostics diags;
    auto built = pk::package(wb, {}, diags);
    ASSERT_TRUE(built.has_value());
    const std::string flat = built->flat();
    // Text is written inline, a number has no type attribute, and a boolean has type b with 1 for
    // true. The search below puts the member's name directly before this text, so it also requires
    // that the data is stored uncompressed and follows the name with nothing between them.
    const std::string sheet_xml =
        kDecl +
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><dimension ref=\"A1:B2\"/>"
        "<sheetViews><sheetView workbookViewId=\"0\"></sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>"
        "<sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c><c r=\"B1\">"
        "<v>2.5</v></c></row><row r=\"2\"><c r=\"A2\" t=\"b\"><v>1</v></c></row></sheetData><mergeCells count=\"1\">"
        "<mergeCell ref=\"A1:B1\"/></mergeCells></worksheet>";
    // The worksheet is the last member; its bytes sit right before the central directory.
    EXPECT_NE(flat.find("xl/worksheets/sheet1.xml" + sheet_xml), std::string::npos);
    // No cell of this workbook has a style or a number format, so the styles part must equal that
    // of a table nothing was added to.
    brelvo_core::style::StyleTable fresh;
    EXPECT_NE(flat.find("xl/styles.xml" + fresh.to_xml()), std::string::npos);
}

// ---- Sheets of many rows ----------------------------------------------------------------

namespace {

// A row of ten cells of every kind, few styles among them.
m::Row mixed_row(std::size_t i) {
    auto two = std::make_unique<m::NumberFormat>();
    two->decimals = 2;
    char note[32];
    std::snprintf(note, sizeof note, "note %zu <&>", i % 50);
    // Each value follows from the row index. Row 7 holds 7, "item 7", 8.75 with two decimals, 259
    // USD, 0.07 as a percentage, the date text "2024-8-8", false, 7, "note 7 <&>" and 1. Days stop
    // at 28, so each date exists in its month. The note text needs escaping.
    return row(num(double(i)), str("item " + std::to_string(i)), num(double(i) * 1.25, std::move(two)),
               cur(std::int64_t(i * 37 % 100000), "USD"), pct(double(i % 100) / 100.0),
               date_text("2024-" + std::to_string(i % 12 + 1) + "-" + std::to_string(i % 28 + 1)),
               boolean(i % 3 == 0), num(double(i % 1000)), str(note), num(double(i) / 7.0));
}

m::Workbook book_of(std::vector<m::Row> rows, std::vector<m::Column> columns = {}) {
    // The rows and columns are taken by value and moved on, so a caller that moves its rows in
    // pays for no copy of the cells.
    m::Workbook wb;
    m::Sheet s = sheet("Data");
    s.rows = std::move(rows);
    s.columns = std::move(columns);
    wb.sheets.push_back(std::move(s));
    return wb;
}

std::vector<m::Row> mixed_rows(std::size_t n) {
    std::vector<m::Row> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) rows.push_back(mixed_row(i));
    return rows;
}

// Rows of `repeat` times the ten mixed cells each.
std::vector<m::Row> wide_mixed_rows(std::size_t n, std::size_t repeat) {
    std::vector<m::Row> rows;
    for (std::size_t i = 0; i < n; ++i) {
        m::Row r;
        // Row i takes the mixed rows from i * repeat on, so no index is used twice: with a repeat
        // of 40, row 1 starts at mixed row 40. The cells are moved out of a temporary row, which
        // lives until the inner loop ends because the loop binds to a member of it.
        for (std::size_t k = 0; k < repeat; ++k)
            for (m::Cell& cell : mixed_row(i * repeat + k).cells) r.cells.push_back(std::move(cell));
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string colour(std::size_t i) {
    // Eight bytes hold the hash sign, six hex digits and the terminating null. The mask keeps the
    // value within those six digits; a larger one would be cut short by snprintf.
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06zx", i & 0xFFFFFF);
    return buf;
}

// Gives row `i` a style of its own (a fill no other row has) on its second cell.
void new_style_at(std::vector<m::Row>& rows, std::size_t i) {
    // The second cell is replaced, so the row must already have two. Distinct indexes give
    // distinct colours: row 1000 gets #1003e8, which is 0x100000 plus 0x3e8.
    rows[i].cells[1] = str("styled", boxed(fill(colour(0x100000 + i))));
}

// The SHA-256 of a package, in hex.
std::string digest(const std::string& bytes) {
    // The buffer has room for the longest digest OpenSSL makes; len then tells how many bytes were
    // really written, 32 for SHA-256, which become 64 hex characters.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr), 1);
    std::string hex;
    for (unsigned int i = 0; i < len; ++i) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", md[i]);
        hex += two;
    }
    return hex;
}

// An empty error marks a case that must succeed, and then the digest is compared; otherwise the
// digest is ignored. The book is a function and not a workbook because each case runs twice and
// one of the runs consumes its workbook.
struct ManyRowsCase {
    const char* name;
    std::function<m::Workbook()> book;
    // The outcome: the package's SHA-256, or the error message; and the lint count.
    std::string sha256;
    std::string error;
    std::size_t lints;
};

}  // namespace

// Sheets of many rows, with styles entering the table early, late and everywhere, lints, total
// rows, column styles and failures far into the rows: each written exactly as before (the
// package bytes pinned by their digest), with its lints, or failing with its error.
TEST(Package, SheetsOfManyRows) {
    const std::vector<ManyRowsCase> cases = {
        {"mixed cells, few styles", [] { return book_of(mixed_rows(2000)); },
         "9e9d98ab605807f20c30563e10f36025f6eb9d7b965b8615ee19e21a676a5ed3", "", 0},
        {"new style in the last rows",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 1997; i < 2000; ++i) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "c23fb98f198469d57fa5a7b5c1b1016d82c804a30b1b09b67dc80761f5cb04ac", "", 0},
        {"new style in the middle",
         [] {
             auto rows = mixed_rows(2000);
             new_style_at(rows, 1000);
             return book_of(std::move(rows));
         },
         "227c522bdb92d543a750c6d7581af93ed887e91a0139ae469475121c68aae706", "", 0},
        {"new styles throughout",
         [] {
             auto rows = mixed_rows(2000);
             // Eighteen rows get a style, from row 77 to row 1998, so the table keeps growing
             // until just before the end.
             for (std::size_t i = 77; i < 2000; i += 113) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "aeb8fa9adf55fa7521ccc3277fbb126b6e46fcb9e891ea1dfee17053312c4912", "", 0},
        {"a new style in every row",
         [] {
             auto rows = mixed_rows(600);
             for (std::size_t i = 0; i < rows.size(); ++i) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "b87399a20431b33d31046d0822572ba55e99962a1f546894b842c1d03241f2d2", "", 0},
        {"total rows every 150 rows",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 149; i < 2000; i += 150) rows[i].isTotal = true;
             return book_of(std::move(rows));
         },
         "df0aad4ed022b233cc1cfdc93cb670cf3db3d6053e96511f24e07ec197d2b401", "", 0},
        {"a new number format late",
         [] {
             auto rows = mixed_rows(2000);
             rows[1800].cells[4] = pct(0.5, 5);
             rows[1900].cells[3] = cur(5, "EUR", 3, "de-DE");
             return book_of(std::move(rows));
         },
         "de97c3477546455a9293e462b078b2282ec9fe6918bb7a7399169ed6ec40dd54", "", 0},
        {"lints throughout",
         [] {
             auto rows = mixed_rows(2000);
             // Levels run from 8 to 12, all above the maximum of 7, so each of these 54 rows
             // raises a lint.
             for (std::size_t i = 5; i < 2000; i += 37) rows[i].outlineLevel = std::uint32_t(8 + i % 5);
             // Level 2 is valid and raises nothing. The two loops meet once, at row 782 (5 + 21 *
             // 37 and 3 + 19 * 41), where the valid level replaces the bad one. That leaves 53
             // lints and not 54.
             for (std::size_t i = 3; i < 2000; i += 41) rows[i].outlineLevel = 2;
             return book_of(std::move(rows));
         },
         "a9bcb9ce6d72ba6dbf94a4fca9b46a14285f7339fe9f031d50fb38b45a066169", "", 53},
        {"lints on rows bringing new styles",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 5; i < 2000; i += 37) rows[i].outlineLevel = std::uint32_t(8 + i % 5);
             // The step of 111 is three times 37, so each row that brings a new style is also a
             // row with a lint. All 54 lints must remain, and in both runs.
             for (std::size_t i = 5; i < 2000; i += 111) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "778fca80ab694651206e8a44d6a67a33b6299981a34e28cb7f7f7c95f18f51d6", "", 54},
        {"bad colour in a late row, lints before it",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 5; i < 2000; i += 37) rows[i].outlineLevel = 9;
             // The loop above reaches rows 5 to 1818 before this one, which is 50 lints. This
             // row's own lint makes 51; the rows from 1855 on come after the failure and add none.
             rows[1850].outlineLevel = 10;  // raised before the row fails
             rows[1850].cells[7] = num(1, nullptr, boxed(fill("#12345")));
             // A second bad colour further down. The expected message names the colour of row
             // 1850, so the error reported must be the first one in row order, even if later rows
             // are rendered in some other order.
             rows[1950].cells[7] = num(1, nullptr, boxed(fill("nope")));
             return book_of(std::move(rows));
         },
         "", "invalid colour \"#12345\"; expected #rrggbb hex", 51},
        {"bad colour after a new style in an earlier row",
         [] {
             auto rows = mixed_rows(2000);
             new_style_at(rows, 300);
             rows[1700].cells[0] = blank(boxed([] {
                 m::CellStyle s;
                 s.font = m::Font{};
                 s.font->color = "red";
                 return s;
             }()));
             return book_of(std::move(rows));
         },
         "", "invalid colour \"red\"; expected #rrggbb hex", 0},
        {"too many decimals in a late row",
         [] {
             auto rows = mixed_rows(2000);
             rows[1999].cells[4] = pct(0.5, 31);
             return book_of(std::move(rows));
         },
         "", "decimals 31 exceeds the maximum of 30", 0},
        {"a row wider than a sheet",
         [] {
             auto rows = mixed_rows(1500);
             // The row already has ten cells, so 16375 more make 16385, one above the limit. The
             // message counts rows from 1, so index 1400 is reported as row 1401.
             for (std::size_t k = 0; k < 16375; ++k) rows[1400].cells.push_back(boolean(true));
             return book_of(std::move(rows));
         },
         "", "row 1401 has 16385 cells; a sheet holds at most 16384 columns", 0},
        {"one row", [] { return book_of(mixed_rows(1)); },
         "91313989f35bdd2d145844f155b05204810dcf15dcf1c5cad48fd81bb661457a", "", 0},
        {"two rows", [] { return book_of(mixed_rows(2)); },
         "89f5639591a61d00e81f74f3eade284ff8b03a5a466eb114f25a7b8f8116fed3", "", 0},
        {"no rows", [] { return book_of({}); },
         "92e6cdd18b26bdcb1f6276286530425f7052047aa60f0846de46f10e3812e708", "", 0},
        {"rows of different widths",
         [] {
             std::vector<m::Row> rows;
             for (std::size_t i = 0; i < 1500; ++i) {
                 m::Row r;
                 // Widths run from 0 to 30, with empty rows among them. As 31 is prime, any 31
                 // rows in sequence have each width once. Even positions hold text and odd ones
                 // hold numbers.
                 const std::size_t width = (i * 7919) % 31;
                 for (std::size_t k = 0; k < width; ++k) r.cells.push_back(k % 2 ? num(double(i + k)) : str("w"));
                 if (i % 500 == 499) r.height = 21.5;
                 rows.push_back(std::move(r));
             }
             // One very wide row among narrow ones.
             for (std::size_t k = 0; k < 3000; ++k) rows[900].cells.push_back(num(double(k)));
             return book_of(std::move(rows));
         },
         "efee4980423a21bfdb977c10c7186f235f77c953cbcba9fd7a809a8924de31b4", "", 0},
        {"column styles",
         [] {
             // The columns cover a bold style, no style, a fill, and a style object with nothing
             // set. Rows are wider than these four columns, so the remaining six cells of a row
             // have no column entry at all.
             std::vector<m::Column> cols(4);
             cols[0].style = bold();
             cols[2].style = fill("#ffcc00");
             cols[3].style = m::CellStyle{};
             auto rows = mixed_rows(2000);
             // A fill of the cell's own meets the fill of its column here, in every 97th row
             // starting with the first.
             for (std::size_t i = 0; i < 2000; i += 97) rows[i].cells[2] = str("own", boxed(fill("#00ff00")));
             // The column style meets a cell kind first seen late.
             rows[1600].cells[2] = pct(0.25, 4);
             rows[1700].isTotal = true;
             return book_of(std::move(rows), std::move(cols));
         },
         "601ad57a29c78f45cacbb39c33434543aa877eb4f23c08c8414331026382fd91", "", 0},
        {"column style with a bad colour reached late",
         [] {
             std::vector<m::Column> cols(12);
             // A mixed row has ten cells and so does not reach the twelfth column. Row 1900 gets
             // two more, and the second of them is the first cell to need this style, which is
             // when the bad colour is found.
             cols[11].style = fill("#gggggg");
             auto rows = mixed_rows(2000);
             rows[1900].cells.push_back(str("a"));
             rows[1900].cells.push_back(str("b"));
             return book_of(std::move(rows), std::move(cols));
         },
         "", "invalid colour \"#gggggg\"; expected #rrggbb hex", 0},
        {"two sheets sharing the style table",
         [] {
             m::Workbook wb = book_of(mixed_rows(1500));
             m::Sheet s = sheet("More");
             s.rows = mixed_rows(1500);
             // The first sheet's rows hold the same formats, so this sheet meets a table already
             // filled and adds seven fills of its own to it.
             for (std::size_t i = 100; i < 1500; i += 211) new_style_at(s.rows, i);
             s.rows[1400].outlineLevel = 12;
             wb.sheets.push_back(std::move(s));
             return wb;
         },
         "0a8367d57ae7ae3ab686fb49005c5b0285346ca35ce1936736f93f35d1e8c6ee", "", 1},
        {"many narrow rows", [] { return book_of(mixed_rows(20000)); },
         "1925ac70ac484b6dce29d71f7acde0da6a6447f52a577b858b586a294c9b177e", "", 0},
        {"few wide rows", [] { return book_of(wide_mixed_rows(300, 40)); },
         "2e87c8f4e2017017dff41d1c26cd6946edc15a9094e78144c00fdab93670e232", "", 0},
    };
    // Both runs of a case share one expected digest or error and one lint count, so keeping the
    // rows and releasing them must give the same result. An ASSERT that fails ends the whole test,
    // and the cases after it do not run.
    for (const ManyRowsCase& c : cases) {
        // The workbook kept, and the workbook whose rows are released as they are rendered.
        for (const bool consumed : {false, true}) {
            const std::string label = std::string(c.name) + (consumed ? " (rows released)" : "");
            m::Workbook wb = c.book();
            brelvo_core::error::Diagnostics diags;
            // The move selects the overload that may consume the workbook, and as_const the one
            // that must leave it alone.
            auto built = consumed ? pk::package(std::move(wb), {}, diags) : pk::package(std::as_const(wb), {}, diags);
            if (c.error.empty()) {
                ASSERT_TRUE(built.has_value()) << label << ": " << built.error().message;
                EXPECT_EQ(digest(std::move(*built).flat()), c.sha256) << label;
                if (consumed) {
                    // The workbook is read after the move on purpose: any row still in it must
                    // have given up its cells.
                    for (const m::Sheet& s : wb.sheets)
                        for (const m::Row& r : s.rows) ASSERT_TRUE(r.cells.empty()) << label;
                }
            } else {
                ASSERT_FALSE(built.has_value()) << label;
                EXPECT_EQ(built.error().message, c.error) << label;
            }
            // The count is checked on failure too, so the lints raised before the failing cell
            // have to stay in diags.
            EXPECT_EQ(diags.size(), c.lints) << label;
        }
    }
}

// The size limit of a sheet part falls inside the rows: the row that reaches it fails, after
// the lints of every row up to it and no others. A header of the right length stands in for
// the gigabytes before the rows.
TEST(Package, SheetPartLimitAtTheRowThatReachesIt) {
    struct SizeCase {
        const char* name;
        std::size_t rows;
        // The body may hold this many twentieths of its full length before the limit; 20 or
        // more: all of it fits.
        std::uint64_t twentieths;
    };
    const std::vector<SizeCase> cases = {
        {"limit in a late row", 2000, 19},
        {"limit in an early row", 2000, 2},
        {"whole body fits", 2000, 20},
        {"limit in a long sheet", 30000, 10},
    };
    // Picks rows 5, 42, 79 and so on, which is 54 of 2000 rows.
    auto lint_row = [](std::size_t i) { return i % 37 == 5; };
    for (const SizeCase& c : cases) {
        m::Workbook wb = book_of(mixed_rows(c.rows));
        for (std::size_t i = 0; i < c.rows; ++i)
            if (lint_row(i)) wb.sheets[0].rows[i].outlineLevel = 9;
        const m::Sheet& s = wb.sheets[0];
        // The length of the body up to the end of each row, each row rendered on its own.
        std::vector<std::uint64_t> ends;
        {
            // One style table and one cache serve all the rows, since a style's index is part of
            // the row's text and its number of digits affects the length. The scope keeps this
            // table and its lints apart from those of the real run below.
            brelvo_core::style::StyleTable styles;
            brelvo_core::error::Diagnostics diags;
            brelvo_core::worksheet::ColCache cache;
            std::uint64_t total = 0;
            for (std::size_t r = 0; r < s.rows.size(); ++r) {
                std::string text;
                ASSERT_TRUE(brelvo_core::worksheet::row_xml(text, s.columns, s.rows[r], static_cast<std::uint32_t>(r),
                                                            "en-US", styles, diags, cache));
                total += text.size();
                // Entry r is the length of the body including row r, so the entries grow from row
                // to row. The binary search below relies on that.
                ends.push_back(total);
            }
        }
        const bool fits = c.twentieths >= 20;
        // The room is what the header leaves below kMax32. One byte more than the body means
        // header and body end at kMax32 - 1, the largest size that fits. Otherwise it is a share
        // of the body: for 1,000,000 bytes and 19 twentieths, 950,000.
        const std::uint64_t room = fits ? ends.back() + 1 : ends.back() * c.twentieths / 20;
        const std::uint64_t header = brelvo_core::zip::kMax32 - room;

        // The lints of rows 0 to `last`.
        auto lints_through = [&](std::size_t last) {
            std::size_t n = 0;
            for (std::size_t i = 0; i <= last; ++i) n += lint_row(i);
            return n;
        };
        brelvo_core::style::StyleTable styles;
        brelvo_core::error::Diagnostics diags;
        // Starts from an empty table and empty diagnostics, as the measuring pass did, so the rows
        // have the same lengths and the lints are counted once.
        auto body = pk::render_rows(s, header, "en-US", styles, diags);
        if (fits) {
            ASSERT_TRUE(body.has_value()) << c.name;
            EXPECT_EQ(body->size(), ends.back()) << c.name;
            EXPECT_EQ(diags.size(), lints_through(c.rows - 1)) << c.name;
            continue;
        }
        ASSERT_FALSE(body.has_value()) << c.name;
        EXPECT_EQ(body.error().message, "package too large for a ZIP archive without ZIP64: a member of 4 GiB or more")
            << c.name;
        // Finds the first row whose end is at or past the room. A row that ends exactly there
        // brings the part to kMax32 and already fails, which is why this is lower_bound and not
        // upper_bound.
        const std::size_t failing = std::size_t(std::lower_bound(ends.begin(), ends.end(), room) - ends.begin());
        ASSERT_LT(failing, c.rows) << c.name;
        // The failing row is included: its own lint is raised before its size is checked.
        EXPECT_EQ(diags.size(), lints_through(failing)) << c.name;
    }
}

// Confirms that default options carry neither a password nor any property, and that a default
// result is an empty file with no diagnostics.
TEST(WriteOptions, Defaults) {
    brelvo_core::model::WriteOptions o;
    EXPECT_FALSE(o.password.has_value());
    EXPECT_FALSE(o.meta.title || o.meta.author || o.meta.subject || o.meta.company);
    brelvo_core::package::WriteResult r;
    EXPECT_TRUE(r.bytes().empty());
    EXPECT_EQ(r.file.size, 0u);
    EXPECT_TRUE(r.diagnostics.empty());
}

TEST(Package, SheetEntriesAreWhatASheetAddsToTheListingParts) {
    // From n sheets to n + 1, across the counts where positions gain a digit, with names that
    // are escaped: the sizes a growing package keeps are those of the parts it would store.
    std::vector<m::Sheet> sheets;
    m::WriteOptions opts;
    opts.meta.title = "T&";
    // The 500 is the length of the styles part. It has to match the 500-character string given to
    // assemble_parts below, or the kept sizes would differ from the real ones.
    pk::Sizes sizes = pk::Sizes::empty(opts, 500);
    auto parts_of = [&] {
        return pk::assemble_parts(sheets, opts, std::string(500, 's'), std::vector<brelvo_core::worksheet::SheetText>(sheets.size()));
    };
    for (std::size_t n = 0; n < 1001; ++n) {
        // Assembling all the parts for each n would be slow, so it is done at every 97th count and
        // where the new sheet is number 10, 100 or 1000. The sizes are added up at each step, so
        // an error made between these points still shows at the next one.
        const bool look = n % 97 == 0 || n == 9 || n == 99 || n == 999;
        const auto before = look ? parts_of() : std::vector<brelvo_core::zip::Part>();
        m::Sheet next = sheet(n % 2 ? "A<\"" + std::to_string(n) : "S" + std::to_string(n));
        const pk::SheetEntries e = pk::sheet_entries(n + 1, next);
        sheets.push_back(std::move(next));
        sizes.add(e);
        // The new sheet's own part is stored with no data, matching the empty sheet texts that
        // parts_of passes.
        sizes.store({pk::sheet_part_name(n + 1).size(), 0});
        if (!look) continue;
        const auto after = parts_of();
        // Indexes 0, 4 and 5 are the content types, the workbook and its relationships, the three
        // parts that list the sheets. The difference in the last one includes any digit gained by
        // the id of the styles part, which moves up with each sheet.
        EXPECT_EQ(after[0].size() - before[0].size(), e.content_types) << n;
        EXPECT_EQ(after[4].size() - before[4].size(), e.workbook) << n;
        EXPECT_EQ(after[5].size() - before[5].size(), e.workbook_rels) << n;
        // The kept sizes are the stored ones, member by member and in total.
        ASSERT_EQ(sizes.members.size(), after.size());
        std::uint64_t local = 0;
        std::uint64_t central = 0;
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(sizes.members[i].name, after[i].name.size()) << n << " " << i;
            EXPECT_EQ(sizes.members[i].data, after[i].size()) << n << " " << i;
            local += brelvo_core::zip::local_size({after[i].name.size(), after[i].size()});
            // The data size is given as 0 because a central directory record holds the member's
            // name but not its data.
            central += brelvo_core::zip::central_size({after[i].name.size(), 0});
        }
        EXPECT_EQ(sizes.local, local);
        EXPECT_EQ(sizes.central, central);
    }
}
