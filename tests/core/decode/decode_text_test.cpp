// Whole workbooks decoded from JSON text: messages, codes, positions and fault order.
#include <gtest/gtest.h>

#include <string>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/write/validate.hpp"
#include "cells_support.hpp"

using namespace brelvo_core;

namespace {

// "ok" or "Code: message".
std::string outcome(std::string_view text) {
    // The result is used as a bool first and its error is read further down, once the decode is
    // known to have failed.
    auto wb = validate::from_json_str(text);
    if (wb) return "ok";
    // The code name goes in front so that a table entry pins the class of the fault as well as its
    // wording and position. "[]" gives SchemaViolation, while "[null,null,[],1]" gives
    // InvalidJson, although both are arrays of the wrong length.
    return std::string(error::code_name(wb.error().code)) + ": " + wb.error().message;
}

// Puts the body into a one-sheet workbook, after the name. The text ahead of the body is 23 bytes
// long, so the body starts at column 24 and the columns expected in the tables are counted from
// there. For "freeze":nul the key fills 24 to 31, the colon 32 and nul 33 to 35, so the closing
// brace at column 36 is where the last letter of null was expected. The body must not be empty, as
// a comma already stands before it.
std::string sheet(const std::string& body) { return R"({"sheets":[{"name":"S",)" + body + "}]}"; }

}  // namespace

