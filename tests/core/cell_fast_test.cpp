// The quick road for cells against the general road: whenever the quick road decodes a cell
// it must give exactly what the buffered body decoder gives, and whenever it gives up it must
// leave its source as it was.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "brelvo_core/cell_fast.hpp"
#include "brelvo_core/cells.hpp"
#include "brelvo_core/json/reader.hpp"
#include "cells_support.hpp"

using namespace brelvo_core;
using namespace brelvo_core::model;
using cells_support::buf;
using cells_support::outcome;
using cells_support::show;
using cells_support::tree;

namespace {

// The position in this array is the variant number: general() hands it to decode_cell_body() and
// QuickGen::cell() switches on it. The order must therefore match the decoder's own numbering,
// with "percent" as 3 for instance, or a cell would be decoded by another variant's body.
constexpr std::string_view kTags[] = {"string", "number", "currency", "percent", "date", "boolean", "blank"};

// The general road for a cell object with one string tag: the buffered members but the tag,
// decoded by the variant's body. "n/a" for texts outside that shape.
std::string general(std::string_view cell) {
    // The buffered texts may view `cell`, which stays alive for the whole call.
    BufferedValue whole = buf(cell);
    // Malformed text ends here too: buf() answers a fault with a Text value, which is not a map.
    if (whole.kind() != BufferedValue::Kind::Map) return "n/a";
    BufferedMap rest;
    int variant = -1;
    // Pairs are moved over in their written order and repeated names are kept, so the body decoder
    // still sees a duplicate member and can report it.
    for (auto& [key, value] : whole.as_map()) {
        if (key != "type") {
            rest.emplace_back(key, std::move(value));
            continue;
        }
        // A second tag or a tag that is not a string is outside the shape compared here. With
        // {"type":"string","type":"number"} the first pass sets variant to 0 and the second
        // returns "n/a".
        if (variant >= 0 || value.kind() != BufferedValue::Kind::Text) return "n/a";
        // An unknown name matches nothing and leaves variant at -1, which the check after the loop
        // turns into "n/a".
        for (std::size_t i = 0; i < std::size(kTags); ++i)
            if (kTags[i] == value.text()) variant = static_cast<int>(i);
        if (variant < 0) return "n/a";
    }
    if (variant < 0) return "n/a";
    // A fault comes back as text starting with "[", such as "[data] ...", while a decoded cell
    // starts with its variant's name. The tests below tell the two apart by that first character.
    return outcome(decode_cell_body(static_cast<std::size_t>(variant), BufferedValue(std::move(rest))));
}

// "quick: <cell>" or "gave up", checking that giving up leaves the reader where it was.
std::string quick_text(std::string_view cell) {
    // The reader starts at position 0 with the full nesting budget, so those two values are what a
    // refusal has to restore.
    JsonReader r(cell);
    Cell out;
    if (!quick_cell_from_text(r, out)) {
        // Both are checked because the general road would go on from this same reader: a moved
        // position would lose text, and a smaller budget would refuse nesting that is allowed.
        if (r.pos != 0 || r.depth != JsonReader::kDepthBudget) return "gave up, reader moved";
        return "gave up";
    }
    // Each test text holds one cell, so after a success nothing but whitespace may remain. Any
    // other result means the quick road ended before the closing brace or left text behind it.
    if (r.skip_ws() != -1) return "stopped early at " + std::to_string(r.pos);
    // Levels taken on the way into style or format objects have to be returned on success as well,
    // or later reads with the same reader would have less room.
    if (r.depth != JsonReader::kDepthBudget) return "nesting budget not given back";
    return "quick: " + show(out);
}

// The same over a tree, checking that giving up leaves the tree untouched.
std::string quick_tree(std::string_view cell) {
    JsonValue node = tree(cell);
    // The copy is made before the call, so a text moved out of the tree before a later member
    // caused a refusal would show up as a difference.
    JsonValue before = node.clone();
    Cell out;
    if (!quick_cell_from_tree(node, out)) return json_equal(node, before) ? "gave up" : "gave up, tree changed";
    return "quick: " + show(out);
}

// The two roads have separate expectations because member order matters to one of them only:
// {"value":"x","type":"string"} is refused as text but taken as a tree.
struct Case {
    std::string_view cell;
    bool text_quick;  // the text road is taken (the tag comes first)
    // A tree gives access to the whole object at once, so the tag may stand anywhere in it.
    bool tree_quick;
};

// Cells of every variant and member: the quick road takes these and agrees with the general one.
const std::vector<Case> kTaken = {
    {R"({"type":"string","value":"Total"})", true, true},
    {R"({"type":"string","value":"Sa\"id\n\u00e9\ud83d\ude00","style":null})", true, true},
    {R"( { "type" : "string" , "value" : "x" , "note" : [1,{"a":[]}] } )", true, true},
    {R"({"value":"x","type":"string"})", false, true},
    {R"({"type":"number","value":1234.5})", true, true},
    {R"({"type":"number","value":-0.0,"format":null})", true, true},
    {R"({"type":"number","value":1e300})", true, true},
    {R"({"type":"number","value":18446744073709551615})", true, true},
    {R"({"type":"number","value":-9223372036854775808})", true, true},
    {R"({"type":"number","value":0.1000000000000000055511151231257827})", true, true},
    {R"({"type":"number","value":42,"format":{"decimals":2,"grouped":true,"negative":"red-parens","raw":"0.00"}})", true, true},
    {R"({"type":"number","value":42,"format":{}})", true, true},
    {R"({"type":"currency","value":-12345,"currency":{"code":"EUR","locale":"de-DE","decimals":2,"negative":"minus","symbol":false}})", true, true},
    {R"({"type":"currency","value":9223372036854775807,"currency":{"code":"USD","locale":null}})", true, true},
    {R"({"type":"percent","value":0.125,"decimals":1})", true, true},
    {R"({"type":"percent","value":1,"decimals":4294967295})", true, true},
    {R"({"type":"percent","value":1,"decimals":null})", true, true},
    {R"({"type":"date","value":"2024-03-15"})", true, true},
    {R"({"type":"date","value":45123.5,"format":{"kind":"datetime","raw":null}})", true, true},
    {R"({"type":"date","value":-3,"format":{"kind":"month-year","raw":"mmm yy"}})", true, true},
    {R"({"type":"boolean","value":true})", true, true},
    {R"({"type":"boolean","value":false,"style":{}})", true, true},
    {R"({"type":"blank"})", true, true},
    {R"({"type":"blank","value":[1,2],"style":{"fill":"#FFFFFF"}})", true, true},
    {R"({"type":"string","value":"x","style":{"font":{"bold":true,"italic":false,"size":11.5,"color":"#112233","name":"Arial"},"fill":"#FFF2CC","align":{"horizontal":"center","vertical":"bottom","wrap":true},"border":{"top":{"style":"thin","color":"#000000"},"bottom":{"style":"double"},"left":null,"right":{"color":"#FF0000"}}}})", true, true},
    {R"({"type":"string","value":"x","style":{"font":null,"fill":null,"align":null,"border":null}})", true, true},
};

// Cells the quick road leaves to the general one (valid or not); both roads must agree on
// giving up, and the general road's own outcome stands.
const std::vector<std::string_view> kLeft = {
    R"(["string","x"])",
    R"({"type":"string","type":"number","value":1})",
    R"({"type":"number","value":1,"value":2})",
    R"({"type":"number"})",
    R"({"type":"currency","value":1})",
    R"({"type":"currency","value":1,"currency":null})",
    R"({"type":"currency","value":1.5,"currency":{"code":"EUR"}})",
    R"({"type":"currency","value":1,"currency":{"locale":"de-DE"}})",
    R"({"type":"currency","value":1,"currency":["EUR"]})",
    R"({"type":"string","value":null})",
    R"({"type":"string","value":5})",
    R"({"type":"number","value":"5"})",
    R"({"type":"percent","value":1,"decimals":-1})",
    R"({"type":"percent","value":1,"decimals":4294967296})",
    R"({"type":"percent","value":1,"decimals":2.0})",
    R"({"type":"date","value":true})",
    R"({"type":"boolean","value":1})",
    R"({"type":"string","value":"x","style":{"align":{"horizontal":{"left":null}}}})",
    R"({"type":"string","value":"x","style":{"align":{"horizontal":"middle"}}})",
    R"({"type":"string","value":"x","style":{"bogus":1}})",
    R"({"type":"string","value":"x","style":{"fill":"a","fill":"b"}})",
    R"({"type":"string","value":"x","style":["#FF0000"]})",
    R"({"type":"number","value":1,"format":{"negative":"plus"}})",
    R"({"type":"strin","value":"x"})",
    R"({"type":5})",
};

}  // namespace

// The general road supplies the expected text, so these cases state no decoded values themselves,
// only which road takes the cell.
TEST(QuickCell, TakesCommonCellsAndAgreesWithTheGeneralRoad) {
    for (const Case& c : kTaken) {
        const std::string expected = general(c.cell);
        // Guards the table: a cell that the general road rejects does not belong in it. ASSERT
        // ends the test there, since the comparisons below would have no decoded cell to compare
        // with.
        ASSERT_EQ(expected.rfind("[", 0), std::string::npos) << c.cell << " -> " << expected;
        EXPECT_EQ(quick_text(c.cell), c.text_quick ? "quick: " + expected : "gave up") << c.cell;
        EXPECT_EQ(quick_tree(c.cell), c.tree_quick ? "quick: " + expected : "gave up") << c.cell;
    }
}

// The list mixes faulty cells with valid but rare spellings, such as {"horizontal":{"left":null}}
// for an enumeration. In both cases the quick road must decline, not decide.
TEST(QuickCell, LeavesUnusualCellsUntouched) {
    for (std::string_view cell : kLeft) {
        // The comparison is with the exact words, so "gave up, reader moved" and, for the tree,
        // "gave up, tree changed" fail as well.
        EXPECT_EQ(quick_text(cell), "gave up") << cell;
        EXPECT_EQ(quick_tree(cell), "gave up") << cell;
    }
}

TEST(QuickCell, GivesUpOnFaultsOfTheText) {
    // Syntax faults and the nesting budget are the general road's to report.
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
    // Only the text road is tried: buf() would turn such a text into a plain string, so tree()
    // could not carry the fault.
    for (std::string_view t : texts) EXPECT_EQ(quick_text(t), "gave up") << t;

    // Three objects are nested here (cell, style, font), so the refusal comes in the innermost
    // one, after the reader has already gone down two levels and past several members.
    std::string cell = R"({"type":"string","value":"x","style":{"font":{"bold":true}}})";
    JsonReader r(cell, 3);  // room for two levels only
    Cell out;
    EXPECT_FALSE(quick_cell_from_text(r, out));
    // Position and budget must both be back at their starting values, here 0 and 3, although the
    // refusal came deep inside the cell.
    EXPECT_EQ(r.pos, 0u);
    EXPECT_EQ(r.depth, 3);
}

namespace {

// Random cells with the tag first and members mostly valid, so both roads are exercised.
struct QuickGen {
    // The fixed seed repeats the same cells from run to run. Another standard library may give
    // other cells, since the standard does not fix the algorithm of uniform_int_distribution.
    std::mt19937 rng{20261219};
    // Gives 0 to n - 1. n must be at least 1, because n - 1 would wrap around for 0.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); }
    // N is deduced from the array, so a pool can grow or shrink without a count to keep in step.
    template <std::size_t N>
    std::string any(const char* const (&pool)[N]) {
        return pool[pick(N)];
    }

