// The rows of a sheet decoded on several threads must equal the one-thread decoding: the same
// rows, or the same fault at the same position, and the reader left in the same state.
#include "brelvo_core/rows_split.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/validate.hpp"
#include "cells_support.hpp"

// ---- Allocation faults on worker threads, armed by one test ----
namespace {
std::atomic<long> g_fail_countdown{-1};  // < 0: off
std::thread::id g_main_thread;
}  // namespace

// The replaced pair below uses malloc and free throughout.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
    if (g_fail_countdown.load(std::memory_order_relaxed) >= 0 && std::this_thread::get_id() != g_main_thread &&
        g_fail_countdown.fetch_sub(1) == 0)
        throw std::bad_alloc();
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

using namespace brelvo_core;
using namespace brelvo_core::model;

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

// Everything a caller can observe: the fault (category and full text) or "ok", the reader's
// position and budget after the call, and the rows in `out` (which starts empty or with one
// row given).
struct Seen {
    std::string outcome;
    std::size_t pos = 0;
    int depth = 0;
    std::string rows;
    std::size_t joined = 0;
};

Seen decode(std::string_view text, std::size_t at, int budget, const RowSplit& split, bool one_thread = false,
            bool given_row = true) {
    JsonReader r(text, budget);
    r.pos = at;
    std::vector<Row> out;
    if (given_row) out.emplace_back().height = 7.5;
    Seen seen;
    RowSplit s = split;
    s.joined = &seen.joined;
    Decoded<void> got = one_thread ? read_rows_one_thread(r, out) : read_rows(r, out, s);
    seen.outcome = got ? "ok" : cells_support::category_tag(got.error().category) + got.error().text();
    seen.pos = r.pos;
    seen.depth = r.depth;
    seen.rows = show_rows(out);
    return seen;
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

// Split settings that give from two parts up to the machine's most.
std::vector<RowSplit> splits_for(std::size_t size) {
    return {RowSplit{0, 1}, RowSplit{0, size / 2 - 8}, RowSplit{0, size / 3 - 8}, RowSplit{0, size / 5 - 8},
            RowSplit{size / 10, size / 40}};
}

const RowSplit kOneThread{std::numeric_limits<std::size_t>::max(), 1};

void expect_same(std::string_view text, std::size_t at, int budget, const std::string& label, bool must_join) {
    for (bool given_row : {true, false}) {
        const Seen want = decode(text, at, budget, {}, true, given_row);
        const Seen off = decode(text, at, budget, kOneThread, false, given_row);
        EXPECT_EQ(off.outcome, want.outcome) << label;
        EXPECT_EQ(off.rows, want.rows) << label;
        EXPECT_EQ(off.joined, 1u) << label;
        for (const RowSplit& split : splits_for(text.size())) {
            const Seen got = decode(text, at, budget, split, false, given_row);
            const std::string where = label + " (first " + std::to_string(split.min_text) + ", per worker " +
                                      std::to_string(split.min_per_worker) + (given_row ? ", appended)" : ")");
            EXPECT_EQ(got.outcome, want.outcome) << where;
            EXPECT_EQ(got.pos, want.pos) << where;
            EXPECT_EQ(got.depth, want.depth) << where;
            EXPECT_EQ(got.rows, want.rows) << where;
            if (must_join && std::thread::hardware_concurrency() > 1) {
                EXPECT_GT(got.joined, 1u) << where;
            }
        }
    }
}

TEST(RowsSplit, SameRowsAsOneThread) {
    struct Case {
        std::string label;
        Gen gen;
        Layout layout;
        bool must_join;  // the split road itself gives the result (no fallback)
    };
    const Case cases[] = {
        {"mixed cells", {}, Layout::Compact, true},
        {"odd rows", {300, true}, Layout::Compact, true},
        {"tricky strings", {300, false, true}, Layout::Compact, true},
        {"nested cells objects", {300, false, false, true}, Layout::Compact, false},
        {"spaced", {300, true, true}, Layout::Spaced, true},
        {"pretty", {300, true, true, true}, Layout::Pretty, true},
        {"pretty plain", {}, Layout::Pretty, true},
        {"crlf and tabs", {300, true}, Layout::CrlfTabs, true},
        {"one row", {1}, Layout::Compact, false},
        {"two rows", {2}, Layout::Pretty, false},
        {"empty list", {0}, Layout::Compact, false},
        {"empty list spaced", {0}, Layout::Pretty, false},
    };
    for (const Case& c : cases) {
        const std::string text = lay_out(rows_text(c.gen), c.layout);
        ASSERT_EQ(decode(text, 0, JsonReader::kDepthBudget, {}, true).outcome, "ok") << c.label;
        expect_same(text, 0, JsonReader::kDepthBudget, c.label, c.must_join);
        // Text around the list: whitespace before it, more rows-like text after it.
        const std::string framed = "  \n" + text + ", {\"cells\": []}, [" + rows_text({40}) + "]]";
        expect_same(framed, 0, JsonReader::kDepthBudget, c.label + " framed", c.must_join);
    }
}

// Faults are made by replacing the first occurrence of `find` at or after the start of row
// `row` with `put` (or, when `truncate` is set, by cutting the text there); an empty `find`
// stands for the list's closing ']'.
TEST(RowsSplit, SameFaultAsOneThread) {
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
        const Seen want = decode(text, 0, JsonReader::kDepthBudget, {}, true);
        ASSERT_NE(want.outcome, "ok") << c.label;
        expect_same(text, 0, JsonReader::kDepthBudget, c.label, false);
    }
}

