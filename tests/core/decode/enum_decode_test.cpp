/*
 * Checks how nullable enum decoders turn JSON into a variant, an empty value or a fault, through
 * three entry points. A table row names the entry point, the enum, the input and the expected
 * string; run picks the template argument, on calls the decoder and show flattens the result into
 * one comparable string. Tree sources yield faults without a position, while the text source adds
 * line and column and is also checked for where the reader stops. The last test drives the reader
 * by hand, because it has to set the nesting depth before decoding.
 */
#include <gtest/gtest.h>

#include "cells_support.hpp"

using namespace brelvo_core;
using namespace brelvo_core::model;
using cells_support::fault_of;
using cells_support::tree;

namespace {

// Selects the decoder in on: Tree uses from_tree with its default rules, CellMember the same
// function with CellRules, and Text reads straight from a JsonReader without building a tree
// first.
enum class Src { Tree, CellMember, Text };
enum class En { H, V, B, N, D };

// "none", "#<variant index>" or the fault; on text a success also checks that the reader
// stands after the value.
template <class E>
std::string show(const Decoded<std::optional<E>>& r) {
    // Two layers are opened in turn: the outer one tells a fault from a success, the inner one
    // tells null from a variant. Testing the inner layer first would dereference a failed result.
    if (!r) return fault_of(r);
    if (!*r) return "none";
    std::string out = "#";
    // The number is the enumerator's underlying value, so the expected strings pin the declaration
    // order of the model enums: "double", fourth in the list of border styles, must give #3.
    // Reordering an enum breaks these rows.
    out += std::to_string(static_cast<int>(**r));
    return out;
}

template <class E>
std::string on(Src src, std::string_view json) {
    switch (src) {
        case Src::Tree: return show(decode::from_tree<std::optional<E>>(tree(json)));
        case Src::CellMember: return show(decode::from_tree<std::optional<E>, decode::CellRules>(tree(json)));
        case Src::Text: {
            JsonReader r(json);
            auto out = show(decode::from_text<std::optional<E>>(r));
            // Only successes have their position checked, since a fault can leave the reader in
            // the middle of a value. Trailing blanks count as unread: the 21-byte input with a
            // space after the closing brace ends with the reader at 20, and the suffix makes that
            // visible in the expected string.
            if (out == "none" || out[0] == '#')
                if (r.pos != json.size()) return out + " (reader left at " + std::to_string(r.pos) + ")";
            return out;
        }
    }
    // Reached only for a value outside the enumerators; it gives the function a result on that
    // path too.
    return "";
}

// Bridges from the table's runtime tag to the compile-time type that on needs. A new enum needs a
// tag in En and a case here.
std::string run(Src src, En en, std::string_view json) {
    switch (en) {
        case En::H: return on<HAlign>(src, json);
        case En::V: return on<VAlign>(src, json);
        case En::B: return on<BorderStyle>(src, json);
        case En::N: return on<Negative>(src, json);
        case En::D: return on<DateKind>(src, json);
    }
    return "";
}

// The input can be a view because the rows point at string literals, while the expected text must
// own its characters, as many rows build it by concatenation.
struct Case {
    Src src;
    En en;
    std::string_view json;
    std::string expected;
};

// Shared tail of the HAlign unknown-variant message. It is a std::string so that a literal can be
// joined to it with +, and text rows append their position after it.
const std::string kH = "expected one of `left`, `center`, `right`";

}  // namespace

