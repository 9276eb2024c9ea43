/*
 * Checks the streaming writer, where a sheet is started, its rows are written one at a time, and
 * finish returns the package. Starting a sheet closes the one before it, and finish closes the
 * last. Two tests compare its bytes with those of the one-shot write of the same workbook. Others
 * cover the order of lints, the limits, and what the writer still holds after a refused call. The
 * last one runs each faulty row against a writer that was not given it, and expects equal packages
 * and equal lints.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brelvo_core/write/writer.hpp"
#include "writer_support.hpp"

namespace m = brelvo_core::model;
namespace wr = brelvo_core::writer;
using brelvo_core::ErrorCode;
using brelvo_core::error::LintCode;
using namespace wtest;

namespace {

m::Workbook rich_workbook() {
    m::Workbook wb;
    wb.locale = "de-DE";
    m::Sheet a = sheet("Daten");
    m::Column c1;
    c1.width = 12.5;
    c1.style = fill("#ffeeaa");
    m::Column c2;
    c2.outlineLevel = 1;
    a.columns = {c1, c2};
    a.freeze = m::Freeze{1, 1};
    a.outline = m::Outline{true};
    a.merges = {"A10:B10", "C1:D2"};
    auto nf = std::make_unique<m::NumberFormat>();
    nf->decimals = 2;
    a.rows.push_back(row(str("Name"), str("Wert"), str("Datum")));
    // These fifty rows mix text, numbers, dates, currency, percentages, booleans and blanks. The
    // day stays between 1 and 9, so one leading zero in the date text is enough: i = 8 gives
    // 2024-03-09 and i = 9 starts again at 01. Heights and outline levels fall on different rows,
    // and both on i = 0 and i = 35.
    for (int i = 0; i < 50; ++i) {
        m::Row r = row(str("n" + std::to_string(i)), num(i * 1.25), date_text("2024-03-0" + std::to_string(1 + i % 9)),
                       cur(i * 100, "EUR"), pct(i / 100.0, 1), boolean(i % 2 == 0), blank());
        if (i % 7 == 0) r.height = 20;
        if (i % 5 == 0) r.outlineLevel = 1;
        a.rows.push_back(std::move(r));
    }
    m::Row total = row(str("Summe"), num(1234, std::move(nf)), blank(boxed(bold())));
    total.isTotal = true;
    a.rows.push_back(std::move(total));
    wb.sheets.push_back(std::move(a));
    // A sheet without rows between two that have some, so both roads must also agree on an empty
    // body.
    m::Sheet b = sheet("Leer");
    wb.sheets.push_back(std::move(b));
    m::Sheet c = sheet("Drei");
    c.rows.push_back(row(num(3), str("x", boxed(fill("#000000")))));
    wb.sheets.push_back(std::move(c));
    return wb;
}

wr::WorkbookWriter stream(const m::Workbook& wb, const m::WriteOptions& opts = {}) {
    auto w = wr::WorkbookWriter::create(wb.locale, opts);
    for (const m::Sheet& s : wb.sheets) {
        // The sheet is copied without its rows, since start_sheet refuses a sheet that has any.
        // The last sheet is still open when the writer is returned, and finish must close it.
        EXPECT_TRUE(w.start_sheet(copy_sheet(s, false)));
        for (const m::Row& r : s.rows) EXPECT_TRUE(w.write_row(r));
    }
    return w;
}

}  // namespace

TEST(Streaming, SameBytesAsOneShot) {
    m::Workbook wb = rich_workbook();
    m::WriteOptions opts;
    opts.meta.title = "Bericht";
    opts.meta.company = "ACME & Co";
    auto one = brelvo_core::write(wb, opts);
    ASSERT_TRUE(one.has_value());
    auto streamed = stream(wb, opts);
    auto two = std::move(streamed).finish();
    ASSERT_TRUE(two.has_value());
    // The bytes are compared in full, while the diagnostics are compared here by their number
    // alone.
    EXPECT_EQ(one->bytes(), two->bytes());
    EXPECT_EQ(one->diagnostics.size(), two->diagnostics.size());
}

TEST(Streaming, LintOrderRowsThenHeaderThenMerges) {
    auto w = wr::WorkbookWriter::create(std::nullopt, {});
    m::Sheet s = sheet("S");
    s.freeze = m::Freeze{20000, std::nullopt};
    m::Column c;
    c.width = -5;
    s.columns.push_back(c);
    s.merges = {"A1:A2", "a1:a2"};
    // The freeze and the column width are both out of range, yet their lints come after those of
    // the rows, because they are raised when the sheet is closed.
    ASSERT_TRUE(w.start_sheet(std::move(s)));
    m::Row r = row(num(1));
    r.outlineLevel = 9;
    ASSERT_TRUE(w.write_row(r));
    // The close fails at the merge, after the header's lints were raised. The sheet is lost, but
    // the first three messages expected below are its own, so its lints remain.
    ASSERT_FALSE(w.close_open().has_value());  // a1:a2 is malformed
    m::Sheet t = sheet("T");
    t.merges = {"A1:A2", "A1:A2"};
    ASSERT_TRUE(w.start_sheet(std::move(t)));
    // The same row is written a second time, so write_row must leave the row it is given
    // unchanged. Its outline lint appears once for each sheet.
    ASSERT_TRUE(w.write_row(r));
    auto done = std::move(w).finish();
    ASSERT_TRUE(done.has_value());
    std::vector<std::string> got;
    for (const auto& l : done->diagnostics) got.push_back(l.message);
    std::vector<std::string> want = {"outline level 9 clamped to 7", "freeze split 20000 clamped to 16384",
                                     "column width -5 clamped to 0", "outline level 9 clamped to 7",
                                     "duplicate merge A1:A2 dropped"};
    EXPECT_EQ(got, want);
}

TEST(Streaming, LifecycleAndMends) {
    auto w = wr::WorkbookWriter::create(std::nullopt, {});
    // A row with no open sheet would be lost: refused.
    auto lost = w.write_row(row(num(1)));
    ASSERT_FALSE(lost.has_value());
    EXPECT_EQ(lost.error().code, ErrorCode::SchemaViolation);
    EXPECT_EQ(lost.error().message, "a row needs an open sheet; call start_sheet first");
    // Closing with nothing open is not an error, so a caller need not check first.
    EXPECT_TRUE(w.close_open().has_value());

    ASSERT_TRUE(w.start_sheet(sheet("First")));
    ASSERT_TRUE(w.write_row(row(num(1))));
    // Rows inside the sheet given to start_sheet would never be written: refused, and the
    // open sheet stays open.
    m::Sheet with_rows = sheet("Second");
    with_rows.rows.push_back(row(num(2)));
    auto r = w.start_sheet(std::move(with_rows));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::SchemaViolation);
    EXPECT_EQ(r.error().message, "start_sheet received rows; a streaming sheet's rows are given to write_row");
    // This check must be an ASSERT, as the next line reads through w.open.
    ASSERT_TRUE(w.open.has_value());
    EXPECT_EQ(w.open->rows_written, 1u);

    struct Bad {
        std::string name;
        ErrorCode code;
        std::string message;
    };
    std::vector<Bad> bad = {
        {"", ErrorCode::InvalidSheetName, "sheet name must not be empty"},
        {"FIRST", ErrorCode::DuplicateSheetName, "duplicate sheet name \"FIRST\""},
        {"a:b", ErrorCode::InvalidSheetName, "sheet name \"a:b\" contains a forbidden character (: \\ / ? * [ ])"},
        {std::string(32, 'x'), ErrorCode::InvalidSheetName, "sheet name \"" + std::string(32, 'x') + "\" exceeds 31 characters"},
    };
    // Each name is refused while "First" is open, and that sheet must stay open. "FIRST" differs
    // from it in case alone, and the name of 32 characters is one over the limit.
    for (const auto& b : bad) {
        auto e = w.start_sheet(sheet(b.name));
        ASSERT_FALSE(e.has_value()) << b.name;
        EXPECT_EQ(e.error().code, b.code) << b.name;
        EXPECT_EQ(e.error().message, b.message) << b.name;
        ASSERT_TRUE(w.open.has_value());
    }
    // A failed row keeps the counters: the next row takes the same number.
    auto badrow = w.write_row(row(str("x", boxed(fill("nope")))));
    ASSERT_FALSE(badrow.has_value());
    EXPECT_EQ(badrow.error().code, ErrorCode::BadColor);
    EXPECT_EQ(w.open->rows_written, 1u);
    ASSERT_TRUE(w.write_row(row(num(7))));
    // Row 2 belongs to the row written after the failed one, as the counter did not move. The next
    // check makes sure that no text of the failed row was left in the body.
    EXPECT_NE(w.open->body.current.find("<row r=\"2\"><c r=\"A2\"><v>7</v></c></row>"), std::string::npos);
    EXPECT_EQ(w.open->body.current.find("nope"), std::string::npos);

    // A sheet whose merge fails to close is lost; the writer goes on.
    m::Sheet broken = sheet("Broken");
    broken.merges = {"a1:b2"};
    ASSERT_TRUE(w.start_sheet(std::move(broken)));
    ASSERT_TRUE(w.write_row(row(num(1))));
    // Starting "Third" first closes "Broken", whose merge is in lower case and fails. The error
    // comes from that close, and "Third" is not opened either, so a caller has to start it again.
    auto closed = w.start_sheet(sheet("Third"));
    ASSERT_FALSE(closed.has_value());
    EXPECT_EQ(closed.error().code, ErrorCode::BadCellRef);
    EXPECT_FALSE(w.open.has_value());
    // A lost sheet's name is free again.
    ASSERT_TRUE(w.start_sheet(sheet("Broken")));
    auto done = std::move(w).finish();
    ASSERT_TRUE(done.has_value());
    // "Broken" here is the second sheet of that name, and it has sheetId 2: the lost sheet took up
    // no number, just as it kept no name.
    EXPECT_NE(done->bytes().find("<sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"/><sheet name=\"Broken\" sheetId=\"2\" "
                               "r:id=\"rId2\"/></sheets>"),
              std::string::npos);
    // The sheet opened and closed without rows has the dimension A1.
    EXPECT_NE(done->bytes().find("<dimension ref=\"A1\"/>"), std::string::npos);
}

TEST(Streaming, FinishWithoutSheetsFails) {
    auto w = wr::WorkbookWriter::create(std::nullopt, {});
    auto r = std::move(w).finish();
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::EmptyWorkbook);
    EXPECT_EQ(r.error().message, "a workbook needs at least one sheet");
}

TEST(Streaming, PasswordRoad) {
    m::WriteOptions pw;
    pw.password = "secret";
    auto w = wr::WorkbookWriter::create(std::nullopt, pw);
    ASSERT_TRUE(w.start_sheet(sheet("S")));
    ASSERT_TRUE(w.write_row(row(num(1))));
    auto r = std::move(w).finish();
    // Two outcomes are accepted: a file that starts with these eight bytes, or an error with the
    // Encryption code. The sheet's content is not checked here.
    if (r) {
        EXPECT_EQ(r->bytes().substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    } else {
        EXPECT_EQ(r.error().code, ErrorCode::Encryption);
    }
}

TEST(Streaming, NamesCompareByUnicodeCase) {
    auto w = wr::WorkbookWriter::create(std::nullopt, {});
    ASSERT_TRUE(w.start_sheet(sheet("Äpfel")));
    ASSERT_TRUE(w.start_sheet(sheet("Birnen")));
    // The first letter differs in case outside ASCII, so comparing ASCII letters alone would let
    // this name through. The sheet it clashes with is already closed, so the names of closed
    // sheets count too. The message gives the name as the caller wrote it.
    auto dup = w.start_sheet(sheet("äPFEL"));
    ASSERT_FALSE(dup.has_value());
    EXPECT_EQ(dup.error().code, ErrorCode::DuplicateSheetName);
    EXPECT_EQ(dup.error().message, "duplicate sheet name \"äPFEL\"");
    ASSERT_TRUE(w.open.has_value());
    EXPECT_EQ(w.open->sheet.name, "Birnen");
    auto done = std::move(w).finish();
    ASSERT_TRUE(done.has_value());
}

TEST(Streaming, LargeSheetsInChunksGiveTheSameBytes) {
    // Several chunks of body on both roads.
    m::Workbook wb;
    m::Sheet s = sheet("Big");
    for (int i = 0; i < 60000; ++i)
        s.rows.push_back(row(num(i), str("row " + std::to_string(i)), date_serial(45000 + i), boolean(i % 2), pct(0.5)));
    wb.sheets.push_back(std::move(s));
    wb.sheets.push_back(sheet("Small"));
    auto one = brelvo_core::write(wb, {});
    ASSERT_TRUE(one.has_value());
    // Makes sure the workbook is large enough for the test to mean something: with a package under
    // three chunks, the chunk borders might not be crossed.
    EXPECT_GT(one->bytes().size(), 3u * brelvo_core::worksheet::Body::kChunk);
    auto w = stream(wb);
    EXPECT_GT(w.open.has_value() ? 1 : 0, 0);
    auto two = std::move(w).finish();
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(one->bytes(), two->bytes());
}

TEST(Streaming, SheetCountStopsAtTheArchiveLimit) {
    auto w = wr::WorkbookWriter::create(std::nullopt, {});
    // An archive without ZIP64 counts at most 65535 members, and seven are the fixed parts, which
    // leaves 65528 for sheets. The refusal that follows must still let finish succeed.
    for (int i = 0; i < 65528; ++i) ASSERT_TRUE(w.start_sheet(sheet("S" + std::to_string(i)))) << i;
    auto r = w.start_sheet(sheet("one too many"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::SchemaViolation);
    EXPECT_EQ(r.error().message, "package too large for a ZIP archive without ZIP64: more than 65535 members");
    auto done = std::move(w).finish();
    ASSERT_TRUE(done.has_value());
    // The end record counts 7 fixed parts and 65528 sheets.
    const std::string& z = done->bytes();
    // The end record is 22 bytes long when it has no comment, and its total member count is at
    // offset 10, which is 12 bytes from the end. Both bytes at 0xFF make 65535.
    EXPECT_EQ(std::string(z, z.size() - 12, 2), std::string("\xFF\xFF", 2));
}

TEST(Streaming, ARowRefusedForAFaultLeavesNoTrace) {
    // Each faulty row first raises an outline lint and registers new styles, a new number
    // format and a cached column format, then fails in a later cell. The package and the lints
    // are those of a writer that never saw it; the rows after it take the styles' places.
    auto faulty_start = [] {
        // Four cells, so a cell added by with_cell falls in the fifth column. That is the column
        // given a bad colour in two of the cases.
        m::Row r = row(num(5, std::make_unique<m::NumberFormat>(m::NumberFormat{3, true, std::nullopt, std::nullopt})),
                       str("new", boxed(fill("#a1b2c3"))), cur(700, "CHF"), pct(0.25, 4));
        r.outlineLevel = 9;
        return r;
    };
    auto with_cell = [&](m::Cell last) {
        m::Row r = faulty_start();
        r.cells.push_back(std::move(last));
        return r;
    };
    auto font_colour = [] {
        m::CellStyle s;
        s.font = m::Font{};
        s.font->color = "blue";
        return s;
    };
    auto edge_colour = [] {
        m::CellStyle s;
        s.border = m::Border{};
        s.border->left = m::BorderEdge{m::BorderStyle::Double, "#12345"};
        return s;
    };
    struct Case {
        const char* name;
        m::Row row;
        ErrorCode code;
        std::string message;
        // With two rows before it the faulty row is row 3, the number in the message of the case
        // with too many cells.
        std::size_t rows_before = 2;
    };
    std::vector<Case> cases;
    cases.push_back({"a cell's fill", with_cell(str("x", boxed(fill("red")))), ErrorCode::BadColor,
                     "invalid colour \"red\"; expected #rrggbb hex"});
    cases.push_back({"a cell's font colour", with_cell(num(1, nullptr, boxed(font_colour()))), ErrorCode::BadColor,
                     "invalid colour \"blue\"; expected #rrggbb hex"});
    cases.push_back({"a cell's border colour", with_cell(blank(boxed(edge_colour()))), ErrorCode::BadColor,
                     "invalid colour \"#12345\"; expected #rrggbb hex"});
    cases.push_back({"a column's fill", with_cell(blank()), ErrorCode::BadColor,
                     "invalid colour \"nope\"; expected #rrggbb hex"});  // the fifth column's style
    cases.push_back({"a total row over a column's fill", [&] {
                         m::Row r = with_cell(num(2));
                         r.isTotal = true;
                         return r;
                     }(),
                     ErrorCode::BadColor, "invalid colour \"nope\"; expected #rrggbb hex"});
    cases.push_back({"too many decimals", with_cell(pct(0.5, 31)), ErrorCode::SchemaViolation,
                     "decimals 31 exceeds the maximum of 30"});
    {
        m::Row wide = faulty_start();
        while (wide.cells.size() <= brelvo_core::worksheet::kMaxSheetColumns) wide.cells.push_back(blank());
        cases.push_back({"a row wider than a sheet", std::move(wide), ErrorCode::SchemaViolation,
                         "row 3 has 16385 cells; a sheet holds at most 16384 columns"});
    }
    // The sheet is filled to its last row first, so the row is refused for its position although
    // its cells are valid.
    cases.push_back({"a row past the last row", faulty_start(), ErrorCode::SchemaViolation,
                     "row 1048577 is beyond the last row of a sheet (1048576)", brelvo_core::worksheet::kMaxSheetRows});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's name decides whether the fifth column gets the bad fill, so renaming a case
        // can change what it tests.
        const bool bad_column = std::string_view(c.name).find("column") != std::string_view::npos;
        auto run = [&](bool with_faulty) {
            auto w = wr::WorkbookWriter::create(std::nullopt, {});
            m::Sheet s = sheet("S");
            s.columns.resize(5);
            s.columns[1].style = fill("#0f0f0f");
            if (bad_column) s.columns[4].style = fill("nope");
            EXPECT_TRUE(w.start_sheet(std::move(s)));
            EXPECT_TRUE(w.write_row(row(num(1), str("a"), cur(1, "EUR"))));
            // The rows between the first and the faulty one are empty, which keeps filling a whole
            // sheet cheap.
            for (std::size_t i = 1; i < c.rows_before; ++i) EXPECT_TRUE(w.write_row(m::Row{}));
            if (with_faulty) {
                auto r = w.write_row(c.row);
                EXPECT_FALSE(r.has_value());
                if (!r) {
                    EXPECT_EQ(r.error().code, c.code);
                    EXPECT_EQ(r.error().message, c.message);
                }
                EXPECT_EQ(w.open->rows_written, c.rows_before);
            }
            // A full sheet takes no more rows, so the rows after the fault are written just for
            // the other cases. They have at most four cells and do not reach the bad fill of the
            // fifth column.
            if (c.rows_before < brelvo_core::worksheet::kMaxSheetRows) {
                // The same formats again (from the column cache, had it kept them), then others.
                EXPECT_TRUE(w.write_row(row(num(6, std::make_unique<m::NumberFormat>(m::NumberFormat{3, true, std::nullopt, std::nullopt})),
                                            str("y"), cur(3, "CHF"), pct(0.5, 4))));
                // A fill not seen before. Had the refused row left its own fill in the table, this
                // one would get a higher index and the packages would differ.
                EXPECT_TRUE(w.write_row(row(num(7), str("z", boxed(fill("#c3b2a1"))), cur(4, "USD"))));
                m::Row lint = row(num(8));
                lint.outlineLevel = 8;
                EXPECT_TRUE(w.write_row(lint));
            }
            auto done = std::move(w).finish();
            EXPECT_TRUE(done.has_value());
            return done ? std::pair{done->bytes(), done->diagnostics} : std::pair<std::string, brelvo_core::error::Diagnostics>{};
        };
        const auto [bytes, lints] = run(true);
        const auto [plain_bytes, plain_lints] = run(false);
        // The equality is taken inside EXPECT_TRUE, so a mismatch does not print two whole
        // archives.
        EXPECT_TRUE(bytes == plain_bytes);
        EXPECT_EQ(lints, plain_lints);
    }
}
