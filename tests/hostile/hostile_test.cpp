// Hostile input through every entry point that takes outside bytes or trees: invalid UTF-8,
// non-finite numbers, enormous counts and sizes, deep nesting, truncated and bit-flipped
// packages. Each case ends in the one outcome asserted here, never a crash.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/encrypt/encrypt.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/parse/pay.hpp"
#include "brelvo_core/parse/read.hpp"
#include "brelvo_core/parse/serialize.hpp"
#include "brelvo_core/parse/unzip.hpp"
#include "brelvo_core/util/utf8.hpp"
#include "brelvo_core/write/validate.hpp"
#include "brelvo_core/write/writer.hpp"
#include "brelvo_core/write/zip.hpp"

namespace {

using namespace brelvo_core;
namespace parse = brelvo_core::parse;

// Flattens a write result into one string so that a test compares error code, message and lints at
// once. A failure reads "BadColor: ...", a clean success "ok", and a success with lints "ok;
// ClampedFreeze: ...", in the order the diagnostics are stored. An unexpected lint therefore fails
// a case that wants plain "ok".
std::string outcome(const Result<WriteResult>& r) {
    if (!r) return std::string(error::code_name(r.error().code)) + ": " + r.error().message;
    std::string s = "ok";
    for (const auto& lint : r->diagnostics) s += std::string("; ") + std::string(error::lint_code_name(lint.code)) + ": " + lint.message;
    return s;
}

// The reader's counterpart: its errors carry no position or detail, so the fixed message of the
// ParseError is the whole text.
std::string outcome(const std::expected<parse::read::ParsedWorkbook, parse::ParseError>& r) {
    if (!r) return std::string(parse::message(r.error()));
    return "ok";
}

// The sheets read, as "name: rows x cells held" each, and the start of the JSON grid.
std::string summary(const std::expected<parse::read::ParsedWorkbook, parse::ParseError>& r) {
    // A refused package gives the bare error message, so a table can mix readable and refused
    // packages under one kind of expected string.
    if (!r) return std::string(parse::message(r.error()));
    std::string s;
    // The second number counts the cells held, not the area of the grid. Two rows of three cells
    // give "2 x 6", and 200 rows with a lone cell in column XFD give "200 x 200" although each row
    // is 16384 columns wide.
    for (const auto& sheet : r->sheets)
        s += sheet.name + ": " + std::to_string(sheet.row_count()) + " x " + std::to_string(sheet.cells.size()) + "; ";
    auto grid = parse::serialize::to_json_grid(*r);
    // Sixty characters show the first values and keep the expected strings short even when the
    // grid itself runs to millions of nulls.
    s += grid ? grid->substr(0, 60) : std::string(parse::message(grid.error()));
    return s;
}

// Joins n copies of s; n = 0 gives an empty string. The exact size is reserved first, so the
// inputs of a million pieces are built without regrowing.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    out.reserve(s.size() * n);
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// The outcome of a write and, when it succeeded, the rows of its first sheet as read back.
std::string written(const Result<WriteResult>& r) {
    // Goes one step beyond outcome(): a successful write is read again, so the test sees what the
    // package holds and not just that it was produced. Lints are not shown on this path.
    if (!r) return outcome(r);
    auto back = parse::read::parse(r->bytes());
    if (!back) return "unreadable: " + std::string(parse::message(back.error()));
    auto grid = parse::serialize::to_json_grid(*back);
    const std::string text = grid ? *grid : std::string();
    // Cuts the first sheet's rows out of the grid text. The key "rows": with its quotes and colon
    // is 7 characters, and the first "]}" after it closes the rows array and then the sheet
    // object. The + 1 keeps that bracket, so {"sheets":[{"name":"S","rows":[[null]]}]} yields
    // [[null]]. A cell text containing "]}" would end the cut early; the trees used here have
    // none.
    const auto rows = text.find("\"rows\":");
    const auto end = text.find("]}", rows);
    return "ok -> " + text.substr(rows + 7, end - rows - 7 + 1);
}

// A workbook of one sheet around one cell given as JSON text.
std::string one_cell(std::string_view cell) {
    // The text before the cell is 41 bytes long, so the cell starts at column 42, and the columns
    // in the expected messages rest on that. In {"type":"number","value":NaN} the value lies 25
    // bytes into the cell, which gives column 67. Changing this prefix shifts every such column.
    return std::string(R"({"sheets":[{"name":"S","rows":[{"cells":[)") + std::string(cell) + "]}]}]}";
}

// ---- JSON text ----

struct TextCase {
    std::string name;
    std::string json;
    // The full string outcome() must return, position and lints included.
    std::string want;
};

TEST(HostileJsonText, EachInputGivesItsOneOutcome) {
    // Strings with a raw NUL are built with an explicit length, as the plain literal would end at
    // the NUL. The nesting cases mark the exact limit: the workbook, its arrays and the cell
    // object already take 7 levels, so 120 brackets make 127 and fail on their type, while the
    // 121st bracket makes 128 and gives the recursion error. That bracket stands at column 67 +
    // 120 = 187. Brackets at the very start fail at column 1 instead, because the wrong type is
    // met before any depth is reached.
    const std::vector<TextCase> cases = {
        // Invalid UTF-8 where text goes.
        {"lone continuation byte in a sheet name", "{\"sheets\":[{\"name\":\"\x80\"}]}", "InvalidSheetName: sheet name \"\xEF\xBF\xBD\" contains a character that cannot be stored in a workbook"},
        {"invalid UTF-8 in a key", "{\"sheets\xfe\":[]}", "SchemaViolation: unknown field `sheets\xFE`, expected one of `schemaVersion`, `locale`, `sheets` at line 1 column 10"},
        {"invalid UTF-8 outside strings", "{\"sheets\":[\xff]}", "InvalidJson: expected value at line 1 column 12"},
        {"lone surrogate escape", one_cell(R"({"type":"string","value":"\ud800"})"), "InvalidJson: unexpected end of hex escape at line 1 column 74"},
        {"NUL escape in a sheet name", R"({"sheets":[{"name":"a\u0000b"}]})", "ok"},
        {"raw NUL byte in a string", std::string("{\"sheets\":[{\"name\":\"a\0b\"}]}", 27), "InvalidJson: control character (\\u0000-\\u001F) found while parsing a string at line 1 column 22"},
        // Non-finite numbers where numbers go.
        {"NaN literal", one_cell(R"({"type":"number","value":NaN})"), "InvalidJson: expected value at line 1 column 67"},
        {"Infinity literal", one_cell(R"({"type":"number","value":Infinity})"), "InvalidJson: expected value at line 1 column 67"},
        {"-Infinity literal", one_cell(R"({"type":"number","value":-Infinity})"), "InvalidJson: invalid number at line 1 column 68"},
        {"number beyond double range", one_cell(R"({"type":"number","value":1e400})"), "InvalidJson: number out of range at line 1 column 71"},
        {"negative number beyond double range", one_cell(R"({"type":"number","value":-1e400})"), "InvalidJson: number out of range at line 1 column 72"},
        {"underflow to zero", one_cell(R"({"type":"number","value":1e-400})"), "ok"},
        {"huge mantissa", one_cell(std::string(R"({"type":"number","value":)") + repeat("9", 400) + "}"), "InvalidJson: number out of range at line 1 column 466"},
        {"width beyond double range", R"({"sheets":[{"name":"S","columns":[{"width":1e309}]}]})", "InvalidJson: number out of range at line 1 column 48"},
        {"date serial beyond double range", one_cell(R"({"type":"date","value":1e999})"), "InvalidJson: number out of range at line 1 column 69"},
        {"date serial far out", one_cell(R"({"type":"date","value":1e300})"), "ok"},
        {"NaN as a date text", one_cell(R"({"type":"date","value":"NaN"})"), "ok"},
        {"percent of 1e308", one_cell(R"({"type":"percent","value":1e308,"decimals":2})"), "ok"},
        // Enormous counts and sizes.
        {"freeze rows beyond u32", R"({"sheets":[{"name":"S","freeze":{"rows":4294967296}}]})", "SchemaViolation: invalid value: integer `4294967296`, expected u32 at line 1 column 50"},
        {"freeze at u32 max", R"({"sheets":[{"name":"S","freeze":{"rows":4294967295,"cols":4294967295}}]})", "ok; ClampedFreeze: freeze split 4294967295 clamped to 16384; ClampedFreeze: freeze split 4294967295 clamped to 16384"},
        {"outline level beyond 64 bits", R"({"sheets":[{"name":"S","rows":[{"cells":[],"outlineLevel":18446744073709551616}]}]})", "SchemaViolation: invalid type: floating point `1.8446744073709552e+19`, expected u32 at line 1 column 78"},
        {"outline level u32 max", R"({"sheets":[{"name":"S","rows":[{"cells":[],"outlineLevel":4294967295}]}]})", "ok; ClampedOutlineLevel: outline level 4294967295 clamped to 7"},
        {"currency amount beyond i64", one_cell(R"({"type":"currency","value":9223372036854775808,"currency":{"code":"USD"}})"), "SchemaViolation: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 115"},
        {"currency amount at i64 min", one_cell(R"({"type":"currency","value":-9223372036854775808,"currency":{"code":"USD"}})"), "ok"},
        {"decimals beyond u32", one_cell(R"({"type":"percent","value":1,"decimals":99999999999})"), "SchemaViolation: invalid value: integer `99999999999`, expected u32 at line 1 column 93"},
        {"decimals u32 max", one_cell(R"({"type":"percent","value":1,"decimals":4294967295})"), "SchemaViolation: decimals 4294967295 exceeds the maximum of 30"},
        {"number decimals u32 max", one_cell(R"({"type":"number","value":1,"format":{"decimals":4294967295}})"), "SchemaViolation: decimals 4294967295 exceeds the maximum of 30"},
        {"currency decimals u32 max", one_cell(R"({"type":"currency","value":1,"currency":{"code":"USD","decimals":4294967295}})"), "SchemaViolation: decimals 4294967295 exceeds the maximum of 30"},
        {"font size 1e308", one_cell(R"({"type":"string","value":"a","style":{"font":{"size":1e308}}})"), "ok"},
        {"row height 1e308", R"({"sheets":[{"name":"S","rows":[{"cells":[],"height":1e308}]}]})", "ok"},
        {"merge beyond the last column", R"({"sheets":[{"name":"S","merges":["A1:XFE1"]}]})",
         "BadCellRef: merge range \"A1:XFE1\" is beyond the last column of a sheet (XFD)"},
        {"merge beyond the last row", R"({"sheets":[{"name":"S","merges":["A1:A1048577"]}]})",
         "BadCellRef: merge range \"A1:A1048577\" is beyond the last row of a sheet (1048576)"},
        {"merge with a 30-digit row", R"({"sheets":[{"name":"S","merges":["A1:A999999999999999999999999999999"]}]})", "BadCellRef: invalid merge range \"A1:A999999999999999999999999999999\""},
        {"sheet name of 100000 characters", "{\"sheets\":[{\"name\":\"" + repeat("x", 100000) + "\"}]}", "InvalidSheetName: sheet name \"" + repeat("x", 100000) + "\" exceeds 31 characters"},
        {"cell text of 40000 characters", one_cell("{\"type\":\"string\",\"value\":\"" + repeat("y", 40000) + "\"}"), "ok"},
        {"colour of 10000 characters", one_cell("{\"type\":\"blank\",\"style\":{\"fill\":\"#" + repeat("F", 10000) + "\"}}"), "BadColor: invalid colour \"#" + repeat("F", 10000) + "\"; expected #rrggbb hex"},
        {"raw format of 10000 characters", one_cell("{\"type\":\"number\",\"value\":1,\"format\":{\"raw\":\"" + repeat("0", 10000) + "\"}}"), "ok"},
        // Deep nesting.
        {"100000 open brackets", repeat("[", 100000), "SchemaViolation: invalid type: sequence, expected a string at line 1 column 1"},
        {"100000 open braces", repeat("{\"a\":", 100000), "SchemaViolation: unknown field `a`, expected one of `schemaVersion`, `locale`, `sheets` at line 1 column 4"},
        {"127 levels inside a cell value", one_cell("{\"type\":\"string\",\"value\":" + repeat("[", 120) + repeat("]", 120) + "}"), "SchemaViolation: invalid type: sequence, expected a string at line 1 column 308"},
        {"deep nesting inside a cell value", one_cell("{\"type\":\"string\",\"value\":" + repeat("[", 5000) + "}"), "InvalidJson: recursion limit exceeded at line 1 column 187"},
        {"deep nesting in an unknown cell member", one_cell("{\"x\":" + repeat("[", 5000) + repeat("]", 5000) + ",\"type\":\"blank\"}"), "InvalidJson: recursion limit exceeded at line 1 column 167"},
        {"deep nesting in a style", one_cell("{\"type\":\"blank\",\"style\":" + repeat("{\"font\":", 3000) + "}"), "InvalidJson: recursion limit exceeded at line 1 column 1026"},
    };
    for (const auto& c : cases) {
        // The default options add nothing of their own, so the outcome depends on the JSON alone.
        const std::string got = outcome(write_from_json_str(c.json, {}));
        EXPECT_EQ(got, c.want) << c.name;
    }
}

// JSON text should be UTF-8. Text from Python always is; a C++ caller may hand over any bytes,
// which the decoder keeps in the records: the writer's escape turns them into U+FFFD so that
// every part of the package stays well-formed UTF-8.
TEST(HostileJsonText, InvalidUtf8NeverReachesThePackage) {
    // The kinds of bad bytes differ on purpose: a byte that can't occur in UTF-8, an overlong
    // form, an encoded surrogate, a three-byte sequence cut after two, and a stray byte in a merge
    // range rather than in text. In the first, the literal is split after \xff because the
    // following b would otherwise be taken as another hex digit.
    const std::vector<std::string> cases = {
        one_cell("{\"type\":\"string\",\"value\":\"a\xff" "b\"}"),
        one_cell("{\"type\":\"string\",\"value\":\"\xc0\xaf\"}"),
        one_cell("{\"type\":\"string\",\"value\":\"\xed\xa0\x80\"}"),
        one_cell("{\"type\":\"string\",\"value\":\"\xe2\x82\"}"),
        R"({"sheets":[{"name":"S","merges":["A1:B2\xff"]}]})",
    };
    for (const auto& json : cases) {
        auto r = write_from_json_str(json, {});
        // Refusing the input is as good as repairing it; the rule concerns the packages that do
        // get written.
        if (!r) continue;
        // Held in a named string because the entries read below can be views into it.
        const std::string bytes = r->bytes();
        auto entries = parse::unzip::read_entries(bytes);
        ASSERT_TRUE(entries.has_value());
        for (const auto& e : *entries) EXPECT_TRUE(utf8::valid(e.data)) << e.name << " of " << json;
    }
}

// ---- Passwords ----

TEST(HostilePassword, AnyPasswordTextGivesACompoundFile) {
    // The first password is given with its length of 4, so both NULs belong to it, the trailing
    // one too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"NUL characters", std::string("a\0b\0", 4)},
        {"invalid UTF-8", "\xff\xfe\x80"},
        {"an encoded surrogate", "\xed\xa0\x80"},
        {"a character beyond the BMP", "\xf0\x9f\x98\x80"},
        {"64 KiB", repeat("p", 65536)},
    };
    // One small package serves all the passwords, so a failure can be put down to the password.
    auto plain = write_from_json_str(R"({"sheets":[{"name":"S"}]})", {});
    ASSERT_TRUE(plain.has_value());
    for (const auto& [name, password] : cases) {
        auto r = encrypt::encrypt(plain->bytes(), password);
        // The streamed operands are evaluated only when the assertion fails, so error() is not
        // touched on a result that holds a value.
        ASSERT_TRUE(r.has_value()) << name << ": " << r.error().message;
        // These eight bytes are the signature of the compound file format. None is zero, so the
        // literal can be compared as a plain C string.
        EXPECT_TRUE(r->starts_with("\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")) << name;
    }
}

