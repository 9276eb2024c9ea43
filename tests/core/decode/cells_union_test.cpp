/*
 * Checks the decoding of one cell, written either as an object with a `type` member or as an array
 * led by its tag, and of lists of cells. One table of inputs and outcomes runs through both the
 * JsonValue source and the JSON text source, which must agree once positions are removed. A second
 * table holds what only text can show: exact line and column, syntax faults and where the reader
 * stops. Seeded random cells then compare the two sources against each other, and a last helper
 * decodes a variant's body without its tag. Outcomes are compared as strings rendered by
 * cells_support, so a change of wording or rendering there shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "cells_support.hpp"

using namespace brelvo_core;
using namespace brelvo_core::model;
using cells_support::fault_of;
using cells_support::outcome;
using cells_support::tree;

namespace {

// One input and its rendered outcome. The input is a view, which suits the string literals used in
// the tables; the outcome owns its text because some are joined with kTags at run time.
struct Case {
    std::string_view json;
    std::string expected;
};

// One cell through the list of cells over JSON text: "[cell]", the position removed.
std::string via_text(std::string_view cell) {
    // The brackets turn the cell into a list of one, so the text source is exercised through the
    // list decoder, which is the part that places faults of a cell's body.
    std::string text = "[" + std::string(cell) + "]";
    JsonReader r(text);
    auto got = decode::from_text<std::vector<Cell>>(r);
    if (!got) {
        std::string out = fault_of(got);
        // Searches from the end because the position is the last part of a fault's text. A fault
        // that carries no position gets a marker that matches no expectation, so a lost position
        // fails the test instead of passing unnoticed.
        auto at = out.rfind(" at line ");
        return at == std::string::npos ? out + " (no position)" : out.substr(0, at);
    }
    // Checked before indexing, so a list that decoded to no cell or to several gives a mismatch
    // rather than a read out of bounds.
    if (got->size() != 1) return "wrong count";
    return cells_support::show((*got)[0]);
}

// The list of cells starting after the first "cells": of a larger text, as the row decoder
// calls it; a success also reports where the reader was left.
std::string cells_in(std::string_view doc) {
    JsonReader r(doc);
    // The 8 is the length of `"cells":` with its quotes and colon. In `{"cells":[]}` the key is
    // found at 1, so reading starts at 9, on the bracket. The document must contain the key
    // exactly so, without a space before the colon, because npos + 8 would wrap round to 7.
    // Columns in faults still count from the start of the whole document.
    r.pos = doc.find("\"cells\":") + 8;
    auto got = decode::from_text<std::vector<Cell>>(r);
    if (!got) return fault_of(got);
    // The offset after `@` is zero-based and points just past the list's closing bracket: for
    // `{"cells":[]}` it is 11, the index of the final brace.
    return cells_support::show(*got) + " @" + std::to_string(r.pos);
}

// Has to stay above kBoth. Both are built at run time, and within one source file such objects are
// initialized in order of definition, so a table placed first would join an unconstructed string.
const std::string kTags = "expected one of `string`, `number`, `currency`, `percent`, `date`, `boolean`, `blank`";

// Outcomes shared by the JSON value source and the JSON text source (positions aside).
const std::vector<Case> kBoth = {
    {R"({"type":"string","value":"Total"})", "string 'Total' -"},
    {R"({"value":"Total","type":"string"})", "string 'Total' -"},
    {R"(["string","Total"])", "string 'Total' -"},
    {R"({"type":"string","value":"x","format":{"decimals":2},"note":[1,2,3]})", "string 'x' -"},
    {R"({"type":"string","value":""})", "string '' -"},
    {R"({"type":"string","value":"x","style":{"fill":"#FF0000"}})", "string 'x' style(-,'#FF0000',-,-)"},
    {R"({"type":"blank","value":5})", "blank -"},
    {R"({"type":"blank","note":"x"})", "blank -"},
    {R"({"type":"blank"})", "blank -"},
    {R"(["blank"])", "blank -"},
    {R"(["blank",null])", "blank -"},
    {R"(["blank",{}])", "blank style(-,-,-,-)"},
    {R"(["blank",null,1])", "[data] invalid length 2, expected 1 element in sequence"},
    {R"({"type":"blank","style":"bold"})", "[data] invalid type: string \"bold\", expected struct CellStyle"},
    {R"({"type":"blank","style":null})", "blank -"},
    {R"({"type":"blank","style":5})", "[data] invalid type: integer `5`, expected struct CellStyle"},
    {"{}", "[data] missing field `type`"},
    {"[]", "[data] missing field `type`"},
    {R"({"value":"x"})", "[data] missing field `type`"},
    {R"({"type":"String","value":"x"})", "[data] unknown variant `String`, " + kTags},
    {R"({"type":"","value":"x"})", "[data] unknown variant ``, " + kTags},
    {R"({"type":1})", "[data] invalid type: integer `1`, expected variant identifier"},
    {R"({"type":null})", "[data] invalid type: null, expected variant identifier"},
    {R"({"type":{}})", "[data] invalid type: map, expected variant identifier"},
    {R"({"type":["string"]})", "[data] invalid type: sequence, expected variant identifier"},
    {R"([1,"x"])", "[data] invalid type: integer `1`, expected variant identifier"},
    {R"(["strin","x"])", "[data] unknown variant `strin`, " + kTags},
    // The tag is judged before any member.
    {R"({"value":1,"style":5,"type":"bogus"})", "[data] unknown variant `bogus`, " + kTags},
    {R"({"style":5,"type":"string","value":"x"})", "[data] invalid type: integer `5`, expected struct CellStyle"},
    {R"({"type":"str\u0069ng","value":"x"})", "string 'x' -"},
    {"null", "[data] invalid type: null, expected internally tagged enum Cell"},
    {"true", "[data] invalid type: boolean `true`, expected internally tagged enum Cell"},
    {"false", "[data] invalid type: boolean `false`, expected internally tagged enum Cell"},
    {"5", "[data] invalid type: integer `5`, expected internally tagged enum Cell"},
    {"-1.5", "[data] invalid type: floating point `-1.5`, expected internally tagged enum Cell"},
    {"\"x\"", "[data] invalid type: string \"x\", expected internally tagged enum Cell"},
    {R"({"type":"string"})", "[data] missing field `value`"},
    {R"({"type":"string","value":null})", "[data] invalid type: null, expected a string"},
    {R"({"type":"string","value":12})", "[data] invalid type: integer `12`, expected a string"},
    {R"({"type":"string","style":{"bogus":true}})",
     "[data] unknown field `bogus`, expected one of `font`, `fill`, `align`, `border`"},
    {R"({"type":"string","value":"a","style":{"type":"x"}})",
     "[data] unknown field `type`, expected one of `font`, `fill`, `align`, `border`"},
    {R"({"type":"boolean","value":true})", "boolean true -"},
    {R"({"type":"boolean","value":1})", "[data] invalid type: integer `1`, expected a boolean"},
    {R"({"type":"boolean","value":null})", "[data] invalid type: null, expected a boolean"},
    {R"({"type":"boolean","value":"true"})", "[data] invalid type: string \"true\", expected a boolean"},
    {R"({"type":"boolean"})", "[data] missing field `value`"},
    {R"(["boolean"])", "[data] invalid length 0, expected struct variant Cell::Boolean with 2 elements"},
    {R"(["string"])", "[data] invalid length 0, expected struct variant Cell::String with 2 elements"},
    {R"(["string","a",null])", "string 'a' -"},
    {R"(["string","a",null,1])", "[data] invalid length 3, expected 2 elements in sequence"},
    {R"(["string",5,null,1])", "[data] invalid type: integer `5`, expected a string"},
    {R"(["boolean",false,{"font":{}}])", "boolean false style(font(-,-,-,-,-),-,-,-)"},
    // Numbers, currency amounts, percentages and dates.
    {R"({"type":"number","value":3})", "number 3.0 - -"},
    {R"({"type":"number","value":9007199254740993})", "number 9007199254740992.0 - -"},
    {R"({"type":"number","value":-2.5,"format":{"decimals":2,"grouped":false}})", "number -2.5 numfmt(2,false,-,-) -"},
    {R"({"type":"number","value":1,"format":{}})", "number 1.0 numfmt(-,-,-,-) -"},
    {R"({"type":"number","value":1,"format":null})", "number 1.0 - -"},
    {R"({"type":"number","value":1,"format":"0.00"})", "[data] invalid type: string \"0.00\", expected struct NumberFormat"},
    {R"({"type":"number","value":1,"format":{"decimals":2.0}})", "[data] invalid type: floating point `2.0`, expected u32"},
    {R"({"type":"number"})", "[data] missing field `value`"},
    {R"({"type":"number","value":null})", "[data] invalid type: null, expected f64"},
    {R"({"type":"number","value":true})", "[data] invalid type: boolean `true`, expected f64"},
    {R"({"type":"number","value":"1"})", "[data] invalid type: string \"1\", expected f64"},
    {R"({"type":"number","value":1,"decimals":2,"currency":{"code":"EUR"}})", "number 1.0 - -"},
    {R"({"type":"number","value":1,"decimals":"x","currency":null})", "number 1.0 - -"},
    {R"({"type":"percent","value":0.5,"decimals":-1})", "[data] invalid value: integer `-1`, expected u32"},
    {R"({"type":"percent","value":0.5,"decimals":1.5})", "[data] invalid type: floating point `1.5`, expected u32"},
    {R"({"type":"percent","value":0.5,"decimals":null})", "percent 0.5 - -"},
    {R"({"type":"percent","value":0.25,"decimals":0})", "percent 0.25 0 -"},
    {R"({"type":"percent","value":1,"format":{"x":1}})", "percent 1.0 - -"},
    {R"({"type":"currency","value":-250,"currency":{"code":"EUR"}})", "currency -250 curfmt('EUR',-,-,-,-) -"},
    {R"({"type":"currency","value":1250,"currency":["USD",null,2]})", "currency 1250 curfmt('USD',-,2,-,-) -"},
    {R"({"type":"currency","value":9223372036854775807,"currency":{"code":"EUR"}})",
     "currency 9223372036854775807 curfmt('EUR',-,-,-,-) -"},
    {R"({"type":"currency","value":-9223372036854775808,"currency":{"code":"EUR"}})",
     "currency -9223372036854775808 curfmt('EUR',-,-,-,-) -"},
    {R"({"type":"currency","value":9223372036854775808,"currency":{"code":"EUR"}})",
     "[data] invalid value: integer `9223372036854775808`, expected i64"},
    {R"({"type":"currency","value":18446744073709551615,"currency":{"code":"EUR"}})",
     "[data] invalid value: integer `18446744073709551615`, expected i64"},
    {R"({"type":"currency","value":12.5,"currency":{"code":"EUR"}})",
     "[data] invalid type: floating point `12.5`, expected i64"},
    {R"({"type":"currency","value":100.0,"currency":{"code":"EUR"}})",
     "[data] invalid type: floating point `100.0`, expected i64"},
    {R"({"type":"currency","value":1e2,"currency":{"code":"EUR"}})",
     "[data] invalid type: floating point `100.0`, expected i64"},
    {R"({"type":"currency","value":1.25e3,"currency":{"code":"EUR"}})",
     "[data] invalid type: floating point `1250.0`, expected i64"},
    {R"({"type":"currency","value":"100","currency":{"code":"EUR"}})",
     "[data] invalid type: string \"100\", expected i64"},
    {R"({"type":"currency","value":0,"currency":{"code":"EUR"}})", "currency 0 curfmt('EUR',-,-,-,-) -"},
    {R"({"type":"currency"})", "[data] missing field `value`"},
    {R"({"type":"currency","value":100})", "[data] missing field `currency`"},
    {R"({"type":"currency","currency":{"code":"EUR"}})", "[data] missing field `value`"},
    {R"({"type":"currency","value":100,"currency":null})", "[data] invalid type: null, expected struct CurrencyFormat"},
    {R"({"type":"currency","value":100,"currency":{}})", "[data] missing field `code`"},
    {R"({"type":"currency","value":100,"format":{"code":"EUR"}})", "[data] missing field `currency`"},
    {R"({"type":"date","value":45000})", "date serial 45000.0 - -"},
    {R"({"type":"date","value":-3})", "date serial -3.0 - -"},
    {R"({"type":"date","value":45000.5,"format":{"kind":"datetime"}})", "date serial 45000.5 datefmt(#1,-) -"},
    {R"({"type":"date","value":"2024-01-31"})", "date text '2024-01-31' - -"},
    {R"({"type":"date","value":"45000"})", "date text '45000' - -"},
    {R"({"type":"date","value":null})", "[data] data did not match any variant of untagged enum DateValue"},
    {R"({"type":"date","value":true})", "[data] data did not match any variant of untagged enum DateValue"},
    {R"({"type":"date","value":[]})", "[data] data did not match any variant of untagged enum DateValue"},
    {R"({"type":"date","value":{}})", "[data] data did not match any variant of untagged enum DateValue"},
    {R"({"type":"date","value":1,"format":{"kind":"time"}})",
     "[data] unknown variant `time`, expected one of `date`, `datetime`, `month-year`"},
    {R"(["number",1.5])", "number 1.5 - -"},
    {R"(["number",1.5,null,null])", "number 1.5 - -"},
    {R"(["number",1.5,[2],{"fill":"#000000"}])", "number 1.5 numfmt(2,-,-,-) style(-,'#000000',-,-)"},
    {R"(["number"])", "[data] invalid length 0, expected struct variant Cell::Number with 3 elements"},
    {R"(["date"])", "[data] invalid length 0, expected struct variant Cell::Date with 3 elements"},
    {R"(["percent"])", "[data] invalid length 0, expected struct variant Cell::Percent with 3 elements"},
    {R"(["currency"])", "[data] invalid length 0, expected struct variant Cell::Currency with 3 elements"},
    {R"(["currency",100])", "[data] invalid length 1, expected struct variant Cell::Currency with 3 elements"},
    {R"(["currency",1.5])", "[data] invalid type: floating point `1.5`, expected i64"},
    {R"(["currency",100,null])", "[data] invalid type: null, expected struct CurrencyFormat"},
    {R"(["currency",100,["EUR"]])", "currency 100 curfmt('EUR',-,-,-,-) -"},
    {R"(["percent",0.5,2,null,"x"])", "[data] invalid length 4, expected 3 elements in sequence"},
    {R"(["percent",0.5,2.5,null,"x"])", "[data] invalid type: floating point `2.5`, expected u32"},
    {R"(["date","2024-01-31",["month-year"]])", "date text '2024-01-31' datefmt(#2,-) -"},
};

}  // namespace

// Lengths in the array form leave out the tag: `["blank",null,1]` is refused for length 2, not 3.
// Trailing optional elements may be missing, so `["string","a"]` decodes, but `["string"]` has
// length 0 and lacks its value. Elements are judged in order before the count, which is why
// `["string",5,null,1]` reports the integer and not the surplus element.
TEST(CellUnion, JsonValueSource) {
    // Several rows turn on how a number is written. A currency amount must be an integer in the
    // text, so `100.0` and `1e2` are an invalid type although their value is whole, while
    // 9223372036854775808 is an integer one past the i64 range and so an invalid value. A number
    // cell is a double, so 9007199254740993, which is 2^53 + 1, rounds to 9007199254740992.0.
    for (const auto& c : kBoth) EXPECT_EQ(outcome(decode::from_tree<Cell>(tree(c.json))), c.expected) << c.json;
}

// Members that do not belong to the chosen variant are skipped without looking at their type, so a
// number cell with `"decimals":"x"` decodes. A member that does belong is judged as it is met, and
// absence only at the end: a string cell without a value but with an unknown style field reports
// the field.
TEST(CellUnion, JsonTextSourceGivesTheSameFaults) {
    for (const auto& c : kBoth) EXPECT_EQ(via_text(c.json), c.expected) << c.json;
}

TEST(CellUnion, ListsOverAJsonValue) {
    EXPECT_EQ(outcome(decode::from_tree<std::vector<Cell>>(tree("[]"))), "[]");
    // The two forms of a cell may be mixed within one list.
    EXPECT_EQ(outcome(decode::from_tree<std::vector<Cell>>(tree(R"([["blank"],{"type":"boolean","value":false}])"))),
              "[blank -; boolean false -]");
    EXPECT_EQ(outcome(decode::from_tree<std::vector<Cell>>(tree("null"))), "[data] invalid type: null, expected a sequence");
    EXPECT_EQ(outcome(decode::from_tree<std::vector<Cell>>(tree("{}"))), "[data] invalid type: map, expected a sequence");
    EXPECT_EQ(outcome(decode::from_tree<std::vector<Cell>>(tree("\"x\""))), "[data] invalid type: string \"x\", expected a sequence");
    // Decoding stops at the first cell that fails: the second one lacks its value, and the 5 after
    // it is not reported.
    EXPECT_EQ(outcome(decode::from_tree<std::vector<Cell>>(tree(R"([["blank"],{"type":"number"},5])"))), "[data] missing field `value`");
}

// A column is the number of characters consumed on the line when the fault is placed. In
// `{"cells":[{"type":"string"}]}` the cell ends at column 27 and the list closes at 28, so the
// missing value is reported at 28. With ` ,  ` and another cell following, the comma and the
// blanks are consumed and the fault lands at 31, just before the next brace. With two blanks and
// an `x`, reading stops before the `x`, at 29.
TEST(CellUnion, JsonTextOnlyFaultsAndPositions) {
    // The tag is judged while the cell is being read, the other members only after the whole cell
    // has been read. A second `type` is therefore reported at the end of its key, column 33 in the
    // first row, whereas a second `value` waits until the list has closed, column 50. For the same
    // reason a syntax fault later in the cell wins over a member of the wrong type, but not over a
    // bad tag.
    const std::vector<Case> cases = {
        // Repeated members exist only in text.
        {R"({"cells":[{"type":"string","type":"string","value":"a"}]})",
         "[data] duplicate field `type` at line 1 column 33"},
        {R"({"cells":[{"type":"string","type"  :"string"}]})", "[data] duplicate field `type` at line 1 column 35"},
        {R"({"cells":[{"type":"number","value":"x","value":1}]})", "[data] invalid type: string \"x\", expected f64 at line 1 column 50"},
        {R"({"cells":[{"type":"number","value":1,"value":"x"}]})", "[data] duplicate field `value` at line 1 column 50"},
        {R"({"cells":[{"type":"string","value":1,"value":"x"}]})", "[data] invalid type: integer `1`, expected a string at line 1 column 50"},
        {R"({"cells":[{"type":"string","value":"x","value":1}]})", "[data] duplicate field `value` at line 1 column 50"},
        {R"({"cells":[{"type":"string","value":"x","style":null,"style":{}}]})", "[data] duplicate field `style` at line 1 column 64"},
        {R"({"cells":[{"type":"percent","value":0.5,"decimals":null,"decimals":2}]})",
         "[data] duplicate field `decimals` at line 1 column 70"},
        {R"({"cells":[{"type":"date","value":1,"format":{},"format":{}}]})", "[data] duplicate field `format` at line 1 column 60"},
        {R"({"cells":[{"type":"currency","value":1,"currency":["EUR"],"currency":["EUR"]}]})",
         "[data] duplicate field `currency` at line 1 column 78"},
        {R"({"cells":[{"type":"blank","style":{"font":{"bold":null,"bold":true}}}]})",
         "[data] duplicate field `bold` at line 1 column 70"},
        {R"({"cells":[{"type":"blank","style":{"fill":"#FF0000","fill":"#00FF00"}}]})",
         "[data] duplicate field `fill` at line 1 column 71"},
        // Escaped keys are compared after decoding.
        {R"({"cells":[{"typ\u0065":"number","val\u0075e":-0}]})", "[number -0.0 - -] @49"},
        {R"({"cells":[{"type":"currency","value":-0,"currency":{"code":"EUR"}}]})",
         "[data] invalid type: floating point `-0.0`, expected i64 at line 1 column 67"},
        {R"({"cells":[{"type":"currency","value":99999999999999999999,"currency":{"code":"EUR"}}]})",
         "[data] invalid type: floating point `1e+20`, expected i64 at line 1 column 85"},
        // A bad tag is reported as soon as it is read; the syntax fault after it is never reached.
        {R"({"cells":[{"type":"strng","value":"x"x}]})", "[data] unknown variant `strng`, " + kTags + " at line 1 column 25"},
        {R"({"cells":[{"type":7,"value":"x"x}]})", "[data] invalid type: integer `7`, expected variant identifier at line 1 column 19"},
        {R"({"cells":[{"type": {"a":1}}]})", "[data] invalid type: map, expected variant identifier at line 1 column 19"},
        {R"({"cells":[[ {"a":1}]]})", "[data] invalid type: map, expected variant identifier at line 1 column 12"},
        {R"({"cells":[["bogus",1x]]})", "[data] unknown variant `bogus`, " + kTags + " at line 1 column 18"},
        {R"({"cells":[{"type":nul}]})", "[syntax] expected ident at line 1 column 22"},
        // A malformed member is the reader's fault, even after a member its body would refuse.
        {R"({"cells":[{"type":"number","value":"x","y":[1,}]})", "[syntax] expected value at line 1 column 47"},
        {R"({"cells":[{"type":"number","value":1 "y":2}]})", "[syntax] expected `,` or `}` at line 1 column 38"},
        {R"({"cells":[{"type":"number",}]})", "[syntax] trailing comma at line 1 column 28"},
        {R"({"cells":[{"type":"number" "value":1}]})", "[syntax] expected `,` or `}` at line 1 column 28"},
        {R"({"cells":[{"type" "number"}]})", "[syntax] expected `:` at line 1 column 19"},
        {R"({"cells":[{5:1}]})", "[syntax] key must be a string at line 1 column 12"},
        {R"({"cells":[["blank" null]]})", "[syntax] expected `,` or `]` at line 1 column 20"},
        {R"({"cells":[["blank",]]})", "[syntax] trailing comma at line 1 column 20"},
        {R"({"cells":[{"type":"blank"},]})", "[syntax] trailing comma at line 1 column 28"},
        {R"({"cells":[{"type":"blank"} {"type":"blank"}]})", "[syntax] expected `,` or `]` at line 1 column 28"},
        {R"({"cells":[x]})", "[syntax] expected value at line 1 column 11"},
        {R"({"cells":[{"type":"blank"})", "[eof] EOF while parsing a list at line 1 column 26"},
        {R"({"cells":[{"type":"blank")", "[eof] EOF while parsing an object at line 1 column 25"},
        {R"({"cells":[{"type":"blank",)", "[eof] EOF while parsing a value at line 1 column 26"},
        {R"({"cells":[{"type":)", "[eof] EOF while parsing a value at line 1 column 18"},
        {R"({"cells":[["blank")", "[eof] EOF while parsing a list at line 1 column 18"},
        {R"({"cells":[[)", "[eof] EOF while parsing a list at line 1 column 11"},
        {R"({"cells":)", "[eof] EOF while parsing a value at line 1 column 9"},
        {R"({"cells":[)", "[eof] EOF while parsing a list at line 1 column 10"},
        // Faults of the cell object itself.
        {R"({"cells":[{"value":1}]})", "[data] missing field `type` at line 1 column 21"},
        {R"({"cells":[{"value":1} , 5]})", "[data] missing field `type` at line 1 column 21"},
        {R"({"cells":[[ ]]})", "[data] missing field `type` at line 1 column 13"},
        {R"({"cells":[5]})", "[data] invalid type: integer `5`, expected internally tagged enum Cell at line 1 column 11"},
        {R"({"cells":[ "a\"b" ]})", "[data] invalid type: string \"a\\\"b\", expected internally tagged enum Cell at line 1 column 17"},
        {R"({"cells":[true]})", "[data] invalid type: boolean `true`, expected internally tagged enum Cell at line 1 column 14"},
        {R"({"cells":[tru]})", "[syntax] expected ident at line 1 column 14"},
        // The list itself.
        {R"({"cells":5})", "[data] invalid type: integer `5`, expected a sequence at line 1 column 10"},
        {R"({"cells":null})", "[data] invalid type: null, expected a sequence at line 1 column 13"},
        {R"({"cells": {}})", "[data] invalid type: map, expected a sequence at line 1 column 10"},
        {R"({"cells":[]})", "[] @11"},
        {R"({"cells": [ {"type":"blank"} , ["number",2] ] , "x")", "[blank -; number 2.0 - -] @45"},
        // Body faults are placed after the list has tried to close past the failed cell.
        {R"({"cells":[{"type":"string"}]})", "[data] missing field `value` at line 1 column 28"},
        {R"({"cells":[{"type":"string"}  ]})", "[data] missing field `value` at line 1 column 30"},
        {R"({"cells":[{"type":"string"} ,  {"type":"blank"}]})", "[data] missing field `value` at line 1 column 31"},
        {R"({"cells":[{"type":"string"},{"type":"blank"}]})", "[data] missing field `value` at line 1 column 28"},
        {"{\"cells\":[{\"type\":\"string\"},\n  \t{\"type\":\"blank\"}]}", "[data] missing field `value` at line 2 column 3"},
        {R"({"cells":[{"type":"string"}  x]})", "[data] missing field `value` at line 1 column 29"},
        {R"({"cells":[{"type":"blank"},["string"],)", "[data] invalid length 0, expected struct variant Cell::String with 2 elements at line 1 column 38"},
        {R"({"cells":[{"type":"blank","style":{"align":{"horizontal":5}}}]})",
         "[data] invalid type: integer `5`, expected string or map at line 1 column 62"},
        // Examples placed in whole documents.
        {R"({"sheets":[{"name":"S","rows":[{"cells":[{"type":"string"}]}]}]})", "[data] missing field `value` at line 1 column 59"},
        {R"({"sheets":[{"name":"S","rows":[{"cells":[{"type":"strng"}]}]}]})",
         "[data] unknown variant `strng`, " + kTags + " at line 1 column 56"},
        {R"([{"cells":[{"type":"string","type":"string","value":"a"}]}])", "[data] duplicate field `type` at line 1 column 34"},
        {R"([{"cells":[{"type":"number"}]}])", "[data] missing field `value` at line 1 column 29"},
        {R"([{"cells":[{"type":"bogus"}]}])", "[data] unknown variant `bogus`, " + kTags + " at line 1 column 26"},
        {R"([{"cells":[{"value":1}]}])", "[data] missing field `type` at line 1 column 22"},
        {R"([{"cells":[5]}])", "[data] invalid type: integer `5`, expected internally tagged enum Cell at line 1 column 12"},
        {R"([{"cells":5}])", "[data] invalid type: integer `5`, expected a sequence at line 1 column 11"},
    };
    // Here the position is part of the comparison, and a success must also leave the reader in the
    // right place. In the row ending in `, "x"` the list closes at 45 and the text after it is
    // left untouched for the caller.
    for (const auto& c : cases) EXPECT_EQ(cells_in(c.json), c.expected) << c.json;
}

TEST(CellUnion, IgnoredMembersCountAgainstTheNestingBudget) {
    // The list and the cell take two levels, so 125 arrays inside an ignored member make 127.
    auto nested = [](int k) {
        // The prefix up to the colon after `x` is 30 characters long, so bracket number n of the
        // ignored member stands at column 30 + n. Changing the prefix shifts the column expected
        // below.
        return "{\"cells\":[{\"type\":\"blank\",\"x\":" + std::string(k, '[') + std::string(k, ']') + "}]}";
    };
    std::string ok = nested(125);
    // The reader stops after the list's bracket and leaves the final brace. With 125 pairs the
    // text has 30 + 250 + 3 = 283 characters, so the offset is 282.
    EXPECT_EQ(cells_in(ok), "[blank -] @" + std::to_string(ok.size() - 1));
    // The bracket of the 128th level is the 126th of the member, at column 30 + 126.
    EXPECT_EQ(cells_in(nested(126)), "[syntax] recursion limit exceeded at line 1 column 156");
    // The decoding is repeated with a reader kept in this test, because cells_in does not hand its
    // own back and the depth has to be inspected afterwards.
    JsonReader r(ok);
    // Index 9 is the list's opening bracket, the same place cells_in starts from.
    r.pos = 9;
    ASSERT_TRUE(decode::from_text<std::vector<Cell>>(r).has_value());
    // Each level entered must be given back on the way out, including those inside the skipped
    // member. Otherwise a long run of sibling cells would use up the budget without being deeply
    // nested.
    EXPECT_EQ(r.depth, JsonReader::kDepthBudget);
}

namespace {

// Random cells built from the schema's own keys, variant names and edge values, with each
// object's keys distinct (a tree cannot repeat one) and always well-formed JSON.
struct CellGen {
    // The fixed seed makes a failure repeatable with the same standard library. The distributions
    // and std::shuffle may draw differently in another one, so the exact cells are not portable.
    // Adding or removing a single draw changes the cells generated after it.
    std::mt19937 rng{20261218};

    // Gives an index from 0 to n - 1. n must be at least 1, since n - 1 would wrap to the largest
    // size_t for 0.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }

    std::string scalar() {
        // The integers sit on both sides of type limits: 4294967295 is the largest u32 and
        // 4294967296 the first beyond it, and likewise 9223372036854775807 and its successor for
        // i64. `-0`, `2.0` and `1e2` look whole but are read as floating point. The escaped string
        // tests that escapes are decoded alike by both sources.
        static const char* pool[] = {"null", "true", "false", "0", "1", "2", "-1", "-0", "2.0", "1e2", "12.5",
                                     "4294967295", "4294967296", "9223372036854775807", "9223372036854775808",
                                     "18446744073709551616", "\"\"", "\"x\"", "\"EUR\"", "\"left\"", "\"middle\"",
                                     "\"thin\"", "\"red-parens\"", "\"month-year\"", "\"2024-01-31\"", "\"#FF0000\"",
                                     "\"a\\u0062\"", "{}", "[]"};
        return pool[pick(std::size(pool))];
    }

    std::string value(int depth) {
        // At depth 0 or below the choice is forced to a scalar, which ends the recursion. Above
        // that, 0 and 1 give a scalar, 2 an array and 3 an object, so half of the values are
        // scalars. Since the pool also holds `{}` and `[]`, value(3) can nest four levels, far
        // below the reader's budget.
        std::size_t k = depth <= 0 ? 0 : pick(4);
        if (k <= 1) return scalar();
        static const char* keys[] = {"font", "fill", "align", "border", "top", "left", "style", "color", "bold",
                                     "size", "name", "horizontal", "vertical", "wrap", "decimals", "grouped",
                                     "negative", "raw", "code", "locale", "symbol", "kind", "red", "left",
                                     "center", "date", "bogus", "type"};
        // Draws 0 to 3 entries, so empty containers occur here as well as in the scalar pool.
        std::size_t n = pick(4);
        std::string out;
        if (k == 2) {
            out = "[";
            for (std::size_t i = 0; i < n; ++i) out += (i ? "," : "") + value(depth - 1);
            return out + "]";
        }
        std::vector<std::size_t> used;
        out = "{";
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t key = pick(std::size(keys));
            if (std::find(used.begin(), used.end(), key) != used.end()) continue;
            out += (used.empty() ? "\"" : ",\"") + std::string(keys[key]) + "\":" + value(depth - 1);
            used.push_back(key);
        }
        return out + "}";
    }

    std::string tag() {
        // Seven of the ten entries are real tags. The others are a misspelt name, a number and
        // null, so the refusals of a bad tag are compared too.
        static const char* tags[] = {"\"string\"", "\"number\"", "\"currency\"", "\"percent\"", "\"date\"",
                                     "\"boolean\"", "\"blank\"", "\"strin\"", "1", "null"};
        return tags[pick(std::size(tags))];
    }

    std::string cell() {
        static const char* keys[] = {"value", "style", "format", "currency", "decimals", "note"};
        // One cell in ten is an arbitrary value, mostly no cell at all, to reach the faults for a
        // wrong kind or a missing tag.
        if (pick(10) == 0) return value(2);
        // A third of the remaining cells use the array form, the rest the object form.
        if (pick(3) == 0) {
            std::string out = "[" + tag();
            // The tag is followed by 0 to 4 elements. The longest variants take three, so four is
            // too many for each of them, and 0 leaves out required elements. pick(5) sits in the
            // loop's initializer so that the length is drawn once, not on every pass.
            for (std::size_t i = 0, n = pick(5); i < n; ++i) out += "," + value(3);
            return out + "]";
        }
        std::vector<std::string> members;
        // One object in eight has no tag, which should give the missing `type` fault from both
        // sources.
        if (pick(8) != 0) members.push_back("\"type\":" + tag());
        // Each key is included with an even chance and without regard to the tag. Cells thus lack
        // required members or carry ones their variant does not know; `note` belongs to no
        // variant.
        for (const char* key : keys)
            if (pick(2) == 0) members.push_back("\"" + std::string(key) + "\":" + value(3));
        // The shuffle may put `type` anywhere, so members that come before the tag have to be held
        // until the variant is known. Commas are added only afterwards, so the order cannot break
        // the syntax.
        std::shuffle(members.begin(), members.end(), rng);
        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i) out += (i ? "," : "") + members[i];
        return out + "}";
    }
};

}  // namespace

TEST(CellUnion, TreeAndTextAgreeOnRandomCells) {
    CellGen gen;
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string cell = gen.cell();
        std::string from_tree = outcome(decode::from_tree<Cell>(tree(cell)));
        // Neither result is known in advance; the test only demands that both sources give the
        // same value or the same fault. The failing cell is printed, so it can be copied into the
        // table above as a fixed case.
        EXPECT_EQ(via_text(cell), from_tree) << cell;
        // Whatever is not a data fault counts as decoded.
        if (from_tree.rfind("[data]", 0) != 0) ++decoded;
    }
    // Without this floor the test could pass while comparing nothing but faults, for example after
    // a change to the generator that spoils most tags.
    EXPECT_GT(decoded, 1000);  // the generator reaches the success paths too
}

// A variant's body alone, from a cell's remainder: its members or the elements after its tag.
std::string body(int variant, std::string_view json) {
    // A named local, because the source is given a pointer to it and reads from it until the body
    // is done.
    JsonValue remainder = tree(json);
    decode::TreeSource<decode::CellRules> source{&remainder};
    Strict p;
    Cell cell;
    // The variant index follows the order of the names in kTags, counted from 0: 0 is string, 1
    // number, 5 boolean. The callback receives that alternative of `cell` and fills it in place;
    // on false the reason is left in `p.fault`.
    if (!decode::with_variant(variant, cell, [&](auto& alternative) { return decode::read(source, p, alternative); }))
        return cells_support::category_tag(p.fault.category) + p.fault.text();
    return cells_support::show(cell);
}

TEST(CellUnion, BodiesReadMapsAndLists) {
    // The map form of a number body. The second `value` is refused as soon as its key repeats, so
    // neither the first nor the last one silently wins.
    EXPECT_EQ(body(1, R"({"value":2,"value":3})"), "[data] duplicate field `value`");
    // The array form without its tag: the first element is already the value, and the missing
    // style is left absent.
    EXPECT_EQ(body(5, "[true]"), "boolean true -");
    // A remainder that is neither map nor list gives the same message as a whole cell of the wrong
    // kind.
    EXPECT_EQ(body(0, "5"), "[data] invalid type: integer `5`, expected internally tagged enum Cell");
}