TEST(EnumDecode, TreeAndCellMembers) {
    // The rows also fix which fault wins. A bogus name is reported before its payload is looked
    // at, so {"bogus":[]} is an unknown variant and not a bad type. A repeated key still counts as
    // two members, so {"left":null,"left":null} fails the single-key rule.
    const std::vector<Case> cases = {
        {Src::Tree, En::H, R"("center")", "#1"},
        {Src::Tree, En::H, "null", "none"},
        {Src::Tree, En::H, R"({"left":null})", "#0"},
        {Src::Tree, En::H, R"({"left":{}})", "[data] invalid type: map, expected unit"},
        {Src::Tree, En::H, R"({"left":1})", "[data] invalid type: integer `1`, expected unit"},
        {Src::Tree, En::H, R"({"left":"x"})", "[data] invalid type: string \"x\", expected unit"},
        {Src::Tree, En::H, R"({"left":[]})", "[data] invalid type: sequence, expected unit"},
        {Src::Tree, En::H, R"({"bogus":[]})", "[data] unknown variant `bogus`, " + kH},
        {Src::Tree, En::H, "{}", "[data] invalid value: map, expected map with a single key"},
        {Src::Tree, En::H, R"({"left":null,"right":null})", "[data] invalid value: map, expected map with a single key"},
        {Src::Tree, En::H, "5", "[data] invalid type: integer `5`, expected string or map"},
        {Src::Tree, En::H, "-5", "[data] invalid type: integer `-5`, expected string or map"},
        {Src::Tree, En::H, "true", "[data] invalid type: boolean `true`, expected string or map"},
        {Src::Tree, En::H, "1.5", "[data] invalid type: floating point `1.5`, expected string or map"},
        {Src::Tree, En::H, "[]", "[data] invalid type: sequence, expected string or map"},
        {Src::Tree, En::H, R"("Left")", "[data] unknown variant `Left`, " + kH},
        {Src::Tree, En::H, R"(" left")", "[data] unknown variant ` left`, " + kH},
        {Src::Tree, En::B, R"("")", "[data] unknown variant ``, expected one of `thin`, `medium`, `thick`, `double`"},
        {Src::Tree, En::B, R"("double")", "#3"},
        {Src::Tree, En::V, R"("center")", "[data] unknown variant `center`, expected one of `top`, `middle`, `bottom`"},
        {Src::Tree, En::V, R"({"middle":null})", "#1"},
        {Src::Tree, En::N, R"("red-parens")", "#3"},
        {Src::Tree, En::N, R"("red_parens")",
         "[data] unknown variant `red_parens`, expected one of `red`, `parens`, `minus`, `red-parens`"},
        {Src::Tree, En::N, R"({"red":{}})", "[data] invalid type: map, expected unit"},
        {Src::Tree, En::D, R"("month-year")", "#2"},
        {Src::Tree, En::D, R"("monthyear")",
         "[data] unknown variant `monthyear`, expected one of `date`, `datetime`, `month-year`"},

        // A cell's members also take {name: {}}, nothing else differs.
        {Src::CellMember, En::H, R"("right")", "#2"},
        {Src::CellMember, En::H, "null", "none"},
        {Src::CellMember, En::H, R"({"left":{}})", "#0"},
        {Src::CellMember, En::N, R"({"red":{}})", "#0"},
        {Src::CellMember, En::H, R"({"left":{"a":null}})", "[data] invalid type: map, expected unit"},
        {Src::CellMember, En::H, R"({"left":0})", "[data] invalid type: integer `0`, expected unit"},
        {Src::CellMember, En::H, R"({"bogus":{}})", "[data] unknown variant `bogus`, " + kH},
        {Src::CellMember, En::H, "{}", "[data] invalid value: map, expected map with a single key"},
        {Src::CellMember, En::H, R"({"left":null,"left":null})", "[data] invalid value: map, expected map with a single key"},
        {Src::CellMember, En::H, "5", "[data] invalid type: integer `5`, expected string or map"},
        {Src::CellMember, En::H, "false", "[data] invalid type: boolean `false`, expected string or map"},
        {Src::CellMember, En::H, "[\"left\"]", "[data] invalid type: sequence, expected string or map"},
        {Src::CellMember, En::H, R"("l\u0065ft")", "#0"},
        {Src::CellMember, En::D, R"("datetime")", "#1"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.src, c.en, c.json), c.expected) << c.json;
}

