#include "brelvo_core/render.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "brelvo_core/parallel.hpp"
#include "brelvo_core/zip.hpp"

namespace brelvo_core::render {

namespace {

using worksheet::Body;

// About 28 bytes per cell written: the first chunk of a body is reserved from the cells that
// are there, never from rows x widest row (one wide row among many narrow ones would reserve
// far more than the sheet ever writes).
std::size_t reservation(const std::vector<model::Row>& rows, std::size_t first, std::size_t last) {
    std::size_t bytes = 256;
    for (std::size_t r = first; r < last; ++r) {
        bytes += 32 + rows[r].cells.size() * 28;
        if (bytes >= Body::kChunk) return Body::kChunk;
    }
    return bytes;
}

// The sizes of every list of the table the output shows (the lists only ever grow). A row
// that leaves them all unchanged found every style it needed already there, at the index the
// real table gives it; the format cache beside them only saves work.
struct Counts {
    std::size_t cell_xfs, fonts, fills, borders, num_fmts;
    bool operator==(const Counts&) const = default;
};

Counts counts_of(const style::StyleTable& t) {
    return {t.cell_xfs.items.size(), t.fonts.items.size(), t.fills.items.size(), t.borders.items.size(),
            t.num_fmts.size()};
}

// What copying the table and the column cache for one worker costs, in entries.
std::size_t copy_weight(const style::StyleTable& t, const worksheet::ColCache& cache) {
    const Counts c = counts_of(t);
    return c.cell_xfs + c.fonts + c.fills + c.borders + c.num_fmts + t.fmt_xf.size() + cache.size() + 1;
}

// One worker's contiguous rows [first, last). Its rows [first, stop) are rendered exactly as
// the sequential rendering writes them; the rows from `stop` are not rendered.
struct Share {
    std::size_t first = 0;
    std::size_t last = 0;
    std::size_t stop = 0;
    std::uint64_t bytes = 0;  // text of the rows [first, stop)
    Body body;
    error::Diagnostics diags;
};

// Either rows [first, last) still to render, or a share whose rendered rows are to be taken.
struct Task {
    std::size_t first = 0;
    std::size_t last = 0;
    std::unique_ptr<Share> share;
};

constexpr std::uint64_t kReportBytes = std::uint64_t(1) << 20;
constexpr std::size_t kSmallPiece = std::size_t(64) << 10;
// Shares per thread in a round: enough for the threads to even out their work.
constexpr std::size_t kSharesPerWorker = 8;

// One sheet's rendering: its inputs, the real table, lints and column cache, and the length
// of the sheet part so far (its header and the rows taken).
struct Run {
    const std::vector<model::Row>& rows;
    const std::vector<model::Column>& columns;
    std::string_view locale;
    style::StyleTable& styles;
    error::Diagnostics& diags;
    const Tuning& tuning;
    std::uint64_t written;
    worksheet::ColCache cache;
    bool sequential_only = false;
    std::size_t poor_rounds = 0;
    // Bytes written per unit of row weight (cells + 1) in the first rows; 0 before them.
    double bytes_per_weight = 0;
};

// A row weighs its cells and one for the row itself.
std::uint64_t weight(const std::vector<model::Row>& rows, std::size_t first, std::size_t last) {
    std::uint64_t w = 0;
    for (std::size_t r = first; r < last; ++r) w += rows[r].cells.size() + 1;
    return w;
}

// The first chunk of a share's body: the share's text as the first rows predict it, with a
// quarter to spare (later rows have longer row numbers), so that it seldom needs a second one.
std::size_t share_reservation(const Run& run, std::size_t first, std::size_t last) {
    if (run.bytes_per_weight <= 0) return reservation(run.rows, first, last);
    const double bytes = 256 + double(weight(run.rows, first, last)) * run.bytes_per_weight * 1.25;
    return bytes >= double(Body::kChunk) ? Body::kChunk : static_cast<std::size_t>(bytes);
}

// The plain loop over rows [first, last), with the real table, lints and cache.
Result<void> sequential(Run& run, std::size_t first, std::size_t last, Body& body) {
    if (run.tuning.stats) run.tuning.stats->sequential_rows += last - first;
    for (std::size_t r = first; r < last; ++r) {
        const std::size_t before = body.current.size();
        auto ok = worksheet::row_xml(body.current, run.columns, run.rows[r], static_cast<std::uint32_t>(r),
                                     run.locale, run.styles, run.diags, run.cache);
        if (!ok) return std::unexpected(std::move(ok.error()));
        // A sheet this large cannot be stored without ZIP64; stop before memory grows further.
        run.written += body.current.size() - before;
        if (run.written >= zip::kMax32)
            return fail(ErrorCode::SchemaViolation,
                        "package too large for a ZIP archive without ZIP64: a member of 4 GiB or more");
        body.after_row();
    }
    return {};
}

// How many workers rows [first, last) are worth; below 2 they render on this thread.
std::size_t workers_for(const Run& run, std::size_t first, std::size_t last) {
    if (last - first < 2) return 1;
    std::size_t cells = 0;
    for (std::size_t r = first; r < last; ++r) cells += run.rows[r].cells.size();
    if (cells < run.tuning.parallel_cells) return 1;
    std::size_t w = std::min({parallel::worker_count(cells, run.tuning.cells_per_worker), run.tuning.max_workers,
                              last - first});
    // Each worker copies the table and the cache; a share must be worth the copy.
    if (run.tuning.cells_per_entry != 0)
        w = std::min(w, cells / (copy_weight(run.styles, run.cache) * run.tuning.cells_per_entry));
    return w;
}

// Renders share `i` with a worker's copies of the table and cache (holding `found` entries)
// until a row would grow the table, fails, or the shares from its index are told to stop.
void render_share(const Run& run, Share& s, std::size_t i, style::StyleTable& table, worksheet::ColCache& cache,
                  const Counts& found, std::atomic<std::size_t>& halt_from, std::atomic<std::uint64_t>& reported) {
    s.body.start(share_reservation(run, s.first, s.last));
    std::uint64_t unreported = 0;
    std::size_t row = s.first;
    for (; row < s.last; ++row) {
        if (halt_from.load(std::memory_order_relaxed) <= i) break;
        std::string& text = s.body.current;
        const std::size_t before = text.size();
        const std::size_t lints = s.diags.size();
        auto ok = worksheet::row_xml(text, run.columns, run.rows[row], static_cast<std::uint32_t>(row), run.locale,
                                     table, s.diags, cache);
        if (!ok || counts_of(table) != found) {
            text.resize(before);
            s.diags.erase(s.diags.begin() + static_cast<std::ptrdiff_t>(lints), s.diags.end());
            if (!ok) {
                // The shares after this one are not needed if the error stands.
                std::size_t h = halt_from.load(std::memory_order_relaxed);
                while (h > i + 1 && !halt_from.compare_exchange_weak(h, i + 1, std::memory_order_relaxed)) {
                }
            }
            break;
        }
        const std::size_t bytes = text.size() - before;
        s.bytes += bytes;
        unreported += bytes;
        if (unreported >= kReportBytes) {
            const std::uint64_t sum = reported.fetch_add(unreported, std::memory_order_relaxed) + unreported;
            unreported = 0;
            // Every worker's rows so far belong to the sheet: it cannot be stored.
            if (run.written + sum >= zip::kMax32) halt_from.store(0, std::memory_order_relaxed);
        }
        s.body.after_row();
    }
    s.stop = row;
}

// Renders rows [first, last) on `workers` threads, in shares of about equal work that each
// thread takes in row order as it becomes free (a thread started late or slowed down by
// other work takes fewer), on copies of the table and cache as they are now.
std::vector<std::unique_ptr<Share>> speculate(Run& run, std::size_t first, std::size_t last, std::size_t workers) {
    if (run.tuning.stats) ++run.tuning.stats->rounds;
    const std::size_t count = std::min(last - first, workers * kSharesPerWorker);
    std::vector<std::unique_ptr<Share>> shares;
    shares.reserve(count);
    const std::uint64_t total = weight(run.rows, first, last);
    std::size_t r = first;
    std::uint64_t done = 0;
    for (std::size_t j = 0; j < count; ++j) {
        auto s = std::make_unique<Share>();
        s->first = r;
        const std::uint64_t goal = j + 1 == count ? total : total * (j + 1) / count;
        while (r < last && done < goal) done += run.rows[r++].cells.size() + 1;
        s->last = s->stop = r;
        shares.push_back(std::move(s));
    }

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> halt_from{count};  // shares from this index stop at their next row
    std::atomic<std::uint64_t> reported{0};
    parallel::run(workers, [&](std::size_t) {
        style::StyleTable table = run.styles;
        worksheet::ColCache cache = run.cache;
        const Counts found = counts_of(table);
        for (std::size_t i = next.fetch_add(1, std::memory_order_relaxed); i < count;
             i = next.fetch_add(1, std::memory_order_relaxed)) {
            render_share(run, *shares[i], i, table, cache, found, halt_from, reported);
            // A copy that grew holds indices the real table may give otherwise: start afresh.
            if (counts_of(table) != found) {
                table = run.styles;
                cache = run.cache;
            }
        }
    });

    std::size_t valid = 0;
    for (const auto& s : shares) valid += s->stop - s->first;
    // Speculating again pays only while most rows come out right: one poor round may be a
    // style entering the table once (total rows, say), two in a row are styles that keep
    // entering it. Nor does it once the size limit is near.
    run.poor_rounds = valid * 2 < last - first ? run.poor_rounds + 1 : 0;
    if (run.poor_rounds >= 2 || halt_from.load() == 0) run.sequential_only = true;
    return shares;
}

void put(Body& out, std::string&& s) {
    if (!out.sealed.empty()) {
        std::string& back = out.sealed.back();
        if (s.size() <= kSmallPiece && back.capacity() - back.size() >= s.size()) {
            back += s;
            return;
        }
    }
    out.sealed.push_back(std::move(s));
}

// Appends a rendered body's pieces to `out` (whose `current` stays empty); small pieces are
// copied into the room left at the end of the last one.
void take(Body& out, Body&& piece) {
    for (std::string& s : piece.sealed) put(out, std::move(s));
    if (!piece.current.empty()) put(out, std::move(piece.current));
}

Result<Body> render_all(Run& run) {
    const std::size_t n = run.rows.size();
    if (workers_for(run, 0, n) < 2) {
        // A small sheet: the plain loop on this thread.
        Body body;
        body.start(reservation(run.rows, 0, n));
        if (auto ok = sequential(run, 0, n, body); !ok) return std::unexpected(std::move(ok.error()));
        return body;
    }
    // The first rows, on this thread with the real table: 1/64 of the cells, and enough rows
    // (up to 1/8 of them for a sheet of few wide rows) that its styles have mostly shown up.
    std::size_t cells = 0;
    for (const model::Row& row : run.rows) cells += row.cells.size();
    const std::size_t min_rows = std::min(run.tuning.prefix_rows, n / 8);
    std::size_t prefix = 0;
    for (std::size_t seen = 0; prefix < n && (prefix < min_rows || seen * 64 < cells); ++prefix)
        seen += run.rows[prefix].cells.size();
    Body out;
    out.start(reservation(run.rows, 0, prefix));
    if (auto ok = sequential(run, 0, prefix, out); !ok) return std::unexpected(std::move(ok.error()));
    if (const std::uint64_t w = weight(run.rows, 0, prefix); w != 0)
        run.bytes_per_weight = double(out.size()) / double(w);
    if (!out.current.empty()) out.sealed.push_back(std::move(out.current));
    out.current = std::string();

    // Tasks in reverse row order: the back is the next to do.
    std::vector<Task> stack;
    stack.push_back(Task{prefix, n, nullptr});
    while (!stack.empty()) {
        Task task = std::move(stack.back());
        stack.pop_back();
        if (task.share) {
            Share& s = *task.share;
            if (run.written + s.bytes >= zip::kMax32) {
                // The size limit falls inside these rows: render them again here, where the
                // check stops at the exact row, after the exact lints.
                run.sequential_only = true;
                stack.push_back(Task{s.first, s.stop, nullptr});
                continue;
            }
            run.written += s.bytes;
            if (run.tuning.stats) run.tuning.stats->speculated_rows += s.stop - s.first;
            run.diags.insert(run.diags.end(), std::make_move_iterator(s.diags.begin()),
                             std::make_move_iterator(s.diags.end()));
            take(out, std::move(s.body));
            continue;
        }
        if (task.first >= task.last) continue;
        const std::size_t workers = run.sequential_only ? 1 : workers_for(run, task.first, task.last);
        if (workers < 2) {
            Body piece;
            piece.start(share_reservation(run, task.first, task.last));
            if (auto ok = sequential(run, task.first, task.last, piece); !ok)
                return std::unexpected(std::move(ok.error()));
            take(out, std::move(piece));
            continue;
        }
        std::vector<std::unique_ptr<Share>> shares = speculate(run, task.first, task.last, workers);
        for (std::size_t j = shares.size(); j-- > 0;) {
            std::unique_ptr<Share>& s = shares[j];
            const std::size_t first = s->first;
            const std::size_t stop = s->stop;
            const std::size_t last = s->last;
            // The row a share stopped at renders here with the real table (a new style enters
            // it there); the rest of the share is a new stretch.
            if (stop < last) {
                stack.push_back(Task{stop + 1, last, nullptr});
                stack.push_back(Task{stop, stop + 1, nullptr});
            }
            if (stop > first) stack.push_back(Task{first, stop, std::move(s)});
        }
    }
    return out;
}

}  // namespace

Result<worksheet::Body> render_rows(const model::Sheet& sheet, std::uint64_t header_size, std::string_view locale,
                                    style::StyleTable& styles, error::Diagnostics& diags, const Tuning& tuning) {
    Run run{sheet.rows, sheet.columns, locale, styles, diags, tuning, header_size, {}};
    return render_all(run);
}

}  // namespace brelvo_core::render