// ---- JSON trees, as the Python layer builds them ----

JsonValue obj(std::vector<std::pair<std::string, JsonValue>>&& members) {
    // Moves the members over in the order given and does not look for repeated keys. Callers fill
    // a vector with emplace_back because the elements of a braced initializer list are const and
    // can't be moved out.
    JsonObject o;
    for (auto& m : members) o.emplace_back(std::move(m.first), std::move(m.second));
    return JsonValue(std::move(o));
}

// Wraps one value in an array of one element, which is all the trees here need for sheets, rows,
// cells and columns.
JsonValue arr(JsonValue&& v) {
    JsonArray a;
    a.push_back(std::move(v));
    return JsonValue(std::move(a));
}

// Builds the tree form of what one_cell() spells as text, from the inside out: cell, row, sheet
// "S", workbook. Keep both in step so that text and tree cases stay comparable.
JsonValue tree_one_cell(JsonValue&& cell) {
    std::vector<std::pair<std::string, JsonValue>> row;
    row.emplace_back("cells", arr(std::move(cell)));
    std::vector<std::pair<std::string, JsonValue>> sheet;
    sheet.emplace_back("name", JsonValue("S"));
    sheet.emplace_back("rows", arr(obj(std::move(row))));
    std::vector<std::pair<std::string, JsonValue>> wb;
    wb.emplace_back("sheets", arr(obj(std::move(sheet))));
    return obj(std::move(wb));
}

