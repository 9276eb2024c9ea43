// The rows of a sheet rendered on several threads against the same rows rendered on one: the
// package bytes, the lints in order and the error must be the same whatever the split.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brelvo_core/package.hpp"
#include "brelvo_core/parallel.hpp"
#include "brelvo_core/render.hpp"
#include "brelvo_core/zip.hpp"
#include "writer_support.hpp"

namespace pk = brelvo_core::package;
namespace rd = brelvo_core::render;
namespace m = brelvo_core::model;
using brelvo_core::ErrorCode;
using brelvo_core::error::Diagnostics;
using namespace wtest;

namespace {

// A row of ten cells of every kind, few styles among them.
m::Row mixed_row(std::size_t i) {
    // Each value depends on `i` alone, so equal indexes give equal rows. The note repeats every 50
    // rows and holds characters XML must escape. Days stop at 28 so that every month is valid;
    // month and day are unpadded, as in 2024-1-1 for row 0.
    auto two = std::make_unique<m::NumberFormat>();
    two->decimals = 2;
    char note[32];
    std::snprintf(note, sizeof note, "note %zu <&>", i % 50);
    return row(num(double(i)), str("item " + std::to_string(i)), num(double(i) * 1.25, std::move(two)),
               cur(std::int64_t(i * 37 % 100000), "USD"), pct(double(i % 100) / 100.0),
               date_text("2024-" + std::to_string(i % 12 + 1) + "-" + std::to_string(i % 28 + 1)),
               boolean(i % 3 == 0), num(double(i % 1000)), str(note), num(double(i) / 7.0));
}

m::Workbook book_of(std::vector<m::Row> rows, std::vector<m::Column> columns = {}) {
    m::Workbook wb;
    m::Sheet s = sheet("Data");
    s.rows = std::move(rows);
    s.columns = std::move(columns);
    wb.sheets.push_back(std::move(s));
    return wb;
}

std::vector<m::Row> mixed_rows(std::size_t n) {
    std::vector<m::Row> rows;
    rows.reserve(n);
    for (std::size_t i = 0; i < n; ++i) rows.push_back(mixed_row(i));
    return rows;
}

// The mask keeps the number within six hex digits, so "#", the digits and the NUL exactly fill the
// buffer. For row 1000, new_style_at passes 0x100000 + 1000 and gets "#1003e8".
std::string colour(std::size_t i) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06zx", i & 0xFFFFFF);
    return buf;
}

// Gives row `i` a style of its own (a fill no other row has) on its second cell.
void new_style_at(std::vector<m::Row>& rows, std::size_t i) {
    rows[i].cells[1] = str("styled", boxed(fill(colour(0x100000 + i))));
}

// `write` sets either `bytes` or `error`, and fills `diags` in both cases, so lints raised before
// a failure are compared too. The size limit test keeps the style table's XML in `bytes` instead
// of a package.
struct Outcome {
    std::optional<std::string> bytes;
    std::optional<brelvo_core::BrelvoError> error;
    Diagnostics diags;
};

Outcome write(const m::Workbook& wb, const rd::Tuning& tuning) {
    Outcome out;
    auto bytes = pk::package(wb, m::WriteOptions{}, out.diags, tuning);
    if (bytes) {
        out.bytes = std::move(*bytes).flat();
    } else {
        out.error = bytes.error();
    }
    return out;
}

// No sheet has this many cells, so the threshold for splitting is out of reach and the rows stay
// on one thread. This is the reference the other tunings are held to.
rd::Tuning sequential_tuning() {
    rd::Tuning t;
    t.parallel_cells = std::numeric_limits<std::size_t>::max();
    return t;
}

// Every sheet of a few cells goes down the parallel road, in shares of various counts.
std::vector<rd::Tuning> parallel_tunings() {
    // Gives six tunings, three worker counts by two prefix lengths. The prefix decides what is met
    // before the split: a lint on row index 5 falls inside a prefix of 40 but comes from a share
    // when the prefix is 1.
    std::vector<rd::Tuning> out;
    for (std::size_t workers : {2u, 3u, 8u}) {
        for (std::size_t prefix : {1u, 40u}) {
            rd::Tuning t;
            t.parallel_cells = 1;
            t.cells_per_worker = 1;
            t.cells_per_entry = 0;
            t.max_workers = workers;
            t.prefix_rows = prefix;
            out.push_back(t);
        }
    }
    return out;
}