    // Spellings and limits where number kinds change: 4294967295 fits u32 and 4294967296 does not,
    // 9223372036854775808 is one past i64, and 18446744073709551616 is one past u64. The pool
    // serves whole and fractional members alike, so a draw of "12.5" for decimals makes a faulty
    // cell.
    std::string number() {
        static const char* const pool[] = {"0", "1", "-1", "-0", "12.5", "0.125", "-3.75", "1e2", "2.0", "45123.5",
                                           "4294967295", "4294967296", "9223372036854775807", "9223372036854775808",
                                           "-9223372036854775808", "18446744073709551616", "123456789012345678",
                                           "0.30000000000000004", "9007199254740993.5", "1.7976931348623157e308"};
        return any(pool);
    }
    // Wrong for many members but not for all: null suits an optional member, true suits a boolean,
    // and the last entry is a valid string with an escape. A cell holding one of these may thus
    // still be valid.
    std::string wrong() {
        static const char* const pool[] = {"null", "true", "\"x\"", "[]", "{}", "[1]", "{\"left\":null}", "\"a\\u0062\""};
        return any(pool);
    }
    // Some entries contain escapes, so the quick road has to unescape them and cannot just view
    // the source. Others are enumeration names standing where free text is expected.
    std::string text() {
        static const char* const pool[] = {"\"\"", "\"EUR\"", "\"#FF0000\"", "\"Customer 123456\"", "\"a\\\"b\"",
                                           "\"2024-01-31\"", "\"\\u00e9t\\u00e9\"", "\"left\"", "\"red-parens\""};
        return any(pool);
    }
    // One draw in six replaces the good value. `good` has been built by then, so its own draws are
    // spent either way.
    std::string maybe(const std::string& good) { return pick(6) == 0 ? wrong() : good; }