// Sets type and value without checking that they fit together, which lets a test pair "string"
// with a nested array.
JsonValue number_cell(const char* type, JsonValue&& value) {
    std::vector<std::pair<std::string, JsonValue>> c;
    c.emplace_back("type", JsonValue(type));
    c.emplace_back("value", std::move(value));
    return obj(std::move(c));
}

// A sheet with a single column and no rows, where key picks the column member that receives the
// number, such as width or outlineLevel.
JsonValue column_tree(const char* key, double value) {
    std::vector<std::pair<std::string, JsonValue>> col;
    col.emplace_back(key, JsonValue(value));
    std::vector<std::pair<std::string, JsonValue>> sheet;
    sheet.emplace_back("name", JsonValue("S"));
    sheet.emplace_back("columns", arr(obj(std::move(col))));
    std::vector<std::pair<std::string, JsonValue>> wb;
    wb.emplace_back("sheets", arr(obj(std::move(sheet))));
    return obj(std::move(wb));
}

// Nests arrays around a null with a loop, so building takes no stack: deep(2) is [[null]]. At a
// million levels, code that moves, decodes or destroys the tree with one call per level would
// exhaust an ordinary stack, and that is what these cases exercise.
JsonValue deep(std::size_t depth) {
    JsonValue v(JsonNull{});
    for (std::size_t i = 0; i < depth; ++i) v = arr(std::move(v));
    return v;
}

