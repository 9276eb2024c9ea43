// The archive's limits on both writing roads (how many sheets, how large a package) and the
// memory a streamed sheet keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "brelvo_core/write/writer.hpp"
#include "writer_support.hpp"

namespace m = brelvo_core::model;
namespace wr = brelvo_core::writer;
using brelvo_core::ErrorCode;
using namespace wtest;

namespace {

const std::string kTooLarge = "package too large for a ZIP archive without ZIP64: ";

std::uint32_t u32_at(const std::string& z, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(z[at + std::size_t(i)]);
    return v;
}

std::uint16_t u16_at(const std::string& z, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(z[at]) | static_cast<unsigned char>(z[at + 1]) << 8);
}

// Read from the archive's own records: the length of its local records (the central
// directory's offset, in the end record) and each member's stored size by name.
struct Layout {
    std::uint64_t local = 0;
    std::uint64_t central = 0;
    std::map<std::string, std::uint64_t> sizes;

    // Whether every size and offset the archive records is below `limit`.
    bool within(std::uint64_t limit) const {
        for (const auto& [name, size] : sizes)
            if (size >= limit) return false;
        return local < limit && central < limit;
    }
};

Layout layout(const std::string& z) {
    Layout out;
    const std::size_t end = z.size() - 22;
    out.local = u32_at(z, end + 16);
    out.central = u32_at(z, end + 12);
    std::size_t at = out.local;
    for (std::uint16_t i = 0, n = u16_at(z, end + 10); i < n; ++i) {
        const std::uint16_t name = u16_at(z, at + 28);
        out.sizes[z.substr(at + 46, name)] = u32_at(z, at + 24);
        at += 46 + name + u16_at(z, at + 30) + u16_at(z, at + 32);
    }
    return out;
}

m::Sheet framed(std::string name) {
    m::Sheet s = sheet(std::move(name));
    m::Column c;
    c.width = 20;
    s.columns = {c, c};
    s.freeze = m::Freeze{1, 0};
    s.merges = {"A1:B1"};
    return s;
}

// Rows of strings of these lengths, numbered so that no two are alike.
std::vector<m::Row> rows_of(const std::vector<std::size_t>& lengths) {
    std::vector<m::Row> out;
    for (std::size_t i = 0; i < lengths.size(); ++i)
        out.push_back(row(str(std::string(lengths[i], char('a' + i % 26))), num(double(i))));
    return out;
}

struct Plan {
    std::vector<std::vector<m::Row>> sheets;  // rows per sheet, written in order
};

// Streams the plan into a writer with the given limit; returns the writer (not finished) and
// the outcome of every row, in order.
wr::WorkbookWriter stream(const Plan& plan, std::uint64_t limit, std::vector<brelvo_core::Result<void>>* outcomes) {
    auto w = wr::WorkbookWriter::create(std::nullopt, {});
    w.size.limit = limit;
    for (std::size_t i = 0; i < plan.sheets.size(); ++i) {
        EXPECT_TRUE(w.start_sheet(framed("S" + std::to_string(i))));
        for (const m::Row& r : plan.sheets[i]) {
            auto ok = w.write_row(r);
            if (outcomes) outcomes->push_back(std::move(ok));
        }
    }
    return w;
}

std::string finished(wr::WorkbookWriter&& w) {
    auto done = std::move(w).finish();
    EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
    return done ? done->bytes() : std::string();
}

Plan without_last(Plan p) {
    p.sheets.back().pop_back();
    return p;
}

Plan copy_plan(const Plan& p) {
    Plan out;
    for (const auto& rows : p.sheets) {
        out.sheets.emplace_back();
        for (const m::Row& r : rows) out.sheets.back().push_back(copy_row(r));
    }
    return out;
}

}  // namespace