void expect_same(const Outcome& want, const Outcome& got, const std::string& label) {
    // Guards the dereferences below: past this line both sides have bytes or both have an error. A
    // failure leaves only this helper, so the caller goes on with its next tuning.
    ASSERT_EQ(want.bytes.has_value(), got.bytes.has_value()) << label;
    if (want.bytes) {
        // Compared inside EXPECT_TRUE so that a mismatch does not print two whole packages.
        EXPECT_TRUE(*want.bytes == *got.bytes) << label << ": package bytes differ";
    } else {
        EXPECT_EQ(want.error->code, got.error->code) << label;
        EXPECT_EQ(want.error->message, got.error->message) << label;
    }
    EXPECT_EQ(want.diags, got.diags) << label;
}

struct Case {
    const char* name;
    // A function rather than a workbook, so each book is built when its turn comes and freed
    // before the next one.
    std::function<m::Workbook()> book;
    // What the sequential write must give: an error message ("" for none) and a lint count.
    std::string error;
    std::size_t lints;
    // Rows that must come from the workers (at least) with 8 workers and a prefix of 40.
    std::size_t speculated_at_least;
};

}  // namespace

TEST(RenderRows, ParallelMatchesSequential) {
    // The bounds on worker rows follow from the prefix: 2000 rows less 40 leave 1960, and 1900
    // leaves slack for rows redone in sequence. Where a row fails, only those before it can count:
    // an error at index 1850 leaves 1810, and 1800 are asked for.
    const std::vector<Case> cases = {
        {"mixed cells, few styles", [] { return book_of(mixed_rows(2000)); }, "", 0, 1900},
        {"new style in the last rows",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 1997; i < 2000; ++i) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "", 0, 1900},
        {"new style in the middle",
         [] {
             auto rows = mixed_rows(2000);
             new_style_at(rows, 1000);
             return book_of(std::move(rows));
         },
         "", 0, 1900},
        {"new styles in every share",
         [] {
             auto rows = mixed_rows(2000);
             // Steps of 113 rows are shorter than an eighth of the sheet (250 rows), so even with
             // 8 workers a share of that size meets a new style.
             for (std::size_t i = 77; i < 2000; i += 113) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "", 0, 1900},
        {"a new style in every row",
         [] {
             auto rows = mixed_rows(600);
             // The worst case for rendering ahead, as each row brings a style no earlier row had.
             // The bound is therefore 0 and only equal output is required.
             for (std::size_t i = 0; i < rows.size(); ++i) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "", 0, 0},
        {"total rows every 150 rows",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 149; i < 2000; i += 150) rows[i].isTotal = true;
             return book_of(std::move(rows));
         },
         "", 0, 1900},
        {"a new number format late",
         [] {
             auto rows = mixed_rows(2000);
             rows[1800].cells[4] = pct(0.5, 5);
             rows[1900].cells[3] = cur(5, "EUR", 3, "de-DE");
             return book_of(std::move(rows));
         },
         "", 0, 1900},
        {"lints in several shares",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 5; i < 2000; i += 37) rows[i].outlineLevel = std::uint32_t(8 + i % 5);
             // The loop above marks 54 rows with level 8 or more, each worth a lint. This one
             // resets a single row of them, 782 (5 + 21 * 37 = 3 + 19 * 41), which leaves the 53
             // expected.
             for (std::size_t i = 3; i < 2000; i += 41) rows[i].outlineLevel = 2;
             return book_of(std::move(rows));
         },
         "", 53, 1900},
        {"lints on rows bringing new styles",
         [] {
             auto rows = mixed_rows(2000);
             for (std::size_t i = 5; i < 2000; i += 37) rows[i].outlineLevel = std::uint32_t(8 + i % 5);
             // A step of 111 is three times 37, so every third row with a lint also brings a new
             // style. Redoing such a row must neither drop its lint nor report it twice.
             for (std::size_t i = 5; i < 2000; i += 111) new_style_at(rows, i);
             return book_of(std::move(rows));
         },
         "", 54, 1900},
        {"bad colour in a late row, lints before it",
         [] {
             auto rows = mixed_rows(2000);
             // Rows 5 to 1818 give 50 lints ahead of row 1850, whose own makes 51. The marked rows
             // after it must add none, even if a worker has already rendered them.
             for (std::size_t i = 5; i < 2000; i += 37) rows[i].outlineLevel = 9;
             rows[1850].outlineLevel = 10;  // raised before the row fails
             rows[1850].cells[7] = num(1, nullptr, boxed(fill("#12345")));
             // A second, later fault: a worker may reach it first, yet the error reported must be
             // that of row 1850.
             rows[1950].cells[7] = num(1, nullptr, boxed(fill("nope")));
             return book_of(std::move(rows));
         },
         "invalid colour \"#12345\"; expected #rrggbb hex", 51, 1800},
        {"bad colour after a new style in an earlier share",
         [] {
             auto rows = mixed_rows(2000);
             // Row 300 changes the style table that later rows build on, so the fault at row 1700
             // has to survive whatever is redone because of it.
             new_style_at(rows, 300);
             rows[1700].cells[0] = blank(boxed([] {
                 m::CellStyle s;
                 s.font = m::Font{};
                 s.font->color = "red";
                 return s;
             }()));
             return book_of(std::move(rows));
         },
         "invalid colour \"red\"; expected #rrggbb hex", 0, 1600},
        {"too many decimals in a late row",
         [] {
             auto rows = mixed_rows(2000);
             // One decimal over the limit, in the very last row: everything before it has been
             // rendered by the time the write must fail.
             rows[1999].cells[4] = pct(0.5, 31);
             return book_of(std::move(rows));
         },
         "decimals 31 exceeds the maximum of 30", 0, 1900},
        {"a row wider than a sheet",
         [] {
             auto rows = mixed_rows(1500);
             // Ten mixed cells and 16375 more make 16385, one over the limit. The message counts
             // rows from 1, so index 1400 is reported as row 1401.
             for (std::size_t k = 0; k < 16375; ++k) rows[1400].cells.push_back(boolean(true));
             return book_of(std::move(rows));
         },
         "row 1401 has 16385 cells; a sheet holds at most 16384 columns", 0, 1300},
        {"one row", [] { return book_of(mixed_rows(1)); }, "", 0, 0},
        {"two rows", [] { return book_of(mixed_rows(2)); }, "", 0, 0},
        {"no rows", [] { return book_of({}); }, "", 0, 0},
        {"rows of different widths",
         [] {
             std::vector<m::Row> rows;
             for (std::size_t i = 0; i < 1500; ++i) {
                 m::Row r;
                 // As 31 is prime and does not divide 7919, any 31 rows in sequence take each
                 // width from 0 to 30 once: rows 0 to 3 have 0, 14, 28 and 11 cells. Empty rows
                 // are thus covered too.
                 const std::size_t width = (i * 7919) % 31;
                 for (std::size_t k = 0; k < width; ++k) r.cells.push_back(k % 2 ? num(double(i + k)) : str("w"));
                 if (i % 500 == 499) r.height = 21.5;
                 rows.push_back(std::move(r));
             }
             // One very wide row among narrow ones.
             for (std::size_t k = 0; k < 3000; ++k) rows[900].cells.push_back(num(double(k)));
             return book_of(std::move(rows));
         },
         "", 0, 1400},
        {"column styles",
         [] {
             std::vector<m::Column> cols(4);
             cols[0].style = bold();
             cols[2].style = fill("#ffcc00");
             // A style that is present but empty, next to column 1, which has none at all.
             cols[3].style = m::CellStyle{};
             auto rows = mixed_rows(2000);
             for (std::size_t i = 0; i < 2000; i += 97) rows[i].cells[2] = str("own", boxed(fill("#00ff00")));
             // The column style meets a cell kind first seen late.
             rows[1600].cells[2] = pct(0.25, 4);
             rows[1700].isTotal = true;
             return book_of(std::move(rows), std::move(cols));
         },
         "", 0, 1900},
        {"column style with a bad colour reached late",
         [] {
             std::vector<m::Column> cols(12);
             // Mixed rows have ten cells, so no row reaches column 11 until row 1900 gets its
             // twelfth cell. The bad colour must surface there and not when the columns are first
             // looked at.
             cols[11].style = fill("#gggggg");
             auto rows = mixed_rows(2000);
             rows[1900].cells.push_back(str("a"));
             rows[1900].cells.push_back(str("b"));
             return book_of(std::move(rows), std::move(cols));
         },
         "invalid colour \"#gggggg\"; expected #rrggbb hex", 0, 1800},
        {"two sheets sharing the style table",
         [] {
             m::Workbook wb = book_of(mixed_rows(1500));
             m::Sheet s = sheet("More");
             s.rows = mixed_rows(1500);
             // These styles join a table already filled by the first sheet, so their numbers
             // depend on it. The worker row count covers both sheets: 3000 rows less two prefixes
             // of 40 leave 2920, against a bound of 2800.
             for (std::size_t i = 100; i < 1500; i += 211) new_style_at(s.rows, i);
             s.rows[1400].outlineLevel = 12;
             wb.sheets.push_back(std::move(s));
             return wb;
         },
         "", 1, 2800},
    };
    for (const Case& c : cases) {
        const m::Workbook wb = c.book();
        // The reference is itself checked against the literal error and lint count; otherwise both
        // ways of rendering could agree on a wrong result.
        const Outcome want = write(wb, sequential_tuning());
        if (c.error.empty()) {
            ASSERT_TRUE(want.bytes.has_value()) << c.name << ": " << want.error->message;
        } else {
            ASSERT_FALSE(want.bytes.has_value()) << c.name;
            EXPECT_EQ(want.error->message, c.error) << c.name;
        }
        EXPECT_EQ(want.diags.size(), c.lints) << c.name;
        // The default write of these small sheets is the sequential one.
        expect_same(want, write(wb, rd::Tuning{}), std::string(c.name) + " (defaults)");
        for (rd::Tuning t : parallel_tunings()) {
            // Fresh for each tuning, so that the counts of one write do not add to those of
            // another. It has to outlive the write, which fills it through the pointer.
            rd::Stats stats;
            t.stats = &stats;
            const std::string label = std::string(c.name) + " (workers " + std::to_string(t.max_workers) +
                                      ", prefix " + std::to_string(t.prefix_rows) + ")";
            expect_same(want, write(wb, t), label);
            if (t.max_workers == 8 && t.prefix_rows == 40) {
                EXPECT_GE(stats.speculated_rows, c.speculated_at_least) << label;
            }
        }
    }
}

