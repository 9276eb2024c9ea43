/*
 * Builds small workbooks in memory, runs them through the JSON, CSV and Markdown writers and
 * compares the output byte for byte. The JSON writers take the whole workbook, the CSV and
 * Markdown writers a single sheet. workbook() lays the cells out flat and collects their text in
 * one pool, which has to be complete before the sheets get their pointer to it. Gaps and output
 * budgets are not part of the input rows; a test that needs them sets them on the finished
 * workbook.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "brelvo_core/parse/serialize.hpp"

namespace rd = brelvo_core::parse::read;
namespace ser = brelvo_core::parse::serialize;
using brelvo_core::parse::ParseError;
using Kind = rd::CellValue::Kind;

namespace {

// A type of its own, so that the variant can tell a date from plain text.
struct Date {
    std::string text;
};
// A cell that is present but empty. A gap is different: it is a count held by the cell after the
// missing ones.
struct Blank {};
using In = std::variant<Blank, std::string, double, bool, Date>;
using Rows = std::vector<std::vector<In>>;

// Sheets sharing one text pool, as the reader builds them.
rd::ParsedWorkbook workbook(const std::vector<std::pair<std::string, Rows>>& sheets) {
    rd::ParsedWorkbook wb;
    std::string pool;
    for (const auto& [name, rows] : sheets) {
        rd::ParsedSheet s;
        s.name = name;
        for (const auto& row : rows) {
            for (const In& in : row) {
                if (std::holds_alternative<std::string>(in) || std::holds_alternative<Date>(in)) {
                    const std::string& t = std::holds_alternative<Date>(in) ? std::get<Date>(in).text : std::get<std::string>(in);
                    // The offset is the pool size before the text is appended. "Region" followed
                    // by "2024-01-31" gives offset 0, length 6 and then offset 6, length 10.
                    s.cells.push_back(rd::CellValue::of_text(std::holds_alternative<Date>(in) ? Kind::Date : Kind::Text, pool.size(),
                                                             static_cast<std::uint32_t>(t.size())));
                    pool += t;
                } else if (std::holds_alternative<double>(in)) {
                    s.cells.push_back(rd::CellValue::of_number(std::get<double>(in)));
                } else if (std::holds_alternative<bool>(in)) {
                    s.cells.push_back(rd::CellValue::of_bool(std::get<bool>(in)));
                } else {
                    s.cells.push_back(rd::CellValue::empty());
                }
            }
            // The running cell count at the end of the row: rows of 3 and 2 cells give 3 and 5. An
            // empty row repeats the count before it.
            s.row_ends.push_back(s.cells.size());
        }
        wb.sheets.push_back(std::move(s));
    }
    wb.pool = std::make_shared<const std::string>(pool);
    // The CSV and Markdown writers receive only a sheet, so it needs its own way to the text.
    for (auto& s : wb.sheets) s.pool = wb.pool;
    return wb;
}

// A failure is recorded here and becomes an empty string, so the caller can compare without
// reading a missing value. The check also catches failures where the expected output is itself
// empty.
std::string ok(const std::expected<std::string, ParseError>& r) {
    EXPECT_TRUE(r.has_value());
    return r ? *r : std::string();
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(SerializeJson, Shapes) {
    auto wb = workbook({{"Sheet1", {{std::string("Region"), Blank{}, 2.5}, {true, Date{"2024-01-31"}}}}});
    EXPECT_EQ(ok(ser::to_json_grid(wb)), R"({"sheets":[{"name":"Sheet1","rows":[["Region",null,2.5],[true,"2024-01-31"]]}]})");
    EXPECT_EQ(ok(ser::to_json_typed(wb)),
              R"({"schemaVersion":"1.0","sheets":[{"name":"Sheet1","rows":[{"cells":[{"type":"string","value":"Region"},{"type":"blank"},)"
              R"({"type":"number","value":2.5}]},{"cells":[{"type":"boolean","value":true},{"type":"date","value":"2024-01-31"}]}]}]})");
    auto none = workbook({});
    EXPECT_EQ(ok(ser::to_json_grid(none)), R"({"sheets":[]})");
    EXPECT_EQ(ok(ser::to_json_typed(none)), R"({"schemaVersion":"1.0","sheets":[]})");
    auto empty = workbook({{"a\"b", {}}, {"c", {{}, {std::string("")}, {Blank{}, 1.0, 2.0}, {3.0}}}});
    EXPECT_EQ(ok(ser::to_json_grid(empty)),
              R"({"sheets":[{"name":"a\"b","rows":[]},{"name":"c","rows":[[],[""],[null,1.0,2.0],[3.0]]}]})");
    EXPECT_EQ(ok(ser::to_json_typed(empty)),
              R"({"schemaVersion":"1.0","sheets":[{"name":"a\"b","rows":[]},{"name":"c","rows":[{"cells":[]},)"
              R"({"cells":[{"type":"string","value":""}]},{"cells":[{"type":"blank"},{"type":"number","value":1.0},)"
              R"({"type":"number","value":2.0}]},{"cells":[{"type":"number","value":3.0}]}]}]})");
}

TEST(SerializeJson, NumbersAndEscapes) {
    // Whole numbers keep a ".0", while 1e16 and 1e-6 already take the exponent form. Negative zero
    // keeps its sign. JSON has no NaN or infinity, so those become null.
    const std::vector<std::pair<double, const char*>> numbers = {
        {3, "3.0"},       {-2, "-2.0"}, {0.1, "0.1"}, {123456789012345678.0, "1.2345678901234568e+17"}, {1e16, "1e+16"},
        {1e15, "1000000000000000.0"}, {0.00001, "0.00001"}, {0.000001, "1e-6"}, {-0.0, "-0.0"}, {kNaN, "null"},
        {kInf, "null"},  {-kInf, "null"},
    };
    for (const auto& [v, want] : numbers) {
        auto wb = workbook({{"s", {{v}}}});
        EXPECT_EQ(ok(ser::to_json_grid(wb)), std::string(R"({"sheets":[{"name":"s","rows":[[)") + want + "]]}]}") << want;
    }
    // The cell stays a number with a null value, which sets it apart from a blank, where "value"
    // is left out.
    auto nan = workbook({{"s", {{kNaN}}}});
    EXPECT_EQ(ok(ser::to_json_typed(nan)), R"({"schemaVersion":"1.0","sheets":[{"name":"s","rows":[{"cells":[{"type":"number","value":null}]}]}]})");
    auto text = workbook({{"s", {{std::string("\"\\\t\n\x01\xC3\xA9\xE2\x82\xAC/")}}}});
    EXPECT_EQ(ok(ser::to_json_grid(text)), "{\"sheets\":[{\"name\":\"s\",\"rows\":[[\"\\\"\\\\\\t\\n\\u0001\xC3\xA9\xE2\x82\xAC/\"]]}]}");
}

TEST(SerializeCsv, Fields) {
    // Quotes, commas, LF and CR force quoting; outer spaces do not. Whole numbers lose their ".0"
    // here. An empty row and a row holding one empty string both come out as a bare line feed.
    auto wb = workbook({{"s",
                         {{std::string("say \"hi\""), std::string("a,b"), std::string("x\ny"), std::string("c\rd"), std::string(" padded ")},
                          {},
                          {1.0, Blank{}, true, false, Date{"2024-01-31T13:05:00"}, -0.5},
                          {std::string("")}}}});
    EXPECT_EQ(ok(ser::to_csv(wb.sheets[0])),
              "\"say \"\"hi\"\"\",\"a,b\",\"x\ny\",\"c\rd\", padded \n\n1,,TRUE,FALSE,2024-01-31T13:05:00,-0.5\n\n");
    EXPECT_EQ(ok(ser::to_csv(workbook({{"e", {}}}).sheets[0])), "");
}

TEST(SerializeMarkdown, Table) {
    // The widest row has three cells, so the header and the empty row are padded to three. A line
    // feed becomes a space because it would end the table row; the CR before it is kept.
    auto wb = workbook({{"s", {{std::string("a"), 2.5}, {std::string("a|b"), std::string("line1\nline2"), std::string("cr\r\nlf")}, {}}}});
    EXPECT_EQ(ok(ser::to_markdown(wb.sheets[0])),
              "| a | 2.5 |  |\n| --- | --- | --- |\n| a\\|b | line1 line2 | cr\r lf |\n|  |  |  |\n");
    EXPECT_EQ(ok(ser::to_markdown(workbook({{"e", {}}}).sheets[0])), "");
    // With rows but no columns, the header, the separator and the second row each shrink to a
    // single bar.
    EXPECT_EQ(ok(ser::to_markdown(workbook({{"z", {{}, {}}}}).sheets[0])), "|\n|\n|\n");
    auto mixed = workbook({{"m", {{true}, {Blank{}, false, Date{"1900-02-29"}}}}});
    EXPECT_EQ(ok(ser::to_markdown(mixed.sheets[0])), "| TRUE |  |  |\n| --- | --- | --- |\n|  | FALSE | 1900-02-29 |\n");
}

TEST(Serialize, GapsAreWrittenAsEmptyCells) {
    auto wb = workbook({{"g", {{std::string("a"), 1.0}, {2.0}}}});
    // Counts the empty cells before this one in its row, so two stored cells span four columns.
    wb.sheets[0].cells[1].gap = 2;  // a, E, E, 1
    // The cell index runs on across rows: 2 is the first cell of the second row.
    wb.sheets[0].cells[2].gap = 1;  // E, 2
    EXPECT_EQ(ok(ser::to_json_grid(wb)), R"({"sheets":[{"name":"g","rows":[["a",null,null,1.0],[null,2.0]]}]})");
    EXPECT_EQ(ok(ser::to_json_typed(wb)),
              R"({"schemaVersion":"1.0","sheets":[{"name":"g","rows":[{"cells":[{"type":"string","value":"a"},{"type":"blank"},)"
              R"({"type":"blank"},{"type":"number","value":1.0}]},{"cells":[{"type":"blank"},{"type":"number","value":2.0}]}]}]})");
    EXPECT_EQ(ok(ser::to_csv(wb.sheets[0])), "a,,,1\n,2\n");
    EXPECT_EQ(ok(ser::to_markdown(wb.sheets[0])), "| a |  |  | 1 |\n| --- | --- | --- | --- |\n|  | 2 |  |  |\n");
}

TEST(SerializeBudget, EveryFormStopsAtTheOutputBudget) {
    std::vector<In> row;
    for (int i = 0; i < 100; ++i) row.push_back(std::string("0123456789"));
    // 50 rows of 100 ten-byte texts are 50000 bytes of text alone, far over the 4000 allowed.
    auto wb = workbook({{"s", Rows(50, row)}});
    wb.output_budget = 4000;
    wb.sheets[0].output_budget = 4000;
    for (auto r : {ser::to_json_grid(wb), ser::to_json_typed(wb), ser::to_csv(wb.sheets[0]), ser::to_markdown(wb.sheets[0])}) {
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), ParseError::TooLarge);
    }
    // One wide row widens every Markdown line.
    Rows wide(2000, std::vector<In>{1.0});
    auto w = workbook({{"w", wide}});
    // The first row is now 16384 columns wide. Markdown pads all 2000 rows to that width, over 32
    // million cells, while CSV writes about 20 KB and fits in the same budget.
    w.sheets[0].cells[0].gap = 16383;
    w.sheets[0].output_budget = 1 << 20;
    auto md = ser::to_markdown(w.sheets[0]);
    ASSERT_FALSE(md.has_value());
    EXPECT_EQ(md.error(), ParseError::TooLarge);
    EXPECT_TRUE(ser::to_csv(w.sheets[0]).has_value());
}
