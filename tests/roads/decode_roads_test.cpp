// The roads of decoding agree. On JSON text a cell is taken straight from the text under
// GiveUp when its tag comes first, and otherwise (or when that road gives up) from the buffered
// copy of its members under Strict: the direct road only ever gives what the buffered road
// gives, and the strict road as a whole gives the buffered road's outcome and position. The
// same documents as text and as trees decode into the same records, or the same data fault
// (without its position on the tree).
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "brelvo_core/write/validate.hpp"
#include "core/decode/cells_support.hpp"

using namespace brelvo_core;
using namespace brelvo_core::model;
using cells_support::outcome;
using cells_support::show;
using cells_support::tree;

namespace {

std::string without_position(std::string text) {
    const auto at = text.rfind(" at line ");
    return at == std::string::npos ? text : text.substr(0, at);
}

// A cell read from text by `road` under the policy P: the cell and where the reader was left
// (the nesting budget given back), or the fault.
template <class P, class Road>
std::string on_text(std::string_view cell, Road road) {
    JsonReader r(cell);
    decode::TextSource s(r);
    P p;
    Cell out;
    if (!road(s, p, out)) {
        if constexpr (P::builds) return cells_support::category_tag(p.fault.category) + p.fault.text();
        else return "gave up";
    }
    if (r.depth != JsonReader::kDepthBudget) return "nesting budget not given back";
    return show(out) + " @" + std::to_string(r.pos);
}

// The buffered road alone.
std::string buffered(std::string_view cell) {
    return on_text<Strict>(cell, [](auto& s, auto& p, Cell& out) { return decode::read_cell_buffered(s, p, out); });
}

// The strict road as the list of cells takes it: the direct road first, then the buffered one.
std::string strict(std::string_view cell) {
    return on_text<Strict>(cell, [](auto& s, auto& p, Cell& out) { return decode::read(s, p, out); });
}

// "direct: <cell>" or "gave up".
std::string direct(std::string_view cell) {
    const std::string got =
        on_text<GiveUp>(cell, [](auto& s, auto& p, Cell& out) { return decode::read_cell_directly(s, p, out); });
    return got == "gave up" ? got : "direct: " + got;
}

// The same cell as a tree, with the position of a text fault left out.
std::string from_tree(std::string_view cell) { return outcome(decode::from_tree<Cell>(tree(cell))); }

struct Case {
    std::string_view cell;
    bool direct;  // the direct road takes it (its tag comes first)
};

constexpr std::string_view kTags[] = {"string", "number", "currency", "percent", "date", "boolean", "blank"};

// Cells of every variant and member; the direct road takes those whose flag is set.
const std::vector<Case> kTaken = {
    {R"({"type":"string","value":"Total"})", true},
    {R"({"type":"string","value":"Sa\"id\n\u00e9\ud83d\ude00","style":null})", true},
    {R"( { "type" : "string" , "value" : "x" , "note" : [1,{"a":[]}] } )", true},
    {R"({"value":"x","type":"string"})", false},
    {R"({"type":"number","value":1234.5})", true},
    {R"({"type":"number","value":-0.0,"format":null})", true},
    {R"({"type":"number","value":1e300})", true},
    {R"({"type":"number","value":18446744073709551615})", true},
    {R"({"type":"number","value":-9223372036854775808})", true},
    {R"({"type":"number","value":0.1000000000000000055511151231257827})", true},
    {R"({"type":"number","value":42,"format":{"decimals":2,"grouped":true,"negative":"red-parens","raw":"0.00"}})", true},
    {R"({"type":"number","value":42,"format":{}})", true},
    {R"({"type":"currency","value":-12345,"currency":{"code":"EUR","locale":"de-DE","decimals":2,"negative":"minus","symbol":false}})", true},
    {R"({"type":"currency","value":9223372036854775807,"currency":{"code":"USD","locale":null}})", true},
    {R"({"type":"percent","value":0.125,"decimals":1})", true},
    {R"({"type":"percent","value":1,"decimals":4294967295})", true},
    {R"({"type":"percent","value":1,"decimals":null})", true},
    {R"({"type":"date","value":"2024-03-15"})", true},
    {R"({"type":"date","value":45123.5,"format":{"kind":"datetime","raw":null}})", true},
    {R"({"type":"date","value":-3,"format":{"kind":"month-year","raw":"mmm yy"}})", true},
    {R"({"type":"boolean","value":true})", true},
    {R"({"type":"boolean","value":false,"style":{}})", true},
    {R"({"type":"blank"})", true},
    {R"({"type":"blank","value":[1,2],"style":{"fill":"#FFFFFF"}})", true},
    {R"({"type":"string","value":"x","style":{"font":{"bold":true,"italic":false,"size":11.5,"color":"#112233","name":"Arial"},"fill":"#FFF2CC","align":{"horizontal":"center","vertical":"bottom","wrap":true},"border":{"top":{"style":"thin","color":"#000000"},"bottom":{"style":"double"},"left":null,"right":{"color":"#FF0000"}}}})", true},
    {R"({"type":"string","value":"x","style":{"font":null,"fill":null,"align":null,"border":null}})", true},
    // Records in array form and enumerations in object form, as the text gives them.
    {R"({"type":"currency","value":1,"currency":["EUR"]})", true},
    {R"({"type":"string","value":"x","style":{"align":{"horizontal":{"left":null}}}})", true},
    {R"({"type":"string","value":"x","style":{"align":{"horizontal":{"left":{}}}}})", false},
};

// Cells the direct road leaves to the buffered one (valid or not).
const std::vector<std::string_view> kLeft = {
    R"(["string","x"])",
    R"({"type":"string","type":"number","value":1})",
    R"({"type":"number","value":1,"value":2})",
    R"({"type":"number"})",
    R"({"type":"currency","value":1})",
    R"({"type":"currency","value":1,"currency":null})",
    R"({"type":"currency","value":1.5,"currency":{"code":"EUR"}})",
    R"({"type":"currency","value":1,"currency":{"locale":"de-DE"}})",
    R"({"type":"string","value":null})",
    R"({"type":"string","value":5})",
    R"({"type":"number","value":"5"})",
    R"({"type":"percent","value":1,"decimals":-1})",
    R"({"type":"percent","value":1,"decimals":4294967296})",
    R"({"type":"percent","value":1,"decimals":2.0})",
    R"({"type":"date","value":true})",
    R"({"type":"boolean","value":1})",
    R"({"type":"string","value":"x","style":{"align":{"horizontal":"middle"}}})",
    R"({"type":"string","value":"x","style":{"bogus":1}})",
    R"({"type":"string","value":"x","style":{"fill":"a","fill":"b"}})",
    R"({"type":"string","value":"x","style":["#FF0000"]})",
    R"({"type":"number","value":1,"format":{"negative":"plus"}})",
    R"({"type":"strin","value":"x"})",
    R"({"type":5})",
};

// Checks every road on one cell; true when the buffered road decoded it.
bool roads_agree(std::string_view cell) {
    const std::string want = buffered(cell);
    EXPECT_EQ(strict(cell), want) << cell;
    EXPECT_EQ(from_tree(cell), without_position(want.substr(0, want.rfind(" @")))) << cell;
    const std::string got = direct(cell);
    if (got != "gave up") {
        EXPECT_EQ(got, "direct: " + want) << cell;
    }
    return want.rfind("[", 0) != 0;
}

}  // namespace

TEST(Roads, CellsTakenDirectlyAgreeWithTheBufferedRoad) {
    for (const Case& c : kTaken) {
        ASSERT_TRUE(roads_agree(c.cell)) << c.cell;
        EXPECT_EQ(direct(c.cell) != "gave up", c.direct) << c.cell;
    }
}

TEST(Roads, UnusualCellsAreLeftToTheBufferedRoad) {
    for (std::string_view cell : kLeft) {
        roads_agree(cell);
        EXPECT_EQ(direct(cell), "gave up") << cell;
    }
}

TEST(Roads, FaultsOfTheTextAreLeftToTheBufferedRoad) {
    // Syntax faults and the nesting budget are the buffered road's to report.
    const std::string_view texts[] = {
        R"({"type":"string","value":"x")",
        R"({"type":"string","value":"x",})",
        R"({"type":"string","value":"x" "style":null})",
        R"({"type":"number","value":01})",
        R"({"type":"number","value":1e999})",
        R"({"type":"string","value":"a)" "\x01" R"("})",
        R"({"type":"string","value":"\x"})",
        R"({"type":"string","value":"x","style":nul})",
        R"({"type":"blank","note":[1,2})",
    };
    for (std::string_view t : texts) {
        EXPECT_EQ(direct(t), "gave up") << t;
        EXPECT_EQ(strict(t), buffered(t)) << t;
        EXPECT_EQ(buffered(t).rfind("[data]", 0), std::string::npos) << t;
    }

    std::string cell = R"({"type":"string","value":"x","style":{"font":{"bold":true}}})";
    JsonReader r(cell, 3);  // room for two levels only
    decode::TextSource s(r);
    GiveUp quiet;
    Cell out;
    EXPECT_FALSE(decode::read_cell_directly(s, quiet, out));
    JsonReader again(cell, 3);
    decode::TextSource t(again);
    Strict p;
    EXPECT_FALSE(decode::read(t, p, out));
    EXPECT_EQ(p.fault.text(), "recursion limit exceeded at line 1 column 46");  // the font's brace
}

namespace {

// Random cells with the tag first and members mostly valid, so both roads are exercised.
struct TagFirstGen {
    std::mt19937 rng{20261219};
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    template <std::size_t N>
    std::string any(const char* const (&pool)[N]) {
        return pool[pick(N)];
    }

    std::string number() {
        static const char* const pool[] = {"0", "1", "-1", "-0", "12.5", "0.125", "-3.75", "1e2", "2.0", "45123.5",
                                           "4294967295", "4294967296", "9223372036854775807", "9223372036854775808",
                                           "-9223372036854775808", "18446744073709551616", "123456789012345678",
                                           "0.30000000000000004", "9007199254740993.5", "1.7976931348623157e308"};
        return any(pool);
    }
    std::string wrong() {
        static const char* const pool[] = {"null", "true", "\"x\"", "[]", "{}", "[1]", "{\"left\":null}", "\"a\\u0062\""};
        return any(pool);
    }
    std::string text() {
        static const char* const pool[] = {"\"\"", "\"EUR\"", "\"#FF0000\"", "\"Customer 123456\"", "\"a\\\"b\"",
                                           "\"2024-01-31\"", "\"\\u00e9t\\u00e9\"", "\"left\"", "\"red-parens\""};
        return any(pool);
    }
    std::string maybe(const std::string& good) { return pick(6) == 0 ? wrong() : good; }

    std::string record(std::initializer_list<std::pair<const char*, std::string>> fields) {
        std::string out = "{";
        for (const auto& [key, value] : fields) {
            if (pick(2) == 0) continue;
            out += (out.size() > 1 ? ",\"" : "\"") + std::string(key) + "\":" + (pick(8) == 0 ? "null" : value);
        }
        return out + "}";
    }
    std::string enum_name() {
        static const char* const pool[] = {"\"left\"", "\"center\"", "\"right\"", "\"top\"", "\"middle\"", "\"bottom\"",
                                           "\"thin\"", "\"double\"", "\"red\"", "\"minus\"", "\"red-parens\"", "\"date\"",
                                           "\"month-year\"", "{\"thin\":null}"};
        return any(pool);
    }
    std::string style() {
        std::string edge = record({{"style", enum_name()}, {"color", maybe(text())}});
        return record({{"font", record({{"bold", maybe("true")}, {"size", maybe(number())}, {"color", maybe(text())}})},
                       {"fill", maybe(text())},
                       {"align", record({{"horizontal", enum_name()}, {"vertical", enum_name()}, {"wrap", maybe("false")}})},
                       {"border", record({{"top", edge}, {"left", edge}})}});
    }