TEST(StreamLimit, TheRowThatTakesThePackagePastTheLimitIsRefused) {
    // Each plan's last row is the one refused. The limit is what the package with that row
    // holds, measured on the real package of an unlimited writer: its local records (which the
    // central directory's 32-bit offset must count) or its last sheet member. The packages
    // up to the row before stay below it, so that row alone makes the difference.
    enum class Measure { Archive, Member };
    struct Case {
        const char* name;
        std::vector<std::vector<std::size_t>> sheets;
        Measure measure;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"the archive fills up in one sheet", {{100, 3000, 20, 5000, 700}}, Measure::Archive, "an archive of 4 GiB or more"},
        {"the archive fills up behind a closed sheet", {{4000, 4000}, {10, 30, 900}}, Measure::Archive,
         "an archive of 4 GiB or more"},
        {"one row holds more than the rest of the package", {{10, 20}, {5, 40000}}, Measure::Member,
         "a member of 4 GiB or more"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Plan plan;
        for (const auto& lengths : c.sheets) plan.sheets.push_back(rows_of(lengths));
        const Layout with = layout(finished(stream(plan, brelvo_core::zip::kMax32, nullptr)));
        const Layout before = layout(finished(stream(without_last(copy_plan(plan)), brelvo_core::zip::kMax32, nullptr)));
        ASSERT_GT(with.local, before.local);
        const std::string last = "xl/worksheets/sheet" + std::to_string(plan.sheets.size()) + ".xml";
        const std::uint64_t limit = c.measure == Measure::Archive ? with.local : with.sizes.at(last);
        ASSERT_LT(before.local, limit);

        std::vector<brelvo_core::Result<void>> outcomes;
        auto w = stream(plan, limit, &outcomes);
        for (std::size_t i = 0; i + 1 < outcomes.size(); ++i)
            EXPECT_TRUE(outcomes[i].has_value()) << i << ": " << outcomes[i].error().message;
        ASSERT_FALSE(outcomes.back().has_value());
        EXPECT_EQ(outcomes.back().error().code, ErrorCode::SchemaViolation);
        EXPECT_EQ(outcomes.back().error().message, kTooLarge + c.message);
        if (c.measure == Measure::Archive) {
            // One byte more and the row is taken.
            std::vector<brelvo_core::Result<void>> roomier;
            (void)stream(plan, limit + 1, &roomier);
            EXPECT_TRUE(roomier.back().has_value());
        }
        // The rows before it stay, and the package is the one written without the row.
        EXPECT_EQ(finished(std::move(w)), finished(stream(without_last(copy_plan(plan)), brelvo_core::zip::kMax32, nullptr)));
    }
}

TEST(StreamLimit, ARefusedRowLeavesNoTrace) {
    // The refused row brings a new number format, a new fill, a cached column format and an
    // outline lint; the rows after it (which fit) use the same column format first, then
    // others. The package and its lints are those of a writer that never saw the refused row.
    auto refused = [] {
        m::Row r = row(cur(1250, "CHF"), str("x", boxed(fill("#123456"))), str(std::string(20000, 'z')));
        r.outlineLevel = 9;
        return r;
    };
    auto before = [] { return row(cur(1, "EUR"), str("b"), num(1)); };
    auto after = [] {
        std::vector<m::Row> out;
        out.push_back(row(cur(3, "CHF"), str("z", boxed(fill("#123456")))));
        out.push_back(row(cur(2, "USD"), str("y", boxed(fill("#654321")))));
        m::Row lint = row(num(4));
        lint.outlineLevel = 8;
        out.push_back(std::move(lint));
        return out;
    };
    auto write = [&](std::uint64_t limit, bool with_refused, std::vector<brelvo_core::Result<void>>& outcomes) {
        auto w = wr::WorkbookWriter::create(std::nullopt, {});
        w.size.limit = limit;
        EXPECT_TRUE(w.start_sheet(framed("T")));
        outcomes.push_back(w.write_row(before()));
        if (with_refused) outcomes.push_back(w.write_row(refused()));
        for (const m::Row& r : after()) outcomes.push_back(w.write_row(r));
        return w;
    };
    std::vector<brelvo_core::Result<void>> ignored;
    // The limit: the package with the refused row written, and nothing after it.
    auto probe = wr::WorkbookWriter::create(std::nullopt, {});
    ASSERT_TRUE(probe.start_sheet(framed("T")));
    ASSERT_TRUE(probe.write_row(before()));
    ASSERT_TRUE(probe.write_row(refused()));
    const std::uint64_t limit = layout(finished(std::move(probe))).local;

    std::vector<brelvo_core::Result<void>> outcomes;
    auto limited = write(limit, true, outcomes);
    ASSERT_EQ(outcomes.size(), 5u);
    EXPECT_TRUE(outcomes[0].has_value());
    ASSERT_FALSE(outcomes[1].has_value());
    EXPECT_EQ(outcomes[1].error().message, kTooLarge + "an archive of 4 GiB or more");
    for (std::size_t i = 2; i < 5; ++i) EXPECT_TRUE(outcomes[i].has_value()) << i;
    EXPECT_EQ(limited.open->rows_written, 4u);
    auto plain = write(brelvo_core::zip::kMax32, false, ignored);
    auto a = std::move(limited).finish();
    auto b = std::move(plain).finish();
    ASSERT_TRUE(a.has_value() && b.has_value());
    EXPECT_EQ(a->bytes(), b->bytes());
    EXPECT_EQ(a->diagnostics, b->diagnostics);
    EXPECT_EQ(a->diagnostics.size(), 1u);  // the outline lint of a row after, not of the refused one
}

