// The cell and enumeration decoders seen through the two workbook entry points, on the same
// documents given as JSON text and as a JsonValue tree.
#include <gtest/gtest.h>

#include "brelvo_core/write/validate.hpp"
#include "cells_support.hpp"

using namespace brelvo_core;
using cells_support::tree;

namespace {

std::string result(const Result<model::Workbook>& r) {
    if (r) return "ok";
    return std::string(error::code_name(r.error().code)) + ": " + r.error().message;
}

std::string from_text(std::string_view doc) { return result(validate::from_json_str(doc)); }
std::string from_tree(std::string_view doc) { return result(validate::from_json_value(tree(doc))); }

std::string in_column_style(std::string_view style) {
    return R"({"sheets":[{"name":"S","columns":[{"style":)" + std::string(style) + "}]}]}";
}
std::string in_cell_style(std::string_view style) {
    return R"({"sheets":[{"name":"S","rows":[{"cells":[{"type":"blank","style":)" + std::string(style) + "}]}]}]}";
}
std::string in_cell(std::string_view cell) {
    return R"({"sheets":[{"name":"S","rows":[{"cells":[)" + std::string(cell) + "]}]}]}";
}

struct Case {
    std::string doc;
    std::string text;  // outcome of from_json_str
    std::string tree;  // outcome of from_json_value
};

}  // namespace

TEST(CellsThroughEntryPoints, SameDocumentBothSources) {
    const std::vector<Case> cases = {
        // An enumeration of the wrong kind: a syntax fault on text, a data fault in a tree,
        // a data fault (placed after the cell list) inside a cell on text.
        {in_column_style(R"({"align":{"horizontal":5}})"), "InvalidJson: expected value at line 1 column 67",
         "SchemaViolation: invalid type: integer `5`, expected string or map"},
        {in_column_style(R"({"align":{"horizontal":true}})"), "InvalidJson: expected value at line 1 column 67",
         "SchemaViolation: invalid type: boolean `true`, expected string or map"},
        {in_cell_style(R"({"align":{"horizontal":5}})"),
         "SchemaViolation: invalid type: integer `5`, expected string or map at line 1 column 93",
         "SchemaViolation: invalid type: integer `5`, expected string or map"},
        // {name: {}} is a variant only in a cell's (buffered) style.
        {in_column_style(R"({"align":{"horizontal":{"left":{}}}})"),
         "SchemaViolation: invalid type: map, expected unit at line 1 column 74",
         "SchemaViolation: invalid type: map, expected unit"},
        {in_cell_style(R"({"align":{"horizontal":{"left":{}}}})"), "ok", "ok"},
        {in_column_style(R"({"align":{"vertical":{"top":null,"bottom":null}}})"),
         "InvalidJson: expected value at line 1 column 75", "SchemaViolation: invalid value: map, expected map with a single key"},
        // The three faults of an array form with too many elements.
        {in_column_style(R"({"font":[true,false,11,"#000000","Arial",1]})"),
         "InvalidJson: trailing characters at line 1 column 85",
         "SchemaViolation: invalid length 6, expected fewer elements in array"},
        {in_cell_style(R"({"font":[true,false,11,"#000000","Arial",1]})"),
         "SchemaViolation: invalid length 6, expected 5 elements in sequence at line 1 column 111",
         "SchemaViolation: invalid length 6, expected 5 elements in sequence"},
        // Cell faults are data faults on both sources; on text they carry the list's position.
        {in_cell(R"({"type":"string"})"), "SchemaViolation: missing field `value` at line 1 column 59",
         "SchemaViolation: missing field `value`"},
        {in_cell(R"({"type":"currency","value":100.0,"currency":{"code":"EUR"}} , {"type":"blank"})"),
         "SchemaViolation: invalid type: floating point `100.0`, expected i64 at line 1 column 103",
         "SchemaViolation: invalid type: floating point `100.0`, expected i64"},
        {in_cell(R"({"type":"currency","value":-0,"currency":{"code":"EUR"}})"),
         "SchemaViolation: invalid type: floating point `-0.0`, expected i64 at line 1 column 98",
         "SchemaViolation: invalid type: floating point `-0.0`, expected i64"},
        {in_cell(R"({"type":"date","value":"45322"},{"type":"date","value":45322})"), "ok", "ok"},
        {in_cell(R"({"type":"date","value":null})"),
         "SchemaViolation: data did not match any variant of untagged enum DateValue at line 1 column 70",
         "SchemaViolation: data did not match any variant of untagged enum DateValue"},
        // An unknown member of a cell is skipped; its syntax is still checked on text.
        {in_cell(R"({"type":"blank","note":[1,{"a":[]}]})"), "ok", "ok"},
        {in_cell(R"({"type":"blank","note":[1,]})"), "InvalidJson: trailing comma at line 1 column 68", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(from_text(c.doc), c.text) << c.doc;
        if (!c.tree.empty()) {
            EXPECT_EQ(from_tree(c.doc), c.tree) << c.doc;
        }
    }
}

TEST(CellsThroughEntryPoints, NestingThroughAnIgnoredCellMember) {
    // The document, the sheet list, the sheet, the row list, the row, the cell list and the
    // cell take seven levels; `k` arrays inside the ignored member make 7 + k.
    const std::string prefix = R"({"sheets":[{"name":"S","rows":[{"cells":[{"type":"blank","x":)";
    auto doc = [&](int k) { return prefix + std::string(k, '[') + std::string(k, ']') + "}]}]}]}"; };
    EXPECT_EQ(from_text(doc(120)), "ok");  // 127 levels
    EXPECT_EQ(from_text(doc(121)),
              "InvalidJson: recursion limit exceeded at line 1 column " + std::to_string(prefix.size() + 121));
    // A tree has no nesting budget of its own, and its depth never reaches the C stack.
    for (int k : {121, 1000000}) {
        JsonValue root = tree(doc(1));
        JsonValue& cell = root.as_object()[0].second.as_array()[0].as_object()[1].second.as_array()[0]
                              .as_object()[0].second.as_array()[0];
        JsonValue* cur = &cell.as_object()[1].second;
        for (int i = 0; i < k; ++i) {
            *cur = JsonArray{};
            cur->as_array().emplace_back(JsonNull{});
            cur = &cur->as_array().back();
        }
        EXPECT_EQ(result(validate::from_json_value(std::move(root))), "ok") << k;
    }
}
