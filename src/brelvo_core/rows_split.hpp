// The list of rows of a sheet on JSON text, decoded on several threads when the text is large.
//
// The text ahead is cut at guessed row starts (the bytes `{"cells"`, whitespace allowed after
// the brace); each part is decoded by its own reader over the whole text, from its start until
// it arrives at a later part's start between two elements. The first part starts at the true
// first element and a part is only ever joined to one whose start it arrived at exactly, so
// every joined part starts in a state the one-thread decoder passes through and yields the same
// rows. Where the chain of parts stops short of the closing ']' (a fault, a part overshooting
// the others' starts, a part stopped early), the calling thread goes on from the last state the
// chain reached with the one-thread list loop, which meets any fault exactly as it would.
#pragma once

#include <cstddef>
#include <vector>

#include "brelvo_core/decode_error.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core {
struct JsonReader;
}

namespace brelvo_core::model {

// When the rows are decoded on several threads: the text left after the opening '[' must hold
// at least `min_text` bytes, and each worker gets at least `min_per_worker` of them.
struct RowSplit {
    std::size_t min_text = std::size_t{4} << 20;
    std::size_t min_per_worker = std::size_t{1} << 20;
    // When set, receives the number of parts whose rows were joined (1: the calling thread read
    // the list alone, or went on from the first part).
    std::size_t* joined = nullptr;
};

// A list of rows at the reader (whitespace before it allowed), appended to `out`. Rows, fault,
// fault position and the reader's final position and nesting budget are those of the one-thread
// list decoder; on a fault `out` is left as the one-thread decoder would leave it (the rows
// before the faulty one appended). An exception a worker throws (std::bad_alloc) is passed on.
Decoded<void> read_rows(JsonReader& reader, std::vector<Row>& out, const RowSplit& split = {});

// The one-thread list decoder itself, the reference the split road must equal.
Decoded<void> read_rows_one_thread(JsonReader& reader, std::vector<Row>& out);

}  // namespace brelvo_core::model
