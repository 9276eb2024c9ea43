/*
 * Checks how worksheet XML becomes cells, rows and text, and how cell references, numbers, date
 * formats and date serials are interpreted. Most sheet tests take one path: `context` builds the
 * shared strings and date flags, `sheet_of` reads the XML with them, and `render` flattens the
 * result into one string to compare. The remaining tests call the reader's functions directly.
 * Texts are found through a pool that context and sheet must agree on, so the sheet gets its pool
 * after the read and before any text is rendered.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace rd = brelvo_core::parse::read;
using brelvo_core::parse::ParseError;
using Kind = rd::CellValue::Kind;

namespace {

// `flags` is indexed by a cell's `s` attribute: with {0, 1}, s="1" selects a date style and s="0"
// a plain one, while s="9" lies past the end and leaves the value a number.
rd::SheetContext context(std::vector<std::string> shared, std::vector<std::uint8_t> flags, bool date1904 = false) {
    rd::SheetContext ctx;
    for (const auto& s : shared) {
        // The offset is the pool's size before the string is appended, so this line must come
        // before the append. For "a", "b", "c" the entries are {0, 1}, {1, 1} and {2, 1} over the
        // pool "abc".
        ctx.shared.push_back({ctx.pool.size(), static_cast<std::uint32_t>(s.size())});
        ctx.pool += s;
    }
    ctx.date_flags = std::move(flags);
    ctx.date1904 = date1904;
    return ctx;
}

// Rows as text: cells joined by "|", rows by "/": E, N<num>, T:<text>, B0/B1, D:<date>.
std::string render(const rd::ParsedSheet& sheet) {
    // Zero rows and a single row without cells both render as "", so an expected "" does not tell
    // them apart. From two rows on the slash shows them: an empty row followed by N1 gives "/N1".
    std::string out;
    for (std::size_t r = 0; r < sheet.row_count(); ++r) {
        if (r) out += '/';
        // A flag for each row is needed because `out` already holds the earlier rows and cannot
        // show whether this row has begun.
        bool first = true;
        for (const auto& c : sheet.row(r)) {
            // `gap` counts the unstored columns before this cell. A lone cell at C1 has a gap of 2
            // and renders as "E|E|N7", so a gap looks the same here as a stored empty cell.
            for (unsigned g = 0; g < c.gap; ++g) {
                if (!first) out += '|';
                first = false;
                out += 'E';
            }
            if (!first) out += '|';
            first = false;
            switch (c.kind) {
                case Kind::Empty: out += 'E'; break;
                case Kind::Number: out += 'N'; brelvo_core::number_text::push_plain(out, c.number); break;
                case Kind::Text: out += "T:"; out += sheet.text(c); break;
                case Kind::Bool: out += c.boolean ? "B1" : "B0"; break;
                case Kind::Date: out += "D:"; out += sheet.text(c); break;
            }
        }
    }
    return out;
}

// The context is taken by value because reading changes it, for instance its cell budget. The
// check is an EXPECT since the fatal ASSERT macros work only in functions returning void.
std::string sheet_of(std::string_view xml, rd::SheetContext ctx) {
    rd::ParsedSheet sheet;
    auto r = rd::read_sheet(xml, ctx, sheet);
    EXPECT_TRUE(r.has_value());
    // `render` resolves texts through this pool, so it must be set first. Copying it after the
    // read includes whatever the read itself put there.
    sheet.pool = std::make_shared<const std::string>(ctx.pool);
    return render(sheet);
}

}  // namespace

TEST(ReadSheet, Cells) {
    struct Case {
        std::string xml;
        std::string want;
    };
    // With the shared strings a, b, c, index 5 and index "x" give an empty cell, while "+1" parses
    // as 1 and gives b. A reference that points backwards, A1 after C1, takes the next free column
    // instead. A row counts only once its end tag is seen: one cut off by the end of input or by
    // another row start is dropped, and a self-closed row adds none.
    const std::vector<Case> cases = {
        {R"(<row><c r="C1"><v>7</v></c></row>)", "E|E|N7"},
        {R"(<row><c r="B2" s="3"/></row>)", "E|E"},
        {R"(<row><c><v>1</v></c><c><v>2</v></c></row>)", "N1|N2"},
        {R"(<row><c r="C1"><v>1</v></c><c r="A1"><v>2</v></c></row>)", "E|E|N1|N2"},
        {R"(<row><c t="b"><v>1</v></c><c t="b"><v>0</v></c><c t="b"/></row>)", "B1|B0|B0"},
        {R"(<row><c t="s"><v>5</v></c><c t="s"><v>x</v></c><c t="s"><v>+1</v></c><c t="s"/></row>)", "E|E|T:b|E"},
        {R"(<row><c t="inlineStr"><is><t>ab</t></is></c></row>)", "T:ab"},
        {R"(<row><c t="inlineStr"><is><r><t>a</t></r><r><t>b</t></r></is></c></row>)", "T:ab"},
        {R"(<row><c><f>SUM(A1:A2)</f><v>3</v></c></row>)", "N3"},
        {R"(<row><c t="d"><v>2024-01-01</v></c></row>)", "T:2024-01-01"},
        {R"(<row><c s="1"><v>45292</v></c><c s="1"><v>45292.75</v></c><c s="1" t="str"><v>45292</v></c></row>)",
         "D:2024-01-01|D:2024-01-01T18:00:00|T:45292"},
        {R"(<row><c s="1"><v>1</v></c><c s="0"><v>1</v></c><c s="9"><v>1</v></c></row>)", "D:1900-01-01|N1|N1"},
        {R"(<row><c t="e"><v>#DIV/0!</v></c><c t="str"><v> padded </v></c><c t="str"/></row>)", "T:#DIV/0!|T: padded |E"},
        {R"(<row><c><v>1,000</v></c><c><v> 1</v></c><c><v>0x10</v></c><c><v></v></c></row>)", "T:1,000|T: 1|T:0x10|E"},
        {R"(<row><c><v>NaN</v></c><c><v>-Infinity</v></c><c><v>1e999</v></c><c><v>.5</v></c><c><v>5.</v></c></row>)",
         "NNaN|N-inf|Ninf|N0.5|N5"},
        {R"(<row r="1"><c><v>1</v></c></row><row r="3"><c><v>3</v></c></row>)", "N1/N3"},
        {R"(<row r="5"/><row><c><v>1</v></c></row>)", "N1"},
        {R"(<row></row><row><c><v>1</v></c></row>)", "/N1"},
        {R"(<row><c><v>1</v></c></row><row><c><v>2</v></c>)", "N1"},
        {R"(<row><c><v>1</v></c><row><c><v>2</v></c></row>)", "N2"},
        {R"(<row><x:c><v>1</v></x:c></row>)", ""},
        // Phonetic runs are not part of an inline string's text.
        {R"(<row><c t="inlineStr"><is><t>kanji</t><rPh sb="0" eb="1"><t>kana</t></rPh></is></c></row>)", "T:kanji"},
        // A reference beyond the widest sheet is placed at the next free column.
        {R"(<row><c><v>1</v></c><c r="XFE1"><v>2</v></c><c r="ZZZZZZZZZZZZZZZZ1"><v>3</v></c></row>)", "N1|N2|N3"},
        {R"(<row><c r="12"><v>1</v></c></row>)", "N1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheet_of(c.xml, context({"a", "b", "c"}, {0, 1})), c.want) << c.xml;
    }
}

TEST(ReadSheet, ElementsByNamespace) {
// A macro rather than a constant, because adjacent string literals are joined at compile time and
// this lets the namespace sit between two raw strings.
#define MAIN "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    struct Case {
        std::string xml;
        std::string want;
    };
    const std::vector<Case> cases = {
        {R"(<x:sheetData xmlns:x=")" MAIN R"("><x:row><x:c r="B1" t="s"><x:v>1</x:v></x:c></x:row></x:sheetData>)", "E|T:b"},
        {R"(<x:row xmlns:x="http://purl.oclc.org/ooxml/spreadsheetml/main"><x:c t="inlineStr"><x:is><x:t>a</x:t></x:is></x:c></x:row>)", "T:a"},
        {R"(<sheetData xmlns=")" MAIN R"("><row><c><v>1</v></c></row></sheetData>)", "N1"},
        // Elements of other namespaces, or of none by xmlns="", are not the sheet's.
        {R"(<sheetData xmlns=")" MAIN R"("><row><c><v>1</v></c></row><ext xmlns="urn:o"><row><c><v>2</v></c></row></ext>)"
         R"(<ext xmlns=""><row><c><v>3</v></c></row></ext><row><c><v>4</v></c></row></sheetData>)", "N1/N4"},
        {R"(<x:row xmlns:x=")" MAIN R"("><x:c><x:v>1</x:v></x:c><x:c xmlns:x="urn:o"><x:v>2</x:v></x:c><x:c><x:v>3</x:v></x:c></x:row>)",
         "N1|N3"},
        {R"(<row xmlns:x=")" MAIN R"("><c><x:v>1</x:v></c><x:c><v>2</v></x:c></row>)", "N1|N2"},
        // A root in a namespace the reader does not know, as older producers wrote, names the
        // part's vocabulary; inner elements of another namespace are still not the sheet's.
        {R"(<worksheet xmlns="http://schemas.microsoft.com/office/excel/2006/2"><sheetData><row><c><v>1</v></c>)"
         R"(<o:c xmlns:o="urn:o"><o:v>9</o:v></o:c><c xmlns="urn:o"><v>8</v></c><c><v>2</v></c></row></sheetData></worksheet>)", "N1|N2"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheet_of(c.xml, context({"a", "b", "c"}, {0, 1})), c.want) << c.xml;
    }
#undef MAIN
}

TEST(ReadSheet, CellTextAsXmlAndTheStringTypeDefineIt) {
    struct Case {
        std::string xml;
        std::string want;
    };
    // `_x005F_` decodes to an underscore and the result is not scanned again, so `_x005F_x000D_`
    // yields the text `_x000D_`. The halves D83D and DE00 combine to U+1F600 across runs of one
    // cell, but in separate cells each becomes U+FFFD. A `v` after an inline string replaces its
    // text.
    const std::vector<Case> cases = {
        // Literal line ends are LF; a reference to CR stays CR.
        {"<row><c t=\"inlineStr\"><is><t>a\r\nb\rc&#13;d</t></is></c></row>", "T:a\nb\nc\rd"},
        {"<row><c t=\"str\"><v>a\r\nb</v></c></row>", "T:a\nb"},
        // Escapes of the string type in inline strings and in each run of rich text.
        {R"(<row><c t="inlineStr"><is><t>a_x000D_b_x005F_x000D_</t></is></c></row>)", "T:a\rb_x000D_"},
        {R"(<row><c t="inlineStr"><is><r><t>_x0041_</t></r><r><t>_x0042_</t></r></is></c></row>)", "T:AB"},
        // An escape does not run across two elements t.
        {R"(<row><c t="inlineStr"><is><r><t>_x00</t></r><r><t>41_</t></r></is></c></row>)", "T:_x0041_"},
        // Nor into phonetic text, which is not collected.
        {R"(<row><c t="inlineStr"><is><t>_x00</t><rPh><t>x</t></rPh><t>41_</t></is></c></row>)", "T:_x0041_"},
        // A surrogate pair split between two runs is the one character.
        {R"(<row><c t="inlineStr"><is><r><t>_xD83D_</t></r><r><t>_xDE00_</t></r></is></c></row>)", "T:\xF0\x9F\x98\x80"},
        {R"(<row><c t="inlineStr"><is><t>_xD83D_</t></is></c><c t="inlineStr"><is><t>_xDE00_</t></is></c></row>)",
         "T:\xEF\xBF\xBD|T:\xEF\xBF\xBD"},
        {R"(<row><c t="inlineStr"><is><r><t>_xD83D_</t></r><rPh><t>x</t></rPh><r><t>_xDE00_</t></r></is></c></row>)",
         "T:\xF0\x9F\x98\x80"},
        {R"(<row><c t="inlineStr"><is><t>_xD83D_</t></is><v>_xDE00_</v></c></row>)", "T:_xDE00_"},
        // An element t left open ends with its cell.
        {R"(<row><c t="inlineStr"><is><t>_x0041_</c></row>)", "T:A"},
        // The value element of a formula or number keeps its text as written.
        {R"(<row><c t="str"><v>_x000D_</v></c><c t="e"><v>_x0041_</v></c></row>)", "T:_x000D_|T:_x0041_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sheet_of(c.xml, context({}, {})), c.want) << c.xml;
    }
}

// Columns are zero-based and letters count in base 26 from A = 1, in either case: "ab" is 1 * 26 +
// 2 - 1 = 27. XFD is the last valid column, and anything wider yields `kMaxColumns` however long
// the reference, so forty Zs must not wrap round to a valid column.
TEST(ReadSheet, Columns) {
    EXPECT_EQ(rd::column_of("A1"), 0u);
    EXPECT_EQ(rd::column_of("ab7"), 27u);
    EXPECT_EQ(rd::column_of("12"), 0u);
    EXPECT_EQ(rd::column_of("XFD1"), 16383u);
    EXPECT_EQ(rd::column_of("XFE1"), rd::kMaxColumns);
    EXPECT_EQ(rd::column_of(std::string(40, 'Z')), rd::kMaxColumns);
    // 16383 gap cells take two characters each as "E|", and the final "N1" adds two.
    EXPECT_EQ(sheet_of(R"(<row><c r="XFD9"><v>1</v></c></row>)", context({}, {})).size(), 16383u * 2 + 2);
}

TEST(ReadSheet, CellBudget) {
    auto ctx = context({}, {});
    ctx.cells_left = 2;
    rd::ParsedSheet sheet;
    // Gap cells are not stored and cost nothing.
    EXPECT_TRUE(rd::read_sheet(R"(<row><c r="XFD1"/></row><row><c r="XFD2"/></row>)", ctx, sheet).has_value());
    EXPECT_EQ(ctx.cells_left, 0u);
    EXPECT_EQ(sheet.cells.size(), 2u);
    // Width does count the gap: 16383 skipped columns plus the one stored cell.
    EXPECT_EQ(sheet.row_width(1), 16384u);
    // The same context is reused with its budget spent, so even a cell without content is refused.
    auto over = rd::read_sheet(R"(<row><c/></row>)", ctx, sheet);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ParseError::TooLarge);
}

TEST(ReadNumber, Grammar) {
    struct Case {
        const char* text;
        bool ok;
        double value;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Overflow and underflow are successes that give infinity and zero; only bad syntax fails. The
    // whole text must match, so a space on either side is rejected. A zero mantissa stays zero
    // under an exponent too large for an int, and 2.2250738585072011e-308 lies just below the
    // smallest normal double.
    const std::vector<Case> cases = {
        {"1E3", true, 1000},       {".5", true, 0.5},      {"5.", true, 5},         {"-0", true, -0.0},
        {"+2.5e-1", true, 0.25},   {"1e400", true, inf},   {"-1e400", true, -inf},  {"1e-400", true, 0},
        {"0.000e99999999999", true, 0}, {"123456789012345678901234567890e-400", true, 0},
        {"0.1", true, 0.1},        {"inf", true, inf},     {"-INFINITY", true, -inf}, {"2.2250738585072011e-308", true, 2.2250738585072011e-308},
        {"", false, 0},            {" 1", false, 0},       {"1 ", false, 0},        {"1,000", false, 0},
        {"0x10", false, 0},        {".", false, 0},        {"e5", false, 0},        {"1e", false, 0},
        {"1e+", false, 0},         {"++1", false, 0},      {"nan(1)", false, 0},    {"infinit", false, 0},
    };
    for (const Case& c : cases) {
        double v = 12345;
        EXPECT_EQ(rd::parse_number(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
            // -0.0 compares equal to 0.0, so only the sign bit shows that "-0" kept its sign.
            EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
        }
    }
    // NaN never equals itself, so it cannot go in the table and is tested apart.
    double v = 0;
    EXPECT_TRUE(rd::parse_number("-nan", v));
    EXPECT_TRUE(std::isnan(v));
}

TEST(ReadDates, FormatCodes) {
    // Date letters count only outside quotes, brackets and backslash escapes: the d in [Red],
    // "days" or \d does not make a date. An unclosed quote hides everything to the end of the
    // code.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"dd/mm/yyyy", true},
        {"yyyy-mm-dd\\ hh:mm", true},
        {"h:mm", true},
        {"[h]:mm:ss", true},
        {"mmm-yy", true},
        {"[$-409]dddd", true},
        {"0.00", false},
        {"General", false},
        {"#,##0.00;[Red]-#,##0.00", false},
        {"#,##0;[Red]\\(#,##0\\)", false},
        {"\"USD\" 0.00", false},
        {"[$USD] #,##0.00", false},
        {"0\\d", false},
        {"_(* #,##0_);_(* (#,##0);_(* \"-\"??_)", false},
        {"0.0 \"days\"", false},
        {"[Red][<0]0;0", false},
        {"\"unterminated d", false},
    };
    for (const auto& [code, want] : cases) EXPECT_EQ(rd::is_date_format(code), want) << code;
}

TEST(ReadDates, SerialText) {
    struct Case {
        double serial;
        bool date1904;
        const char* want;
    };
    // In the 1900 system serial 60 is the nonexistent 1900-02-29, so serials 1 to 59 fall one day
    // later than a plain count from 1899-12-30 would put them; from 61 on the two agree. The 1904
    // system starts 1462 days later: 43830 + 1462 = 45292, the same 2024-01-01. A fraction of
    // about 1e-10 is dropped as noise, but 1e-6 still prints a time, although it rounds to
    // 00:00:00.
    const std::vector<Case> cases = {
        {45292, false, "2024-01-01"},
        {45292.5, false, "2024-01-01T12:00:00"},
        {0.99999, false, "1899-12-30T23:59:59"},
        {0.999999, false, "1899-12-30T24:00:00"},
        {1e-10, false, "1899-12-30"},
        {0, false, "1899-12-30"},
        {1, false, "1900-01-01"},
        {59, false, "1900-02-28"},
        {60, false, "1900-02-29"},
        {60.5, false, "1900-02-29T12:00:00"},
        {61, false, "1900-03-01"},
        {-1, false, "1899-12-29"},
        {-693594, false, "0000-12-31"},
        {-693959, false, "0000-01-01"},
        {-700000, false, "-017-06-18"},
        {2958465, false, "9999-12-31"},
        {0, true, "1904-01-01"},
        {1, true, "1904-01-02"},
        {43830, true, "2024-01-01"},
        {1.0000000001, false, "1900-01-01"},
        {1.000001, false, "1900-01-01T00:00:00"},
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_TRUE(rd::date_text(c.serial, c.date1904, out)) << c.serial;
        EXPECT_EQ(out, c.want) << c.serial;
    }
    // One string serves all three failures, so the last check proves that none of them left
    // partial text behind.
    std::string out;
    EXPECT_FALSE(rd::date_text(std::numeric_limits<double>::infinity(), false, out));
    EXPECT_FALSE(rd::date_text(std::nan(""), false, out));
    EXPECT_FALSE(rd::date_text(1e300, false, out));
    EXPECT_TRUE(out.empty());
}

TEST(ReadDates, UnrepresentableSerialStaysANumber) {
    // Both cells have the date style, yet a serial without a date form falls back to a number.
    // Eight characters are enough to see the second value's start without spelling out the digits
    // of -1e300.
    EXPECT_EQ(sheet_of(R"(<row><c s="1"><v>inf</v></c><c s="1"><v>-1e300</v></c></row>)", context({}, {0, 1})).substr(0, 8),
              "Ninf|N-1");
}