// Covers the outermost value and the step into the first sheet. A struct may be written as an
// object or as an array of its members in order. Null passes for schemaVersion and locale but not
// for sheets, so the array form of a workbook needs three elements, while a sheet is complete with
// its name alone, as in ["Data"].
TEST(DecodeText, EntryPointFaults) {
    struct Case {
        // A std::string, so that a row can hold raw bytes such as a byte order mark, which is
        // refused as the start of a value at column 1.
        std::string text;
        // The exact string that outcome() returns, position included, so a change of wording or of
        // column breaks the row.
        std::string expected;
    };
    // Columns count the bytes consumed so far, so empty text fails at column 0 and three spaces at
    // column 3. A repeated key is reported at its closing quote: in the row with two sheets
    // members the second key fills columns 26 to 33, and 33 is expected. After the last element of
    // an array form, a comma followed by a bracket is a trailing comma, and a comma followed by
    // anything else, or by the end of the text, is trailing characters.
    const Case cases[] = {
        {"", "InvalidJson: EOF while parsing a value at line 1 column 0"},
        {"   ", "InvalidJson: EOF while parsing a value at line 1 column 3"},
        {"{}", "SchemaViolation: missing field `sheets` at line 1 column 2"},
        {R"({"sheets":[]})", "ok"},
        {"{\"sheets\":[]}\n\n  \t\r", "ok"},
        {R"({"sheets":[]} x)", "InvalidJson: trailing characters at line 1 column 15"},
        {"5", "SchemaViolation: invalid type: integer `5`, expected struct Workbook at line 1 column 1"},
        {"x", "InvalidJson: expected value at line 1 column 1"},
        {"\xEF\xBB\xBF{\"sheets\":[]}", "InvalidJson: expected value at line 1 column 1"},
        {"null", "SchemaViolation: invalid type: null, expected struct Workbook at line 1 column 4"},
        {R"({"sheets":[],"extra":1})",
         "SchemaViolation: unknown field `extra`, expected one of `schemaVersion`, `locale`, `sheets` at line 1 column 20"},
        {"[null,null,[]]", "ok"},
        {"[null,null]", "SchemaViolation: invalid length 2, expected struct Workbook with 3 elements at line 1 column 11"},
        {"[]", "SchemaViolation: invalid length 0, expected struct Workbook with 3 elements at line 1 column 2"},
        {"[null,null,[],1]", "InvalidJson: trailing characters at line 1 column 15"},
        {"[null,null,[],]", "InvalidJson: trailing comma at line 1 column 15"},
        {"[null,null,[],", "InvalidJson: trailing characters at line 1 column 14"},
        {"[null,null,[]", "InvalidJson: EOF while parsing a list at line 1 column 13"},
        {R"({"sheets": null})", "SchemaViolation: invalid type: null, expected a sequence at line 1 column 15"},
        {R"({"sheets":[{"name":"A"}],"sheets":[]})", "SchemaViolation: duplicate field `sheets` at line 1 column 33"},
        {R"({"sheets":[{}]})", "SchemaViolation: missing field `name` at line 1 column 13"},
        {R"({"sheets":[[]]})", "SchemaViolation: invalid length 0, expected struct Sheet with 6 elements at line 1 column 13"},
        {R"({"sheets":[["Data"]]})", "ok"},
        {R"({"sheets":[["Data",[],[],[],null,null,1]]})", "InvalidJson: trailing characters at line 1 column 39"},
        {R"({"sheets":[5]})", "SchemaViolation: invalid type: integer `5`, expected struct Sheet at line 1 column 12"},
        {R"({"sheets":[{"name":null}]})", "SchemaViolation: invalid type: null, expected a string at line 1 column 23"},
        {R"({"schemaVersion":1,"sheets":[]})", "SchemaViolation: invalid type: integer `1`, expected a string at line 1 column 18"},
        {R"({"schemaVersion":null,"locale":null,"sheets":[]})", "ok"},
    };
    // EXPECT_EQ does not stop the loop, so one run shows each row that differs, with its input
    // printed beside it.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// Covers the optional members of a sheet and the structs below them. Null is accepted for freeze
// but not for columns, nor as an element of columns, rows or merges. An empty object or array is
// accepted for freeze, since neither of its members is required.
TEST(DecodeText, SheetMembers) {
    struct Case {
        // The complete document. Rows that must end early or break the outer braces spell it out,
        // because sheet() would add the closing characters: a cut-off nul ends at column 35 as
        // EOF, whereas the wrapped one fails at column 36 as a bad ident.
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {sheet(R"("freeze":nul)"), "InvalidJson: expected ident at line 1 column 36"},
        {R"({"sheets":[{"name":"S","freeze":nul)", "InvalidJson: EOF while parsing a value at line 1 column 35"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":01}}]})", "InvalidJson: invalid number at line 1 column 42"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1e}}]})", "InvalidJson: invalid number at line 1 column 43"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":-x}}]})", "InvalidJson: invalid number at line 1 column 42"},
        {R"({"sheets":[{"name":"S","columns":[{"width":1e400}]}]})", "InvalidJson: number out of range at line 1 column 48"},
        {R"({"sheets":[{"name":"S","columns":[{"width":1e-400}]}]})", "ok"},
        {R"({"sheets":[{"name":"S","merges":["A1:B2",]}]})", "InvalidJson: trailing comma at line 1 column 42"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1,}}]})", "InvalidJson: trailing comma at line 1 column 43"},
        {R"({"sheets":[{"name":"S","freeze":{"rows" 1}}]})", "InvalidJson: expected `:` at line 1 column 41"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1 "cols":2}}]})", "InvalidJson: expected `,` or `}` at line 1 column 43"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1,2:3}}]})", "InvalidJson: key must be a string at line 1 column 43"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1})", "InvalidJson: EOF while parsing an object at line 1 column 42"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1}},)", "InvalidJson: EOF while parsing a value at line 1 column 44"},
        {R"({"sheets":[{"name":"S","merges":["A1")", "InvalidJson: EOF while parsing a list at line 1 column 37"},
        {"{\"sheets\":[{\"name\":\"S\",\"merges\":[\"A1\nB2\"]}]}",
         "InvalidJson: control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {R"({"sheets":[{"name":"S","merges":["\x"]}]})", "InvalidJson: invalid escape at line 1 column 36"},
        {"{\"sheets\":[{\"name\":\"\xC3\x9C\",\"freeze\":5}]}",
         "SchemaViolation: invalid type: integer `5`, expected struct Freeze at line 1 column 34"},
        {sheet(R"("freeze":null)"), "ok"},
        {sheet(R"("freeze":{})"), "ok"},
        {sheet(R"("freeze":[])"), "ok"},
        {sheet(R"("freeze":[7,null])"), "ok"},
        {R"({"sheets":[{"name":"S","freeze":[1,2,3]}]})", "InvalidJson: trailing characters at line 1 column 38"},
        {R"({"sheets":[{"name":"S","freeze":[1,"x",3]}]})",
         "SchemaViolation: invalid type: string \"x\", expected u32 at line 1 column 38"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1,"rows":2}}]})",
         "SchemaViolation: duplicate field `rows` at line 1 column 48"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":null,"rows":2}}]})",
         "SchemaViolation: duplicate field `rows` at line 1 column 51"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1,"r\u006fws":2}}]})",
         "SchemaViolation: duplicate field `rows` at line 1 column 53"},
        {R"({"sheets":[{"name":"S","freeze":{"row":1}}]})",
         "SchemaViolation: unknown field `row`, expected `rows` or `cols` at line 1 column 38"},
        {R"({"sheets":[{"name":"S","freeze":{"Rows":1}}]})",
         "SchemaViolation: unknown field `Rows`, expected `rows` or `cols` at line 1 column 39"},
        {R"({"sheets":[{"name":"S","freeze":{"bogus" 1}}]})",
         "SchemaViolation: unknown field `bogus`, expected `rows` or `cols` at line 1 column 41"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":1,"rows")",
         "SchemaViolation: duplicate field `rows` at line 1 column 48"},
        {R"({"sheets":[{"name":"S","columns":[{"width":[1,)",
         "SchemaViolation: invalid type: sequence, expected f64 at line 1 column 43"},
        {R"({"sheets":[{"name":"S","columns":[{"style":{"align":{"horizontal":5}}}]}]})",
         "InvalidJson: expected value at line 1 column 67"},
        {R"({"sheets":[{"name":"S","columns":[{"style":{"align":{"horizontal":true}}}]}]})",
         "InvalidJson: expected value at line 1 column 67"},
        {R"({"sheets":[{"name":"S","columns":[{"style":{"align":{"horizontal":"middle"}}}]}]})",
         "SchemaViolation: unknown variant `middle`, expected one of `left`, `center`, `right` at line 1 column 74"},
        {R"({"sheets":[{"name":"S","columns":[{"style":{"align":{"horizontal":{"center":null}}}}]}]})", "ok"},
        {R"({"sheets":[{"name":"S","columns":[{"style":{"align":{"horizontal":{"center":1}}}}]}]})",
         "SchemaViolation: invalid type: integer `1`, expected unit at line 1 column 77"},
        {R"({"sheets":[{"name":"S","columns":[{"style":{"align":{"vertical":{"top":null,"bottom":null}}}}]}]})",
         "InvalidJson: expected value at line 1 column 75"},
        {R"({"sheets":[{"name":"S","columns":[{"width":"10"}]}]})",
         "SchemaViolation: invalid type: string \"10\", expected f64 at line 1 column 47"},
        {R"({"sheets":[{"name":"S","columns":[{"outlineLevel":1.0}]}]})",
         "SchemaViolation: invalid type: floating point `1.0`, expected u32 at line 1 column 53"},
        {R"({"sheets":[{"name":"S","columns":[{"outlineLevel":4294967296}]}]})",
         "SchemaViolation: invalid value: integer `4294967296`, expected u32 at line 1 column 60"},
        {R"({"sheets":[{"name":"S","columns":[{"outlineLevel":4294967295}]}]})", "ok"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":-1}}]})",
         "SchemaViolation: invalid value: integer `-1`, expected u32 at line 1 column 42"},
        {R"({"sheets":[{"name":"S","freeze":{"rows":-0}}]})",
         "SchemaViolation: invalid type: floating point `-0.0`, expected u32 at line 1 column 42"},
        {R"({"sheets":[{"name":"S","columns":{}}]})", "SchemaViolation: invalid type: map, expected a sequence at line 1 column 33"},
        {"{\n  \"sheets\": [\n    {\"name\": \"S\", \"outline\": {\"columnsCollapsed\": \"yes\"}}\n  ]\n}",
         "SchemaViolation: invalid type: string \"yes\", expected a boolean at line 3 column 55"},
        {"{\"sheets\":[{\"name\":\"S\",\r\"freeze\":5}]}",
         "SchemaViolation: invalid type: integer `5`, expected struct Freeze at line 1 column 34"},
        {sheet(R"("columns":null)"), "SchemaViolation: invalid type: null, expected a sequence at line 1 column 37"},
        {sheet(R"("columns":[null])"), "SchemaViolation: invalid type: null, expected struct Column at line 1 column 38"},
        {sheet(R"("merges":["A1",5])"), "SchemaViolation: invalid type: integer `5`, expected a string at line 1 column 39"},
        {sheet(R"("merges":[null])"), "SchemaViolation: invalid type: null, expected a string at line 1 column 37"},
        {sheet(R"("rows":[null])"), "SchemaViolation: invalid type: null, expected struct Row at line 1 column 35"},
        {sheet(R"("outline":{"collapsed":true})"),
         "SchemaViolation: unknown field `collapsed`, expected `columnsCollapsed` at line 1 column 45"},
        {sheet(R"("columns":[{"style":{"border":{"":1}}}])"),
         "SchemaViolation: unknown field ``, expected one of `top`, `bottom`, `left`, `right` at line 1 column 56"},
        {sheet(R"("columns":[{"style":{"font":{"a`b":1}}}])"),
         "SchemaViolation: unknown field `a`b`, expected one of `bold`, `italic`, `size`, `color`, `name` at line 1 column 57"},
        {sheet(R"("columns":[{"style":[null,"#FF0000"]}])"), "ok"},
        {sheet(R"("columns":[{"style":[null,null,null,null,5]}])"), "InvalidJson: trailing characters at line 1 column 65"},
        {sheet(R"("columns":[{"style":{"border":{"top":{"style":"thin","color":"000000"}}}}])"), "ok"},
        {sheet(R"("columns":[{"style":{"border":{"top":{"width":1}}}}])"),
         "SchemaViolation: unknown field `width`, expected `style` or `color` at line 1 column 68"},
        {sheet(R"("columns":[{"style":{"font":{"bold":1}}}])"),
         "SchemaViolation: invalid type: integer `1`, expected a boolean at line 1 column 60"},
        {sheet(R"("columns":[[]])"), "ok"},
    };
    // The table mixes wrapped and spelled-out documents, so the full text is printed with a
    // failure to let its columns be counted.
    for (const auto& c : cases) EXPECT_EQ(outcome(c.text), c.expected) << c.text;
}

// Pins which fault wins when a row holds several. Members are decoded in text order and the first
// fault ends the work: with bogus before a bad cells the unknown field is reported, and with the
// two swapped the type of cells is. An unknown key is refused at its closing quote, before its
// value is looked at, so even @@@ after it goes unnoticed.
TEST(DecodeText, RowsAndFaultOrder) {
    struct Case {
        // One element of the rows array, in object or array form, without the workbook around it.
        std::string row;
        std::string expected;
    };
    // The wrapper puts 31 bytes ahead of the row, so the row starts at column 32. A missing cells
    // is known at the closing brace, which for {} is column 33. In [[],1,2,true,4] the four
    // members end at column 43, the comma is 44 and the surplus 4 is reported at 45. With "x" as
    // the second element the type fault at column 38 comes first, and the surplus element is never
    // reached.
    const Case cases[] = {
        {R"({"cells":[]})", "ok"},
        {"{}", "SchemaViolation: missing field `cells` at line 1 column 33"},
        {R"({"bogus":1})",
         "SchemaViolation: unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal` at line 1 column 39"},
        {R"({"Cells":[]})",
         "SchemaViolation: unknown field `Cells`, expected one of `cells`, `outlineLevel`, `height`, `isTotal` at line 1 column 39"},
        {R"({"bogus":1,"cells":5})",
         "SchemaViolation: unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal` at line 1 column 39"},
        {R"({"bogus":@@@)",
         "SchemaViolation: unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal` at line 1 column 39"},
        {R"({"cells":5,"bogus":1})", "SchemaViolation: invalid type: integer `5`, expected a sequence at line 1 column 41"},
        {R"({"cells":null})", "SchemaViolation: invalid type: null, expected a sequence at line 1 column 44"},
        {R"({"cells":[],"height":null})", "ok"},
        {R"({"cells":[],"isTotal":null,"isTotal":true})", "SchemaViolation: duplicate field `isTotal` at line 1 column 67"},
        {R"({"cells":[],"outlineLevel":4294967295})", "ok"},
        {R"({"cells":[],"outlineLevel":2.0})",
         "SchemaViolation: invalid type: floating point `2.0`, expected u32 at line 1 column 61"},
        {R"({"cells":[],"height":15})", "ok"},
        {R"({"cells":[],"height":true})", "SchemaViolation: invalid type: boolean `true`, expected f64 at line 1 column 56"},
        {R"({"cells":[],"isTotal":1})", "SchemaViolation: invalid type: integer `1`, expected a boolean at line 1 column 54"},
        {"[]", "SchemaViolation: invalid length 0, expected struct Row with 4 elements at line 1 column 33"},
        {"[[]]", "ok"},
        {"[[],null,null,null]", "ok"},
        {"[[],2,15.5,true]", "ok"},
        {"[[],1,2,true,4]", "InvalidJson: trailing characters at line 1 column 45"},
        {R"([[],"x",2,3,4])", "SchemaViolation: invalid type: string \"x\", expected u32 at line 1 column 38"},
        {R"("r")", "SchemaViolation: invalid type: string \"r\", expected struct Row at line 1 column 34"},
        {R"({"cells":[{"type":"string"}]})", "SchemaViolation: missing field `value` at line 1 column 59"},
        {R"({"cells":[{"type":"strng","value":"x"}]})",
         "SchemaViolation: unknown variant `strng`, expected one of `string`, `number`, `currency`, `percent`, `date`, `boolean`, `blank` at line 1 column 56"},
    };
    for (const auto& c : cases) {
        // Built here and not with sheet(), so that each table entry is the row alone. Changing
        // this prefix shifts the expected columns.
        const std::string text = R"({"sheets":[{"name":"S","rows":[)" + c.row + "]}]}";
        EXPECT_EQ(outcome(text), c.expected) << text;
    }
}

// Checks the decoded values, not just success. The document mixes object and array forms at
// several depths, so a member stored in the wrong slot shows up as a wrong value.
TEST(DecodeText, Values) {
    auto wb = validate::from_json_str(R"({
        "schemaVersion": "1.0", "locale": "de-DE",
        "sheets": [{
            "name": "Data",
            "columns": [{"key": "a", "width": 10, "outlineLevel": 1, "hidden": true,
                         "style": {"font": {"bold": true, "size": 11, "color": "#FF0000", "name": "Arial"},
                                   "fill": "00FF00",
                                   "align": {"horizontal": "center", "vertical": "middle", "wrap": false},
                                   "border": {"top": {"style": "thin"}, "right": ["double", "000000"]}}},
                        [null, 9007199254740993]],
            "rows": [{"cells": [{"type": "string", "value": "x"}], "outlineLevel": 2, "height": 20, "isTotal": true},
                     [[]]],
            "merges": ["A1:B2", "C\u0031:D2"],
            "freeze": [1],
            "outline": {"columnsCollapsed": true}
        }, ["Two"]]
    })");
    // Fatal, because the checks below reach into the workbook, which exists only after a
    // successful decode.
    ASSERT_TRUE(wb) << wb.error().message;
    EXPECT_EQ(wb->schemaVersion, "1.0");
    EXPECT_EQ(wb->locale, "de-DE");
    // The sizes are asserted before indexing, so that a short list fails the test here instead of
    // reading past its end.
    ASSERT_EQ(wb->sheets.size(), 2u);
    const model::Sheet& s = wb->sheets[0];
    EXPECT_EQ(s.name, "Data");
    ASSERT_EQ(s.columns.size(), 2u);
    const model::Column& c = s.columns[0];
    EXPECT_EQ(c.key, "a");
    EXPECT_EQ(c.width, 10.0);
    EXPECT_EQ(c.outlineLevel, 1u);
    EXPECT_EQ(c.hidden, true);
    // The nested optionals are dereferenced below, so their presence has to be settled first.
    ASSERT_TRUE(c.style && c.style->font && c.style->align && c.style->border);
    EXPECT_EQ(c.style->font->bold, true);
    // A member left out stays unset, which differs from an explicit false such as wrap below.
    EXPECT_EQ(c.style->font->italic, std::nullopt);
    EXPECT_EQ(c.style->font->size, 11.0);
    EXPECT_EQ(c.style->font->color, "#FF0000");
    EXPECT_EQ(c.style->font->name, "Arial");
    EXPECT_EQ(c.style->fill, "00FF00");
    EXPECT_EQ(c.style->align->horizontal, model::HAlign::Center);
    EXPECT_EQ(c.style->align->vertical, model::VAlign::Middle);
    EXPECT_EQ(c.style->align->wrap, false);
    EXPECT_EQ(c.style->border->top->style, model::BorderStyle::Thin);
    EXPECT_FALSE(c.style->border->bottom);
    // The right border came in as the array ["double", "000000"], so style is its first slot and
    // color its second.
    EXPECT_EQ(c.style->border->right->style, model::BorderStyle::Double);
    EXPECT_EQ(c.style->border->right->color, "000000");
    // The input is 9007199254740993, which is 2^53 + 1 and has no exact double. It lies halfway
    // between two doubles and rounds to the even one, 9007199254740992, so a large integer given
    // for a width is converted and not refused.
    EXPECT_EQ(s.columns[1].width, 9007199254740992.0);
    // The second column is [null, 9007199254740993]. The null holds the place of key, which keeps
    // the number in the width slot.
    EXPECT_FALSE(s.columns[1].key);
    ASSERT_EQ(s.rows.size(), 2u);
    EXPECT_EQ(s.rows[0].cells.size(), 1u);
    EXPECT_EQ(s.rows[0].outlineLevel, 2u);
    EXPECT_EQ(s.rows[0].height, 20.0);
    EXPECT_EQ(s.rows[0].isTotal, true);
    EXPECT_TRUE(s.rows[1].cells.empty());
    // This row is [[]], just an empty cell list, and the members missing from the end of the array
    // stay unset.
    EXPECT_FALSE(s.rows[1].height);
    ASSERT_EQ(s.merges.size(), 2u);
    EXPECT_EQ(s.merges[1], "C1:D2");
    ASSERT_TRUE(s.freeze);
    EXPECT_EQ(s.freeze->rows, 1u);
    // The array [1] fills rows and leaves cols unset rather than zero.
    EXPECT_FALSE(s.freeze->cols);
    ASSERT_TRUE(s.outline);
    EXPECT_EQ(s.outline->columnsCollapsed, true);
    EXPECT_EQ(wb->sheets[1].name, "Two");
    EXPECT_TRUE(wb->sheets[1].rows.empty());
    EXPECT_FALSE(wb->sheets[1].freeze);
}

// A cell skips members it does not know, where a row or a sheet refuses them. The skipped value
// still counts towards the nesting limit.
TEST(DecodeText, NestingThroughAnIgnoredCellMember) {
    // Levels used around the member: document, sheets, sheet, rows, row, cells, cell = 7.
    auto doc = [](int inner) {
        // Opens and closes the same number of brackets, so the text is well formed at any depth
        // and the limit alone can make it fail.
        return R"({"sheets":[{"name":"S","rows":[{"cells":[{"type":"blank","note":)" + std::string(static_cast<std::size_t>(inner), '[') +
               std::string(static_cast<std::size_t>(inner), ']') + "}]}]}]}";
    };
    // 7 levels around the member and 120 inside it make 127, the deepest that is accepted. One
    // more makes 128 and is refused.
    EXPECT_EQ(outcome(doc(120)), "ok");
    const std::string deep = doc(121);
    // find() returns the 0-based offset of the first bracket, which equals the number of bytes
    // before it. That is 64 here, so the 121st bracket stands at column 64 + 121 = 185.
    const std::size_t bracket = deep.find(std::string(121, '[')) + 121;  // 1-based column of the 121st
    EXPECT_EQ(outcome(deep), "InvalidJson: recursion limit exceeded at line 1 column " + std::to_string(bracket));
}

// Decodes a bare list of rows, without a workbook around it. The error here is read with text(),
// which gives message and position without the code name that outcome() puts in front.
TEST(DecodeText, RowsFromText) {
    auto rows = decode::from_whole_text<std::vector<model::Row>>(R"([{"cells": [], "height": "x"}])");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "invalid type: string \"x\", expected f64 at line 1 column 28");
    // The value must be followed by nothing but whitespace. The list is complete after column 2,
    // the space is skipped, and the x at column 4 is reported.
    rows = decode::from_whole_text<std::vector<model::Row>>("[] x");
    ASSERT_FALSE(rows);
    EXPECT_EQ(rows.error().text(), "trailing characters at line 1 column 4");
    // Whitespace is allowed before, inside and after the list, and the two row forms may stand
    // side by side in it.
    rows = decode::from_whole_text<std::vector<model::Row>>(" [ [[]], {\"cells\":[]} ] ");
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 2u);

    struct Case {
        std::string text;
        const char* fault;
    };
    // The type of a cell is judged as it is read: a repeated type is reported at the closing quote
    // of the second key, column 34, and an unknown one at the end of its string, column 26. A
    // missing value shows only once the cell has been read through, so it is placed at the bracket
    // after the cell, column 29. A map where a list belongs is reported before its brace is
    // consumed, hence column 1 for a brace that follows one space.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {" {}", "invalid type: map, expected a sequence at line 1 column 1"},
        {R"([{"cells":[{"type":"string","type":"string","value":"a"}]}])", "duplicate field `type` at line 1 column 34"},
        {R"([{"cells":[{"type":"number"}]}])", "missing field `value` at line 1 column 29"},
        {R"([{"cells":[{"type":"bogus"}]}])",
         "unknown variant `bogus`, expected one of `string`, `number`, `currency`, `percent`, `date`, `boolean`, `blank` at line 1 column 26"},
        {R"([{"cells":[{"value":1}]}])", "missing field `type` at line 1 column 22"},
        {R"([{"cells":[5]}])", "invalid type: integer `5`, expected internally tagged enum Cell at line 1 column 12"},
        {R"([{"cells":5}])", "invalid type: integer `5`, expected a sequence at line 1 column 11"},
        {R"([{"cells":[],"isTotal":1}])", "invalid type: integer `1`, expected a boolean at line 1 column 24"},
        {R"([[[],1,2,true,4]])", "trailing characters at line 1 column 15"},
        {R"([{"cells":[]},])", "trailing comma at line 1 column 15"},
        // Four levels to the cell's ignored member, the 124th bracket inside it is the 128th.
        {R"([{"cells":[{"type":"blank","x":)" + std::string(124, '['), "recursion limit exceeded at line 1 column 155"},
    };
    for (const auto& c : cases) {
        auto got = decode::from_whole_text<std::vector<model::Row>>(c.text);
        // Fatal, since the next line reads the error, which a successful decode does not have. The
        // table must therefore hold failing inputs only.
        ASSERT_FALSE(got) << c.text;
        EXPECT_EQ(got.error().text(), c.fault) << c.text;
    }
    // Null leaves isTotal unset. It is neither a type fault, as 1 is, nor a stored false.
    auto flag = decode::from_whole_text<std::vector<model::Row>>(R"([{"cells":[],"isTotal":null}])");
    ASSERT_TRUE(flag);
    EXPECT_FALSE((*flag)[0].isTotal);
}

