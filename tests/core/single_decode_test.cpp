/*
 * Runs JSON inputs through the `single` decoders and compares each outcome, value or error, as one
 * line of text. `raised` turns a Result into `ok: ` plus a rendered value, or into the error's
 * code name and message, so one string comparison covers both outcomes. Most tests first build a
 * JsonValue with `tree`; RowsFromJsonText passes raw text to `rows_json` instead, and the errors
 * it expects also carry a line and column. Messages are compared whole, so a change of wording in
 * a decoder fails here. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include "brelvo_core/single.hpp"
#include "cells_support.hpp"

using namespace brelvo_core;
using namespace brelvo_core::model;
using cells_support::show;
using cells_support::tree;

namespace {

// The values follow the order of the array form of a row: cells, outlineLevel, height, isTotal. An
// unset optional prints as `-`, so a row with nothing but an empty cell list reads
// `row([],-,-,-)`.
std::string show_row(const Row& r) {
    return "row(" + show(r.cells) + "," + cells_support::show_opt(r.outlineLevel) + "," +
           cells_support::show_opt(r.height) + "," + cells_support::show_opt(r.isTotal) + ")";
}

// "ok: ..." or "<code>: <message>".
template <class T, class F>
std::string raised(const Result<T>& r, F render) {
    // The Result is dereferenced only once it has tested true, and its error is read only when it
    // tested false.
    if (r) return "ok: " + render(*r);
    return std::string(error::code_name(r.error().code)) + ": " + r.error().message;
}

std::string row_of(std::string_view j) { return raised(single::row(tree(j)), show_row); }
// Rows are joined with no separator: two empty rows give `row([],-,-,-)row([],-,-,-)`, and an
// empty list leaves just `ok: `.
std::string rows_of(const Result<std::vector<Row>>& r) {
    return raised(r, [](const std::vector<Row>& rows) {
        std::string out;
        for (const auto& row : rows) out += show_row(row);
        return out;
    });
}
// Generic, so it fits whatever container a decoder returns, where the number of elements is all
// that matters.
auto count = [](const auto& v) { return std::to_string(v.size()); };

// `json` is a view and owns nothing. The tables fill it from string literals, which live as long
// as the program; a temporary std::string would leave it dangling.
struct Case {
    std::string_view json;
    std::string expected;
};

}  // namespace

// A row may be an object keyed by field name or an array in field order. The array is decoded
// element by element before its surplus is noticed: `[[],"x",2,3,4]` has five elements too, yet it
// reports the string in second place, not the length.
TEST(SingleDecode, Rows) {
    // A style inside a cell follows slightly different rules from one inside a column. Here
    // `{"left":{}}` passes as an alignment and a font array of six reports `expected 5 elements in
    // sequence`; the column cases below reject the first and word the second differently.
    const std::vector<Case> cases = {
        {R"({"cells":[]})", "ok: row([],-,-,-)"},
        {R"({"cells":[{"type":"number","value":1}],"outlineLevel":2,"height":15,"isTotal":true})",
         "ok: row([number 1.0 - -],2,15.0,true)"},
        {R"([[["blank"]],null,20.5])", "ok: row([blank -],-,20.5,-)"},
        {R"({"cells":[],"bogus":1})",
         "SchemaViolation: unknown field `bogus`, expected one of `cells`, `outlineLevel`, `height`, `isTotal`"},
        {R"({"height":20})", "SchemaViolation: missing field `cells`"},
        {"null", "SchemaViolation: invalid type: null, expected struct Row"},
        {"[]", "SchemaViolation: invalid length 0, expected struct Row with 4 elements"},
        {R"([[],1,2,true,4])", "SchemaViolation: invalid length 5, expected fewer elements in array"},
        {R"([[],"x",2,3,4])", "SchemaViolation: invalid type: string \"x\", expected u32"},
        {R"({"cells":null})", "SchemaViolation: invalid type: null, expected a sequence"},
        {R"({"cells":[{"type":"string"}]})", "SchemaViolation: missing field `value`"},
        {R"({"cells":[{"type":"blank","style":{"font":[1,2,3,4,5,6]}}]})",
         "SchemaViolation: invalid type: integer `1`, expected a boolean"},
        {R"({"cells":[{"type":"blank","style":{"font":[true,false,11,"#000000","Arial",1]}}]})",
         "SchemaViolation: invalid length 6, expected 5 elements in sequence"},
        {R"({"cells":[{"type":"blank","style":{"align":{"horizontal":{"left":{}}}}}]})", "ok: row([blank style(-,-,align(#0,-,-),-)],-,-,-)"},
    };
    // EXPECT lets the loop go on after a mismatch, so the input is printed to tell which case
    // failed.
    for (const auto& c : cases) EXPECT_EQ(row_of(c.json), c.expected) << c.json;
    // The list itself may be empty but not null.
    EXPECT_EQ(rows_of(single::rows(tree("null"))), "SchemaViolation: invalid type: null, expected a sequence");
    // One bad element fails the whole list; the good row before it is not returned.
    EXPECT_EQ(rows_of(single::rows(tree(R"([{"cells":[]},null])"))), "SchemaViolation: invalid type: null, expected struct Row");
    // Object and array forms can be mixed in one list. `[[]]` is a row whose first element, the
    // cells, is empty and whose other fields are left off.
    EXPECT_EQ(rows_of(single::rows(tree(R"([{"cells":[]},[[]]])"))), "ok: row([],-,-,-)row([],-,-,-)");
}

// Hides a million nested arrays under a cell member the decoder does not know. Unlike an unknown
// member of a row, which is an error, it must be skipped, and neither skipping nor destroying the
// tree may use call stack for each level, or the process would run out of it.
TEST(SingleDecode, ADeepIgnoredCellMemberInATreeIsSafe) {
    JsonValue deep = JsonArray{};
    JsonValue* cur = &deep;
    for (int i = 0; i < 1000000; ++i) {
        // Each array receives exactly one element, so the storage that `cur` points into is never
        // reallocated by a later step. Building from the outside in with a loop also avoids
        // recursion here.
        cur->as_array().emplace_back(JsonArray{});
        cur = &cur->as_array().back();
    }
    JsonObject cell;
    // `note` comes before `type`, so a decoder reading members in order meets the deep value
    // before it knows what kind of cell it has. `cur` must not be used once `deep` has been moved
    // from.
    cell.emplace_back("note", std::move(deep));
    cell.emplace_back("type", JsonValue("blank"));
    JsonArray cells;
    cells.emplace_back(std::move(cell));
    JsonObject row;
    row.emplace_back("cells", std::move(cells));
    EXPECT_EQ(raised(single::row(JsonValue(std::move(row))), show_row), "ok: row([blank -],-,-,-)");
}

TEST(SingleDecode, SheetsColumnsPanesAndMerges) {
    // The summary shows the name, the list sizes and whether the two optional parts are present;
    // the contents of rows and columns are not compared here.
    auto sheet = [](std::string_view j) {
        return raised(single::sheet(tree(j)), [](const Sheet& s) {
            return s.name + " cols=" + std::to_string(s.columns.size()) + " rows=" + std::to_string(s.rows.size()) +
                   " merges=" + std::to_string(s.merges.size()) + " freeze=" + (s.freeze ? "yes" : "-") +
                   " outline=" + (s.outline ? "yes" : "-");
        });
    };
    // Apart from the name, every part of a sheet can be left out: lists come back empty and
    // optionals unset.
    EXPECT_EQ(sheet(R"({"name":"Data"})"), "ok: Data cols=0 rows=0 merges=0 freeze=- outline=-");
    // Leaving out `rows` is fine, but an explicit null is not read as an empty list.
    EXPECT_EQ(sheet(R"({"name":"S","rows":null})"), "SchemaViolation: invalid type: null, expected a sequence");
    // For an optional part null means absent, while an empty object means present with nothing
    // set.
    EXPECT_EQ(sheet(R"({"name":"S","freeze":null,"outline":{}})"), "ok: S cols=0 rows=0 merges=0 freeze=- outline=yes");
    // The hint depends on how many fields the type has: `a` or `b` for two, `one of` for the four
    // of a row, and the bare name for the single field of an outline.
    EXPECT_EQ(sheet(R"({"name":"S","freeze":{"row":1}})"), "SchemaViolation: unknown field `row`, expected `rows` or `cols`");
    // Positional order is name, columns, rows, merges, freeze, with outline left off. The third
    // element, `[[[]]]`, is a list holding one row in array form, and that row has an empty cell
    // list.
    EXPECT_EQ(sheet(R"(["S",[{}],[[[]]],["A1:B2"],[1]])"), "ok: S cols=1 rows=1 merges=1 freeze=yes outline=-");

    auto columns = [](std::string_view j) { return raised(single::columns(tree(j)), count); };
    // No column field is required, so both `{}` and `[]` are complete columns, whereas an empty
    // row fails for lack of cells.
    EXPECT_EQ(columns("[{},[]]"), "ok: 2");
    EXPECT_EQ(columns("[null]"), "SchemaViolation: invalid type: null, expected struct Column");
    EXPECT_EQ(columns(R"([{"style":{"align":{"horizontal":5}}}])"),
              "SchemaViolation: invalid type: integer `5`, expected string or map");
    // The same alignment is accepted inside a cell; here the variant's value must be null.
    EXPECT_EQ(columns(R"([{"style":{"align":{"horizontal":{"left":{}}}}}])"),
              "SchemaViolation: invalid type: map, expected unit");
    EXPECT_EQ(columns(R"([{"style":{"font":[true,false,11,"#000000","Arial",1]}}])"),
              "SchemaViolation: invalid length 6, expected fewer elements in array");
    EXPECT_EQ(columns("{}"), "SchemaViolation: invalid type: map, expected a sequence");

    // The decoder yields an optional inside the Result, so `ok: -` means a successful decode of
    // nothing, not a failure.
    auto freeze = [](std::string_view j) {
        return raised(single::freeze(tree(j)), [](const std::optional<Freeze>& f) {
            return f ? cells_support::show_opt(f->rows) + "," + cells_support::show_opt(f->cols) : "-";
        });
    };
    EXPECT_EQ(freeze("null"), "ok: -");
    // A short array leaves the later fields unset.
    EXPECT_EQ(freeze("[7]"), "ok: 7,-");
    EXPECT_EQ(freeze("[7,8,9]"), "SchemaViolation: invalid length 3, expected fewer elements in array");
    // 4294967296 is 2^32, one more than a u32 can hold. A number of the right kind but out of
    // range is an invalid value; a wrong kind is an invalid type.
    EXPECT_EQ(freeze(R"({"rows":4294967296})"), "SchemaViolation: invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(freeze("\"x\""), "SchemaViolation: invalid type: string \"x\", expected struct Freeze");
    auto outline = [](std::string_view j) {
        return raised(single::outline(tree(j)), [](const std::optional<Outline>& o) {
            return o ? cells_support::show_opt(o->columnsCollapsed) : "-";
        });
    };
    EXPECT_EQ(outline("null"), "ok: -");
    EXPECT_EQ(outline(R"({"columnsCollapsed":true})"), "ok: true");
    EXPECT_EQ(outline(R"({"collapsed":true})"), "SchemaViolation: unknown field `collapsed`, expected `columnsCollapsed`");
    EXPECT_EQ(outline("1"), "SchemaViolation: invalid type: integer `1`, expected struct Outline");

    // Each text ends in `;`, so the result shows both order and count. A single non-string element
    // fails the whole list.
    auto merges = [](std::string_view j) {
        return raised(single::text_list(tree(j)), [](const std::vector<std::string>& m) {
            std::string out;
            for (const auto& s : m) out += s + ";";
            return out;
        });
    };
    EXPECT_EQ(merges(R"(["A1:B2","C1:C9"])"), "ok: A1:B2;C1:C9;");
    EXPECT_EQ(merges(R"(["A1:B2",5])"), "SchemaViolation: invalid type: integer `5`, expected a string");
    EXPECT_EQ(merges(R"("A1:B2")"), "SchemaViolation: invalid type: string \"A1:B2\", expected a sequence");
    EXPECT_EQ(merges("null"), "SchemaViolation: invalid type: null, expected a sequence");
}

// For the optional decoders here null is a valid input that gives an absent value, shown as `-`.
TEST(SingleDecode, OptionalStylesEdgesAndEnumerations) {
    auto style = [](std::string_view j) { return raised(single::cell_style(tree(j)), [](const auto& s) { return show(s); }); };
    EXPECT_EQ(style("null"), "ok: -");
    // Positional order is font, fill, align, border. A null element leaves its field unset, just
    // as the two missing ones at the end do.
    EXPECT_EQ(style(R"([null,"#00FF00"])"), "ok: style(-,'#00FF00',-,-)");
    EXPECT_EQ(style("[null,null,null,null,null]"), "SchemaViolation: invalid length 5, expected fewer elements in array");
    EXPECT_EQ(style(R"({"bogus":1})"), "SchemaViolation: unknown field `bogus`, expected one of `font`, `fill`, `align`, `border`");
    EXPECT_EQ(style("true"), "SchemaViolation: invalid type: boolean `true`, expected struct CellStyle");
    auto edge = [](std::string_view j) { return raised(single::border_edge(tree(j)), [](const auto& e) { return show(e); }); };
    EXPECT_EQ(edge("null"), "ok: -");
    // Enum values are compared by the number after `#`, not by name, so `medium` has to decode to
    // the value shown as 1.
    EXPECT_EQ(edge(R"({"style":"medium","color":"#000000"})"), "ok: edge(#1,'#000000')");
    EXPECT_EQ(edge(R"({"width":1})"), "SchemaViolation: unknown field `width`, expected `style` or `color`");
    EXPECT_EQ(edge(R"(["thin",null,1])"), "SchemaViolation: invalid length 3, expected fewer elements in array");
    EXPECT_EQ(edge(R"({"color":5})"), "SchemaViolation: invalid type: integer `5`, expected a string");
    EXPECT_EQ(edge("5"), "SchemaViolation: invalid type: integer `5`, expected struct BorderEdge");
    auto neg = [](std::string_view j) {
        return raised(single::negative(tree(j)), [](const auto& n) { return cells_support::show_enum(n); });
    };
    EXPECT_EQ(neg("null"), "ok: -");
    // A variant can also be written as a map with one key, whose value must be null because the
    // variant carries no data.
    EXPECT_EQ(neg(R"({"parens":null})"), "ok: #1");
    EXPECT_EQ(neg(R"({"parens":{}})"), "SchemaViolation: invalid type: map, expected unit");
    EXPECT_EQ(neg("[]"), "SchemaViolation: invalid type: sequence, expected string or map");
    auto kind = [](std::string_view j) {
        return raised(single::date_kind(tree(j)), [](const auto& n) { return cells_support::show_enum(n); });
    };
    EXPECT_EQ(kind(R"("datetime")"), "ok: #1");
    // An empty map is the right type but lacks the one key that would name a variant, so it is an
    // invalid value; the empty array above is an invalid type.
    EXPECT_EQ(kind(R"({})"), "SchemaViolation: invalid value: map, expected map with a single key");
    auto u32 = [](std::string_view j) {
        return raised(single::optional_u32(tree(j)), [](const auto& n) { return cells_support::show_opt(n); });
    };
    EXPECT_EQ(u32("null"), "ok: -");
    // The largest u32, 2^32 - 1, is still accepted.
    EXPECT_EQ(u32("4294967295"), "ok: 4294967295");
    EXPECT_EQ(u32("-1"), "SchemaViolation: invalid value: integer `-1`, expected u32");
    // A number written with a fraction is refused by type, even when it is whole.
    EXPECT_EQ(u32("1.0"), "SchemaViolation: invalid type: floating point `1.0`, expected u32");
}

// Decodes from text, so expected errors end with a position. Columns count from 1: in the first
// case the closing quote of "x" is the 28th character. Column 0 appears when nothing has been
// consumed yet, as for empty input or a `{` where the list should start.
TEST(SingleDecode, RowsFromJsonText) {
    // Errors in a cell's fields are placed just after the cell: with `value` missing, column 29 is
    // the `]` behind the closing brace, which is column 28. A bad or repeated `type` is placed at
    // the text itself. A surplus row element reads `trailing characters` here but `invalid length`
    // from a tree.
    const std::vector<Case> cases = {
        {R"([{"cells": [], "height": "x"}])", "SchemaViolation: invalid type: string \"x\", expected f64 at line 1 column 28"},
        {"[] x", "SchemaViolation: trailing characters at line 1 column 4"},
        {" [ ] \n", "ok: "},
        {"", "SchemaViolation: EOF while parsing a value at line 1 column 0"},
        {"[", "SchemaViolation: EOF while parsing a list at line 1 column 1"},
        {"{}", "SchemaViolation: invalid type: map, expected a sequence at line 1 column 0"},
        {R"([{"cells":[],"isTotal":1}])", "SchemaViolation: invalid type: integer `1`, expected a boolean at line 1 column 24"},
        {R"([{"cells":[],"isTotal":null}])", "ok: row([],-,-,-)"},
        {R"([{"cells":[],"isTotal":nul}])", "SchemaViolation: expected ident at line 1 column 27"},
        {R"([{"cells":[],"outlineLevel":-0}])", "SchemaViolation: invalid type: floating point `-0.0`, expected u32 at line 1 column 30"},
        {R"([{"cells":[{"type":"string","type":"string","value":"a"}]}])", "SchemaViolation: duplicate field `type` at line 1 column 34"},
        {R"([{"cells":[{"type":"number"}]}])", "SchemaViolation: missing field `value` at line 1 column 29"},
        {R"([{"cells":[{"type":"bogus"}]}])",
         "SchemaViolation: unknown variant `bogus`, expected one of `string`, `number`, `currency`, `percent`, `date`, `boolean`, `blank` at line 1 column 26"},
        {R"([{"cells":[{"value":1}]}])", "SchemaViolation: missing field `type` at line 1 column 22"},
        {R"([{"cells":[5]}])", "SchemaViolation: invalid type: integer `5`, expected internally tagged enum Cell at line 1 column 12"},
        {R"([{"cells":5}])", "SchemaViolation: invalid type: integer `5`, expected a sequence at line 1 column 11"},
        {R"([{"cells":[{"type":"blank","style":{"fill":"#FF0000","fill":"#00FF00"}}]}])",
         "SchemaViolation: duplicate field `fill` at line 1 column 72"},
        {R"([[[["number",1.5],{"type":"currency","value":1250,"currency":{"code":"EUR"}}],1,null,false]])",
         "ok: row([number 1.5 - -; currency 1250 curfmt('EUR',-,-,-,-) -],1,-,false)"},
        {R"([[[],1,2,true,4]])", "SchemaViolation: trailing characters at line 1 column 15"},
        {R"([{"cells":[{"type":"blank","style":{"align":{"horizontal":5}}}]}])",
         "SchemaViolation: invalid type: integer `5`, expected string or map at line 1 column 63"},
    };
    for (const auto& c : cases) EXPECT_EQ(rows_of(single::rows_json(c.json)), c.expected) << c.json;
}

// The number, date and percent decoders return a plain optional and drop the reason for a failure,
// while the currency decoder returns a Result and keeps the message.
TEST(SingleDecode, ColumnSpecificationFormats) {
    auto number = [](std::string_view j) {
        auto f = single::colspec_number_format(tree(j));
        return f ? show(*f) : "-";
    };
    EXPECT_EQ(number(R"({"decimals":2})"), "numfmt(2,-,-,-)");
    // An empty object is a format with nothing set, which is not the same as no format.
    EXPECT_EQ(number("{}"), "numfmt(-,-,-,-)");
    EXPECT_EQ(number("\"x\""), "-");
    EXPECT_EQ(number("null"), "-");
    EXPECT_EQ(number(R"({"negative":"blue"})"), "-");
    // One unknown field discards the whole format, including the valid `decimals`.
    EXPECT_EQ(number(R"({"decimals":2,"bogus":1})"), "-");
    auto date = [](std::string_view j) {
        auto f = single::colspec_date_format(tree(j));
        return f ? show(*f) : "-";
    };
    EXPECT_EQ(date(R"({"kind":"month-year"})"), "datefmt(#2,-)");
    EXPECT_EQ(date(R"({"kind":"time"})"), "-");
    // There is no conversion: a number in quotes, a negative or a fraction all give an absent
    // value.
    auto decimals = [](std::string_view j) { return cells_support::show_opt(single::colspec_percent_decimals(tree(j))); };
    EXPECT_EQ(decimals("2"), "2");
    EXPECT_EQ(decimals("\"2\""), "-");
    EXPECT_EQ(decimals("-1"), "-");
    EXPECT_EQ(decimals("1.5"), "-");
    auto currency = [](std::string_view j) {
        return raised(single::colspec_currency_format(tree(j)), [](const auto& f) { return show(f); });
    };
    // `code` is the one required field; the other four may be left out.
    EXPECT_EQ(currency(R"({"code":"USD"})"), "ok: curfmt('USD',-,-,-,-)");
    EXPECT_EQ(currency(R"({"code":"USD","negative":"blue"})"),
              "SchemaViolation: unknown variant `blue`, expected one of `red`, `parens`, `minus`, `red-parens`");
    EXPECT_EQ(currency("{}"), "SchemaViolation: missing field `code`");
    // The currency format itself is not optional, so null is an error here.
    EXPECT_EQ(currency("null"), "SchemaViolation: invalid type: null, expected struct CurrencyFormat");
    // An array too short for the required `code` names the full length of 5, while one that is too
    // long says `expected fewer elements`.
    EXPECT_EQ(currency("[]"), "SchemaViolation: invalid length 0, expected struct CurrencyFormat with 5 elements");
    EXPECT_EQ(currency(R"(["USD",null,null,null,null,1])"), "SchemaViolation: invalid length 6, expected fewer elements in array");
    EXPECT_EQ(currency(R"({"code":"USD","symbol":"no"})"), "SchemaViolation: invalid type: string \"no\", expected a boolean");
}
