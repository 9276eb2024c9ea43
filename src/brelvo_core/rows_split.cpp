#include "brelvo_core/rows_split.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>
#include <utility>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/parallel.hpp"
#include "brelvo_core/record.hpp"

namespace brelvo_core::model {

namespace {

// A state the list loop passes through (see read_list_rest): the position, whether no element
// has been read yet, and whether the reader stands at an element that follows its separator.
struct LoopState {
    std::size_t pos = 0;
    bool first = false;
    bool at_element = false;
};

// How a part ended.
enum class End : unsigned char {
    Fault,    // a fault: the text is not what the part assumed, or not valid
    Link,     // it arrived exactly at a later part's start (`link`) between two elements
    Close,    // it read a closing ']' of the list it was decoding
    Paused,   // it reached the end of the stretch of text this round decodes
    Dropped,  // stopped early: a part before it closed the list, or a part threw
};

struct Part {
    LoopState from;  // where it starts
    std::vector<Row> rows;
    End how = End::Fault;
    std::size_t link = 0;  // Link: the part it arrived at
    // Close: the position after the ']'. Otherwise the state where the part stopped, from which
    // the next round or the calling thread goes on (the rows before it are in `rows`).
    LoopState end;
};

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first likely row start in [from, limit): the '{' of an object whose first key is
// "cells". In valid JSON a quote inside a string is escaped, so these bytes cannot come from a
// string; they can come from a nested object that is not a row, which the hand-over check
// catches. npos when there is none.
std::size_t row_start_in(std::string_view text, std::size_t from, std::size_t limit) {
    static constexpr std::string_view key = "\"cells\"";
    const std::string_view window = text.substr(0, std::min(text.size(), limit + key.size() - 1));
    while (from < limit) {
        const std::size_t q = window.find(key, from);
        if (q == std::string_view::npos || q >= limit) return std::string_view::npos;
        std::size_t b = q;
        while (b > 0 && is_ws(text[b - 1])) --b;
        if (b > 0 && text[b - 1] == '{') return b - 1;
        from = q + 1;
    }
    return std::string_view::npos;
}

// Lowers `cut` to `n`: parts from n on are no longer needed and stop at their next row.
void cut_at(std::atomic<std::size_t>& cut, std::size_t n) {
    std::size_t seen = cut.load(std::memory_order_relaxed);
    while (n < seen && !cut.compare_exchange_weak(seen, n, std::memory_order_relaxed)) {
    }
}

// Decodes part `i` with the list loop of read_list_rest, plus the hand-over checks made at
// each element start: landing exactly on a later part's start ends the part (Link); passing
// one (it was no true row start) it goes on; at or past `until` it pauses.
void decode_part(std::string_view text, int depth, std::vector<Part>& parts, std::size_t i, std::size_t until,
                 std::size_t bytes_per_row, std::atomic<std::size_t>& cut) {
    Part& part = parts[i];
    if (bytes_per_row) {
        // Room for the rows its stretch likely holds, so the list rarely moves while it grows.
        const std::size_t stretch_end = i + 1 < parts.size() ? parts[i + 1].from.pos : until;
        part.rows.reserve((stretch_end - part.from.pos) / bytes_per_row + 8);
        // The records of a stretch take up to about three times its text.
        if (i > 0) parallel::grow_thread_heap(3 * (stretch_end - part.from.pos));
    }
    JsonReader r(text, depth);
    r.pos = part.from.pos;
    bool first = part.from.first;
    bool at_element = part.from.at_element;
    std::size_t ahead = i + 1;  // the first later part not yet passed
    for (;;) {
        // A stop hands on the state at the top of this turn of the loop.
        part.end = LoopState{r.pos, first, at_element};
        if (i >= cut.load(std::memory_order_relaxed)) {
            part.how = End::Dropped;
            return;
        }
        if (!at_element) {
            int c = r.skip_ws();
            if (c < 0) return;
            if (c == ']') {
                r.bump();
                part.end.pos = r.pos;
                part.how = End::Close;
                return cut_at(cut, i + 1);
            }
            if (!first) {
                if (c != ',') return;
                r.bump();
                c = r.skip_ws();
                if (c < 0 || c == ']') return;
            }
            while (ahead < parts.size() && parts[ahead].from.pos < r.pos) ++ahead;
            if (ahead < parts.size() && parts[ahead].from.pos == r.pos) {
                part.link = ahead;
                part.how = End::Link;
                return;
            }
            if (r.pos >= until) {
                part.end = LoopState{r.pos, false, true};
                part.how = End::Paused;
                return;
            }
        }
        first = false;
        at_element = false;
        auto row = deserialize_row(r);
        if (!row) return;
        part.rows.push_back(std::move(*row));
    }
}

template <class Out>
auto push_row(Out& out) {
    return [&out](JsonReader& r) -> Decoded<void> {
        auto got = deserialize_row(r);
        if (!got) return record::failed(std::move(got.error()));
        out.push_back(std::move(*got));
        return {};
    };
}

// One round: decodes the stretch [state.pos, until) of the list in parts on up to `workers`
// threads (`bytes_per_row`: the text a row has taken so far, 0 when not known), appends the
// rows of the chain of parts linked from the first to `out` and returns the last part of the
// chain (its rows moved out).
Part round_of(std::string_view text, int depth, const LoopState& state, std::size_t until, std::size_t workers,
              std::size_t bytes_per_row, std::vector<Row>& out, std::size_t& joined) {
    // Part starts: the state handed on, then one guessed row start per stretch of text.
    std::vector<Part> parts;
    parts.reserve(workers);
    parts.emplace_back().from = state;
    const std::size_t span = until - state.pos;
    for (std::size_t k = 1; k < workers; ++k) {
        const std::size_t from = std::max(state.pos + span / workers * k, parts.back().from.pos + 1);
        const std::size_t limit = k + 1 < workers ? state.pos + span / workers * (k + 1) : until;
        const std::size_t at = row_start_in(text, from, limit);
        if (at != std::string_view::npos && at > parts.back().from.pos)
            parts.emplace_back().from = LoopState{at, false, true};
    }

    std::atomic<std::size_t> cut{parts.size()};
    if (parts.size() == 1) {
        decode_part(text, depth, parts, 0, until, bytes_per_row, cut);
    } else {
        // A part that throws takes the others down with it: the call ends with its exception.
        parallel::run(parts.size(), [&](std::size_t i) {
            try {
                decode_part(text, depth, parts, i, until, bytes_per_row, cut);
            } catch (...) {
                cut_at(cut, 0);
                throw;
            }
        });
    }

    // Every part the links reach starts in a state the one-thread decoder passes through, so
    // its rows are the next ones.
    std::vector<std::size_t> chain{0};
    while (parts[chain.back()].how == End::Link) chain.push_back(parts[chain.back()].link);
    std::size_t total = out.size();
    for (std::size_t i : chain) total += parts[i].rows.size();
    if (out.empty()) out.swap(parts[0].rows);  // the first part's rows stay where they are
    out.reserve(total);
    for (std::size_t i : chain) {
        std::move(parts[i].rows.begin(), parts[i].rows.end(), std::back_inserter(out));
        std::vector<Row>().swap(parts[i].rows);
    }
    joined += chain.size();
    return std::move(parts[chain.back()]);
}

}  // namespace

Decoded<void> read_rows_one_thread(JsonReader& reader, std::vector<Row>& out) {
    return read_list(reader, push_row(out));
}

Decoded<void> read_rows(JsonReader& reader, std::vector<Row>& out, const RowSplit& split) {
    std::size_t joined = 0;
    auto report = [&](Decoded<void> got) {
        if (split.joined) *split.joined = std::max<std::size_t>(joined, 1);
        return got;
    };
    const std::size_t origin = reader.pos;
    const std::string_view text = reader.text;
    const std::size_t per_worker = std::max<std::size_t>(split.min_per_worker, 1);
    // Anything but a list the nesting budget can enter is the one-thread decoder's to report.
    if (reader.skip_ws() != '[' || reader.depth <= 1) {
        reader.pos = origin;
        return report(read_rows_one_thread(reader, out));
    }
    const std::size_t open = reader.pos + 1;
    reader.pos = origin;
    if (text.size() - open <= split.min_text || parallel::worker_count(text.size(), per_worker) <= 1)
        return report(read_rows_one_thread(reader, out));

    // Rounds over growing stretches of the list: the first min_text bytes on this thread (a
    // short list ends there without threads being started; the text beyond it may belong to
    // other sheets), then stretches of a few times what has been read so far, split over the
    // workers. Each round goes on from where the chain of the one before stopped.
    const int depth = reader.depth - 1;  // the budget inside the list
    const std::size_t given = out.size();
    LoopState state{open, true, false};
    std::size_t stretch = split.min_text;
    std::size_t workers = 1;
    for (;;) {
        const std::size_t left = text.size() - state.pos;
        const std::size_t until = left / 2 >= stretch ? state.pos + stretch : text.size();
        const std::size_t read = out.size() - given;
        const std::size_t bytes_per_row = read ? std::max<std::size_t>((state.pos - open) / read, 1) : 0;
        Part last = round_of(text, depth, state, until, workers, bytes_per_row, out, joined);
        if (last.how == End::Close) {
            reader.pos = last.end.pos;
            return report({});
        }
        if (last.how == End::Fault) {
            // A fault on the chain is the one-thread decoder's own: this thread goes on from the
            // state before it and meets it exactly as that decoder does.
            reader.pos = last.end.pos;
            reader.depth = depth;
            return report(read_list_rest(reader, push_row(out), last.end.first, last.end.at_element));
        }
        state = last.end;  // paused at the stretch's end, or stopped early
        stretch = std::max((state.pos - open) * 4, per_worker * 8);
        workers = parallel::worker_count(std::min(stretch, text.size() - state.pos), per_worker);
    }
}

void release_rows(std::vector<Row>&& rows) {
    std::vector<Row> held = std::move(rows);
    std::size_t cells = 0;
    for (const Row& row : held) cells += row.cells.size();
    constexpr std::size_t kCellsPerWorker = std::size_t(1) << 16;
    const std::size_t workers = parallel::worker_count(cells, kCellsPerWorker);
    if (workers > 1) {
        const std::size_t n = held.size();
        parallel::run(workers, [&](std::size_t w) {
            for (std::size_t i = n * w / workers; i < n * (w + 1) / workers; ++i) std::vector<Cell>().swap(held[i].cells);
        });
    }
}

}  // namespace brelvo_core::model