// The size limit of a sheet part falls inside the rows: the same row fails, after the same
// lints, as in the sequential rendering. A header of the right length stands in for the
// gigabytes before it.
TEST(RenderRows, SizeLimitAtTheSameRow) {
    struct SizeCase {
        const char* name;
        std::size_t rows;
        // The body may hold this many twentieths of its full length before the limit; 20 or
        // more: all of it fits.
        std::uint64_t twentieths;
    };
    const std::vector<SizeCase> cases = {
        {"limit in a late row", 2000, 19},
        {"limit in an early row", 2000, 2},
        {"whole body fits", 2000, 20},
        {"limit while workers report", 30000, 10},
    };
    for (const SizeCase& c : cases) {
        m::Workbook wb = book_of(mixed_rows(c.rows));
        // Lints spread over the whole sheet show where rendering stopped: those past the failing
        // row must be absent from the result.
        for (std::size_t i = 5; i < c.rows; i += 37) wb.sheets[0].rows[i].outlineLevel = 9;
        const m::Sheet& s = wb.sheets[0];
        // The body's full length, from a sequential rendering without limit.
        std::uint64_t total = 0;
        {
            brelvo_core::style::StyleTable styles;
            Diagnostics diags;
            auto body = rd::render_rows(s, 0, "en-US", styles, diags, sequential_tuning());
            ASSERT_TRUE(body.has_value());
            total = body->size();
        }
        const bool fits = c.twentieths >= 20;
        // With a body of 1,000,000 bytes and 19 twentieths, the room is 950,000 and the limit
        // falls in a late row. When all should fit, the spare byte brings header and body to
        // kMax32 - 1, just under the limit.
        const std::uint64_t room = fits ? total + 1 : total * c.twentieths / 20;
        const std::string name = c.name;
        const std::uint64_t header = brelvo_core::zip::kMax32 - room;

        // Each run starts with an empty style table, so style numbers are comparable between runs.
        // On failure it returns before any text or style XML is stored, and the comparison then
        // rests on the error and the lints.
        auto run = [&](const rd::Tuning& t, Outcome& out, std::string& text) {
            brelvo_core::style::StyleTable styles;
            auto body = rd::render_rows(s, header, "en-US", styles, out.diags, t);
            if (!body) {
                out.error = body.error();
                return;
            }
            for (const std::string& piece : std::move(*body).into_text("", "")) text += piece;
            out.bytes = styles.to_xml();
        };
        Outcome want;
        std::string want_text;
        run(sequential_tuning(), want, want_text);
        if (fits) {
            ASSERT_TRUE(want.bytes.has_value()) << name;
        } else {
            ASSERT_FALSE(want.bytes.has_value()) << name;
            EXPECT_EQ(want.error->message, "package too large for a ZIP archive without ZIP64: a member of 4 GiB or more");
        }
        for (rd::Tuning t : parallel_tunings()) {
            Outcome got;
            std::string got_text;
            run(t, got, got_text);
            const std::string label = name + " (workers " + std::to_string(t.max_workers) + ")";
            expect_same(want, got, label);
            EXPECT_TRUE(want_text == got_text) << label;
        }
    }
}