    std::string cell() {
        const std::size_t variant = pick(7);
        std::vector<std::pair<const char*, std::string>> m;
        switch (variant) {
            case 0: m = {{"value", maybe(text())}}; break;
            case 1: m = {{"value", maybe(number())}, {"format", record({{"decimals", maybe(number())}, {"grouped", "true"}, {"negative", enum_name()}, {"raw", maybe(text())}})}}; break;
            case 2: m = {{"value", maybe(number())}, {"currency", record({{"code", maybe(text())}, {"locale", maybe(text())}, {"decimals", maybe(number())}, {"symbol", maybe("true")}})}}; break;
            case 3: m = {{"value", maybe(number())}, {"decimals", maybe(number())}}; break;
            case 4: m = {{"value", pick(2) ? maybe(text()) : maybe(number())}, {"format", record({{"kind", enum_name()}, {"raw", maybe(text())}})}}; break;
            case 5: m = {{"value", maybe(pick(2) ? "true" : "false")}}; break;
            default: break;
        }
        m.emplace_back("style", style());
        m.emplace_back("note", wrong());
        std::string out = "{\"type\":\"" + std::string(kTags[variant]) + "\"";
        for (const auto& [key, value] : m)
            if (pick(5) != 0) out += ",\"" + std::string(key) + "\":" + value;
        if (pick(20) == 0) out += ",\"value\":1";  // sometimes a repeated member
        return out + "}";
    }
};

}  // namespace

TEST(Roads, RandomCellsAgree) {
    TagFirstGen gen;
    int taken = 0, left = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string cell = gen.cell();
        const bool valid = roads_agree(cell);
        const bool was_taken = direct(cell) != "gave up";
        if (!valid) {
            EXPECT_FALSE(was_taken) << cell;
        }
        (was_taken ? taken : left) += 1;
    }
    // Both roads are reached often.
    EXPECT_GT(taken, 2000);
    EXPECT_GT(left, 2000);
}