// A want that ends in '*' asks for a prefix match; otherwise the whole text must be equal.
struct TreeCase {
    std::string name;
    JsonValue tree;
    std::string want;
};

TEST(HostileJsonTree, EachTreeGivesItsOneOutcome) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Filled with push_back because each case moves its tree in; a braced list for the whole
    // vector would have to copy the cases.
    std::vector<TreeCase> cases;
    // Numbers, percents and dates accept a non-finite value and the cell reads back as null.
    cases.push_back({"NaN number", tree_one_cell(number_cell("number", JsonValue(nan))), "ok -> [[null]]"});
    cases.push_back({"infinite number", tree_one_cell(number_cell("number", JsonValue(inf))), "ok -> [[null]]"});
    cases.push_back({"negative infinite percent", tree_one_cell(number_cell("percent", JsonValue(-inf))), "ok -> [[null]]"});
    cases.push_back({"NaN date serial", tree_one_cell(number_cell("date", JsonValue(nan))), "ok -> [[null]]"});
    cases.push_back({"infinite date serial", tree_one_cell(number_cell("date", JsonValue(inf))), "ok -> [[null]]"});
    // Currency amounts are integers, so NaN is already a type fault while decoding and no package
    // comes out. The outline level below fails the same way.
    cases.push_back({"NaN currency amount", tree_one_cell(number_cell("currency", JsonValue(nan))), "SchemaViolation: invalid type: floating point `NaN`, expected i64"});
    cases.push_back({"NaN width", column_tree("width", nan), "ok*"});
    cases.push_back({"infinite width", column_tree("width", inf), "ok*"});
    cases.push_back({"negative infinite width", column_tree("width", -inf), "ok*"});
    cases.push_back({"NaN outline level", column_tree("outlineLevel", nan), "SchemaViolation: invalid type: floating point `NaN`, expected u32"});
    // The type fault is raised at the outermost array, so the outcome doesn't depend on how deep
    // the value goes. Unlike the text road, no recursion limit is reported.
    cases.push_back({"a million levels as a cell value", tree_one_cell(number_cell("string", deep(1000000))), "SchemaViolation: invalid type: sequence, expected a string"});
    cases.push_back({"a million levels as the workbook", deep(1000000), "SchemaViolation: invalid type: sequence, expected a string"});
    for (auto& c : cases) {
        // Uses up the tree, which is why the loop takes the cases by non-const reference; each
        // case can run once.
        const std::string got = written(write_from_json_value(std::move(c.tree), {}));
        // Trees with non-finite numbers never come from the Python layer (it turns them into
        // null); for widths only the absence of a fault is asserted.
        if (c.want.ends_with('*')) {
            // Drops the star before comparing, so "ok*" accepts any text that begins with "ok".
            EXPECT_TRUE(got.starts_with(c.want.substr(0, c.want.size() - 1))) << c.name << ": " << got;
        } else {
            EXPECT_EQ(got, c.want) << c.name;
        }
    }
}