// With the writer's own thresholds a large sheet is split, and nearly all of it comes from
// the workers when its styles are settled early: many narrow rows or few wide ones.
TEST(RenderRows, LargeSheetUsesWorkers) {
    struct LargeCase {
        std::size_t rows, repeat;  // each row holds the ten mixed cells `repeat` times
        std::size_t first_rows;    // rows rendered before the workers start
    };
    // The prefix is 512 rows of 10 cells in one case and 37 rows of 400 in the other, so it
    // depends on the sheet's shape. These are exact counts for the default tuning and must follow
    // any change to it.
    const std::vector<LargeCase> cases = {{20000, 1, 512}, {300, 40, 37}};
    for (const LargeCase& c : cases) {
        std::vector<m::Row> rows;
        for (std::size_t i = 0; i < c.rows; ++i) {
            m::Row r;
            // Each group of ten cells gets its own index: with 40 repeats, row 2 takes mixed rows
            // 80 to 119. Looping over a member of the temporary row keeps that row alive until the
            // inner loop ends, so its cells can be moved out.
            for (std::size_t k = 0; k < c.repeat; ++k)
                for (m::Cell& cell : mixed_row(i * c.repeat + k).cells) r.cells.push_back(std::move(cell));
            rows.push_back(std::move(r));
        }
        const m::Workbook wb = book_of(std::move(rows));
        const Outcome want = write(wb, sequential_tuning());
        rd::Stats stats;
        rd::Tuning t;
        t.stats = &stats;
        const std::string label = std::to_string(c.rows) + " rows";
        expect_same(want, write(wb, t), label);
        // Asks how many workers the machine gives when there is ample work. Below two there is no
        // split to count, but the output has already been compared.
        if (brelvo_core::parallel::worker_count(1000, 1) < 2) continue;  // a machine of one thread
        // One round means that no share had to be tried again: the prefix had met all the styles.
        // The two row counts then add up to the sheet, as in 512 + 19488 = 20000.
        EXPECT_EQ(stats.rounds, 1u) << label;
        EXPECT_EQ(stats.sequential_rows, c.first_rows) << label;
        EXPECT_EQ(stats.speculated_rows, c.rows - c.first_rows) << label;
    }
}