// Runs failing and successful inputs through one table by turning either result into a string.
TEST(DecodeText, ListsOfRows) {
    auto rows_of = [](std::string_view text) -> std::string {
        auto got = decode::from_whole_text<std::vector<model::Row>>(text);
        // The error text carries no prefix, so it cannot be mistaken for a result that starts with
        // "ok: ".
        if (!got) return got.error().text();
        // An empty list adds nothing after this prefix, so " [ ] \n" is expected as "ok: " with
        // the trailing space.
        std::string out = "ok: ";
        // Each row prints its cells, outlineLevel, height and isTotal in that order, with "-" for
        // an unset member. A row ending in 1,null,false therefore prints as 1,-,false, which keeps
        // an explicit false apart from a missing one.
        for (const auto& row : *got)
            out += "row(" + cells_support::show(row.cells) + "," + cells_support::show_opt(row.outlineLevel) + "," +
                   cells_support::show_opt(row.height) + "," + cells_support::show_opt(row.isTotal) + ")";
        return out;
    };
    struct Case {
        std::string text;
        std::string expected;
    };
    // A fault inside a cell's style is placed after the cell. The second fill key ends at column
    // 59, but the duplicate is reported at column 72, the bracket that follows the cell. The
    // message can differ from that of a column style too: a horizontal of 5 gives "expected string
    // or map" here and "expected value" in a column. Cells also have an array form, such as
    // ["number",1.5], and it may be mixed with objects in one list.
    const Case cases[] = {
        {R"([{"cells": [], "height": "x"}])", "invalid type: string \"x\", expected f64 at line 1 column 28"},
        {"[] x", "trailing characters at line 1 column 4"},
        {" [ ] \n", "ok: "},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"{}", "invalid type: map, expected a sequence at line 1 column 0"},
        {R"([{"cells":[],"isTotal":1}])", "invalid type: integer `1`, expected a boolean at line 1 column 24"},
        {R"([{"cells":[],"isTotal":null}])", "ok: row([],-,-,-)"},
        {R"([{"cells":[],"isTotal":false}])", "ok: row([],-,-,false)"},
        {R"([{"cells":[],"isTotal":nul}])", "expected ident at line 1 column 27"},
        {R"([{"cells":[],"outlineLevel":-0}])", "invalid type: floating point `-0.0`, expected u32 at line 1 column 30"},
        {R"([{"cells":[{"type":"blank","style":{"fill":"#FF0000","fill":"#00FF00"}}]}])",
         "duplicate field `fill` at line 1 column 72"},
        {R"([[[["number",1.5],{"type":"currency","value":1250,"currency":{"code":"EUR"}}],1,null,false]])",
         "ok: row([number 1.5 - -; currency 1250 curfmt('EUR',-,-,-,-) -],1,-,false)"},
        {R"([{"cells":[{"type":"blank","style":{"align":{"horizontal":5}}}]}])",
         "invalid type: integer `5`, expected string or map at line 1 column 63"},
    };
    // Compares whole strings, so a member that is wrongly set or wrongly left out fails the case
    // even when the decode itself succeeds.
    for (const auto& c : cases) EXPECT_EQ(rows_of(c.text), c.expected) << c.text;
}
