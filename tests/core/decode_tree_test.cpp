// Workbooks and single records decoded from JsonValue trees: messages without positions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/validate.hpp"

using namespace brelvo_core;

namespace {

// Parses the test input into a tree. Input that does not parse is recorded as a test failure with
// its text, and a default value is returned so that the test can go on with its other rows.
JsonValue tree(std::string_view text) {
    auto v = parse_json_value(text);
    EXPECT_TRUE(v.has_value()) << text;
    if (!v) return JsonValue();
    // The value sits inside the parse result, so a plain return would not move it implicitly; the
    // explicit move hands the tree over.
    return std::move(*v);
}

// Sends the tree through the whole workbook entry point and joins the error's code name and
// message, so a row checks both at once, for example "SchemaViolation: missing field `sheets`".
std::string outcome(std::string_view text) {
    auto wb = validate::from_json_value(tree(text));
    if (wb) return "ok";
    return std::string(error::code_name(wb.error().code)) + ": " + wb.error().message;
}

// Wraps sheet members in a workbook with one named sheet, so a missing name cannot hide the fault
// under test. The body "freeze":null becomes {"sheets":[{"name":"S","freeze":null}]}.
std::string sheet(const std::string& body) { return R"({"sheets":[{"name":"S",)" + body + "}]}"; }

// Returns the fault's text, and on the way checks for each failure that its line is 0 and its
// category is Data, since a tree has no text positions and its syntax was settled by the parser.
template <class T>
std::string fault_of(const Decoded<T>& d) {
    if (d) return "ok";
    EXPECT_EQ(d.error().line, 0u);
    EXPECT_EQ(d.error().category, DecodeCategory::Data);
    return d.error().text();
}

}  // namespace