namespace {

std::string show_row(const Row& r) {
    return "row(" + cells_support::show(r.cells) + "," + cells_support::show_opt(r.outlineLevel) + "," +
           cells_support::show_opt(r.height) + "," + cells_support::show_opt(r.isTotal) + ")\n";
}

std::string show_rows(const std::vector<Row>& rows) {
    std::string out;
    for (const Row& r : rows) out += show_row(r);
    return out;
}

// ---- Generated lists of rows ----

enum class Layout { Compact, Spaced, Pretty, CrlfTabs };

// Re-lays compact JSON text out: whitespace added between tokens, strings kept as they are.
std::string lay_out(std::string_view compact, Layout layout) {
    if (layout == Layout::Compact) return std::string(compact);
    std::string out;
    int level = 0;
    bool in_string = false, escaped = false;
    auto newline = [&] {
        out += layout == Layout::CrlfTabs ? "\r\n" : "\n";
        for (int i = 0; i < level; ++i) out += layout == Layout::CrlfTabs ? "\t" : "  ";
    };
    for (char c : compact) {
        if (in_string) {
            out += c;
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; out += c; break;
            case '{':
            case '[':
                out += c;
                ++level;
                if (layout == Layout::Spaced) out += ' ';
                else newline();
                break;
            case '}':
            case ']':
                --level;
                if (layout == Layout::Spaced) out += ' ';
                else newline();
                out += c;
                break;
            case ',':
                out += c;
                if (layout == Layout::Spaced) out += ' ';
                else newline();
                break;
            case ':': out += layout == Layout::Spaced ? " : " : ": "; break;
            default: out += c;
        }
    }
    return out;
}

struct Gen {
    std::size_t rows = 300;
    bool odd_rows = false;      // rows whose first key is not "cells", and rows in array form
    bool tricky_text = false;   // strings holding the bytes a row start is guessed by, and escapes
    bool nested_cells = false;  // skipped cell members holding objects whose first key is "cells"
};

std::string cells_of(std::size_t i, const Gen& g) {
    const std::string n = std::to_string(i);
    std::string text = "item " + n;
    if (g.tricky_text) {
        switch (i % 4) {
            case 0: text = "a {\\\"cells\\\": [ " + n; break;
            case 1: text = "}, {\\\"cells\\\": [{\\\"type\\\": \\\"blank\\\"}]} " + n; break;
            case 2: text = "tab\\t nl\\n \\u00e9 \\ud83d\\ude00 q\\\" b\\\\ {\\\"cells\\\"" + n; break;
            default: break;
        }
    }
    std::string c = "[{\"type\":\"number\",\"value\":" + n + "}";
    c += ",{\"type\":\"string\",\"value\":\"" + text + "\"}";
    c += ",{\"type\":\"number\",\"value\":" + std::to_string(i * 1.25) + ",\"format\":{\"decimals\":2}}";
    c += ",{\"type\":\"currency\",\"value\":" + std::to_string(i * 37 % 1000) + ",\"currency\":{\"code\":\"USD\"}}";
    c += ",{\"type\":\"percent\",\"value\":0.25,\"decimals\":1}";
    c += ",{\"type\":\"date\",\"value\":\"2024-01-02\"}";
    c += ",{\"type\":\"boolean\",\"value\":true,\"style\":{\"font\":{\"bold\":true}}}";
    if (g.nested_cells && i % 3 == 1) {
        c += ",{\"type\":\"blank\",\"extra\":{\"cells\":[]},";
        c += "\"more\":[{\"cells\":[]},{\"cells\":[{\"type\":\"blank\"}]}]}";
    } else {
        c += ",{\"type\":\"blank\"}";
    }
    return c + "]";
}

std::string row_of(std::size_t i, const Gen& g) {
    const std::string cells = cells_of(i, g);
    if (g.odd_rows) {
        if (i % 5 == 3) return "{\"height\":12.5,\"cells\":" + cells + ",\"outlineLevel\":1}";
        if (i % 5 == 4) return "[" + cells + ",2,null,true]";
    }
    return "{\"cells\":" + cells + (i % 2 ? ",\"isTotal\":false}" : "}");
}

std::string rows_text(const Gen& g) {
    std::string out = "[";
    for (std::size_t i = 0; i < g.rows; ++i) {
        if (i) out += ',';
        out += row_of(i, g);
    }
    return out + "]";
}

std::string rows_of(const Decoded<std::vector<Row>>& r) {
    if (!r) return cells_support::category_tag(r.error().category) + r.error().text();
    return show_rows(*r);
}

// The rows of the list at the start of `text` read from the text (and where the reader stood
// after them), and read from the same list parsed into a tree.
void expect_same_rows(const std::string& text, std::size_t list_end, const std::string& label) {
    JsonReader r(text);
    const std::string by_text = rows_of(decode::from_text<std::vector<Row>>(r));
    ASSERT_EQ(by_text.rfind("[", 0), std::string::npos) << label << ": " << by_text.substr(0, 200);
    EXPECT_EQ(r.pos, list_end) << label;
    EXPECT_EQ(r.depth, JsonReader::kDepthBudget) << label;
    auto parsed = parse_json_value(text.substr(0, list_end));
    ASSERT_TRUE(parsed) << label;
    EXPECT_EQ(rows_of(decode::from_tree<std::vector<Row>>(std::move(*parsed))), by_text) << label;
}

}  // namespace