TEST(StreamLimit, ManyRowsNearTheLimitAreCheckedExactly) {
    // A long run of rows towards the limit: the floors decide most rows, the reviews the last
    // ones; the first row refused is the first that would not fit, whatever the row sizes.
    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < 3000; ++i) lengths.push_back(5 + (i * 7919) % 300);
    Plan plan;
    plan.sheets.push_back(rows_of(lengths));
    // Package sizes after each row, from one unlimited writer closed at every step would be
    // slow; a limit picked between the packages of 2000 and 2001 rows instead.
    Plan head;
    head.sheets.push_back(rows_of(std::vector<std::size_t>(lengths.begin(), lengths.begin() + 2001)));
    const std::uint64_t limit = layout(finished(stream(head, brelvo_core::zip::kMax32, nullptr))).local;
    std::vector<brelvo_core::Result<void>> outcomes;
    auto w = stream(plan, limit, &outcomes);
    for (std::size_t i = 0; i < 2000; ++i) ASSERT_TRUE(outcomes[i].has_value()) << i;
    ASSERT_FALSE(outcomes[2000].has_value());
    // The later rows are tried one by one: each either fits the room left or is refused.
    auto bytes = finished(std::move(w));
    EXPECT_LT(layout(bytes).local, limit);
}

TEST(StreamLimit, TheSheetCountLimitOfBothRoads) {
    // One-shot: more sheets than the archive holds are refused before anything is done with
    // them, so a fault of a sheet's own (its name, its rendering) is never reached.
    auto book = [](std::size_t n) {
        m::Workbook wb;
        wb.sheets.reserve(n);
        for (std::size_t i = 0; i < n; ++i) wb.sheets.push_back(sheet("S" + std::to_string(i)));
        return wb;
    };
    struct Case {
        const char* name;
        std::size_t sheets;
        void (*spoil)(m::Workbook&);
        std::optional<std::pair<ErrorCode, std::string>> error;
    };
    const std::vector<Case> cases = {
        {"as many as fit", 65528, nullptr, std::nullopt},
        {"one more", 65529, nullptr,
         std::pair{ErrorCode::SchemaViolation, kTooLarge + "more than 65535 members"}},
        {"the last name a duplicate", 70000, [](m::Workbook& wb) { wb.sheets.back().name = "s7"; },
         std::pair{ErrorCode::SchemaViolation, kTooLarge + "more than 65535 members"}},
        {"the last name empty", 70000, [](m::Workbook& wb) { wb.sheets.back().name.clear(); },
         std::pair{ErrorCode::SchemaViolation, kTooLarge + "more than 65535 members"}},
        {"a bad colour in the last sheet", 70000,
         [](m::Workbook& wb) { wb.sheets.back().rows.push_back(row(str("x", boxed(fill("red"))))); },
         std::pair{ErrorCode::SchemaViolation, kTooLarge + "more than 65535 members"}},
        {"a bad merge in the last sheet", 70000, [](m::Workbook& wb) { wb.sheets.back().merges = {"A1:"}; },
         std::pair{ErrorCode::SchemaViolation, kTooLarge + "more than 65535 members"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m::Workbook wb = book(c.sheets);
        if (c.spoil) c.spoil(wb);
        auto r = brelvo_core::write(wb, {});
        if (!c.error) {
            ASSERT_TRUE(r.has_value()) << r.error().message;
            EXPECT_EQ(layout(r->bytes()).sizes.size(), 65535u);
            continue;
        }
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, c.error->first);
        EXPECT_EQ(r.error().message, c.error->second);
    }
}

TEST(StreamMemory, ClosedSheetsKeepAboutWhatTheyHold) {
    // A streamed sheet reserves in proportion to its text, and gives back the spare room when
    // it closes: what the closed texts hold in memory stays close to their length.
    struct Case {
        const char* name;
        std::size_t sheets;
        std::size_t rows;
    };
    for (const Case& c : {Case{"one-row sheets", 300, 1}, Case{"a few rows", 50, 40}, Case{"one large sheet", 1, 60000}}) {
        SCOPED_TRACE(c.name);
        auto w = wr::WorkbookWriter::create(std::nullopt, {});
        for (std::size_t s = 0; s < c.sheets; ++s) {
            ASSERT_TRUE(w.start_sheet(sheet("S" + std::to_string(s))));
            for (std::size_t i = 0; i < c.rows; ++i) {
                ASSERT_TRUE(w.write_row(row(num(double(i)), str("row " + std::to_string(i)), boolean(i % 2))));
                // While it is written the body reserves a few times its text at most.
                ASSERT_LE(w.open->body.current.capacity(),
                          std::max<std::size_t>(brelvo_core::worksheet::Body::kFirstChunk,
                                                4 * w.open->bytes + brelvo_core::worksheet::Body::kSlack));
            }
        }
        ASSERT_TRUE(w.close_open());
        std::uint64_t length = 0;
        std::uint64_t held = 0;
        for (const auto& text : w.closed_texts)
            for (const std::string& piece : text) {
                length += piece.size();
                held += piece.capacity();
                EXPECT_LE(piece.capacity(), piece.size() + piece.size() / 2 + 256 + 64 * 1024);
            }
        EXPECT_LE(held, length + length / 2 + 256 * 3 * c.sheets);
    }
}

namespace {

// One call of a streaming write: a sheet to start or a row to write.
using Op = std::variant<m::Sheet, m::Row>;

std::string colour(std::size_t i) {
    static const char* const kDigits = "0123456789abcdef";
    std::string out = "#";
    for (int shift = 20; shift >= 0; shift -= 4) out += kDigits[(i * 2654435761u >> shift) & 0xF];
    return out;
}

// Plays the calls not skipped into a writer with this limit; their outcomes go to `outcomes`
// (one per call, a skipped call counting as accepted).
wr::WorkbookWriter play(const std::vector<Op>& ops, std::uint64_t limit, const std::vector<bool>& skip,
                        std::vector<brelvo_core::Result<void>>& outcomes, const m::WriteOptions& opts = {}) {
    auto w = wr::WorkbookWriter::create(std::nullopt, opts);
    w.size.limit = limit;
    outcomes.clear();
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (skip[i]) {
            outcomes.emplace_back();
        } else if (const auto* s = std::get_if<m::Sheet>(&ops[i])) {
            outcomes.push_back(w.start_sheet(copy_sheet(*s, false)));
        } else {
            outcomes.push_back(w.write_row(std::get<m::Row>(ops[i])));
        }
    }
    return w;
}

bool too_large(const brelvo_core::Result<void>& r) {
    return !r && r.error().code == ErrorCode::SchemaViolation && r.error().message.starts_with(kTooLarge);
}

std::vector<Op> rows_with_new_fills() {
    std::vector<Op> ops;
    ops.push_back(sheet("Fills"));
    for (std::size_t i = 0; i < 400; ++i) ops.push_back(row(num(double(i)), str("x", boxed(fill(colour(i))))));
    return ops;
}

std::vector<Op> rows_with_new_formats() {
    // Custom codes whose text is escaped in the styles part.
    std::vector<Op> ops;
    ops.push_back(sheet("Formats"));
    for (std::size_t i = 0; i < 300; ++i) {
        auto f = std::make_unique<m::NumberFormat>();
        f->raw = "0.0\"<&>" + std::to_string(i) + "\"";
        ops.push_back(row(num(double(i), std::move(f)), str(std::string(i % 7, 'k'))));
    }
    return ops;
}

std::vector<Op> sheets_after_a_full_sheet() {
    std::vector<Op> ops;
    ops.push_back(framed("Full"));
    for (std::size_t i = 0; i < 60; ++i) ops.push_back(row(str(std::string(150 + i, 'f')), num(double(i))));
    for (std::size_t i = 0; i < 400; ++i) ops.push_back(sheet("After " + std::to_string(i)));
    return ops;
}

std::vector<Op> many_small_sheets() {
    // Names escaped in the workbook part; positions past 9, 99 and 999 add digits to every entry.
    std::vector<Op> ops;
    for (std::size_t i = 0; i < 1100; ++i) {
        m::Sheet s = sheet("A&\"" + std::to_string(i));
        if (i % 3 == 0) s.merges = {"A1:B1"};
        ops.push_back(std::move(s));
        if (i % 2 == 0) ops.push_back(row(num(double(i))));
    }
    return ops;
}

std::vector<Op> mixed() {
    // Sheets with columns, merges and freezes; rows with new fonts, fills and borders, outline
    // lints and totals; rows refused for a fault of their own (after a new style and a lint); a
    // sheet lost at its close for a bad merge.
    std::vector<Op> ops;
    for (std::size_t k = 0; k < 12; ++k) {
        m::Sheet s = framed("Mixed " + std::to_string(k));
        if (k == 5) s.merges.push_back("a1:b2");
        if (k % 4 == 1) s.columns[1].style = fill(colour(1000 + k));
        ops.push_back(std::move(s));
        for (std::size_t i = 0; i < 20 + 15 * (k % 3); ++i) {
            const std::size_t n = k * 100 + i;
            m::CellStyle style = i % 3 == 0 ? fill(colour(n)) : bold(i % 2 == 0);
            if (i % 5 == 0) {
                style.border = m::Border{};
                style.border->top = m::BorderEdge{m::BorderStyle::Thick, colour(n + 7).substr(1)};
            }
            m::Row r = row(str(std::string(n % 40, 'm'), boxed(std::move(style))), cur(std::int64_t(n), "EUR", n % 4),
                           pct(0.5, std::uint32_t(n % 6)));
            if (i % 7 == 3) r.outlineLevel = 8 + std::uint32_t(i % 3);
            if (i % 11 == 4) r.isTotal = true;
            if (i % 13 == 6) r.cells.push_back(str("bad", boxed(fill("red"))));
            ops.push_back(std::move(r));
        }
    }
    return ops;
}

}  // namespace

