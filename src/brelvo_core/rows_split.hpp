// The list of rows of a sheet on JSON text, decoded on several threads when the text is large.
//
// The text ahead is cut at guessed row starts (the bytes `{"cells"`, whitespace allowed after
// the brace); each part is decoded by its own reader over the whole text, from its start until
// it reaches the next part's start at an element boundary. The first part starts at the true
// first element and every hand-over point is checked to be exactly where the part before it
// arrived, so a run where every part decodes cleanly is the one-thread run, row for row. Any
// other outcome (a fault anywhere, a part overshooting the next one's start, no usable cut)
// is thrown away and the list is decoded again on the calling thread, which gives the exact
// fault and position.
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
};

// A list of rows at the reader (whitespace before it allowed), appended to `out`. Rows, fault,
// fault position and the reader's final position and nesting budget are those of the one-thread
// list decoder; on a fault `out` is left as the one-thread decoder would leave it (the rows
// before the faulty one appended). An exception a worker throws (std::bad_alloc) is passed on.
Decoded<void> read_rows(JsonReader& reader, std::vector<Row>& out, const RowSplit& split = {});

// The one-thread list decoder itself, the reference the split road must equal.
Decoded<void> read_rows_one_thread(JsonReader& reader, std::vector<Row>& out);

}  // namespace brelvo_core::model
