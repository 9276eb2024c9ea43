// The list of rows of a sheet on JSON text, decoded on several threads when it is large.
//
// The list is read in rounds over growing stretches of text: the first on the calling thread
// alone (a short list ends there), each later one cut at guessed row starts (the bytes
// `{"cells"`, whitespace allowed after the brace) into parts, each decoded by its own reader
// over the whole text from its start until it arrives at a later part's start between two
// elements, or at the stretch's end. The first part starts where the round before stopped and
// a part is only ever joined to one whose start it arrived at exactly, so every joined part
// starts in a state the one-thread decoder passes through and yields the same rows. A guess
// that was no true row start is passed over; a fault on the chain of parts is met again on the
// calling thread with the one-thread list loop, from the state before it, so the fault and its
// position are exactly that decoder's.
#pragma once

#include <cstddef>
#include <vector>

#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core {
struct JsonReader;
}

namespace brelvo_core::model {

// When the rows are decoded on several threads: the list's first `min_text` bytes are read on
// the calling thread (a list that ends within them, or text that holds no more, never starts a
// thread), and each worker of a later round gets at least `min_per_worker` bytes.
struct RowSplit {
    std::size_t min_text = std::size_t{256} << 10;
    std::size_t min_per_worker = std::size_t{128} << 10;
    // When set, receives the number of parts whose rows were joined over all rounds (1: the
    // calling thread read the list alone).
    std::size_t* joined = nullptr;
};

// A list of rows at the reader (whitespace before it allowed), appended to `out`. Rows, fault,
// fault position and the reader's final position and nesting budget are those of the one-thread
// list decoder; on a fault `out` is left as the one-thread decoder would leave it (the rows
// before the faulty one appended). An exception a worker throws (std::bad_alloc) is passed on.
Decoded<void> read_rows(JsonReader& reader, std::vector<Row>& out, const RowSplit& split = {});

// Releases rows, those of a large list on several threads: rows decoded on several threads
// live in the heaps of those threads, and freeing them one by one on one thread takes as
// long as a good part of the decoding did.
void release_rows(std::vector<Row>&& rows);

// The one-thread list decoder itself, the reference the split road must equal.
Decoded<void> read_rows_one_thread(JsonReader& reader, std::vector<Row>& out);

}  // namespace brelvo_core::model
