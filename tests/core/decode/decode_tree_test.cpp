// Workbooks and single records decoded from JsonValue trees: messages without positions.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/write/validate.hpp"
#include "cells_support.hpp"

using namespace brelvo_core;

namespace {

// Parses a literal of the test into a tree. The function returns a value, so a fatal ASSERT cannot
// be used here: a text that fails to parse records a failure naming the text, and the caller
// carries on with a default-constructed value.
JsonValue tree(std::string_view text) {
    auto v = parse_json_value(text);
    EXPECT_TRUE(v.has_value()) << text;
    if (!v) return JsonValue();
    return std::move(*v);
}

// Runs the whole-workbook path and flattens the result to one string, so a table can compare
// success and failure alike. Unlike fault_of, the text begins with the name of the error code, as
// in "SchemaViolation: missing field `sheets`".
std::string outcome(std::string_view text) {
    auto wb = validate::from_json_value(tree(text));
    if (wb) return "ok";
    return std::string(error::code_name(wb.error().code)) + ": " + wb.error().message;
}

// Puts members into the only sheet of a workbook, after its name. The body is one or more members
// without outer braces or a leading comma: "freeze":null becomes
// {"sheets":[{"name":"S","freeze":null}]}.
std::string sheet(const std::string& body) { return R"({"sheets":[{"name":"S",)" + body + "}]}"; }

template <class T>
std::string fault_of(const Decoded<T>& d) {
    if (d) return "ok";
    EXPECT_EQ(d.error().line, 0u);
    EXPECT_EQ(d.error().category, DecodeCategory::Data);
    return d.error().text();
}

}  // namespace

// Records may be written as objects or as arrays in field order. In [null,null,[]] the two nulls
// leave schemaVersion and locale unset and the third element is the list of sheets. An array that
// ends before a required field reports the expected count (0 or 2 against 3), while one with
// elements left over, such as 4, reports "expected fewer elements in array".
TEST(DecodeTree, Workbook) {
    struct Case {
        // Owns its text because many rows are built by sheet(), whose result is a temporary that a
        // view would outlive.
        std::string text;
        std::string expected;
    };
    // Decoding stops at the first fault in document order, which is why several rows differ just
    // in the order of their members: "rows":"x" before "bogus" gives the type fault, and the
    // reverse gives the unknown field. Surplus elements are noticed after the known ones are
    // decoded, so [1,"x",3] complains of "x" and not of length 3. An integer outside u32 is an
    // invalid value, while a float is an invalid type even when whole, like 3.0.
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
    // Streams the input with each mismatch, since all rows share this one line and the expected
    // text alone would not identify the failing one.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// 9007199254740993 is 2^53 + 1. Doubles are 2 apart from 2^53 upwards, so it lies exactly halfway
// between ...992 and ...994, and the tie goes to the even significand, ...992. The second column
// shows that a plain integer is accepted where f64 is expected.
TEST(DecodeTree, WidthRoundsToEven) {
    auto wb = validate::from_json_value(tree(sheet(R"("columns":[{"width":9007199254740993},{"width":10}])")));
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->sheets[0].columns[0].width, 9007199254740992.0);
    EXPECT_EQ(wb->sheets[0].columns[1].width, 10.0);
}

// The sheet is written as an array, so its six values land by position: name, columns, rows,
// merges, freeze, outline. Freeze and outline are arrays themselves: [2,3] is rows 2 and cols 3,
// and [true] sets columnsCollapsed.
TEST(DecodeTree, TextsMoveOutOfTheTree) {
    auto wb = validate::from_json_value(tree(R"({"schemaVersion":"1.0","sheets":[["Data",[],[],["A1:B2"],[2,3],[true]]]})"));
    // Fatal on purpose: the lines below dereference the result, which holds no workbook after a
    // fault.
    ASSERT_TRUE(wb);
    EXPECT_EQ(wb->schemaVersion, "1.0");
    const model::Sheet& s = wb->sheets[0];
    EXPECT_EQ(s.name, "Data");
    EXPECT_EQ(s.merges, std::vector<std::string>{"A1:B2"});
    EXPECT_EQ(s.freeze->rows, 2u);
    EXPECT_EQ(s.freeze->cols, 3u);
    EXPECT_EQ(s.outline->columnsCollapsed, true);
}