TEST(Roads, ListsOfRowsFromTextAndTree) {
    struct Case {
        std::string label;
        Gen gen;
        Layout layout;
    };
    const Case cases[] = {
        {"mixed cells", {}, Layout::Compact},
        {"odd rows", {300, true}, Layout::Compact},
        {"tricky strings", {300, false, true}, Layout::Compact},
        {"nested cells objects", {300, false, false, true}, Layout::Compact},
        {"spaced", {300, true, true}, Layout::Spaced},
        {"pretty", {300, true, true, true}, Layout::Pretty},
        {"pretty plain", {}, Layout::Pretty},
        {"crlf and tabs", {300, true}, Layout::CrlfTabs},
        {"one row", {1}, Layout::Compact},
        {"two rows", {2}, Layout::Pretty},
        {"empty list", {0}, Layout::Compact},
        {"empty list spaced", {0}, Layout::Pretty},
    };
    for (const Case& c : cases) {
        const std::string text = lay_out(rows_text(c.gen), c.layout);
        expect_same_rows(text, text.size(), c.label);
        // Whitespace before the list, more rows-like text after it.
        const std::string framed = "  \n" + text + ", {\"cells\": []}, [" + rows_text({40}) + "]]";
        expect_same_rows(framed, 3 + text.size(), c.label + " framed");
    }
}