// ---- Packages ----

const char* const kContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="xml" ContentType="application/xml"/></Types>)";

// A stored package of one sheet with the given sheetData content.
std::string package_with(std::string_view sheet_data, std::string_view shared = {}) {
    // The parts form the chain the reader follows to the sheet: the workbook names relationship
    // rId1, and the relationships part maps it to worksheets/sheet1.xml. All three names must
    // agree or the sheet is not found.
    std::vector<zip::Part> parts;
    parts.push_back({"[Content_Types].xml", kContentTypes});
    parts.push_back({"xl/workbook.xml",
                     R"(<workbook xmlns:r="r"><sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>)"});
    parts.push_back({"xl/_rels/workbook.xml.rels",
                     R"(<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>)"});
    // The content is pasted in unescaped, so callers can pass broken markup. Whatever they leave
    // open runs into the closing tags added here.
    parts.push_back({"xl/worksheets/sheet1.xml", "<worksheet><sheetData>" + std::string(sheet_data) + "</sheetData></worksheet>"});
    // Without shared strings the part is left out altogether instead of being written empty.
    if (!shared.empty()) parts.push_back({"xl/sharedStrings.xml", std::string(shared)});
    auto zip = zip::write_stored(parts);
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and can't be used in
    // a function that returns one. The empty string then makes the calling test fail as well.
    EXPECT_TRUE(zip.has_value());
    return zip ? *zip : std::string();
}

// A package of our own writer, with styles, shared parts and several sheets.
std::string written_package() {
    // Two rows of three cells and a second, empty sheet: "Data: 2 x 6; Other: 0 x 0" in the form
    // of summary(). The merge, freeze and column width bring in further kinds of markup for the
    // damage tests.
    const std::string json = R"({"sheets":[{"name":"Data","columns":[{"width":12}],"rows":[
        {"cells":[{"type":"string","value":"name"},{"type":"number","value":1.5},{"type":"boolean","value":true}]},
        {"cells":[{"type":"date","value":45000},{"type":"percent","value":0.5,"decimals":1},
                  {"type":"currency","value":1234,"currency":{"code":"EUR"}}]}],
        "merges":["A1:B1"],"freeze":{"rows":1}},{"name":"Other"}]})";
    auto r = write_from_json_str(json, {});
    EXPECT_TRUE(r.has_value());
    return r ? r->bytes() : std::string();
}

// Offsets of every occurrence of a 4-byte record signature.
std::vector<std::size_t> signatures(const std::string& zip, std::uint32_t sig) {
    // Tests every offset and doesn't walk the ZIP structure, so equal bytes inside a member would
    // be listed too. Callers choose by position: back() for the end record, [0] for the first
    // member.
    std::vector<std::size_t> at;
    // Written as i + 4 <= size because size - 4 would wrap around for inputs shorter than four
    // bytes.
    for (std::size_t i = 0; i + 4 <= zip.size(); ++i) {
        // The step through unsigned char prevents sign extension: a char of 0xE1 would otherwise
        // widen to 0xFFFFFFE1 where char is signed, and spoil the bits above it.
        const auto b = [&](std::size_t k) { return std::uint32_t(static_cast<unsigned char>(zip[i + k])); };
        // Signatures are stored lowest byte first, so 0x06054b50 matches the bytes 50 4B 05 06,
        // "PK" and two more.
        if ((b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24) == sig) at.push_back(i);
    }
    return at;
}