TEST(DecodeTree, Workbook) {
    // The input owns its characters because sheet returns a temporary string; a view of it would
    // dangle as soon as the table was built.
    struct Case {
        std::string text;
        std::string expected;
    };
    // Members are decoded in the order written and the first fault wins: {"sheets":5,"extra":1}
    // reports the bad type, and the swapped order reports the unknown field. Records may also be
    // arrays, filled by position, and an element's fault comes before a length fault: [5,null] is
    // too short, yet reports the integer. For u32, 4294967295 is the largest value accepted;
    // 4294967296 and -1 are invalid values, while 3.0 is an invalid type although it is whole.
    const Case cases[] = {
        {R"({"sheets":[]})", "ok"},
        {"{}", "SchemaViolation: missing field `sheets`"},
        {"null", "SchemaViolation: invalid type: null, expected struct Workbook"},
        {"5", "SchemaViolation: invalid type: integer `5`, expected struct Workbook"},
        {"[]", "SchemaViolation: invalid length 0, expected struct Workbook with 3 elements"},
        {"[null,null]", "SchemaViolation: invalid length 2, expected struct Workbook with 3 elements"},
        {"[null,null,[]]", "ok"},
        {"[null,null,[],1]", "SchemaViolation: invalid length 4, expected fewer elements in array"},
        {"[5,null]", "SchemaViolation: invalid type: integer `5`, expected a string"},
        {R"({"sheets":5,"extra":1})", "SchemaViolation: invalid type: integer `5`, expected a sequence"},
        {R"({"extra":1,"sheets":5})",
         "SchemaViolation: unknown field `extra`, expected one of `schemaVersion`, `locale`, `sheets`"},
        {R"({"sheets":[{"name":"A"},{"name":"B","rows":"x"}]})", "SchemaViolation: invalid type: string \"x\", expected a sequence"},
        {R"({"sheets":[{"name":"A","bogus":1,"rows":"x"}]})",
         "SchemaViolation: unknown field `bogus`, expected one of `name`, `columns`, `rows`, `merges`, `freeze`, `outline`"},
        {R"({"sheets":[{"name":"A","rows":"x","bogus":1}]})", "SchemaViolation: invalid type: string \"x\", expected a sequence"},
        {R"({"sheets":[{}]})", "SchemaViolation: missing field `name`"},
        {R"({"sheets":[[]]})", "SchemaViolation: invalid length 0, expected struct Sheet with 6 elements"},
        {R"({"sheets":[["Data",[],[],[],null,null,1]]})", "SchemaViolation: invalid length 7, expected fewer elements in array"},
        {R"({"sheets":[null]})", "SchemaViolation: invalid type: null, expected struct Sheet"},
        {sheet(R"("freeze":null)"), "ok"},
        {sheet(R"("freeze":{})"), "ok"},
        {sheet(R"("freeze":[7,null])"), "ok"},
        {sheet(R"("freeze":[7,8,9])"), "SchemaViolation: invalid length 3, expected fewer elements in array"},
        {sheet(R"("freeze":[1,"x",3])"), "SchemaViolation: invalid type: string \"x\", expected u32"},
        {sheet(R"("freeze":"x")"), "SchemaViolation: invalid type: string \"x\", expected struct Freeze"},
        {sheet(R"("merges":null)"), "SchemaViolation: invalid type: null, expected a sequence"},
        {sheet(R"("merges":["A1:B2",5])"), "SchemaViolation: invalid type: integer `5`, expected a string"},
        {sheet(R"("columns":{})"), "SchemaViolation: invalid type: map, expected a sequence"},
        {sheet(R"("columns":[null])"), "SchemaViolation: invalid type: null, expected struct Column"},
        {sheet(R"("freeze":{"rows":4294967295})"), "ok"},
        {sheet(R"("freeze":{"rows":4294967296})"), "SchemaViolation: invalid value: integer `4294967296`, expected u32"},
        {sheet(R"("freeze":{"rows":-1})"), "SchemaViolation: invalid value: integer `-1`, expected u32"},
        {sheet(R"("freeze":{"rows":3.0})"), "SchemaViolation: invalid type: floating point `3.0`, expected u32"},
        {sheet(R"("freeze":{"rows":true})"), "SchemaViolation: invalid type: boolean `true`, expected u32"},
        {sheet(R"("freeze":{"rows":1e16})"), "SchemaViolation: invalid type: floating point `1e+16`, expected u32"},
        {sheet(R"("freeze":{"rows":0.000001})"), "SchemaViolation: invalid type: floating point `1e-6`, expected u32"},
        {sheet(R"("freeze":{"rows":0.00001})"), "SchemaViolation: invalid type: floating point `0.00001`, expected u32"},
        {sheet(R"("freeze":{"rows":-0.0})"), "SchemaViolation: invalid type: floating point `-0.0`, expected u32"},
        {sheet(R"("columns":[{"width":"10"}])"), "SchemaViolation: invalid type: string \"10\", expected f64"},
        {sheet(R"("columns":[{"style":{"font":{"bold":1}}}])"), "SchemaViolation: invalid type: integer `1`, expected a boolean"},
        {sheet(R"("columns":[{"style":{"font":{"bold":null}}}])"), "ok"},
        {sheet(R"("columns":[{"style":[null,"#FF0000"]}])"), "ok"},
        {sheet(R"("columns":[{"style":[null,null,null,null,5]}])"), "SchemaViolation: invalid length 5, expected fewer elements in array"},
        {sheet(R"("columns":[{"style":{"align":{"horizontal":5}}}])"),
         "SchemaViolation: invalid type: integer `5`, expected string or map"},
        {sheet(R"("columns":[{"style":{"align":{"horizontal":"Left"}}}])"),
         "SchemaViolation: unknown variant `Left`, expected one of `left`, `center`, `right`"},
        {sheet(R"("columns":[{"style":{"border":{"top":{"width":1}}}}])"),
         "SchemaViolation: unknown field `width`, expected `style` or `color`"},
        {sheet(R"("outline":{"collapsed":true})"), "SchemaViolation: unknown field `collapsed`, expected `columnsCollapsed`"},
        {sheet(R"("rows":[{"cells":[],"isTotal":1}])"), "SchemaViolation: invalid type: integer `1`, expected a boolean"},
        {sheet(R"("rows":[[[],1,2,true,4]])"), "SchemaViolation: invalid length 5, expected fewer elements in array"},
        {sheet(R"("rows":[[]])"), "SchemaViolation: invalid length 0, expected struct Row with 4 elements"},
        {sheet(R"("rows":[{"cells":[{"type":"string"}]}])"), "SchemaViolation: missing field `value`"},
    };
    // The expectation is non-fatal, so one run lists every failing row, and the printed input
    // identifies it.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// 9007199254740993 is 2^53 + 1, which a double cannot hold. It lies halfway between 2^53 and 2^53
// + 2, and the tie goes to the even significand, giving 9007199254740992. The second column shows
// that a plain integer is accepted where a double is expected.
TEST(DecodeTree, WidthRoundsToEven) {
    auto wb = validate::from_json_value(tree(sheet(R"("columns":[{"width":9007199254740993},{"width":10}])")));
    // Must be the fatal form: the lines below dereference the workbook.
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheets[0].columns[0].width, 9007199254740992.0);
    EXPECT_EQ(wb->sheets[0].columns[1].width, 10.0);
}

TEST(DecodeTree, TextsMoveOutOfTheTree) {
    // The sheet is in array form, so position decides the meaning: name, columns, rows, merges,
    // freeze, outline. Within it, [2,3] fills the freeze rows and then cols, and [true] fills
    // columnsCollapsed.
    auto wb = validate::from_json_value(tree(R"({"schemaVersion":"1.0","sheets":[["Data",[],[],["A1:B2"],[2,3],[true]]]})"));
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->schemaVersion, "1.0");
    const model::Sheet& s = wb->sheets[0];
    EXPECT_EQ(s.name, "Data");
    EXPECT_EQ(s.merges, std::vector<std::string>{"A1:B2"});
    EXPECT_EQ(s.freeze->rows, 2u);
    EXPECT_EQ(s.freeze->cols, 3u);
    EXPECT_EQ(s.outline->columnsCollapsed, true);
}

// Calls the model's per-record functions directly, without the workbook around them, so the
// expected strings are bare messages with no code name in front.
TEST(DecodeTree, SingleRecordOperations) {
    EXPECT_EQ(fault_of(model::deserialize_row(tree(R"({"cells":[],"bogus":1})"))),
              "unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal`");
    EXPECT_EQ(fault_of(model::deserialize_row(tree(R"({"height":20})"))), "missing field `cells`");
    EXPECT_EQ(fault_of(model::deserialize_row(tree("null"))), "invalid type: null, expected struct Row");
    // A list does not take null, unlike the optional records further down, where null is a success
    // that holds nothing.
    EXPECT_EQ(fault_of(model::deserialize_rows(tree("null"))), "invalid type: null, expected a sequence");
    EXPECT_EQ(fault_of(model::deserialize_rows(tree(R"([{"cells":[]},5])"))), "invalid type: integer `5`, expected struct Row");
    // The second row is in array form: its single element is the empty cells list and the later
    // members may be left out. A row written as [] would fail, because cells is required.
    EXPECT_EQ(model::deserialize_rows(tree(R"([{"cells":[]},[[]]])"))->size(), 2u);
    EXPECT_EQ(fault_of(model::deserialize_columns(tree("[null]"))), "invalid type: null, expected struct Column");
    EXPECT_EQ(fault_of(model::deserialize_columns(tree(R"([{"style":{"align":{"horizontal":5}}}])"))),
              "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(fault_of(model::deserialize_freeze(tree(R"({"row":1})"))), "unknown field `row`, expected `rows` or `cols`");
    // The star opens the decode result, so the expectation looks at the optional record inside:
    // null must decode successfully to no record. The other null checks with a star work the same
    // way.
    EXPECT_FALSE(*model::deserialize_freeze(tree("null")));
    EXPECT_FALSE(*model::deserialize_outline(tree("null")));
    EXPECT_EQ(fault_of(model::deserialize_outline(tree("1"))), "invalid type: integer `1`, expected struct Outline");
    EXPECT_FALSE(*model::deserialize_cell_style(tree("null")));
    EXPECT_EQ(fault_of(model::deserialize_cell_style(tree(R"({"fnt":1})"))),
              "unknown field `fnt`, expected one of `font`, `fill`, `align`, `border`");
    // Five elements are one too many, but the first is already a bad font, so its fault is the one
    // reported. The next check uses nulls, which pass as elements, to reach the length fault.
    EXPECT_EQ(fault_of(model::deserialize_cell_style(tree("[1,2,3,4,5]"))), "invalid type: integer `1`, expected struct Font");
    EXPECT_EQ(fault_of(model::deserialize_cell_style(tree("[null,null,null,null,5]"))),
              "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(fault_of(model::deserialize_cell_style(tree("true"))), "invalid type: boolean `true`, expected struct CellStyle");
    EXPECT_FALSE(*model::deserialize_border_edge(tree("null")));
    EXPECT_EQ(fault_of(model::deserialize_border_edge(tree("[null,null,null]"))),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(fault_of(model::deserialize_border_edge(tree("\"thin\""))),
              "invalid type: string \"thin\", expected struct BorderEdge");
    // Null is refused for rows, which is a list, but accepted below for freeze, which is optional.
    EXPECT_EQ(fault_of(model::deserialize_sheet(tree(R"({"name":"S","rows":null})"))), "invalid type: null, expected a sequence");
    EXPECT_EQ(fault_of(model::deserialize_sheet(tree(R"({"name":"S","freeze":{"row":1}})"))),
              "unknown field `row`, expected `rows` or `cols`");
    EXPECT_TRUE(model::deserialize_sheet(tree(R"({"name":"S","freeze":null})")));
    EXPECT_EQ(fault_of(model::read_text_list(tree("{}"))), "invalid type: map, expected a sequence");
    EXPECT_EQ(fault_of(model::read_text_list(tree(R"(["a",1])"))), "invalid type: integer `1`, expected a string");
    // The extra parentheses keep the macro from splitting its arguments at the comma inside the
    // braces.
    EXPECT_EQ(*model::read_text_list(tree(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(fault_of(model::read_optional_bool(tree("1"))), "invalid type: integer `1`, expected a boolean");
    EXPECT_FALSE(*model::read_optional_bool(tree("null")));
}

TEST(DecodeTree, DeepIgnoredCellMember) {
    // A tree far deeper than any text could be: decoding and releasing it must not recurse.
    JsonValue deep = JsonArray{};
    // Built from the inside out by moving the finished nest into a new one-element array, so that
    // building needs no recursion either. Starting from one empty array, 200000 rounds leave
    // 200001 arrays inside each other.
    for (int i = 0; i < 200000; ++i) {
        JsonArray wrap;
        wrap.push_back(std::move(deep));
        deep = JsonValue(std::move(wrap));
    }
    // The deep value hangs on a member that a blank cell does not use. Decoding must still
    // succeed, so unlike a row or a sheet, a cell passes over such a member instead of reporting
    // an unknown field.
    JsonObject cell;
    cell.emplace_back("type", JsonValue("blank"));
    cell.emplace_back("note", std::move(deep));
    JsonArray cells;
    cells.push_back(JsonValue(std::move(cell)));
    JsonObject row;
    row.emplace_back("cells", JsonValue(std::move(cells)));
    // The row is passed as a temporary, so whatever decoding does not keep is destroyed by the end
    // of this statement; a recursive destructor would exhaust the stack here.
    auto decoded = model::deserialize_row(JsonValue(std::move(row)));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->cells.size(), 1u);
}