    // Builds an object from a random half of the fields, in the given order, so it may also return
    // "{}". About one kept field in eight gets null in place of its value.
    std::string record(std::initializer_list<std::pair<const char*, std::string>> fields) {
        std::string out = "{";
        for (const auto& [key, value] : fields) {
            if (pick(2) == 0) continue;
            // The length tells whether a field has been written: it is 1 while only "{" is there.
            // With decimals 2 and grouped true both kept, this gives
            // {"decimals":2,"grouped":true}; with decimals skipped, no stray comma is left.
            out += (out.size() > 1 ? ",\"" : "\"") + std::string(key) + "\":" + (pick(8) == 0 ? "null" : value);
        }
        return out + "}";
    }
    // One pool serves the different enumerations, so a name may be right for one and unknown to
    // another: "middle" is a vertical alignment but not a horizontal one. The last entry is the
    // map spelling.
    std::string enum_name() {
        static const char* const pool[] = {"\"left\"", "\"center\"", "\"right\"", "\"top\"", "\"middle\"", "\"bottom\"",
                                           "\"thin\"", "\"double\"", "\"red\"", "\"minus\"", "\"red-parens\"", "\"date\"",
                                           "\"month-year\"", "{\"thin\":null}"};
        return any(pool);
    }
    std::string style() {
        // The edge is built once, so top and left carry the same text whenever both are kept.
        std::string edge = record({{"style", enum_name()}, {"color", maybe(text())}});
        return record({{"font", record({{"bold", maybe("true")}, {"size", maybe(number())}, {"color", maybe(text())}})},
                       {"fill", maybe(text())},
                       {"align", record({{"horizontal", enum_name()}, {"vertical", enum_name()}, {"wrap", maybe("false")}})},
                       {"border", record({{"top", edge}, {"left", edge}})}});
    }