// Overwrites two bytes in place, low byte first as ZIP stores them. The length stays the same, so
// offsets found earlier remain valid. The caller must make sure that at + 1 lies inside the
// string.
void put16(std::string& s, std::size_t at, std::uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s[at + k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

TEST(HostilePackage, EveryTruncationFails) {
    const std::string pkg = written_package();
    // Establishes that the whole package reads; otherwise the errors below could have another
    // cause than the cut.
    ASSERT_EQ(outcome(parse::read::parse(pkg)), "ok");
    std::set<std::string> seen;
    // Runs from the empty input to the package less its last byte. Collecting the outcomes in a
    // set reduces thousands of reads to the distinct results.
    for (std::size_t n = 0; n < pkg.size(); ++n) seen.insert(outcome(parse::read::parse(pkg.substr(0, n))));
    // The end record is the last thing in the archive: every cut loses it.
    EXPECT_EQ(seen, (std::set<std::string>{"malformed OPC zip container"}));
}

TEST(HostilePackage, EveryBitFlipEndsInAResultOrAReaderError) {
    const std::string pkg = written_package();
    std::set<std::string> seen;
    // Reads the package eight times per byte of its length, so a larger sample package slows this
    // test in proportion.
    for (std::size_t i = 0; i < pkg.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // A fresh copy for every flip, so exactly one bit differs from the good package.
            std::string flipped = pkg;
            flipped[i] = static_cast<char>(flipped[i] ^ (1 << bit));
            auto wb = parse::read::parse(flipped);
            seen.insert(outcome(wb));
            // A reader error is an accepted end for a flip; which errors may occur is checked
            // after the loop.
            if (!wb) continue;
            // What reads must also serialize.
            EXPECT_TRUE(parse::serialize::to_json_grid(*wb).has_value());
            EXPECT_TRUE(parse::serialize::to_json_typed(*wb).has_value());
            for (const auto& s : wb->sheets) {
                EXPECT_TRUE(parse::serialize::to_csv(s).has_value());
                EXPECT_TRUE(parse::serialize::to_markdown(s).has_value());
            }
        }
    }
    // Checksums and declared sizes are not tested, so many flips still read; a method
    // flipped to 8 (deflate) meets stored bytes.
    const std::set<std::string> allowed = {"ok", "malformed DEFLATE stream", "malformed OPC zip container",
                                           "not an .xlsx (no xl/workbook.xml)", "package exceeds the reader's size budget"};
    // Checked one by one, so a failure names the outcome that was not foreseen.
    for (const auto& s : seen) EXPECT_TRUE(allowed.contains(s)) << s;
    // Both kinds of outcome must have occurred. If every flip failed, or every flip read, the loop
    // would no longer test what it is meant to.
    EXPECT_TRUE(seen.contains("ok"));
    EXPECT_TRUE(seen.contains("malformed OPC zip container"));
}

struct PackageCase {
    std::string name;
    std::string bytes;
    // In the damage test this is the expected summary(); the budget test leaves it empty and
    // doesn't look at it.
    std::string want;
};

TEST(HostilePackage, EachDamageGivesItsOneError) {
    const std::string pkg = written_package();
    // What an undamaged package reads as.
    const std::string kIntact = summary(parse::read::parse(pkg));
    // Pins the intact summary itself, since cases below use it as their expected value and an
    // error message there would match unnoticed. The grid stops after 60 characters, in the middle
    // of the date.
    ASSERT_EQ(kIntact, "Data: 2 x 6; Other: 0 x 0; {\"sheets\":[{\"name\":\"Data\",\"rows\":[[\"name\",1.5,true],[\"2023-0");
    // The last match is the one that counts, because the end record closes the archive.
    const auto eocd = signatures(pkg, 0x06054b50).back();
    const auto central = signatures(pkg, 0x02014b50);
    const auto local = signatures(pkg, 0x04034b50);
    std::vector<PackageCase> cases;
    // Each case starts from a fresh copy of the good package and applies one edit, so damages
    // don't add up.
    auto with = [&](std::string name, auto&& edit, std::string want) {
        std::string s = pkg;
        edit(s);
        cases.push_back({std::move(name), std::move(s), std::move(want)});
    };
    cases.push_back({"empty input", "", "malformed OPC zip container"});
    // Four signature bytes and 18 zeros make a complete 22-byte end record that declares no
    // members. The container is therefore well formed, and the complaint is about the missing
    // workbook.
    cases.push_back({"only an end record", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "not an .xlsx (no xl/workbook.xml)"});
    with("end record signature broken", [&](std::string& s) { s[eocd] = 'X'; }, "malformed OPC zip container");
    with("central record signature broken", [&](std::string& s) { s[central[0]] = 'X'; }, "malformed OPC zip container");
    with("local record signature broken", [&](std::string& s) { s[local[0]] = 'X'; }, "malformed OPC zip container");
    // The count is stored twice in the end record, at 8 for this disk and at 10 for the whole
    // archive; both are changed so that they still agree.
    with("member count 65535", [&](std::string& s) { put16(s, eocd + 8, 0xFFFF); put16(s, eocd + 10, 0xFFFF); }, "malformed OPC zip container");
    with("member count 0", [&](std::string& s) { put16(s, eocd + 8, 0); put16(s, eocd + 10, 0); }, "not an .xlsx (no xl/workbook.xml)");
    // Reads as if nothing had happened: the reader doesn't depend on the declared directory size.
    // The same holds for the comment length at 20, while the directory offset at 16 does matter.
    with("directory size 0xFFFFFFFF", [&](std::string& s) { put32(s, eocd + 12, 0xFFFFFFFF); }, kIntact);
    with("directory offset 0xFFFFFFFF", [&](std::string& s) { put32(s, eocd + 16, 0xFFFFFFFF); }, "malformed OPC zip container");
    with("directory offset past the end", [&](std::string& s) { put32(s, eocd + 16, static_cast<std::uint32_t>(s.size())); }, "malformed OPC zip container");
    with("comment length past the end", [&](std::string& s) { put16(s, eocd + 20, 0xFFFF); }, kIntact);
    // In a directory record the compressed size is at 20, the uncompressed size at 24, the lengths
    // of name and extra field at 28 and 30, and the local header's offset at 42. A false
    // compressed size points outside the file and fails; a false uncompressed size changes nothing
    // for a stored member.
    with("compressed size 0xFFFFFFFF", [&](std::string& s) { put32(s, central[0] + 20, 0xFFFFFFFF); }, "malformed OPC zip container");
    with("uncompressed size 0xFFFFFFFF", [&](std::string& s) { put32(s, central[0] + 24, 0xFFFFFFFF); }, kIntact);
    with("name length 0xFFFF", [&](std::string& s) { put16(s, central[0] + 28, 0xFFFF); }, "malformed OPC zip container");
    with("extra length 0xFFFF", [&](std::string& s) { put16(s, central[0] + 30, 0xFFFF); }, "malformed OPC zip container");
    with("local offset 0xFFFFFFFF", [&](std::string& s) { put32(s, central[0] + 42, 0xFFFFFFFF); }, "malformed OPC zip container");
    with("local name length 0xFFFF", [&](std::string& s) { put16(s, local[0] + 26, 0xFFFF); }, "malformed OPC zip container");
    with("method 99", [&](std::string& s) { put16(s, central[0] + 10, 99); }, "malformed OPC zip container");
    // The method is set in the directory record and in the local header, so the two agree and the
    // fault comes from decoding the stored bytes.
    with("deflated method over stored bytes", [&](std::string& s) {
        for (auto c : central) put16(s, c + 10, 8);
        for (auto l : local) put16(s, l + 8, 8);
    }, "malformed DEFLATE stream");
    // Names begin 46 bytes into a directory record and 30 bytes into a local header. Replacing one
    // letter keeps all lengths and offsets, so the archive still opens but has no member of the
    // wanted name.
    with("every member renamed", [&](std::string& s) {
        for (auto c : central) s[c + 46] = 'Z';
        for (auto l : local) s[l + 30] = 'Z';
    }, "not an .xlsx (no xl/workbook.xml)");
    // Cells far out: the gaps before them are not stored, only written out.
    {
        // XFD is column 16384, so these rows describe 200 x 16384 = 3276800 grid places with just
        // 200 cells. Storing the gaps would let a small input claim a lot of memory.
        std::string rows;
        for (int r = 1; r <= 200; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"XFD" + std::to_string(r) + "\"><v>1</v></c></row>";
        cases.push_back({"200 rows with a cell in the last column", package_with(rows),
                         "S: 200 x 200; {\"sheets\":[{\"name\":\"S\",\"rows\":[[null,null,null,null,null,nul"});
    }
    cases.push_back({"one cell in the last column", package_with(R"(<row r="1"><c r="XFD1"><v>1</v></c></row>)"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[null,null,null,null,null,nul"});
    // XFE is column 16385, one too many. The reference is ignored and the cell takes the next
    // place, here the first column. The two cases with huge row numbers fall back to the first row
    // in the same way.
    cases.push_back({"cell beyond the last column", package_with(R"(<row r="1"><c r="XFE1"><v>1</v></c></row>)"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[1.0]]}]}"});
    cases.push_back({"row number 4294967296", package_with(R"(<row r="4294967296"><c r="A4294967296"><v>1</v></c></row>)"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[1.0]]}]}"});
    cases.push_back({"row number with 40 digits", package_with("<row r=\"" + repeat("9", 40) + "\"><c><v>1</v></c></row>"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[1.0]]}]}"});
    // An index that doesn't fit, or that points past the table, costs the cell its value but not
    // the sheet: the cell is still held and written as null.
    cases.push_back({"shared string index beyond 64 bits", package_with("<row><c t=\"s\"><v>" + repeat("9", 40) + "</v></c></row>",
                                                                        "<sst><si><t>a</t></si></sst>"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[null]]}]}"});
    cases.push_back({"shared string index past the table", package_with(R"(<row><c t="s"><v>7</v></c></row>)",
                                                                         "<sst><si><t>a</t></si></sst>"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[null]]}]}"});
    // The texts NaN and inf, and numbers beyond the range of a double, all leave cells without a
    // value: four held, four nulls.
    cases.push_back({"NaN and infinities as values", package_with(R"(<row><c><v>NaN</v></c><c><v>inf</v></c><c><v>1e999</v></c><c><v>-1e999</v></c></row>)"), "S: 1 x 4; {\"sheets\":[{\"name\":\"S\",\"rows\":[[null,null,null,null]]}]}"});
    cases.push_back({"a million nested elements", package_with(repeat("<a>", 1000000)), "S: 0 x 0; {\"sheets\":[{\"name\":\"S\",\"rows\":[]}]}"});
    cases.push_back({"a million attributes", package_with("<row " + repeat("a=\"1\" ", 1000000) + "/>"), "S: 0 x 0; {\"sheets\":[{\"name\":\"S\",\"rows\":[]}]}"});
    // Three replacement characters are expected, because ff, c0 and af are each invalid on their
    // own.
    cases.push_back({"invalid UTF-8 in a cell", package_with("<row><c t=\"inlineStr\"><is><t>a\xff\xc0\xaf</t></is></c></row>"), "S: 1 x 1; {\"sheets\":[{\"name\":\"S\",\"rows\":[[\"a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"]]}]}"});
    // The cell and its row never close, so neither is kept.
    cases.push_back({"unterminated markup", package_with("<row><c t=\"inlineStr\"><is><t>abc"), "S: 0 x 0; {\"sheets\":[{\"name\":\"S\",\"rows\":[]}]}"});
    for (const auto& c : cases) EXPECT_EQ(summary(parse::read::parse(c.bytes)), c.want) << c.name;
}

// A stored member is its own bytes in the input, charged once: a member of two thirds of the
// budget reads.
TEST(HostilePackage, StoredMembersAreViewsChargedOnce) {
    // The names have 15 and 16 characters and the second body 13 bytes; the budget sum further
    // down depends on these lengths.
    std::vector<zip::Part> parts;
    parts.push_back({"xl/workbook.xml", std::string(1 << 20, ' ')});
    parts.push_back({"docProps/app.xml", "<Properties/>"});
    const std::string zip = *zip::write_stored(parts);
    parse::Budget budget = parse::Budget::unlimited();
    // 3 << 19 is one and a half MiB. The first member takes one MiB, so charging it twice would
    // overrun the budget and fail the read.
    budget.bytes = 3 << 19;
    auto entries = parse::unzip::read_entries(zip, budget);
    ASSERT_TRUE(entries.has_value());
    ASSERT_EQ(entries->size(), 2u);
    // The members' bytes once, and the two entries with the one name too long to fit inline.
    EXPECT_EQ(budget.bytes, (3u << 19) - (1u << 20) - 13u - 2 * sizeof(parse::unzip::Entry) - parse::text_cost(16));
    for (std::size_t i = 0; i < 2; ++i) {
        const auto& e = (*entries)[i];
        EXPECT_EQ(e.data, parts[i].data);
        // The data must point into zip itself, which means zip has to outlive the entries.
        EXPECT_GE(e.data.data(), zip.data());
        EXPECT_LE(e.data.data() + e.data.size(), zip.data() + zip.size());
        // No buffer for inflated bytes was allocated for a stored member.
        EXPECT_EQ(e.inflated.capacity, 0u);
    }
}