// Faults are made by replacing the first occurrence of `find` at or after the start of row
// `row` with `put` (or, when `truncate` is set, by cutting the text there); an empty `find`
// stands for the list's closing ']'. A data fault of the text is the tree's fault with a
// position; a syntax fault is the tree parser's own.
TEST(Roads, FaultsInListsOfRowsFromTextAndTree) {
    struct Case {
        std::string label;
        Gen gen;
        Layout layout;
        std::size_t row;
        std::string find, put;
        bool truncate = false;
    };
    const std::string deep = std::string(140, '[') + std::string(140, ']');
    const Case cases[] = {
        {"first row cells not a list", {}, Layout::Compact, 0, "\"cells\":[", "\"cells\":5,\"x\":["},
        {"middle row unknown field", {}, Layout::Compact, 150, "{\"cells\"", "{\"bogus\":1,\"cells\""},
        {"last row unknown cell type", {}, Layout::Compact, 299, "\"boolean\"", "\"nope\""},
        {"last row pretty", {}, Layout::Pretty, 299, "\"currency\":", "\"currency\": 7, \"c\":"},
        {"missing comma", {}, Layout::Compact, 200, "},{\"cells\"", "} {\"cells\""},
        {"control byte in a string", {300, false, true}, Layout::Compact, 100, "item", "it\x01m"},
        {"bad escape", {300, false, true}, Layout::Compact, 250, "\\t", "\\x"},
        {"truncated in a late row", {}, Layout::Compact, 280, "percent", "", true},
        {"truncated pretty", {300, true}, Layout::Pretty, 280, "date", "", true},
        {"trailing comma", {}, Layout::Compact, 299, "", ",]"},
        {"trailing comma spaced", {}, Layout::Spaced, 299, "", ", ]"},
        {"no closing bracket", {}, Layout::Compact, 299, "", ""},
        {"stray bytes before the end", {}, Layout::Pretty, 299, "", "x]"},
        {"nesting too deep in a late row", {}, Layout::Compact, 290, "{\"type\":\"blank\"}",
         "{\"type\":\"blank\",\"deep\":" + deep + "}"},
        {"array-form row with bad cells", {300, true}, Layout::Compact, 4, "[[", "[5,["},
    };
    for (const Case& c : cases) {
        std::string text = rows_text(c.gen);
        const std::size_t row_at = text.find(row_of(c.row, c.gen));
        ASSERT_NE(row_at, std::string::npos) << c.label;
        const std::size_t hit = c.find.empty() ? text.size() - 1 : text.find(c.find, row_at);
        ASSERT_NE(hit, std::string::npos) << c.label;
        if (c.truncate) text.resize(hit);
        else text.replace(hit, c.find.empty() ? 1 : c.find.size(), c.put);
        text = lay_out(text, c.layout);
        auto by_text = decode::from_whole_text<std::vector<Row>>(text);
        ASSERT_FALSE(by_text) << c.label;
        auto parsed = parse_json_value(text);
        if (by_text.error().category == DecodeCategory::Data) {
            ASSERT_TRUE(parsed) << c.label;
            auto by_tree = decode::from_tree<std::vector<Row>>(std::move(*parsed));
            ASSERT_FALSE(by_tree) << c.label;
            EXPECT_EQ(by_tree.error().text(), without_position(by_text.error().text())) << c.label;
        } else {
            ASSERT_FALSE(parsed) << c.label;
            EXPECT_EQ(parsed.error().text(), by_text.error().text()) << c.label;
        }
    }
}