TEST(StreamLimit, EveryAcceptedCallFinishesWithinTheLimit) {
    // Over a table of limits, from below an empty package to above the whole one: each call
    // is either refused with the package's error or accepted, and finish then stores what was
    // accepted within the limit. The refused calls leave no trace (the package and the lints
    // are those of a writer that never got them), and the first refusal was due (with that call
    // the package would not have fitted).
    struct Case {
        const char* name;
        std::vector<Op> (*make)();
    };
    const std::vector<Case> cases = {
        {"rows each with a new fill", rows_with_new_fills},
        {"rows each with a new number format", rows_with_new_formats},
        {"sheets started after a full sheet", sheets_after_a_full_sheet},
        {"many small sheets", many_small_sheets},
        {"mixed", mixed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Op> ops = c.make();
        const std::vector<bool> none(ops.size(), false);
        std::vector<brelvo_core::Result<void>> unlimited;
        const Layout whole = layout(finished(play(ops, brelvo_core::zip::kMax32, none, unlimited)));
        std::vector<std::uint64_t> limits = {1, 600, 1500, 2500, whole.local, whole.local + 1, whole.local + 2};
        for (std::uint64_t k = 1; k <= 40; ++k) limits.push_back(whole.local * k / 37);
        std::size_t refusing = 0;
        for (std::uint64_t limit : limits) {
            SCOPED_TRACE("limit " + std::to_string(limit));
            std::vector<brelvo_core::Result<void>> outcomes;
            auto w = play(ops, limit, none, outcomes);
            std::vector<bool> refused(ops.size(), false);
            std::optional<std::size_t> first;
            bool any_sheet = false;
            for (std::size_t i = 0; i < ops.size(); ++i) {
                refused[i] = too_large(outcomes[i]);
                if (refused[i] && !first) first = i;
                if (outcomes[i] && std::holds_alternative<m::Sheet>(ops[i])) any_sheet = true;
            }
            if (whole.within(limit)) {
                EXPECT_FALSE(first.has_value()) << "refused call " << *first;
            }
            if (first) ++refusing;
            auto done = std::move(w).finish();
            if (!any_sheet) {
                ASSERT_FALSE(done.has_value());
                EXPECT_EQ(done.error().code, ErrorCode::EmptyWorkbook);
                continue;
            }
            ASSERT_TRUE(done.has_value()) << done.error().message;
            const std::string bytes = done->bytes();
            EXPECT_TRUE(layout(bytes).within(limit));
            // Without the refused calls, every other call has the same outcome and the package
            // is the same.
            std::vector<brelvo_core::Result<void>> again;
            auto replayed = std::move(play(ops, brelvo_core::zip::kMax32, refused, again)).finish();
            for (std::size_t i = 0; i < ops.size(); ++i) {
                if (refused[i]) continue;
                ASSERT_EQ(again[i].has_value(), outcomes[i].has_value()) << i;
                if (!again[i]) {
                    EXPECT_EQ(again[i].error().message, outcomes[i].error().message) << i;
                }
            }
            ASSERT_TRUE(replayed.has_value());
            EXPECT_TRUE(replayed->bytes() == bytes);
            EXPECT_EQ(replayed->diagnostics, done->diagnostics);
            if (first) {
                std::vector<bool> upto(ops.size(), false);
                for (std::size_t i = *first + 1; i < ops.size(); ++i) upto[i] = true;
                // (A row of a sheet that its bad merge loses at its close counts too.)
                auto with = std::move(play(ops, brelvo_core::zip::kMax32, upto, again)).finish();
                if (with) {
                    EXPECT_FALSE(layout(with->bytes()).within(limit));
                } else {
                    EXPECT_EQ(with.error().code, ErrorCode::BadCellRef);
                }
            }
        }
        EXPECT_GT(refusing, 30u);
    }
}

TEST(StreamLimit, APasswordLeavesTheLimitToThePackage) {
    // The limit is the plain package's: encryption runs over it once it is built, and the
    // compound file has no such limit. The same calls are refused with a password or without.
    const std::vector<Op> ops = mixed();
    const std::vector<bool> none(ops.size(), false);
    std::vector<brelvo_core::Result<void>> unlimited;
    const Layout whole = layout(finished(play(ops, brelvo_core::zip::kMax32, none, unlimited)));
    m::WriteOptions pw;
    pw.password = "secret";
    for (std::uint64_t limit : {whole.local / 3, whole.local * 4 / 5}) {
        std::vector<brelvo_core::Result<void>> plain, encrypted;
        auto a = play(ops, limit, none, plain);
        auto b = play(ops, limit, none, encrypted, pw);
        for (std::size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(too_large(plain[i]), too_large(encrypted[i])) << i;
        EXPECT_TRUE(layout(finished(std::move(a))).within(limit));
        auto done = std::move(b).finish();
        ASSERT_TRUE(done.has_value()) << done.error().message;
        EXPECT_EQ(done->bytes().substr(0, 8), std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8));
    }
}