// Workers inherit the nesting budget the list is read with: a late row nested exactly as deep
// as that budget allows decodes, one level more fails at the same byte as on one thread.
TEST(RowsSplit, NestingBudgetOfTheList) {
    struct Case {
        int budget;
        int nesting;  // arrays inside a skipped member of a late row's cell
    };
    const Case cases[] = {{40, 35}, {40, 36}, {40, 37}, {12, 6}, {12, 7}, {12, 8}, {3, 0}, {2, 0}, {1, 0}};
    const Gen gen{200};
    for (const Case& c : cases) {
        std::string text = rows_text(gen);
        const std::string deep = std::string(c.nesting, '[') + std::string(c.nesting, ']');
        const std::size_t late = text.rfind("{\"type\":\"blank\"}");
        text.replace(late, 16, "{\"type\":\"blank\",\"deep\":" + (c.nesting ? deep : "0") + "}");
        const std::string label = "budget " + std::to_string(c.budget) + " nesting " + std::to_string(c.nesting);
        expect_same(text, 0, c.budget, label, false);
    }
    // The one-thread outcomes around the edge, so that the table above tests both sides.
    for (int nesting : {35, 36}) {
        std::string text = rows_text(gen);
        const std::size_t late = text.rfind("{\"type\":\"blank\"}");
        text.replace(late, 16,
                     "{\"type\":\"blank\",\"deep\":" + std::string(nesting, '[') + std::string(nesting, ']') + "}");
        const Seen seen = decode(text, 0, 40, {}, true);
        EXPECT_EQ(seen.outcome.substr(0, 2) == "ok", nesting == 35) << seen.outcome;
    }
}

// The whole-text entry points on workbooks large enough for the default split, against the
// tree road: one list of rows may end long before the text does (more sheets, members after
// the rows), and many short lists of rows stay below what starts threads.
TEST(RowsSplit, WorkbookAtDefaultThresholds) {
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
        ASSERT_GT(text.size(), RowSplit{}.min_text * 4) << label;
        auto by_text = validate::from_json_str(text);
        ASSERT_TRUE(by_text) << by_text.error().message;
        auto tree = parse_json_value(text);
        ASSERT_TRUE(tree) << label;
        auto by_tree = validate::from_json_value(std::move(*tree));
        ASSERT_TRUE(by_tree) << label;
        ASSERT_EQ(by_text->sheets.size(), c.sheets) << label;
        for (std::size_t s = 0; s < c.sheets; ++s) {
            EXPECT_EQ(by_text->sheets[s].rows.size(), c.gen.rows) << label;
            EXPECT_EQ(show_rows(by_text->sheets[s].rows), show_rows(by_tree->sheets[s].rows)) << label << " " << s;
            EXPECT_EQ(by_text->sheets[s].merges, std::vector<std::string>{"A1:B2"}) << label;
        }
    }

    const Gen gen{10000, true, true};
    const std::string rows = rows_text(gen);
    const std::string text = "{\"sheets\":[{\"name\":\"A\",\"rows\":" + rows +
                             ",\"merges\":[\"A1:B2\"]},\n{\"name\":\"B\",\"rows\":" + rows + "}]}";
    auto tree = parse_json_value(rows);
    ASSERT_TRUE(tree);
    auto by_tree = deserialize_rows(std::move(*tree));
    ASSERT_TRUE(by_tree);

    auto listed = rows_from_json_str(rows);
    ASSERT_TRUE(listed);
    EXPECT_EQ(show_rows(*listed), show_rows(*by_tree));

    // A fault in the middle of the first sheet's rows and in the second sheet's last row: the
    // message is the one-thread decoder's.
    for (bool second : {false, true}) {
        std::string bad = text;
        bad.replace(second ? bad.rfind("\"boolean\"") : bad.find("\"boolean\"", rows.size() / 2), 9, "\"nope\"");
        auto failed = validate::from_json_str(bad);
        ASSERT_FALSE(failed);
        JsonReader r(bad, JsonReader::kDepthBudget - 3);  // inside the workbook, its sheets and a sheet
        r.pos = (second ? bad.rfind("\"rows\":") : bad.find("\"rows\":")) + 7;
        std::vector<Row> out;
        auto want = read_rows_one_thread(r, out);
        ASSERT_FALSE(want);
        EXPECT_EQ(failed.error().message, want.error().text()) << second;
        EXPECT_EQ(failed.error().code, ErrorCode::SchemaViolation);
    }

    std::string cut = rows.substr(0, rows.size() - 100);
    auto cut_rows = rows_from_json_str(cut);
    JsonReader cr(cut);
    std::vector<Row> cut_out;
    auto cut_want = read_rows_one_thread(cr, cut_out);
    ASSERT_FALSE(cut_rows);
    ASSERT_FALSE(cut_want);
    EXPECT_EQ(cut_rows.error().text(), cut_want.error().text());
}

// An allocation failure on a worker thread ends the call with std::bad_alloc, as it would on
// one thread; nothing is left half-built.
TEST(RowsSplit, AllocationFailureInAWorker) {
    g_main_thread = std::this_thread::get_id();
    const std::string text = rows_text({400});
    for (long after : {0L, 1L, 50L, 500L}) {
        JsonReader r(text);
        std::vector<Row> out;
        g_fail_countdown.store(after);
        bool threw = false;
        try {
            (void)read_rows(r, out, RowSplit{0, 1});
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        g_fail_countdown.store(-1);
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_TRUE(threw) << after;
        }
    }
}

// Rows decoded on several threads are released on several threads; every size is released
// whole (the sanitizer build checks that nothing leaks or is freed twice).
TEST(RowsSplit, ReleaseRows) {
    for (std::size_t rows : {0u, 1u, 3000u, 40000u}) {
        const std::string text = rows_text({rows});
        JsonReader r(text);
        std::vector<Row> out;
        ASSERT_TRUE(read_rows(r, out, RowSplit{0, 1}).has_value());
        release_rows(std::move(out));
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace
