/*
 * Compares the worksheet XML that the writer produces with exact strings. Row tests call
 * `ws::row_xml`, which appends one row to a string while it reads column styles and works with a
 * style table, a list of lints and a column cache. Those are shared state: an `s` index has
 * meaning only against the table that handed it out, so tests that compare several rows pass the
 * same table and cache through all of them. The remaining tests cover the text before and after
 * the rows, where clamped values leave lints and bad merges give errors, and the parsing of cell
 * references.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brelvo_core/write/worksheet.hpp"
#include "writer_support.hpp"

namespace ws = brelvo_core::worksheet;
namespace m = brelvo_core::model;
using brelvo_core::ErrorCode;
using brelvo_core::error::Diagnostics;
using brelvo_core::error::LintCode;
using namespace wtest;

namespace {

// What one `row_xml` call leaves behind. `error` is empty on success; `xml` and `diags` are kept
// in both cases, so a test can check that a refused row wrote nothing.
struct Rendered {
    std::string xml;
    Diagnostics diags;
    std::optional<brelvo_core::BrelvoError> error;
};

// Each call starts with a new style table and cache, so the first format or style that differs
// from the default gets `s="1"` whatever was rendered before. `index` counts from 0 and shows up
// in the XML one higher: index 41 gives `r="42"`.
Rendered render(const m::Row& r, std::uint32_t index = 0, const std::vector<m::Column>& cols = {},
                std::string_view locale = "en-US") {
    Rendered out;
    brelvo_core::style::StyleTable styles;
    ws::ColCache cache;
    auto ok = ws::row_xml(out.xml, cols, r, index, locale, styles, out.diags, cache);
    if (!ok) out.error = ok.error();
    return out;
}

// Gives every cell an empty style of its own, which sends it down the layered route.
void own_empty_styles(std::vector<m::Row>& rows) {
    // The visit compiles only if every cell kind has a `style` member. A style the cell already
    // had is replaced, so this suits rows whose own styles may be lost.
    for (auto& r : rows)
        for (auto& c : r.cells) std::visit([](auto& x) { x.style = boxed(m::CellStyle{}); }, c.v);
}

// The rows rendered in order under `cols`, with one style table and column cache, followed by
// the style sheet they leave.
std::string body_and_styles(const std::vector<m::Column>& cols, const std::vector<m::Row>& rows) {
    brelvo_core::style::StyleTable styles;
    Diagnostics diags;
    ws::ColCache cache;
    std::string body;
    std::uint32_t i = 0;
    // The table and cache must live across the rows, since the cache matters only when a later
    // cell can meet what an earlier one left in its column.
    for (const auto& r : rows) EXPECT_TRUE(ws::row_xml(body, cols, r, i++, "en-US", styles, diags, cache));
    // Adding the style sheet makes an equality check cover the entries behind the `s` indices and
    // their order, not just the indices.
    return body + styles.to_xml();
}

// Renders the cell alone in a row and returns the text between the row's tags. This works only for
// a row without attributes besides `r`, because the opening tag is rebuilt here and cut off by its
// length, as are the 6 characters of `</row>`.
std::string cell_xml(m::Cell c, std::uint32_t index = 0) {
    m::Row r;
    r.cells.push_back(std::move(c));
    auto out = render(r, index);
    EXPECT_FALSE(out.error.has_value());
    std::string prefix = "<row r=\"" + std::to_string(index + 1) + "\">";
    EXPECT_EQ(out.xml.substr(0, prefix.size()), prefix);
    return out.xml.substr(prefix.size(), out.xml.size() - prefix.size() - 6);
}

}  // namespace

TEST(RowXml, CellForms) {
    struct Case {
        std::string name;
        m::Cell cell;
        std::string xml;
    };
    auto raw_date = [](std::string raw) {
        auto f = std::make_unique<m::DateFormat>();
        f->raw = std::move(raw);
        return f;
    };
    auto kind = [](m::DateKind k) {
        auto f = std::make_unique<m::DateFormat>();
        f->kind = k;
        return f;
    };
    std::vector<Case> cases;
    cases.push_back({"string", str("a<b"), "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">a&lt;b</t></is></c>"});
    cases.push_back({"empty string", str(""), "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\"></t></is></c>"});
    cases.push_back({"number", num(1.5), "<c r=\"A1\"><v>1.5</v></c>"});
    // A number that is not finite is a missing value: a blank cell, never a 0.
    const double inf = std::numeric_limits<double>::infinity();
    // Without a finite number the cell has no value and its number format is dropped too, so `inf`
    // with a format gets no `s`. A style of the cell's own stays, as `styled nan` shows.
    cases.push_back({"nan", num(std::nan("")), "<c r=\"A1\"/>"});
    cases.push_back({"inf", num(inf, std::make_unique<m::NumberFormat>()), "<c r=\"A1\"/>"});
    cases.push_back({"-inf percent", pct(-inf, 1), "<c r=\"A1\"/>"});
    cases.push_back({"nan serial", date_serial(std::nan(""), kind(m::DateKind::Datetime)), "<c r=\"A1\"/>"});
    cases.push_back({"styled nan", num(std::nan(""), nullptr, boxed(bold())), "<c r=\"A1\" s=\"1\"/>"});
    cases.push_back({"number fmt", num(3, std::make_unique<m::NumberFormat>()), "<c r=\"A1\" s=\"1\"><v>3</v></c>"});
    cases.push_back({"true", boolean(true), "<c r=\"A1\" t=\"b\"><v>1</v></c>"});
    cases.push_back({"false", boolean(false), "<c r=\"A1\" t=\"b\"><v>0</v></c>"});
    cases.push_back({"blank", blank(), "<c r=\"A1\"/>"});
    // The amount is an integer that is divided by ten to the power of the decimals: 12345 gives
    // 123.45 with two, 12345 with none and 12.345 with three. USD uses two when no count is given.
    cases.push_back({"currency", cur(12345, "USD"), "<c r=\"A1\" s=\"1\"><v>123.45</v></c>"});
    cases.push_back({"currency 0", cur(12345, "USD", 0), "<c r=\"A1\" s=\"1\"><v>12345</v></c>"});
    cases.push_back({"currency 3", cur(12345, "USD", 3), "<c r=\"A1\" s=\"1\"><v>12.345</v></c>"});
    cases.push_back({"percent", pct(0.25), "<c r=\"A1\" s=\"1\"><v>0.25</v></c>"});
    // Dates become day serials: 2024-01-01 is 45292, so the 15th is 14 more, 45306, and noon adds
    // half a day.
    cases.push_back({"date", date_text("2024-01-15"), "<c r=\"A1\" s=\"1\"><v>45306</v></c>"});
    cases.push_back({"datetime", date_text("2024-01-15T12:00"), "<c r=\"A1\" s=\"1\"><v>45306.5</v></c>"});
    cases.push_back({"serial", date_serial(-3.25), "<c r=\"A1\" s=\"1\"><v>-3.25</v></c>"});
    // February has no 30th, so the text can't become a serial. It is written as a plain string and
    // gets no date style.
    cases.push_back({"not a date", date_text("2024-02-30"),
                     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">2024-02-30</t></is></c>"});
    cases.push_back({"raw date", date_text("2024-01-15", raw_date("yyyy")), "<c r=\"A1\" s=\"1\"><v>45306</v></c>"});
    cases.push_back({"month-year", date_text("2024-01-15", kind(m::DateKind::MonthYear)), "<c r=\"A1\" s=\"1\"><v>45306</v></c>"});
    cases.push_back({"styled blank", blank(boxed(bold())), "<c r=\"A1\" s=\"1\"/>"});
    // An empty style resolves to the default format, index 0, for which no `s` is written.
    cases.push_back({"styled empty", str("x", boxed(m::CellStyle{})),
                     "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">x</t></is></c>"});
    for (auto& c : cases) EXPECT_EQ(cell_xml(std::move(c.cell)), c.xml) << c.name;
}

TEST(RowXml, RowAttributesAndLints) {
    m::Row empty;
    EXPECT_EQ(render(empty).xml, "<row r=\"1\"></row>");

    m::Row tall;
    tall.height = 15;
    tall.outlineLevel = 2;
    EXPECT_EQ(render(tall).xml, "<row r=\"1\" ht=\"15\" customHeight=\"1\" outlineLevel=\"2\"></row>");

    m::Row frac;
    frac.height = 12.75;
    frac.outlineLevel = 0;
    auto f = render(frac, 41);
    EXPECT_EQ(f.xml, "<row r=\"42\" ht=\"12.75\" customHeight=\"1\"></row>");
    EXPECT_TRUE(f.diags.empty());

    m::Row deep = row(num(1));
    deep.outlineLevel = 9;
    auto d = render(deep);
    EXPECT_EQ(d.xml, "<row r=\"1\" outlineLevel=\"7\"><c r=\"A1\"><v>1</v></c></row>");
    ASSERT_EQ(d.diags.size(), 1u);
    EXPECT_EQ(d.diags[0].code, LintCode::ClampedOutlineLevel);
    EXPECT_EQ(d.diags[0].message, "outline level 9 clamped to 7");

    // Blank at position 1 of row 3; column letters of far positions.
    auto b = render(row(num(1), blank()), 2);
    EXPECT_EQ(b.xml, "<row r=\"3\"><c r=\"A3\"><v>1</v></c><c r=\"B3\"/></row>");

    m::Row wide;
    // One letter covers 26 columns and two cover 676, so 702 positions end at `ZZ` and the 703rd
    // cell is the first to need three letters.
    for (int i = 0; i < 703; ++i) wide.cells.push_back(blank());
    auto w = render(wide);
    EXPECT_NE(w.xml.find("<c r=\"AA1\"/>"), std::string::npos);
    EXPECT_NE(w.xml.find("<c r=\"ZZ1\"/>"), std::string::npos);
    EXPECT_NE(w.xml.find("<c r=\"AAA1\"/>"), std::string::npos);

    // The last row of a sheet is written; the row after it is refused (and leaves nothing).
    auto last = render(row(blank()), 1048575u);
    EXPECT_EQ(last.xml, "<row r=\"1048576\"><c r=\"A1048576\"/></row>");
    // This index is the largest of 32 bits, so adding 1 wraps to 0; a limit checked on the
    // one-based number in 32 bits would let it through.
    EXPECT_EQ(render(row(blank()), 0xFFFFFFFFu).xml, "");
}

// Follows one row through the layers: the column's style, then bold and a thin top border from the
// total row, then the cell's own style, which wins.
TEST(RowXml, StyleLayers) {
    brelvo_core::style::StyleTable styles;
    Diagnostics diags;
    ws::ColCache cache;
    std::vector<m::Column> cols(2);
    cols[0].style = fill("#00ff00");

    std::string body;
    m::Row total = row(num(1), num(2, nullptr, boxed(bold(false))), str("t"));
    total.isTotal = true;
    ASSERT_TRUE(ws::row_xml(body, cols, total, 0, "en-US", styles, diags, cache));
    // Column 0: green fill + bold + thin top; column 1: thin top, bold false; column 2 (no column): bold + top.
    EXPECT_EQ(body,
              "<row r=\"1\"><c r=\"A1\" s=\"1\"><v>1</v></c><c r=\"B1\" s=\"2\"><v>2</v></c>"
              "<c r=\"C1\" s=\"3\" t=\"inlineStr\"><is><t xml:space=\"preserve\">t</t></is></c></row>");
    ASSERT_EQ(styles.cell_xfs.items.size(), 4u);
    // The green fill is the first one added, yet it has id 2, because ids 0 and 1 are taken from
    // the start.
    EXPECT_EQ(styles.cell_xfs.items[1],
              "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"2\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" "
              "applyFill=\"1\" applyBorder=\"1\"/>");
    // `bold` set to false undoes the total row's bold, so the font is the default one and
    // `applyFont` is left out. The border stays, since the cell's style doesn't mention it.
    EXPECT_EQ(styles.cell_xfs.items[2],
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\"/>");
    // Shares font 1 and border 1 with the first added entry: equal parts are stored once.
    EXPECT_EQ(styles.cell_xfs.items[3],
              "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyFont=\"1\" applyBorder=\"1\"/>");

    // A bad colour fails with BadColor and leaves nothing of the row behind.
    std::string before = body;
    // The first cell is fine, so text may already exist when the second cell's colour fails. The
    // body must still equal `before`, or half a row would stay in the sheet.
    auto bad = ws::row_xml(body, {}, row(num(1), str("x", boxed(fill("red")))), 1, "en-US", styles, diags, cache);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, ErrorCode::BadColor);
    EXPECT_EQ(bad.error().message, "invalid colour \"red\"; expected #rrggbb hex");
    EXPECT_EQ(body, before);
    // A plain number cell of an unstyled column never fails.
    EXPECT_TRUE(ws::row_xml(body, {}, row(num(5)), 1, "en-US", styles, diags, cache));
}

TEST(RowXml, ColumnCacheGivesSameIndicesAsLayeredRoute) {
    // The same cells through the column cache and through the layered route (forced by an
    // empty style on every cell) give the same body and the same style sheet, with and
    // without column styles.
    auto cells = [](bool own_style) {
        auto nf = [](std::uint32_t d) {
            auto f = std::make_unique<m::NumberFormat>();
            f->decimals = d;
            return f;
        };
        std::vector<m::Row> rows;
        // Down each of the first four columns the format changes and later returns: column 0 goes
        // from none to two decimals, back to none and to two decimals again. An entry left by the
        // row above must not be reused when the format differs.
        rows.push_back(row(num(1), pct(0.5), cur(100, "EUR", std::nullopt, std::string("de-DE")), date_text("2024-01-01"),
                           str("a"), boolean(true), blank()));
        rows.push_back(row(num(2, nf(2)), pct(0.5, 1), cur(100, "USD"), date_serial(5), date_text("x"), blank(), str("b")));
        rows.push_back(row(num(3), pct(0.5, 2), cur(100, "USD", 2), date_text("x"), num(4), str("c"), boolean(false)));
        // Eight cells against seven columns, so the last has no column entry and must still come
        // out the same by both routes.
        rows.push_back(row(num(4, nf(2)), pct(0.5), cur(100, "EUR", std::nullopt, std::string("de-DE")),
                           date_text("2024-01-01"), blank(), num(1), num(2), num(3)));
        if (own_style) own_empty_styles(rows);
        return rows;
    };
    // `column_styles` 0 leaves the columns without a style, 1 gives each an empty one, and 2 mixes
    // fills, bold, one empty style and two columns without any.
    auto run = [&](int column_styles, bool own_style) {
        std::vector<m::Column> cols(7);
        if (column_styles == 1)
            for (auto& c : cols) c.style = m::CellStyle{};
        if (column_styles == 2) {
            cols[0].style = fill("#ff0000");
            cols[2].style = bold();
            cols[4].style = fill("#00ff00");
            cols[5].style = bold();
            cols[6].style = m::CellStyle{};
        }
        return body_and_styles(cols, cells(own_style));
    };
    EXPECT_EQ(run(0, false), run(0, true));
    EXPECT_EQ(run(1, false), run(1, true));
    // An empty column style must count as none and add no style entry.
    EXPECT_EQ(run(0, false), run(1, false));
    EXPECT_EQ(run(2, false), run(2, true));
    // Shows that the column styles do change the output; if they were ignored, the equalities
    // above would hold just as well.
    EXPECT_NE(run(2, false), run(0, false));

    // A bad colour in a column's style fails every cell of that column, cached or not.
    brelvo_core::style::StyleTable styles;
    Diagnostics diags;
    ws::ColCache cache;
    std::vector<m::Column> cols(1);
    cols[0].style = fill("#12");
    std::string body;
    // The second pass meets whatever the first left in the cache. Had the failure been stored as a
    // usable format, the second row would succeed.
    for (int i = 0; i < 2; ++i) {
        auto r = ws::row_xml(body, cols, row(num(1)), 0, "en-US", styles, diags, cache);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, ErrorCode::BadColor);
    }
    EXPECT_TRUE(body.empty());
}

TEST(RowXml, ColumnCacheTellsEveryFormatFieldApart) {
    // One column whose cells change one field of their format at a time: a cache that missed
    // a field would hand a cell the cell format of the one before it. The cached route must
    // give what the layered route (forced by an empty style of the cell's own) gives.
    auto number = [](auto set) {
        auto f = std::make_unique<m::NumberFormat>();
        set(*f);
        return f;
    };
    auto date = [](auto set) {
        auto f = std::make_unique<m::DateFormat>();
        set(*f);
        return f;
    };
    // Starts from EUR with three decimals, the same as the row before its first use, so the edited
    // field is the one difference from that row.
    auto currency = [](auto set) {
        m::Cell c = cur(12345, "EUR", 3);
        set(*std::get<m::Cell::Currency>(c.v).currency);
        return c;
    };
    auto rows = [&] {
        std::vector<m::Row> c;
        c.push_back(row(num(1)));
        // A format with default fields is not the same as no format: in `CellForms` it gets
        // `s="1"`, and a bare number gets none.
        c.push_back(row(num(1, number([](m::NumberFormat&) {}))));
        c.push_back(row(num(1, number([](m::NumberFormat& f) { f.decimals = 2; }))));
        c.push_back(row(num(1, number([](m::NumberFormat& f) { f.decimals = 2, f.grouped = false; }))));
        c.push_back(row(num(1, number([](m::NumberFormat& f) {
            f.decimals = 2, f.grouped = false, f.negative = m::Negative::Red;
        }))));
        // Two raw formats in a row, equal in every other field, so the cache has to compare the
        // raw text itself.
        c.push_back(row(num(1, number([](m::NumberFormat& f) { f.raw = "0.0"; }))));
        c.push_back(row(num(1, number([](m::NumberFormat& f) { f.raw = "0.00"; }))));
        c.push_back(row(cur(12345, "USD")));
        c.push_back(row(cur(12345, "EUR")));
        c.push_back(row(cur(12345, "EUR", 3)));
        c.push_back(row(currency([](m::CurrencyFormat& f) { f.locale = "de-DE"; })));
        c.push_back(row(currency([](m::CurrencyFormat& f) { f.symbol = false; })));
        c.push_back(row(currency([](m::CurrencyFormat& f) { f.negative = m::Negative::Parens; })));
        c.push_back(row(pct(0.5)));
        c.push_back(row(pct(0.5, 2)));
        c.push_back(row(pct(0.5, 1)));
        c.push_back(row(date_serial(5)));
        c.push_back(row(date_serial(5, date([](m::DateFormat& f) { f.kind = m::DateKind::Datetime; }))));
        c.push_back(row(date_serial(5, date([](m::DateFormat& f) { f.kind = m::DateKind::MonthYear; }))));
        c.push_back(row(date_text("2024-01-01", date([](m::DateFormat& f) {
            f.kind = m::DateKind::MonthYear, f.raw = "yyyy";
        }))));
        c.push_back(row(date_text("2024-01-01", date([](m::DateFormat& f) { f.raw = "yyyy"; }))));
        // Text that isn't a date becomes a string cell, so it must not take the date format of the
        // row above.
        c.push_back(row(date_text("not a date", date([](m::DateFormat& f) { f.raw = "yyyy"; }))));
        c.push_back(row(num(std::nan(""))));
        c.push_back(row(str("a")));
        c.push_back(row(boolean(true)));
        c.push_back(row(blank()));
        // Same as the first row, after the other formats have passed through the column.
        c.push_back(row(num(1)));
        return c;
    };
    auto run = [&](bool column_style, bool own_style) {
        // With a single column, each cell meets the cache state that the row above left.
        std::vector<m::Column> cols(1);
        if (column_style) cols[0].style = fill("#ff0000");
        // Built anew for each run, because `own_empty_styles` changes the rows in place.
        std::vector<m::Row> one_cell_rows = rows();
        if (own_style) own_empty_styles(one_cell_rows);
        return body_and_styles(cols, one_cell_rows);
    };
    EXPECT_EQ(run(false, false), run(false, true));
    EXPECT_EQ(run(true, false), run(true, true));
}

TEST(SheetPrefix, Frames) {
    const std::string start =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The loop below cuts the result at 133 bytes, so a change of this header has to change that
    // number with it.
    ASSERT_EQ(start.size(), 133u);
    struct Case {
        std::string name;
        m::Sheet sheet;
        // Row count and width of the widest row, from which `dimension` is built: 10 and 3 give
        // `A1:C10`.
        std::uint32_t rows, widest;
        std::string body;  // after the 133 bytes
        std::vector<std::string> lints;
    };
    auto with_freeze = [](std::optional<std::uint32_t> r, std::optional<std::uint32_t> c) {
        m::Sheet s = sheet("S");
        s.freeze = m::Freeze{r, c};
        return s;
    };
    auto with_cols = [](std::vector<m::Column> cols, std::optional<bool> collapsed = std::nullopt) {
        m::Sheet s = sheet("S");
        s.columns = std::move(cols);
        if (collapsed) s.outline = m::Outline{collapsed};
        return s;
    };
    auto col = [](std::optional<double> w, std::optional<std::uint32_t> level = std::nullopt,
                  std::optional<bool> hidden = std::nullopt) {
        m::Column c;
        c.width = w;
        c.outlineLevel = level;
        c.hidden = hidden;
        return c;
    };
    const std::string views = "<sheetViews><sheetView workbookViewId=\"0\"></sheetView></sheetViews>";
    const std::string fmt = "<sheetFormatPr defaultRowHeight=\"15\"/>";
    std::vector<Case> cases;
    cases.push_back({"empty", sheet("S"), 0, 0, "<dimension ref=\"A1\"/>" + views + fmt + "<sheetData>", {}});
    cases.push_back({"10x3", sheet("S"), 10, 3, "<dimension ref=\"A1:C10\"/>" + views + fmt + "<sheetData>", {}});
    // Rows without cells still count: with a width of 0 the range falls back to column A.
    cases.push_back({"empty rows", sheet("S"), 3, 0, "<dimension ref=\"A1:A3\"/>" + views + fmt + "<sheetData>", {}});
    // The pane's corner is the first cell that scrolls: with one row frozen and no columns that is
    // A2. `xSplit` is left out rather than written as 0.
    cases.push_back({"freeze row", with_freeze(1, std::nullopt), 0, 0,
                     "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"><pane ySplit=\"1\" "
                     "topLeftCell=\"A2\" activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"bottomRight\" "
                     "activeCell=\"A2\" sqref=\"A2\"/></sheetView></sheetViews>" + fmt + "<sheetData>",
                     {}});
    cases.push_back({"freeze both", with_freeze(3, 2), 0, 0,
                     "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"2\" ySplit=\"3\" "
                     "topLeftCell=\"C4\" activePane=\"bottomRight\" state=\"frozen\"/><selection pane=\"bottomRight\" "
                     "activeCell=\"C4\" sqref=\"C4\"/></sheetView></sheetViews>" + fmt + "<sheetData>",
                     {}});
    cases.push_back({"freeze zero", with_freeze(0, std::nullopt), 0, 0, "<dimension ref=\"A1\"/>" + views + fmt + "<sheetData>", {}});
    // The row split and the column split are held to the same limit, and each leaves its own lint,
    // rows first.
    cases.push_back({"freeze clamp", with_freeze(20000, 30000), 0, 0,
                     "<dimension ref=\"A1\"/><sheetViews><sheetView workbookViewId=\"0\"><pane xSplit=\"16384\" "
                     "ySplit=\"16384\" topLeftCell=\"XFE16385\" activePane=\"bottomRight\" state=\"frozen\"/><selection "
                     "pane=\"bottomRight\" activeCell=\"XFE16385\" sqref=\"XFE16385\"/></sheetView></sheetViews>" + fmt +
                         "<sheetData>",
                     {"freeze split 20000 clamped to 16384", "freeze split 30000 clamped to 16384"}});
    // Width is kept within 0 to 255. The lint quotes the value as given, so 300.5 appears there
    // while 255 goes into the XML. A column without a width gets 8.43 and no `customWidth`.
    cases.push_back({"cols", with_cols({col(std::nullopt), col(10), col(10.5), col(300), col(-1), col(300.5)}), 0, 0,
                     "<dimension ref=\"A1\"/>" + views + fmt +
                         "<cols><col min=\"1\" max=\"1\" width=\"8.43\"/><col min=\"2\" max=\"2\" width=\"10\" "
                         "customWidth=\"1\"/><col min=\"3\" max=\"3\" width=\"10.5\" customWidth=\"1\"/><col min=\"4\" "
                         "max=\"4\" width=\"255\" customWidth=\"1\"/><col min=\"5\" max=\"5\" width=\"0\" "
                         "customWidth=\"1\"/><col min=\"6\" max=\"6\" width=\"255\" customWidth=\"1\"/></cols><sheetData>",
                     {"column width 300 clamped to 255", "column width -1 clamped to 0",
                      "column width 300.5 clamped to 255"}});
    // With `collapsed` true, the level 1 column becomes hidden though it doesn't ask for it; level
    // 0 stays visible. The third column breaks two limits, and its width lint comes before its
    // level lint.
    cases.push_back({"outline cols", with_cols({col(std::nullopt, 1), col(std::nullopt, 0), col(400, 9, true)}, true), 0, 0,
                     "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/></sheetPr><dimension ref=\"A1\"/>" +
                         views + fmt +
                         "<cols><col min=\"1\" max=\"1\" width=\"8.43\" outlineLevel=\"1\" hidden=\"1\"/><col min=\"2\" "
                         "max=\"2\" width=\"8.43\"/><col min=\"3\" max=\"3\" width=\"255\" customWidth=\"1\" "
                         "outlineLevel=\"7\" hidden=\"1\"/></cols><sheetData>",
                     {"column width 400 clamped to 255", "outline level 9 clamped to 7"}});
    cases.push_back({"outline not collapsed", with_cols({col(std::nullopt, 1)}, false), 0, 0,
                     "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/></sheetPr><dimension ref=\"A1\"/>" +
                         views + fmt + "<cols><col min=\"1\" max=\"1\" width=\"8.43\" outlineLevel=\"1\"/></cols><sheetData>",
                     {}});
    for (const auto& c : cases) {
        Diagnostics diags;
        std::string got = ws::sheet_prefix(c.sheet, c.rows, c.widest, diags);
        EXPECT_EQ(got.substr(0, 133), start) << c.name;
        EXPECT_EQ(got.substr(133), c.body) << c.name;
        // Messages are compared as a list, so a missing, extra or reordered lint fails.
        std::vector<std::string> lints;
        for (const auto& l : diags) lints.push_back(l.message);
        EXPECT_EQ(lints, c.lints) << c.name;
    }
    // The freeze lints precede the column lints.
    m::Sheet both = with_cols({col(-2)});
    both.freeze = m::Freeze{20000, std::nullopt};
    Diagnostics diags;
    ws::sheet_prefix(both, 0, 0, diags);
    ASSERT_EQ(diags.size(), 2u);
    EXPECT_EQ(diags[0].code, LintCode::ClampedFreeze);
    EXPECT_EQ(diags[1].code, LintCode::ClampedColumnWidth);
}

TEST(SheetSuffix, Merges) {
    struct Case {
        std::vector<std::string> merges;
        std::string xml;  // empty when it fails
        std::string error;
        std::vector<std::string> lints;
    };
    // Ranges are taken in order. Each must parse, lie on the grid and run from top left to bottom
    // right, and an exact repeat is dropped with a lint. Overlaps come after that, so in `{A1:B2,
    // B2:C3, XFE1:XFE1}` the third range is reported, not the overlap before it. Grid comes before
    // direction, and column before row: `ZZZ1:A1` is also reversed, and `XFD1048576:XFE1048577`
    // also breaks the row limit. Row 4294967296 doesn't fit 32 bits and fails to parse, while
    // 4294967295 parses and is past the grid.
    std::vector<Case> cases = {
        {{}, "</sheetData></worksheet>", "", {}},
        {{"A1:B2"}, "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>", "", {}},
        {{"A1:B2", "A1:B2"}, "</sheetData><mergeCells count=\"1\"><mergeCell ref=\"A1:B2\"/></mergeCells></worksheet>", "",
         {"duplicate merge A1:B2 dropped"}},
        // One cell, and the last cell of the grid, are ranges too.
        {{"C3:C3", "XFD1048576:XFD1048576", "XFA1:XFD2"},
         "</sheetData><mergeCells count=\"3\"><mergeCell ref=\"C3:C3\"/><mergeCell ref=\"XFD1048576:XFD1048576\"/>"
         "<mergeCell ref=\"XFA1:XFD2\"/></mergeCells></worksheet>",
         "",
         {}},
        {{"A1:B2", "C1:D2", "A3:D4", "E1:E4"},
         "</sheetData><mergeCells count=\"4\"><mergeCell ref=\"A1:B2\"/><mergeCell ref=\"C1:D2\"/><mergeCell "
         "ref=\"A3:D4\"/><mergeCell ref=\"E1:E4\"/></mergeCells></worksheet>",
         "",
         {}},
        {{"a1:b2"}, "", "invalid merge range \"a1:b2\"", {}},
        {{"A1"}, "", "invalid merge range \"A1\"", {}},
        {{"A0:B1"}, "", "invalid merge range \"A0:B1\"", {}},
        {{"AAAA1:B2"}, "", "invalid merge range \"AAAA1:B2\"", {}},
        {{"A1:B2:C3"}, "", "invalid merge range \"A1:B2:C3\"", {}},
        {{"A1:B4294967296"}, "", "invalid merge range \"A1:B4294967296\"", {}},
        {{"A1:B2", "A1:B2", "x"}, "", "invalid merge range \"x\"", {"duplicate merge A1:B2 dropped"}},
        {{"A1:B2", "B2:C3"}, "", "merge range \"B2:C3\" overlaps merge range \"A1:B2\"", {}},
        {{"A1:B2", "B1:A2"}, "", "merge range \"B1:A2\" is reversed; a range runs from its top-left to its bottom-right cell", {}},
        {{"C1:C9", "A5:E5"}, "", "merge range \"A5:E5\" overlaps merge range \"C1:C9\"", {}},
        {{"B1:B3", "A2:C2"}, "", "merge range \"A2:C2\" overlaps merge range \"B1:B3\"", {}},
        {{"A1:A1", "A1:C3"}, "", "merge range \"A1:C3\" overlaps merge range \"A1:A1\"", {}},
        // Ranges past the grid, or with their corners reversed, are refused where they stand:
        // after the duplicates before them, before any overlap is looked for.
        {{"B2:A1"}, "", "merge range \"B2:A1\" is reversed; a range runs from its top-left to its bottom-right cell", {}},
        {{"A2:B1"}, "", "merge range \"A2:B1\" is reversed; a range runs from its top-left to its bottom-right cell", {}},
        {{"XFE1:XFE2"}, "", "merge range \"XFE1:XFE2\" is beyond the last column of a sheet (XFD)", {}},
        {{"XFD1:XFE1"}, "", "merge range \"XFD1:XFE1\" is beyond the last column of a sheet (XFD)", {}},
        {{"ZZZ1:A1"}, "", "merge range \"ZZZ1:A1\" is beyond the last column of a sheet (XFD)", {}},
        {{"A1:A1048577"}, "", "merge range \"A1:A1048577\" is beyond the last row of a sheet (1048576)", {}},
        {{"A4294967295:A1"}, "", "merge range \"A4294967295:A1\" is beyond the last row of a sheet (1048576)", {}},
        {{"XFD1048576:XFE1048577"}, "", "merge range \"XFD1048576:XFE1048577\" is beyond the last column of a sheet (XFD)", {}},
        {{"A1:B2", "a1:B2", "A1:B2", "B2:A1"}, "", "invalid merge range \"a1:B2\"", {}},
        {{"A1:B2", "A1:B2", "B2:A1", "x"}, "", "merge range \"B2:A1\" is reversed; a range runs from its top-left to its bottom-right cell",
         {"duplicate merge A1:B2 dropped"}},
        {{"A1:B2", "B2:C3", "XFE1:XFE1"}, "", "merge range \"XFE1:XFE1\" is beyond the last column of a sheet (XFD)", {}},
        // Ranges that end before the next begins do not overlap.
        {{"A1:A2", "A3:A4", "B1:B1"},
         "</sheetData><mergeCells count=\"3\"><mergeCell ref=\"A1:A2\"/><mergeCell ref=\"A3:A4\"/><mergeCell "
         "ref=\"B1:B1\"/></mergeCells></worksheet>",
         "",
         {}},
    };
    for (const auto& c : cases) {
        Diagnostics diags;
        auto got = ws::sheet_suffix(c.merges, diags);
        std::string label = c.merges.empty() ? "(none)" : c.merges.back();
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << label << ": " << got.error().message;
            EXPECT_EQ(*got, c.xml) << label;
        } else {
            ASSERT_FALSE(got.has_value()) << label;
            EXPECT_EQ(got.error().code, ErrorCode::BadCellRef);
            EXPECT_EQ(got.error().message, c.error);
        }
        // Checked on failure as well: a duplicate dropped before the bad range has already left
        // its lint.
        std::vector<std::string> lints;
        for (const auto& l : diags) lints.push_back(l.message);
        EXPECT_EQ(lints, c.lints) << label;
    }
}

TEST(SheetSuffix, ManyDisjointMergesAndOneOverlap) {
    std::vector<std::string> merges;
    // Rows 1, 3 and so on to 299 and ten column pairs give 1500 blocks of two by two cells, from
    // A1:B2 to S299:T300, which touch but share no cell.
    for (int r = 1; r <= 300; r += 2)
        for (int c = 0; c < 20; c += 2) {
            std::string a, b;
            ws::push_col_letters(a, c);
            ws::push_col_letters(b, c + 1);
            merges.push_back(a + std::to_string(r) + ":" + b + std::to_string(r + 1));
        }
    Diagnostics diags;
    EXPECT_TRUE(ws::sheet_suffix(merges, diags).has_value());
    // Covers one cell each of C99:D100, E99:F100, C101:D102 and E101:F102, so it equals none of
    // them and isn't dropped as a duplicate.
    merges.push_back("D100:E101");
    auto bad = ws::sheet_suffix(merges, diags);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, ErrorCode::BadCellRef);
}

TEST(ParseCellRef, Table) {
    struct Case {
        std::string text;
        // Column first, then row, both counted from 0: `Z10` is 25 and 9. No value means that the
        // text is refused.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> ref;
    };
    // Parsing is bound by form, not by the grid: up to three letters and a row from 1 to
    // 4294967295. `XFE`, one past the last column, is therefore accepted here and refused by the
    // merge check. `ZZZ` is 26*676 + 26*26 + 26 - 1 = 18277. Leading zeros are allowed, so
    // `XFE001` means row 1.
    std::vector<Case> cases = {
        {"A1", std::pair{0u, 0u}},
        {"Z10", std::pair{25u, 9u}},
        {"AA1", std::pair{26u, 0u}},
        {"ZZZ4294967295", std::pair{18277u, 4294967294u}},
        {"XFE001", std::pair{16384u, 0u}},
        {"A4294967296", std::nullopt},
        {"A0", std::nullopt},
        {"a1", std::nullopt},
        {"AAAA1", std::nullopt},
        {"1", std::nullopt},
        {"A", std::nullopt},
        {"", std::nullopt},
        {"A1B", std::nullopt},
        {"A-1", std::nullopt},
        {"$A$1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ws::parse_cell_ref(c.text), c.ref) << c.text;
}