    std::string cell() {
        // The number must stay below the length of kTags, which is indexed with it further down; 6
        // is "blank" and takes the default branch.
        const std::size_t variant = pick(7);
        std::vector<std::pair<const char*, std::string>> m;
        switch (variant) {
            case 0: m = {{"value", maybe(text())}}; break;
            case 1: m = {{"value", maybe(number())}, {"format", record({{"decimals", maybe(number())}, {"grouped", "true"}, {"negative", enum_name()}, {"raw", maybe(text())}})}}; break;
            // The amount is a whole number to the decoder, so draws such as "12.5" make faulty
            // currency cells.
            case 2: m = {{"value", maybe(number())}, {"currency", record({{"code", maybe(text())}, {"locale", maybe(text())}, {"decimals", maybe(number())}, {"symbol", maybe("true")}})}}; break;
            case 3: m = {{"value", maybe(number())}, {"decimals", maybe(number())}}; break;
            // A date's value may be a text or a serial number, so either is drawn.
            case 4: m = {{"value", pick(2) ? maybe(text()) : maybe(number())}, {"format", record({{"kind", enum_name()}, {"raw", maybe(text())}})}}; break;
            case 5: m = {{"value", maybe(pick(2) ? "true" : "false")}}; break;
            default: break;
        }
        m.emplace_back("style", style());
        // No variant knows "note", so its value has to be skipped whatever its kind is.
        m.emplace_back("note", wrong());
        // The tag is written first and is never left out, otherwise the text road would decline
        // each cell.
        std::string out = "{\"type\":\"" + std::string(kTags[variant]) + "\"";
        // One member in five is dropped, which sometimes removes a required one such as value. A
        // comma can always go in front, as the tag is already there.
        for (const auto& [key, value] : m)
            if (pick(5) != 0) out += ",\"" + std::string(key) + "\":" + value;
        // If the drop above removed value, this adds the only one, placed after the other members,
        // instead of a duplicate.
        if (pick(20) == 0) out += ",\"value\":1";  // sometimes a repeated member
        return out + "}";
    }
};

}  // namespace

TEST(QuickCell, AgreesWithTheGeneralRoadOnRandomCells) {
    QuickGen gen;
    // Both counters follow the text road only; the tree road is compared but not counted.
    int quick = 0, left = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string cell = gen.cell();
        const std::string expected = general(cell);
        // Faults start with "[" and rendered cells do not, so the first character decides.
        const bool valid = expected.rfind("[", 0) == std::string::npos;
        const std::string text = quick_text(cell), node = quick_tree(cell);
        // Declining a valid cell is allowed, disagreeing about it is not. A refusal that moved the
        // reader also enters this branch and fails the comparison.
        if (valid && text != "gave up") {
            EXPECT_EQ(text, "quick: " + expected) << cell;
        }
        // The tree is judged by itself, since one road may take a cell that the other leaves.
        if (valid && node != "gave up") {
            EXPECT_EQ(node, "quick: " + expected) << cell;
        }
        // For a faulty cell both roads must decline: a quick result would hide the fault that the
        // general road reports.
        if (!valid) {
            EXPECT_EQ(text, "gave up") << cell << " -> " << expected;
            EXPECT_EQ(node, "gave up") << cell << " -> " << expected;
        }
        (text == "gave up" ? left : quick) += 1;
    }
    // Both outcomes are reached often.
    EXPECT_GT(quick, 2000);
    // Without these floors, a change to the generator that made nearly all cells faulty would
    // leave the comparisons above with little to compare and still pass.
    EXPECT_GT(left, 2000);
}