// Calls from_tree directly for single types, without the workbook around them, so the expected
// texts carry no code name. The template argument decides how null is treated: an optional record
// becomes empty, while a plain record or a vector reports a type fault.
TEST(DecodeTree, SingleRecordOperations) {
    EXPECT_EQ(fault_of(decode::from_tree<model::Row>(tree(R"({"cells":[],"bogus":1})"))),
              "unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal`");
    EXPECT_EQ(fault_of(decode::from_tree<model::Row>(tree(R"({"height":20})"))), "missing field `cells`");
    EXPECT_EQ(fault_of(decode::from_tree<model::Row>(tree("null"))), "invalid type: null, expected struct Row");
    EXPECT_EQ(fault_of(decode::from_tree<std::vector<model::Row>>(tree("null"))), "invalid type: null, expected a sequence");
    EXPECT_EQ(fault_of(decode::from_tree<std::vector<model::Row>>(tree(R"([{"cells":[]},5])"))), "invalid type: integer `5`, expected struct Row");
    // The second row is in array form: in [[]] the outer array is the row and the inner one its
    // empty cell list. The optional fields that follow may be left off.
    EXPECT_EQ(decode::from_tree<std::vector<model::Row>>(tree(R"([{"cells":[]},[[]]])"))->size(), 2u);
    EXPECT_EQ(fault_of(decode::from_tree<std::vector<model::Column>>(tree("[null]"))), "invalid type: null, expected struct Column");
    EXPECT_EQ(fault_of(decode::from_tree<std::vector<model::Column>>(tree(R"([{"style":{"align":{"horizontal":5}}}])"))),
              "invalid type: integer `5`, expected string or map");
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::Freeze>>(tree(R"({"row":1})"))), "unknown field `row`, expected `rows` or `cols`");
    // The star unwraps the decode result, leaving the optional itself. What is tested is that null
    // decodes successfully to an empty optional, not that decoding fails.
    EXPECT_FALSE(*decode::from_tree<std::optional<model::Freeze>>(tree("null")));
    EXPECT_FALSE(*decode::from_tree<std::optional<model::Outline>>(tree("null")));
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::Outline>>(tree("1"))), "invalid type: integer `1`, expected struct Outline");
    EXPECT_FALSE(*decode::from_tree<std::optional<model::CellStyle>>(tree("null")));
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::CellStyle>>(tree(R"({"fnt":1})"))),
              "unknown field `fnt`, expected one of `font`, `fill`, `align`, `border`");
    // Both this array and the next have five elements for the four fields of a style. Here the
    // first element is already no Font and is reported; with four nulls every field decodes, and
    // the surplus fifth element becomes the fault.
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::CellStyle>>(tree("[1,2,3,4,5]"))), "invalid type: integer `1`, expected struct Font");
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::CellStyle>>(tree("[null,null,null,null,5]"))),
              "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::CellStyle>>(tree("true"))), "invalid type: boolean `true`, expected struct CellStyle");
    EXPECT_FALSE(*decode::from_tree<std::optional<model::BorderEdge>>(tree("null")));
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::BorderEdge>>(tree("[null,null,null]"))),
              "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<model::BorderEdge>>(tree("\"thin\""))),
              "invalid type: string \"thin\", expected struct BorderEdge");
    EXPECT_EQ(fault_of(decode::from_tree<model::Sheet>(tree(R"({"name":"S","rows":null})"))), "invalid type: null, expected a sequence");
    EXPECT_EQ(fault_of(decode::from_tree<model::Sheet>(tree(R"({"name":"S","freeze":{"row":1}})"))),
              "unknown field `row`, expected `rows` or `cols`");
    // Null is accepted for freeze because that field is optional. The same null for rows, a few
    // lines up, is a fault: a list may be absent, but not null.
    EXPECT_TRUE(decode::from_tree<model::Sheet>(tree(R"({"name":"S","freeze":null})")));
    EXPECT_EQ(fault_of(decode::from_tree<std::vector<std::string>>(tree("{}"))), "invalid type: map, expected a sequence");
    EXPECT_EQ(fault_of(decode::from_tree<std::vector<std::string>>(tree(R"(["a",1])"))), "invalid type: integer `1`, expected a string");
    // The parentheses around the expected vector are needed because the macro would otherwise
    // split its arguments at the comma inside the braces.
    EXPECT_EQ(*decode::from_tree<std::vector<std::string>>(tree(R"(["a","b"])")), (std::vector<std::string>{"a", "b"}));
    // There is no conversion from numbers to booleans, so 1 is a fault and not true.
    EXPECT_EQ(fault_of(decode::from_tree<std::optional<bool>>(tree("1"))), "invalid type: integer `1`, expected a boolean");
    EXPECT_FALSE(*decode::from_tree<std::optional<bool>>(tree("null")));
}