// A late row nested exactly as deep as the list's budget allows decodes; one level more fails.
TEST(Roads, NestingBudgetOfAListOfRows) {
    const Gen gen{200};
    for (int nesting : {35, 36}) {
        std::string text = rows_text(gen);
        const std::size_t late = text.rfind("{\"type\":\"blank\"}");
        text.replace(late, 16,
                     "{\"type\":\"blank\",\"deep\":" + std::string(nesting, '[') + std::string(nesting, ']') + "}");
        JsonReader r(text, 40);
        auto rows = decode::from_text<std::vector<Row>>(r);
        EXPECT_EQ(rows.has_value(), nesting == 35) << nesting;
    }
}

// Whole workbooks through the two entry points: one list of rows may end long before the
// text does (more sheets, members after the rows), or many short lists follow each other.
TEST(Roads, LargeWorkbooksFromTextAndTree) {
    struct Case {
        std::size_t sheets;
        Gen gen;
        Layout layout;
    };
    const Case cases[] = {
        {2, {10000, true, true}, Layout::Compact},
        {3, {3000, true, false, true}, Layout::Pretty},
        {60, {150}, Layout::Compact},
    };
    for (const Case& c : cases) {
        const std::string rows = rows_text(c.gen);
        std::string text = "{\"sheets\":[";
        for (std::size_t s = 0; s < c.sheets; ++s) {
            text += s ? ",\n" : "";
            text += "{\"name\":\"S" + std::to_string(s) + "\",\"rows\":" + rows + ",\"merges\":[\"A1:B2\"]}";
        }
        text = lay_out(text + "]}", c.layout);
        const std::string label = std::to_string(c.sheets) + " sheets of " + std::to_string(c.gen.rows) + " rows";
        auto by_text = validate::from_json_str(text);
        ASSERT_TRUE(by_text) << by_text.error().message;
        auto parsed = parse_json_value(text);
        ASSERT_TRUE(parsed) << label;
        auto by_tree = validate::from_json_value(std::move(*parsed));
        ASSERT_TRUE(by_tree) << label;
        ASSERT_EQ(by_text->sheets.size(), c.sheets) << label;
        for (std::size_t s = 0; s < c.sheets; ++s) {
            EXPECT_EQ(by_text->sheets[s].rows.size(), c.gen.rows) << label;
            EXPECT_EQ(show_rows(by_text->sheets[s].rows), show_rows(by_tree->sheets[s].rows)) << label << " " << s;
            EXPECT_EQ(by_text->sheets[s].merges, std::vector<std::string>{"A1:B2"}) << label;
        }
    }

    // A fault in the middle of the first sheet's rows and in the second sheet's last row.
    const Gen gen{10000, true, true};
    const std::string rows = rows_text(gen);
    const std::string text = "{\"sheets\":[{\"name\":\"A\",\"rows\":" + rows +
                             ",\"merges\":[\"A1:B2\"]},\n{\"name\":\"B\",\"rows\":" + rows + "}]}";
    for (bool second : {false, true}) {
        std::string bad = text;
        bad.replace(second ? bad.rfind("\"boolean\"") : bad.find("\"boolean\"", rows.size() / 2), 9, "\"nope\"");
        auto failed = validate::from_json_str(bad);
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().code, ErrorCode::SchemaViolation);
        auto parsed = parse_json_value(bad);
        ASSERT_TRUE(parsed);
        auto by_tree = validate::from_json_value(std::move(*parsed));
        ASSERT_FALSE(by_tree);
        EXPECT_EQ(by_tree.error().message, without_position(failed.error().message)) << second;
        EXPECT_NE(failed.error().message, by_tree.error().message) << second;
    }
}
