/*
 * Checks the workbook writer from outside: small workbooks go in, and the resulting package bytes,
 * diagnostics or error are compared with exact expectations. Package contents are reached by
 * pulling one XML member out of the ZIP bytes and searching it for literal markup, so attribute
 * order and spacing count. Several tests send the same workbook down two roads, the one-shot
 * `write` and the streaming writer, which takes a sheet without rows, then its rows, then
 * `finish`, and expect both to agree. Limits are tested in pairs, with the last accepted value
 * beside the first refused one.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brelvo_core/write/package.hpp"
#include "brelvo_core/write/writer.hpp"
#include "writer_support.hpp"

namespace m = brelvo_core::model;
using brelvo_core::ErrorCode;
using brelvo_core::error::LintCode;
using namespace wtest;

namespace {

// A zip member's bytes, found by its name in the local records (members are stored).
std::string member(const std::string& zip, const std::string& name) {
    // `at` stands at the start of a local record on each pass. The walk ends at the central
    // directory, whose signature differs, or when fewer than 30 bytes, the fixed part of a record,
    // remain.
    std::size_t at = 0;
    while (at + 30 <= zip.size() && zip.compare(at, 4, "PK\x03\x04") == 0) {
        auto u16 = [&](std::size_t p) { return std::size_t((unsigned char)zip[p]) | std::size_t((unsigned char)zip[p + 1]) << 8; };
        // The size is a little-endian 32-bit field read as two halves, the upper one shifted by
        // 16. The bytes are cast to unsigned first, so that values from 0x80 up do not turn
        // negative.
        std::size_t len = u16(at + 18) | u16(at + 20) << 16;
        std::size_t nlen = u16(at + 26);
        if (zip.compare(at + 30, nlen, name) == 0) return zip.substr(at + 30 + nlen, len);
        // The step counts header, name and data but no extra field, so it relies on the writer
        // leaving that field empty. A five-byte name with five bytes of data moves on by 40.
        at += 30 + nlen + len;
    }
    // A name that is not found looks like an empty member. The searches for expected markup then
    // fail, but a check that something is absent would pass.
    return {};
}

// Each sheet carries four values that are corrected rather than refused, giving four diagnostics
// per sheet and eight in all. The workbook stays writable, so other tests can add a single fault
// and know that this fault caused the failure.
m::Workbook lint_workbook() {
    m::Workbook wb;
    for (std::string name : {"One", "Two"}) {
        m::Sheet s = sheet(name);
        s.freeze = m::Freeze{20000, std::nullopt};
        m::Column c;
        c.width = 300;
        s.columns.push_back(c);
        m::Row r = row(num(1));
        r.outlineLevel = 8;
        s.rows.push_back(std::move(r));
        // The two ranges are identical, which drops the second with a diagnostic. Ranges that
        // merely overlap are an error, as the `B2:C3` case further down shows.
        s.merges = {"A1:B2", "A1:B2"};
        wb.sheets.push_back(std::move(s));
    }
    return wb;
}

}  // namespace

TEST(Write, EmptyWorkbookFails) {
    m::Workbook wb;
    auto r = brelvo_core::write(wb, {});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, ErrorCode::EmptyWorkbook);
    EXPECT_EQ(r.error().message, "a workbook needs at least one sheet");
}

TEST(Write, LintOrderAcrossSheets) {
    auto r = brelvo_core::write(lint_workbook(), {});
    ASSERT_TRUE(r.has_value());
    std::vector<std::pair<LintCode, std::string>> want = {
        {LintCode::ClampedFreeze, "freeze split 20000 clamped to 16384"},
        {LintCode::ClampedColumnWidth, "column width 300 clamped to 255"},
        {LintCode::ClampedOutlineLevel, "outline level 8 clamped to 7"},
        {LintCode::DroppedDuplicateMerge, "duplicate merge A1:B2 dropped"},
    };
    // The count is asserted before the loop, since indexing a shorter list would run past its end.
    ASSERT_EQ(r->diagnostics.size(), 8u);
    // The sheets are reported one after the other, each with its four diagnostics in the same
    // order. Index 5 is therefore checked against `want[1]`, the column width of the second sheet.
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(r->diagnostics[i].code, want[i % 4].first) << i;
        EXPECT_EQ(r->diagnostics[i].message, want[i % 4].second) << i;
    }
}

// Each case adds one fault to a workbook that would otherwise give diagnostics. The result then
// holds the error alone, and code and message are both compared exactly.
TEST(Write, FailuresReturnOnlyTheError) {
    struct Case {
        std::string name;
        m::Workbook wb;
        ErrorCode code;
        std::string message;
    };
    std::vector<Case> cases;
    {
        m::Workbook wb = lint_workbook();
        // Five hex digits follow the `#` where six are needed. The style belongs to a cell, so
        // this colour is met in the row data and not in the sheet header.
        wb.sheets[1].rows.push_back(row(str("x", boxed(fill("#12345")))));
        cases.push_back({"bad colour", std::move(wb), ErrorCode::BadColor, "invalid colour \"#12345\"; expected #rrggbb hex"});
    }
    {
        m::Workbook wb = lint_workbook();
        wb.sheets[1].merges.push_back("A1:B");
        cases.push_back({"bad merge", std::move(wb), ErrorCode::BadCellRef, "invalid merge range \"A1:B\""});
    }
    {
        m::Workbook wb = lint_workbook();
        wb.sheets[0].merges.push_back("B2:C3");
        cases.push_back({"overlap", std::move(wb), ErrorCode::BadCellRef,
                         "merge range \"B2:C3\" overlaps merge range \"A1:B2\""});
    }
    {
        m::Workbook wb = lint_workbook();
        // The first sheet is called `One`, so this name collides only when letter case is ignored.
        // The message quotes the later name as it was given.
        wb.sheets[1].name = "one";
        cases.push_back({"duplicate", std::move(wb), ErrorCode::DuplicateSheetName, "duplicate sheet name \"one\""});
    }
    {
        m::Workbook wb = lint_workbook();
        wb.sheets[0].name = "a/b";
        cases.push_back({"forbidden", std::move(wb), ErrorCode::InvalidSheetName,
                         "sheet name \"a/b\" contains a forbidden character (: \\ / ? * [ ])"});
    }
    for (const auto& c : cases) {
        auto r = brelvo_core::write(c.wb, {});
        ASSERT_FALSE(r.has_value()) << c.name;
        EXPECT_EQ(r.error().code, c.code) << c.name;
        EXPECT_EQ(r.error().message, c.message) << c.name;
    }
}

TEST(Write, DeterministicAndPasswordRoad) {
    m::Workbook wb = lint_workbook();
    m::WriteOptions plain;
    auto a = brelvo_core::write(wb, plain);
    auto b = brelvo_core::write(wb, plain);
    ASSERT_TRUE(a && b);
    // Equal bytes from two calls rule out clock times, random values and thread order leaking into
    // a plain package.
    EXPECT_EQ(a->bytes(), b->bytes());
    EXPECT_EQ(a->bytes().substr(0, 4), "PK\x03\x04");

    m::WriteOptions empty_pw;
    // An empty password counts as no password: the result is the same plain package, not an
    // encrypted one.
    empty_pw.password = "";
    auto c = brelvo_core::write(wb, empty_pw);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->bytes(), a->bytes());

    m::WriteOptions pw;
    pw.password = "x";
    auto d = brelvo_core::write(wb, pw);
    ASSERT_TRUE(d.has_value());
    // A compound file, never the plain package; the lints survive encryption.
    EXPECT_EQ(d->bytes().substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    EXPECT_EQ(d->diagnostics, a->diagnostics);
}

TEST(Write, WriteRowsBuildsOneSheet) {
    std::vector<m::Row> rows;
    rows.push_back(row(cur(12345, "EUR")));
    // No name at all falls back to `Sheet1`, while an empty string, tried at the end of this test,
    // counts as a given name and is refused.
    auto r = brelvo_core::write_rows(std::nullopt, {}, std::move(rows), std::nullopt, {});
    ASSERT_TRUE(r.has_value());
    EXPECT_NE(member(r->bytes(), "xl/workbook.xml").find("<sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/>"),
              std::string::npos);
    // No locale: en-US places the symbol first.
    EXPECT_NE(member(r->bytes(), "xl/styles.xml").find("formatCode=\"&quot;€&quot;#,##0.00\""), std::string::npos);
    // The stored value is 12345 divided by 100, for the two decimals of the format. The cell
    // refers to style 1, as style 0 is the default that unstyled cells use.
    EXPECT_NE(member(r->bytes(), "xl/worksheets/sheet1.xml").find("<c r=\"A1\" s=\"1\"><v>123.45</v></c>"),
              std::string::npos);

    std::vector<m::Row> rows2;
    rows2.push_back(row(cur(1, "EUR")));
    // The locale passed for the whole workbook decides here, because the cell's own currency
    // format names none. The symbol moves behind the number.
    auto de = brelvo_core::write_rows(std::string("Umsatz"), {}, std::move(rows2), std::string("de-DE"), {});
    ASSERT_TRUE(de.has_value());
    EXPECT_NE(member(de->bytes(), "xl/styles.xml").find("formatCode=\"#,##0.00&quot;€&quot;\""), std::string::npos);

    auto bad = brelvo_core::write_rows(std::string(""), {}, {}, std::nullopt, {});
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, ErrorCode::InvalidSheetName);
    EXPECT_EQ(bad.error().message, "sheet name must not be empty");
}

TEST(Write, ReservationFollowsTheCells) {
    // One very wide row among many narrow ones: the body reservation follows the cells that
    // are there, not rows x widest row.
    m::Workbook wb;
    m::Sheet s = sheet("S");
    m::Row wide;
    // There are 16384 + 300000 = 316384 cells, whereas 300001 rows times the widest row would make
    // about 4.9 billion. Memory reserved by the second figure would be out of all proportion to
    // the data.
    for (int i = 0; i < 16384; ++i) wide.cells.push_back(blank());
    s.rows.push_back(std::move(wide));
    for (int i = 0; i < 300000; ++i) s.rows.push_back(row(blank()));
    wb.sheets.push_back(std::move(s));
    auto r = brelvo_core::write(wb, {});
    ASSERT_TRUE(r.has_value());
    // `XFD` is column 16384, taken from the one wide row, and 300001 counts that row along with
    // the narrow ones.
    EXPECT_NE(member(r->bytes(), "xl/worksheets/sheet1.xml").find("<dimension ref=\"A1:XFD300001\"/>"), std::string::npos);
}

TEST(Write, FromJsonEntryPointsReportDecodingFaults) {
    // An unclosed brace fails in the JSON parser. The number 5 below is valid JSON but no
    // workbook, so it fails one stage later with a different code.
    auto text = brelvo_core::write_from_json_str("{", {});
    ASSERT_FALSE(text.has_value());
    EXPECT_EQ(text.error().code, ErrorCode::InvalidJson);
    auto tree = brelvo_core::write_from_json_value(brelvo_core::JsonValue(std::uint64_t(5)), {});
    ASSERT_FALSE(tree.has_value());
    EXPECT_EQ(tree.error().code, ErrorCode::SchemaViolation);
}

TEST(Write, RowsBeyondTheSheetAreRefused) {
    // A sheet holds 1048576 rows of 16384 columns; the last of each is written, one more fails.
    struct Case {
        std::size_t rows;
        std::size_t last_row_cells;
        std::string error;  // empty: written
    };
    const Case cases[] = {
        {1, 16384, ""},
        {1, 16385, "row 1 has 16385 cells; a sheet holds at most 16384 columns"},
        {1048576, 1, ""},
        {1048577, 1, "row 1048577 is beyond the last row of a sheet (1048576)"},
    };
    for (const auto& c : cases) {
        m::Workbook wb;
        m::Sheet s = sheet("S");
        // The rows start out empty and only the last one gets cells. The case with 1048577 rows
        // thus needs a single cell to reach the limit.
        s.rows.resize(c.rows);
        for (std::size_t i = 0; i < c.last_row_cells; ++i) s.rows.back().cells.push_back(blank());
        wb.sheets.push_back(std::move(s));
        auto r = brelvo_core::write(wb, {});
        if (c.error.empty()) {
            EXPECT_TRUE(r.has_value()) << c.rows;
        } else {
            ASSERT_FALSE(r.has_value()) << c.rows;
            EXPECT_EQ(r.error().code, ErrorCode::SchemaViolation);
            EXPECT_EQ(r.error().message, c.error);
        }
    }
}

namespace {

// One sheet of number, percent and date-serial cells holding `v` (finite or not), in an
// unstyled and a styled column, with and without formats and own styles, in plain and total
// rows, between finite values of the same columns. With `as_blank` every cell that holds a
// non-finite `v` is a blank cell with the same style instead.
m::Workbook missing_numbers(double v, bool as_blank, std::size_t repeat = 1) {
    // A finite `v` ignores `as_blank`, so both forms of the workbook are then the same.
    const bool missing = !std::isfinite(v) && as_blank;
    // Every cell needs a box of its own, so the style is copied on each call. Null means the cell
    // brings no style and leaves the choice to its column.
    auto styled = [](const m::CellStyle* s) { return s ? boxed(*s) : nullptr; };
    auto number = [&](std::unique_ptr<m::NumberFormat> f, const m::CellStyle* s) {
        return missing ? blank(styled(s)) : num(v, std::move(f), styled(s));
    };
    auto percent = [&](const m::CellStyle* s) {
        if (missing) return blank(styled(s));
        m::Cell c = pct(v, 1);
        // `pct` takes no style, so it is put into the finished cell. The variant access is valid
        // because the cell was built as a percent just above.
        std::get<m::Cell::Percent>(c.v).style = styled(s);
        return c;
    };
    auto serial = [&](const m::CellStyle* s) {
        if (missing) return blank(styled(s));
        auto f = std::make_unique<m::DateFormat>();
        // No finite cell in this workbook is a date. If a missing value registered its date
        // format, the style sheet would gain an entry and the byte comparison would fail.
        f->kind = m::DateKind::Datetime;
        m::Cell c = date_serial(v, std::move(f));
        std::get<m::Cell::Date>(c.v).style = styled(s);
        return c;
    };
    auto decimals = [] {
        auto f = std::make_unique<m::NumberFormat>();
        f->decimals = 2;
        return f;
    };
    const m::CellStyle own = bold();
    m::Workbook wb;
    m::Sheet s = sheet("S");
    s.columns.resize(2);
    // Column B is filled and column A is not. A missing value in B must keep the fill although its
    // number is gone.
    s.columns[1].style = fill("#ffeeaa");
    // One round adds four rows, so 20000 rounds make 80000 rows.
    for (std::size_t i = 0; i < repeat; ++i) {
        s.rows.push_back(row(num(1, decimals()), num(2), pct(0.5, 1), pct(0.25, 1)));
        s.rows.push_back(row(number(decimals(), nullptr), number(nullptr, nullptr), percent(nullptr), percent(nullptr),
                             serial(nullptr), serial(nullptr), number(nullptr, &own)));
        s.rows.push_back(row(num(3, decimals()), num(4), pct(0.75, 1), pct(1, 1)));
        m::Row total = row(number(nullptr, nullptr), percent(&own), serial(nullptr));
        total.isTotal = true;
        s.rows.push_back(std::move(total));
    }
    wb.sheets.push_back(std::move(s));
    return wb;
}

// Rows are handed over one at a time after a header without rows, and the sheets follow in order.
// The checks are EXPECT because ASSERT cannot be used in a function that returns a value. A failed
// finish gives an empty string, which matches no package.
std::string streamed(const m::Workbook& wb, const m::WriteOptions& opts = {}) {
    auto w = brelvo_core::writer::WorkbookWriter::create(wb.locale, opts);
    for (const m::Sheet& s : wb.sheets) {
        EXPECT_TRUE(w.start_sheet(copy_sheet(s, false)));
        for (const m::Row& r : s.rows) EXPECT_TRUE(w.write_row(r));
    }
    // Finishing consumes the writer, hence the move; `w` is not used again.
    auto done = std::move(w).finish();
    EXPECT_TRUE(done.has_value());
    return done ? done->bytes() : std::string();
}

}  // namespace

TEST(Write, NonFiniteNumbersAreBlankCells) {
    // The same bytes as blank cells of the same styles, on the one-shot road (also over the
    // threads of a large sheet) and on the streaming road; the style sheet never learns the
    // number formats of the missing values.
    const double inf = std::numeric_limits<double>::infinity();
    // All three kinds of non-finite value are tried, since a check for NaN alone would let the
    // infinities through.
    for (double v : {std::nan(""), inf, -inf}) {
        for (std::size_t repeat : {std::size_t(1), std::size_t(20000)}) {
            auto want = brelvo_core::write(missing_numbers(v, true, repeat), {});
            ASSERT_TRUE(want.has_value());
            auto got = brelvo_core::write(missing_numbers(v, false, repeat), {});
            ASSERT_TRUE(got.has_value());
            EXPECT_EQ(got->bytes(), want->bytes()) << v << " x" << repeat;
            EXPECT_EQ(streamed(missing_numbers(v, false, repeat)), want->bytes()) << v << " x" << repeat;
        }
    }
    // Finite values stay numbers, and the missing ones are blank cells.
    auto finite = brelvo_core::write(missing_numbers(7, false), {});
    ASSERT_TRUE(finite.has_value());
    const std::string sheet = member(finite->bytes(), "xl/worksheets/sheet1.xml");
    // A2 is the first cell of the second row, where `v` goes. This shows that the blanking depends
    // on the value and not on the cell's place.
    EXPECT_NE(sheet.find("<c r=\"A2\" s=\"1\"><v>7</v></c>"), std::string::npos);
    auto nan = brelvo_core::write(missing_numbers(std::nan(""), false), {});
    ASSERT_TRUE(nan.has_value());
    const std::string blank_sheet = member(nan->bytes(), "xl/worksheets/sheet1.xml");
    // A2 has neither a value nor a style attribute, as its column is unstyled and its number
    // format was dropped. B2 still refers to a style, that of the filled column.
    EXPECT_NE(blank_sheet.find("<row r=\"2\"><c r=\"A2\"/><c r=\"B2\" s=\""), std::string::npos);
    // No finite cell of this workbook is zero, so a zero here could only be a missing value
    // written as a number.
    EXPECT_EQ(blank_sheet.find("<v>0</v>"), std::string::npos);
}

TEST(Write, ColumnsAndMergesBeyondTheGridAreRefused) {
    // A sheet holds 16384 columns and 1048576 rows: the last column and the last cell are
    // written, one more fails, on the one-shot and on the streaming road alike.
    struct Case {
        std::size_t columns;
        std::vector<std::string> merges;
        ErrorCode code;
        std::string error;  // empty: written
    };
    const std::string reversed = " is reversed; a range runs from its top-left to its bottom-right cell";
    // The column count is checked before the merges: with 20000 columns and a reversed range the
    // column error wins, and it names 16385, the first column too many, not the count. Where a
    // range leaves the grid both ways, the column is reported.
    const Case cases[] = {
        {16384, {"A1:XFD1048576"}, ErrorCode::SchemaViolation, ""},
        {16385, {}, ErrorCode::SchemaViolation, "column 16385 is beyond the last column of a sheet (16384)"},
        {20000, {"B2:A1"}, ErrorCode::SchemaViolation, "column 16385 is beyond the last column of a sheet (16384)"},
        {1, {"A1:A1048577"}, ErrorCode::BadCellRef, "merge range \"A1:A1048577\" is beyond the last row of a sheet (1048576)"},
        {1, {"XFD1048576:XFE1048577"}, ErrorCode::BadCellRef,
         "merge range \"XFD1048576:XFE1048577\" is beyond the last column of a sheet (XFD)"},
        {1, {"B2:A1"}, ErrorCode::BadCellRef, "merge range \"B2:A1\"" + reversed},
    };
    for (const auto& c : cases) {
        m::Workbook wb;
        m::Sheet s = sheet("S");
        s.columns.resize(c.columns);
        s.merges = c.merges;
        s.rows.push_back(row(num(1)));
        wb.sheets.push_back(std::move(s));
        auto one = brelvo_core::write(wb, {});
        auto w = brelvo_core::writer::WorkbookWriter::create(std::nullopt, {});
        // A first sheet is opened so that the next `start_sheet` has an open sheet to deal with,
        // which the refusal checks below look at.
        ASSERT_TRUE(w.start_sheet(sheet("First")));
        auto started = w.start_sheet(copy_sheet(wb.sheets[0], false));
        if (c.error.empty()) {
            // The streamed message is evaluated only when the assertion fails, so `error()` is not
            // called on a result that holds a value.
            ASSERT_TRUE(one.has_value()) << c.columns << ": " << one.error().message;
            ASSERT_TRUE(started.has_value());
            ASSERT_TRUE(w.write_row(wb.sheets[0].rows[0]));
            EXPECT_TRUE(w.close_open().has_value());
            continue;
        }
        ASSERT_FALSE(one.has_value()) << c.error;
        EXPECT_EQ(one.error().code, c.code);
        EXPECT_EQ(one.error().message, c.error);
        // In this table the code also tells where the fault shows: schema violations come from the
        // column count at `start_sheet`, and bad references come from the merges at `close_open`.
        if (c.code == ErrorCode::SchemaViolation) {
            // Refused before any row: the sheet open before stays open.
            ASSERT_FALSE(started.has_value());
            EXPECT_EQ(started.error().message, c.error);
            ASSERT_TRUE(w.open.has_value());
            EXPECT_EQ(w.open->sheet.name, "First");
        } else {
            // A merge fails when its sheet closes, as every faulty merge does.
            ASSERT_TRUE(started.has_value());
            ASSERT_TRUE(w.write_row(wb.sheets[0].rows[0]));
            auto closed = w.close_open();
            ASSERT_FALSE(closed.has_value());
            EXPECT_EQ(closed.error().code, c.code);
            EXPECT_EQ(closed.error().message, c.error);
        }
        // After either kind of refusal the writer can still finish, so one faulty sheet does not
        // spoil the whole package.
        auto done = std::move(w).finish();
        ASSERT_TRUE(done.has_value());
    }
}

TEST(Write, UnderscoreSequencesOfTheEscapedStringType) {
    // Cell texts, sheet names, font names and format codes are of the type whose readers turn
    // `_xHHHH_` into one character: an underscore beginning such a sequence is written
    // `_x005F_`. Document properties are plain text and stay as given.
    m::Workbook wb;
    m::Sheet s = sheet("S_x0041_");
    m::Column c;
    m::CellStyle font;
    font.font = m::Font{};
    font.font->name = "F_x0041_";
    // The font travels through a column style and the format through a cell, so the two names
    // reach the style sheet by different ways.
    c.style = font;
    s.columns.push_back(c);
    auto raw = std::make_unique<m::NumberFormat>();
    // Here the sequence sits inside a quoted literal of the format code. The expected output
    // escapes the quotes for XML and the underscore for the string type, both in the same
    // attribute.
    raw->raw = "0\"_x0041_\"";
    s.rows.push_back(row(str("_x000D_"), date_text("_x0031_"), num(5, std::move(raw))));
    wb.sheets.push_back(std::move(s));
    m::WriteOptions opts;
    opts.meta.title = "T_x0041_";
    // Both roads have to escape alike, so the same searches run over the one-shot and the streamed
    // bytes.
    auto one_shot = brelvo_core::write(wb, opts);
    ASSERT_TRUE(one_shot.has_value());
    for (const std::string& bytes : {one_shot->bytes(), streamed(wb, opts)}) {
        const std::string cells = member(bytes, "xl/worksheets/sheet1.xml");
        EXPECT_NE(cells.find("<t xml:space=\"preserve\">_x005F_x000D_</t>"), std::string::npos);
        EXPECT_NE(cells.find("<t xml:space=\"preserve\">_x005F_x0031_</t>"), std::string::npos);
        EXPECT_NE(member(bytes, "xl/workbook.xml").find("<sheet name=\"S_x005F_x0041_\""), std::string::npos);
        const std::string styles = member(bytes, "xl/styles.xml");
        EXPECT_NE(styles.find("<name val=\"F_x005F_x0041_\"/>"), std::string::npos);
        EXPECT_NE(styles.find("formatCode=\"0&quot;_x005F_x0041_&quot;\""), std::string::npos);
        EXPECT_NE(member(bytes, "docProps/core.xml").find("<dc:title>T_x0041_</dc:title>"), std::string::npos);
    }
}