TEST(DecodeTree, DeepIgnoredCellMember) {
    // A tree far deeper than any text could be: decoding and releasing it must not recurse.
    JsonValue deep = JsonArray{};
    // Wraps the tree from the outside, one array per pass, ending with 200001 nested arrays. Both
    // moves matter: copying the nest at each step would make the work grow with the square of the
    // depth.
    for (int i = 0; i < 200000; ++i) {
        JsonArray wrap;
        wrap.push_back(std::move(deep));
        deep = JsonValue(std::move(wrap));
    }
    // A cell tolerates members it does not know, whereas a row rejects them. Here "type" comes
    // first, so the kind of cell is known by the time the deep "note" has to be skipped.
    JsonObject cell;
    cell.emplace_back("type", JsonValue("blank"));
    cell.emplace_back("note", std::move(deep));
    JsonArray cells;
    cells.push_back(JsonValue(std::move(cell)));
    JsonObject row;
    row.emplace_back("cells", JsonValue(std::move(cells)));
    // The tree is handed over as a temporary, so the nest is released by the end of this statement
    // as well as decoded in it. One stack frame per level in either step could exhaust the stack.
    auto decoded = decode::from_tree<model::Row>(JsonValue(std::move(row)));
    ASSERT_TRUE(decoded) << decoded.error().text();
    EXPECT_EQ(decoded->cells.size(), 1u);
}

// The single records and lists the Python module decodes one by one: "ok: <record>" or the
// fault's text.
namespace {

using cells_support::show;

// Decodes a T and prints it through render, so that one string comparison covers either outcome.
// When T is an optional, render receives the optional itself and must handle the empty case.
// Faults go through fault_of and so have their line and category checked too.
template <class T, class F>
std::string decoded(std::string_view json, F render) {
    auto r = decode::from_tree<T>(cells_support::tree(json));
    if (r) return "ok: " + render(*r);
    return fault_of(r);
}

// Prints the fields in the order of the array form, with "-" for an unset one. A row with one
// number cell, level 2, height 15 and the total flag gives row([number 1.0 - -],2,15.0,true).
std::string show_row(const model::Row& r) {
    return "row(" + show(r.cells) + "," + cells_support::show_opt(r.outlineLevel) + "," +
           cells_support::show_opt(r.height) + "," + cells_support::show_opt(r.isTotal) + ")";
}

// Joins the rows without a separator; the closing parenthesis of each row marks the boundary.
std::string rows_shown(const std::vector<model::Row>& rows) {
    std::string out;
    for (const auto& row : rows) out += show_row(row);
    return out;
}

struct Case {
    // A view is enough here because the tables using this type hold string literals, which live as
    // long as the program.
    std::string_view json;
    std::string expected;
};

}  // namespace