// One stored member named by many directory records: each record costs a few dozen bytes of
// input but yields the whole member, so the output budget must stop the read.
TEST(HostilePackage, OverlappingMembersHitTheBudget) {
    std::vector<zip::Part> parts;
    parts.push_back({"xl/workbook.xml", std::string(1 << 20, ' ')});
    std::string zip = *zip::write_stored(parts);
    const auto central = signatures(zip, 0x02014b50).at(0);
    const auto eocd = signatures(zip, 0x06054b50).back();
    // With one member, the bytes between the directory's start and the end record are exactly one
    // directory record.
    const std::string record = zip.substr(central, eocd - central);
    std::string dir;
    const int copies = 2000;
    for (int i = 0; i < copies; ++i) dir += record;
    // Local header and data once, then 2000 identical records, then the old end record. The
    // directory starts where it did before, so its offset in the end record stays right; the
    // counts and the size are brought up to date next.
    std::string bomb = zip.substr(0, central) + dir + zip.substr(eocd);
    // The end record now begins right after the enlarged directory, at central + dir.size().
    put16(bomb, central + dir.size() + 8, copies);
    put16(bomb, central + dir.size() + 10, copies);
    put32(bomb, central + dir.size() + 12, static_cast<std::uint32_t>(dir.size()));
    // The budget follows from the input size of a little over 1 MiB, while the records together
    // name 2000 MiB of output.
    auto budget = parse::Budget::for_input(bomb.size());
    auto entries = parse::unzip::read_entries(bomb, budget);
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error(), parse::ParseError::TooLarge);
    // The whole reader, called without a budget, must apply a limit of its own and stop in the
    // same way.
    EXPECT_EQ(outcome(parse::read::parse(bomb)), "package exceeds the reader's size budget");
}

}  // namespace

// What the read builds from a package is paid from its bytes budget: with a budget of twice
// the package it is refused, with a budget of ten times it reads. Every case builds several
// times its XML's size (the members are stored, so their bytes cost reading, not memory).
TEST(HostilePackage, WhatTheReadBuildsIsPaidFromTheBudget) {
    // Large bodies for two of the cases, 4000 short elements each. The elements are small as XML,
    // but each one becomes a record with its own texts.
    std::string relationships = "<Relationships>";
    std::string sheets = "<workbook xmlns:r=\"r\"><sheets>";
    for (int i = 0; i < 4000; ++i) {
        relationships += "<Relationship Id=\"" + std::to_string(i) + "\" Target=\"\"/>";
        // The running number keeps the sheet names distinct. The ids match no relationship, and
        // the workbook must still read when the budget is large enough.
        sheets += "<sheet name=\"" + std::string(24, 'n') + std::to_string(i) + "\" r:id=\"" + std::string(24, 'i') + "\"/>";
    }
    // The one relationship the sheet of package_with() needs, so this part can replace the
    // original.
    relationships += "<Relationship Id=\"rId1\" Target=\"worksheets/sheet1.xml\"/></Relationships>";
    sheets += "</sheets></workbook>";
    // Takes the small package apart and rebuilds it with one part exchanged. The old part of that
    // name is dropped, so the name doesn't occur twice, and the new one goes at the end.
    auto with_part = [](std::string name, std::string body) {
        std::string pkg = package_with("<row><c><v>1</v></c></row>");
        std::vector<zip::Part> parts;
        const auto entries = parse::unzip::read_entries(pkg);
        for (const auto& e : *entries) {
            // Copies the bytes out, because the entry's data can be a view into pkg.
            if (e.name != name) parts.push_back({e.name, std::string(e.data)});
        }
        // Moved only now: the loop above still compares against name.
        parts.push_back({std::move(name), std::move(body)});
        return *zip::write_stored(parts);
    };
    const std::vector<PackageCase> cases = {
        {"shared strings", package_with("<row><c><v>1</v></c></row>", "<sst>" + repeat("<si/>", 20000) + "</sst>"), ""},
        {"row ends", package_with(repeat("</row>", 20000)), ""},
        {"cells", package_with("<row>" + repeat("<c/>", 20000) + "</row>"), ""},
        {"relationships", with_part("xl/_rels/workbook.xml.rels", relationships), ""},
        {"sheets", with_part("xl/workbook.xml", sheets), ""},
    };
    for (const auto& c : cases) {
        // Starting from unlimited and setting just the bytes ensures that the byte charge alone
        // decides the outcome.
        parse::Budget budget = parse::Budget::unlimited();
        // The two factors bracket the cost: more than 2 and at most 10 times the package's size. A
        // change to the charges or to the size of the built records can push a case out of that
        // range.
        budget.bytes = 2 * c.bytes.size();
        EXPECT_EQ(outcome(parse::read::parse(c.bytes, budget)), "package exceeds the reader's size budget") << c.name;
        budget.bytes = 10 * c.bytes.size();
        EXPECT_EQ(outcome(parse::read::parse(c.bytes, budget)), "ok") << c.name;
    }
}
