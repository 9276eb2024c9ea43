#include "brelvo_core/rows_split.hpp"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <string_view>
#include <utility>

#include "brelvo_core/json_reader.hpp"
#include "brelvo_core/parallel.hpp"
#include "brelvo_core/record.hpp"

namespace brelvo_core::model {

namespace {

// How a part ended.
enum class End : unsigned char {
    Fault,    // a fault: the text is not what the part assumed, or not valid
    Link,     // it arrived exactly at a later part's start (`link`) between two elements
    Close,    // it read a closing ']' of the list it was decoding
    Dropped,  // stopped early: a part before it closed the list, or a part threw
};

struct Part {
    std::size_t start = 0;  // where its reader starts
    std::vector<Row> rows;
    End how = End::Fault;
    std::size_t link = 0;  // Link: the part it arrived at
    // Close: the position after the ']'. Fault and Dropped: the state at the top of the list
    // loop where the part stopped, from which the calling thread can go on (the rows before
    // it are in `rows`).
    std::size_t end = 0;
    bool first = false;
    bool at_element = false;
};

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The first likely row start in [from, limit): the '{' of an object whose first key is
// "cells". In valid JSON a quote inside a string is escaped, so these bytes cannot come from a
// string; they can come from a nested object that is not a row, which the hand-over check
// catches. npos when there is none.
std::size_t row_start_in(std::string_view text, std::size_t from, std::size_t limit) {
    static constexpr std::string_view key = "\"cells\"";
    while (from < limit) {
        const std::size_t q = text.find(key, from);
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

// Decodes part `i` with the list loop of read_list_rest, plus the hand-over check. Part 0
// stands where the one-thread decoder stands after the '['; a later part stands at an element
// that follows a separator. At each element start the part checks the later parts' starts:
// landing exactly on one ends it (Link); passing one (it was no true row start) it goes on.
void decode_part(std::string_view text, int depth, std::vector<Part>& parts, std::size_t i,
                 std::atomic<std::size_t>& cut) {
    Part& part = parts[i];
    JsonReader r(text, depth);
    r.pos = part.start;
    std::size_t ahead = i + 1;  // the first later part not yet passed
    bool first = i == 0;
    bool at_element = i > 0;
    for (;;) {
        // The state a stop hands on: the top of this turn of the loop.
        part.end = r.pos;
        part.first = first;
        part.at_element = at_element;
        if (i >= cut.load(std::memory_order_relaxed)) {
            part.how = End::Dropped;
            return;
        }
        if (!at_element) {
            int c = r.skip_ws();
            if (c < 0) return;
            if (c == ']') {
                r.bump();
                part.end = r.pos;
                part.how = End::Close;
                return cut_at(cut, i + 1);
            }
            if (!first) {
                if (c != ',') return;
                r.bump();
                c = r.skip_ws();
                if (c < 0 || c == ']') return;
            }
            while (ahead < parts.size() && parts[ahead].start < r.pos) ++ahead;
            if (ahead < parts.size() && parts[ahead].start == r.pos) {
                part.link = ahead;
                part.how = End::Link;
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

}  // namespace

Decoded<void> read_rows_one_thread(JsonReader& reader, std::vector<Row>& out) {
    return read_list(reader, push_row(out));
}

Decoded<void> read_rows(JsonReader& reader, std::vector<Row>& out, const RowSplit& split) {
    if (split.joined) *split.joined = 1;
    const std::size_t origin = reader.pos;
    const std::string_view text = reader.text;
    // Anything but a list the nesting budget can enter is the one-thread decoder's to report.
    if (reader.skip_ws() != '[' || reader.depth <= 1) {
        reader.pos = origin;
        return read_rows_one_thread(reader, out);
    }
    const std::size_t open = reader.pos + 1;
    const std::size_t ahead = text.size() - open;
    const std::size_t workers = ahead < split.min_text ? 1 : parallel::worker_count(ahead, split.min_per_worker);
    reader.pos = origin;
    if (workers <= 1) return read_rows_one_thread(reader, out);

    // Part starts: the true first element, then one guessed row start per stretch of text.
    std::vector<Part> parts;
    parts.reserve(workers);
    parts.emplace_back().start = open;
    for (std::size_t k = 1; k < workers; ++k) {
        const std::size_t from = std::max(open + ahead / workers * k, parts.back().start + 1);
        const std::size_t limit = k + 1 < workers ? open + ahead / workers * (k + 1) : text.size();
        const std::size_t at = row_start_in(text, from, limit);
        if (at != std::string_view::npos && at > parts.back().start) parts.emplace_back().start = at;
    }
    if (parts.size() < 2) return read_rows_one_thread(reader, out);

    // A part that throws takes the others down with it: the call ends with its exception.
    std::atomic<std::size_t> cut{parts.size()};
    const int depth = reader.depth - 1;  // the budget inside the list
    parallel::run(parts.size(), [&](std::size_t i) {
        try {
            decode_part(text, depth, parts, i, cut);
        } catch (...) {
            cut_at(cut, 0);
            throw;
        }
    });

    // Follow the links from the first part: every part reached starts in the state the one-thread
    // decoder passes through, so its rows are the next ones. The chain ends at a part that
    // closed the list, or at one that stopped short; the calling thread goes on from where that
    // one stopped, which also gives a fault exactly as the one-thread decoder meets it.
    std::vector<std::size_t> chain{0};
    while (parts[chain.back()].how == End::Link) chain.push_back(parts[chain.back()].link);
    const Part& last = parts[chain.back()];
    std::size_t total = out.size();
    for (std::size_t i : chain) total += parts[i].rows.size();
    if (out.empty()) out.swap(parts[0].rows);  // the first part's rows stay where they are
    out.reserve(total);
    for (std::size_t i : chain) {
        std::move(parts[i].rows.begin(), parts[i].rows.end(), std::back_inserter(out));
        std::vector<Row>().swap(parts[i].rows);
    }
    if (split.joined) *split.joined = chain.size();
    if (last.how == End::Close) {
        reader.pos = last.end;
        return {};
    }
    reader.pos = last.end;
    reader.depth = depth;
    const bool first = last.first, at_element = last.at_element;
    parts.clear();
    return read_list_rest(reader, push_row(out), first, at_element);
}

}  // namespace brelvo_core::model