TEST(DecodeTree, Rows) {
    // Styles inside cells follow slightly different rules from styles of columns. A font with six
    // elements is reported here as "expected 5 elements in sequence", and {"left":{}} is accepted
    // as an alignment; the column cases further down expect another message for the first and a
    // fault for the second. In [[["blank"]],null,20.5] the nesting is row, cell list, cell,
    // followed by an unset level and the height.
    const std::vector<Case> cases = {
        {R"({"cells":[]})", "ok: row([],-,-,-)"},
        {R"({"cells":[{"type":"number","value":1}],"outlineLevel":2,"height":15,"isTotal":true})",
         "ok: row([number 1.0 - -],2,15.0,true)"},
        {R"([[["blank"]],null,20.5])", "ok: row([blank -],-,20.5,-)"},
        {R"({"cells":[],"bogus":1})", "unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal`"},
        {R"({"height":20})", "missing field `cells`"},
        {"null", "invalid type: null, expected struct Row"},
        {"[]", "invalid length 0, expected struct Row with 4 elements"},
        {R"([[],1,2,true,4])", "invalid length 5, expected fewer elements in array"},
        {R"([[],"x",2,3,4])", "invalid type: string \"x\", expected u32"},
        {R"({"cells":null})", "invalid type: null, expected a sequence"},
        {R"({"cells":[{"type":"string"}]})", "missing field `value`"},
        {R"({"cells":[{"type":"blank","style":{"font":[1,2,3,4,5,6]}}]})", "invalid type: integer `1`, expected a boolean"},
        {R"({"cells":[{"type":"blank","style":{"font":[true,false,11,"#000000","Arial",1]}}]})",
         "invalid length 6, expected 5 elements in sequence"},
        {R"({"cells":[{"type":"blank","style":{"align":{"horizontal":{"left":{}}}}}]})",
         "ok: row([blank style(-,-,align(#0,-,-),-)],-,-,-)"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded<model::Row>(c.json, show_row), c.expected) << c.json;
    EXPECT_EQ(decoded<std::vector<model::Row>>("null", rows_shown), "invalid type: null, expected a sequence");
    // One bad element fails the whole list; the row decoded before it is not returned.
    EXPECT_EQ(decoded<std::vector<model::Row>>(R"([{"cells":[]},null])", rows_shown), "invalid type: null, expected struct Row");
    EXPECT_EQ(decoded<std::vector<model::Row>>(R"([{"cells":[]},[[]]])", rows_shown), "ok: row([],-,-,-)row([],-,-,-)");
}

// With "note" ahead of "type", the decoder meets the deep member before it can tell what kind of
// cell it is in. It must still get past a million levels and find the tag afterwards.
TEST(DecodeTree, ADeepIgnoredCellMemberBeforeTheTag) {
    JsonValue deep = JsonArray{};
    JsonValue* cur = &deep;
    // Builds from the inside: each pass puts an empty array into the innermost one and steps into
    // it. An array gets just one element and is not appended to again, so the element cur points
    // to stays in place.
    for (int i = 0; i < 1000000; ++i) {
        cur->as_array().emplace_back(JsonArray{});
        cur = &cur->as_array().back();
    }
    JsonObject cell;
    // The order of these two members is the point of the test; swapping them would repeat the
    // earlier case with the tag first.
    cell.emplace_back("note", std::move(deep));
    cell.emplace_back("type", JsonValue("blank"));
    JsonArray cells;
    cells.emplace_back(std::move(cell));
    JsonObject row;
    row.emplace_back("cells", std::move(cells));
    auto decoded_row = decode::from_tree<model::Row>(JsonValue(std::move(row)));
    ASSERT_TRUE(decoded_row);
    EXPECT_EQ(show_row(*decoded_row), "row([blank -],-,-,-)");
}

TEST(DecodeTree, SheetsColumnsPanesAndMerges) {
    // Hides the file-level helper of the same name and takes the JSON of a complete sheet, not a
    // list of members. Lists are shown by their size and the optional parts just as present or
    // not.
    auto sheet = [](std::string_view j) {
        return decoded<model::Sheet>(j, [](const model::Sheet& s) {
            return s.name + " cols=" + std::to_string(s.columns.size()) + " rows=" + std::to_string(s.rows.size()) +
                   " merges=" + std::to_string(s.merges.size()) + " freeze=" + (s.freeze ? "yes" : "-") +
                   " outline=" + (s.outline ? "yes" : "-");
        });
    };
    EXPECT_EQ(sheet(R"({"name":"Data"})"), "ok: Data cols=0 rows=0 merges=0 freeze=- outline=-");
    EXPECT_EQ(sheet(R"({"name":"S","rows":null})"), "invalid type: null, expected a sequence");
    // Null and an empty object differ: freeze stays unset, while outline exists with nothing set
    // in it.
    EXPECT_EQ(sheet(R"({"name":"S","freeze":null,"outline":{}})"), "ok: S cols=0 rows=0 merges=0 freeze=- outline=yes");
    EXPECT_EQ(sheet(R"({"name":"S","freeze":{"row":1}})"), "unknown field `row`, expected `rows` or `cols`");
    // By position this is the name, one empty column, one row with an empty cell list, one merge
    // and a freeze with 1 row. The array ends before outline, which stays unset.
    EXPECT_EQ(sheet(R"(["S",[{}],[[[]]],["A1:B2"],[1]])"), "ok: S cols=1 rows=1 merges=1 freeze=yes outline=-");

    auto count = [](const auto& v) { return std::to_string(v.size()); };
    auto columns = [&](std::string_view j) { return decoded<std::vector<model::Column>>(j, count); };
    // An empty array is a valid column because no field of a column is required. The same input
    // for a row or a sheet is a length fault, since cells and name must be there.
    EXPECT_EQ(columns("[{},[]]"), "ok: 2");
    EXPECT_EQ(columns("[null]"), "invalid type: null, expected struct Column");
    EXPECT_EQ(columns(R"([{"style":{"align":{"horizontal":5}}}])"), "invalid type: integer `5`, expected string or map");
    // In a column the value under the variant name must be null, so even an empty object is
    // refused.
    EXPECT_EQ(columns(R"([{"style":{"align":{"horizontal":{"left":{}}}}}])"), "invalid type: map, expected unit");
    EXPECT_EQ(columns(R"([{"style":{"font":[true,false,11,"#000000","Arial",1]}}])"),
              "invalid length 6, expected fewer elements in array");
    EXPECT_EQ(columns("{}"), "invalid type: map, expected a sequence");

    // Prints rows, then cols, so the one-element array [7] gives "7,-".
    auto freeze = [](std::string_view j) {
        return decoded<std::optional<model::Freeze>>(j, [](const std::optional<model::Freeze>& f) {
            return f ? cells_support::show_opt(f->rows) + "," + cells_support::show_opt(f->cols) : "-";
        });
    };
    EXPECT_EQ(freeze("null"), "ok: -");
    EXPECT_EQ(freeze("[7]"), "ok: 7,-");
    EXPECT_EQ(freeze("[7,8,9]"), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(freeze(R"({"rows":4294967296})"), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(freeze("\"x\""), "invalid type: string \"x\", expected struct Freeze");
    auto outline = [](std::string_view j) {
        return decoded<std::optional<model::Outline>>(j, [](const std::optional<model::Outline>& o) {
            return o ? cells_support::show_opt(o->columnsCollapsed) : "-";
        });
    };
    EXPECT_EQ(outline("null"), "ok: -");
    EXPECT_EQ(outline(R"({"columnsCollapsed":true})"), "ok: true");
    EXPECT_EQ(outline(R"({"collapsed":true})"), "unknown field `collapsed`, expected `columnsCollapsed`");
    EXPECT_EQ(outline("1"), "invalid type: integer `1`, expected struct Outline");

    // Ends each range with a semicolon, which makes the number of entries and their order visible
    // in the result.
    auto merges = [](std::string_view j) {
        return decoded<std::vector<std::string>>(j, [](const std::vector<std::string>& m) {
            std::string out;
            for (const auto& s : m) out += s + ";";
            return out;
        });
    };
    EXPECT_EQ(merges(R"(["A1:B2","C1:C9"])"), "ok: A1:B2;C1:C9;");
    EXPECT_EQ(merges(R"(["A1:B2",5])"), "invalid type: integer `5`, expected a string");
    // A bare string is not taken as a list of one.
    EXPECT_EQ(merges(R"("A1:B2")"), "invalid type: string \"A1:B2\", expected a sequence");
    EXPECT_EQ(merges("null"), "invalid type: null, expected a sequence");
}

TEST(DecodeTree, OptionalStylesEdgesEnumerationsAndFormats) {
    // Generic so that one lambda serves styles, edges and formats; the overloads of show choose
    // the rendering from the type.
    auto shown = [](const auto& r) { return show(r); };
    auto style = [&](std::string_view j) { return decoded<std::optional<model::CellStyle>>(j, shown); };
    EXPECT_EQ(style("null"), "ok: -");
    EXPECT_EQ(style(R"([null,"#00FF00"])"), "ok: style(-,'#00FF00',-,-)");
    EXPECT_EQ(style("[null,null,null,null,null]"), "invalid length 5, expected fewer elements in array");
    EXPECT_EQ(style(R"({"bogus":1})"), "unknown field `bogus`, expected one of `font`, `fill`, `align`, `border`");
    EXPECT_EQ(style("true"), "invalid type: boolean `true`, expected struct CellStyle");
    auto edge = [&](std::string_view j) { return decoded<std::optional<model::BorderEdge>>(j, shown); };
    EXPECT_EQ(edge("null"), "ok: -");
    EXPECT_EQ(edge(R"({"style":"medium","color":"#000000"})"), "ok: edge(#1,'#000000')");
    EXPECT_EQ(edge(R"({"width":1})"), "unknown field `width`, expected `style` or `color`");
    EXPECT_EQ(edge(R"(["thin",null,1])"), "invalid length 3, expected fewer elements in array");
    EXPECT_EQ(edge(R"({"color":5})"), "invalid type: integer `5`, expected a string");
    EXPECT_EQ(edge("5"), "invalid type: integer `5`, expected struct BorderEdge");
    // Enumerations print as a number counted from 0, in the order in which the messages list the
    // variants: "datetime" is #1 after "date", and "parens" is #1 after "red".
    auto variant = [](const auto& n) { return cells_support::show_enum(n); };
    auto neg = [&](std::string_view j) { return decoded<std::optional<model::Negative>>(j, variant); };
    EXPECT_EQ(neg("null"), "ok: -");
    // A variant can be written as its bare name or as an object with that name as its single key
    // and null as the value. The cases below break this form in turn: a value that is not null, an
    // array, and an object without a key.
    EXPECT_EQ(neg(R"({"parens":null})"), "ok: #1");
    EXPECT_EQ(neg(R"({"parens":{}})"), "invalid type: map, expected unit");
    EXPECT_EQ(neg("[]"), "invalid type: sequence, expected string or map");
    auto kind = [&](std::string_view j) { return decoded<std::optional<model::DateKind>>(j, variant); };
    EXPECT_EQ(kind(R"("datetime")"), "ok: #1");
    EXPECT_EQ(kind(R"({})"), "invalid value: map, expected map with a single key");
    auto u32 = [](std::string_view j) {
        return decoded<std::optional<std::uint32_t>>(j, [](const auto& n) { return cells_support::show_opt(n); });
    };
    EXPECT_EQ(u32("null"), "ok: -");
    EXPECT_EQ(u32("4294967295"), "ok: 4294967295");
    EXPECT_EQ(u32("2"), "ok: 2");
    EXPECT_EQ(u32("-1"), "invalid value: integer `-1`, expected u32");
    // A whole float is still a float: 1.0 gets the same kind of fault as 1.5. By contrast, -1
    // above has the right type and is refused for its value.
    EXPECT_EQ(u32("1.0"), "invalid type: floating point `1.0`, expected u32");
    EXPECT_EQ(u32("1.5"), "invalid type: floating point `1.5`, expected u32");
    EXPECT_EQ(u32("\"2\""), "invalid type: string \"2\", expected u32");

    // The formats of column specifications (a fault in a number or date format only drops it).
    auto number = [&](std::string_view j) { return decoded<std::optional<model::NumberFormat>>(j, shown); };
    EXPECT_EQ(number(R"({"decimals":2})"), "ok: numfmt(2,-,-,-)");
    // An empty object yields a format with all four fields unset, which is distinct from the empty
    // optional that null gives.
    EXPECT_EQ(number("{}"), "ok: numfmt(-,-,-,-)");
    EXPECT_EQ(number("\"x\""), "invalid type: string \"x\", expected struct NumberFormat");
    EXPECT_EQ(number("null"), "ok: -");
    EXPECT_EQ(number(R"({"negative":"blue"})"), "unknown variant `blue`, expected one of `red`, `parens`, `minus`, `red-parens`");
    EXPECT_EQ(number(R"({"decimals":2,"bogus":1})"),
              "unknown field `bogus`, expected one of `decimals`, `grouped`, `negative`, `raw`");
    auto date = [&](std::string_view j) { return decoded<std::optional<model::DateFormat>>(j, shown); };
    EXPECT_EQ(date(R"({"kind":"month-year"})"), "ok: datefmt(#2,-)");
    EXPECT_EQ(date(R"({"kind":"time"})"), "unknown variant `time`, expected one of `date`, `datetime`, `month-year`");
    // Decoded as a plain record and not as an optional, so null is a fault here, unlike for the
    // number format. The code is the one field that must be present, which is why {} is refused
    // too.
    auto currency = [&](std::string_view j) { return decoded<model::CurrencyFormat>(j, shown); };
    EXPECT_EQ(currency(R"({"code":"USD"})"), "ok: curfmt('USD',-,-,-,-)");
    EXPECT_EQ(currency(R"({"code":"USD","negative":"blue"})"),
              "unknown variant `blue`, expected one of `red`, `parens`, `minus`, `red-parens`");
    EXPECT_EQ(currency("{}"), "missing field `code`");
    EXPECT_EQ(currency("null"), "invalid type: null, expected struct CurrencyFormat");
    EXPECT_EQ(currency("[]"), "invalid length 0, expected struct CurrencyFormat with 5 elements");
    EXPECT_EQ(currency(R"(["USD",null,null,null,null,1])"), "invalid length 6, expected fewer elements in array");
    // The symbol field is a flag, so text is refused.
    EXPECT_EQ(currency(R"({"code":"USD","symbol":"no"})"), "invalid type: string \"no\", expected a boolean");
}