TEST(EnumDecode, TextSource) {
    // Data faults carry the number of bytes consumed so far on the line. In {"left":1} the integer
    // has been read, giving column 9, but in {"left":{}} the brace has only been peeked at, giving
    // column 8. Likewise {"bogus" 1} fails at column 8, right after the name, before the missing
    // colon is noticed.
    const std::vector<Case> cases = {
        {Src::Text, En::H, R"("center")", "#1"},
        {Src::Text, En::H, "  null", "none"},
        {Src::Text, En::H, R"(" \u006ceft")", "[data] unknown variant ` left`, " + kH + " at line 1 column 12"},
        {Src::Text, En::H, R"("\u006ceft")", "#0"},
        {Src::Text, En::H, R"({"left":null})", "#0"},
        {Src::Text, En::H, " { \"center\" : null } ", "#1 (reader left at 20)"},
        // A number, boolean or array is a syntax fault on text, placed at its first byte.
        {Src::Text, En::H, "5", "[syntax] expected value at line 1 column 1"},
        {Src::Text, En::H, "  true", "[syntax] expected value at line 1 column 3"},
        {Src::Text, En::H, "[\"left\"]", "[syntax] expected value at line 1 column 1"},
        {Src::Text, En::H, "-1", "[syntax] expected value at line 1 column 1"},
        {Src::Text, En::H, R"("Left")", "[data] unknown variant `Left`, " + kH + " at line 1 column 6"},
        {Src::Text, En::H, "{}", "[syntax] expected value at line 1 column 2"},
        {Src::Text, En::H, R"({"left":{}})", "[data] invalid type: map, expected unit at line 1 column 8"},
        {Src::Text, En::H, R"({"left": [1})", "[data] invalid type: sequence, expected unit at line 1 column 9"},
        {Src::Text, En::H, R"({"left":1})", "[data] invalid type: integer `1`, expected unit at line 1 column 9"},
        {Src::Text, En::H, R"({"left":"x"})", "[data] invalid type: string \"x\", expected unit at line 1 column 11"},
        {Src::Text, En::H, R"({"left":x})", "[syntax] expected value at line 1 column 9"},
        {Src::Text, En::H, R"({"bogus" 1})", "[data] unknown variant `bogus`, " + kH + " at line 1 column 8"},
        {Src::Text, En::H, R"({"left":null,"right":null})", "[syntax] expected value at line 1 column 12"},
        {Src::Text, En::H, R"({"left":null  ,)", "[syntax] expected value at line 1 column 14"},
        {Src::Text, En::H, "", "[eof] EOF while parsing a value at line 1 column 0"},
        {Src::Text, En::H, "  ", "[eof] EOF while parsing a value at line 1 column 2"},
        {Src::Text, En::H, "nul", "[eof] EOF while parsing a value at line 1 column 3"},
        {Src::Text, En::H, "nux", "[syntax] expected ident at line 1 column 3"},
        {Src::Text, En::H, "{", "[eof] EOF while parsing an object at line 1 column 1"},
        {Src::Text, En::H, "{5", "[syntax] key must be a string at line 1 column 2"},
        {Src::Text, En::H, R"({"left")", "[eof] EOF while parsing an object at line 1 column 7"},
        {Src::Text, En::H, R"({"left"5)", "[syntax] expected `:` at line 1 column 8"},
        {Src::Text, En::H, R"({"left":)", "[eof] EOF while parsing a value at line 1 column 8"},
        {Src::Text, En::H, R"({"left":nul})", "[syntax] expected ident at line 1 column 12"},
        {Src::Text, En::H, R"({"left":null)", "[eof] EOF while parsing an object at line 1 column 12"},
        {Src::Text, En::H, "\"le", "[eof] EOF while parsing a string at line 1 column 3"},
        {Src::Text, En::V, "\n\"center\"", "[data] unknown variant `center`, expected one of `top`, `middle`, `bottom` at line 2 column 8"},
        {Src::Text, En::B, R"("thick")", "#2"},
        {Src::Text, En::N, R"({"minus":null})", "#2"},
        {Src::Text, En::D, R"("date")", "#0"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.src, c.en, c.json), c.expected) << c.json;
}

// The string form opens no object, so the nesting limit matters just for the {name: null} form
// tested here.
TEST(EnumDecode, TextObjectFormTakesANestingLevel) {
    std::string json = R"({"left":null})";
    JsonReader r(json);
    r.depth = 1;  // no level left: opening the object is the 128th level
    auto got = decode::from_text<std::optional<HAlign>>(r);
    EXPECT_EQ(fault_of(got), "[syntax] recursion limit exceeded at line 1 column 1");
    // A fresh reader is needed, since the first one has already been used by the failing decode.
    JsonReader ok(json);
    ok.depth = 2;
    EXPECT_TRUE(decode::from_text<std::optional<HAlign>>(ok).has_value());
    // The level taken for the object must be given back on success; otherwise sibling values read
    // later from the same reader would run out of depth.
    EXPECT_EQ(ok.depth, 2);
}
