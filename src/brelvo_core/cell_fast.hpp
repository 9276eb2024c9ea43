// The quick road for cells of the common shape. Almost every cell of a real workbook is an
// object whose members are all valid; for those, the general road (buffer the whole cell,
// then decode the buffered members) costs far more than the decoded result. The quick road
// decodes such a cell straight from its source and gives up, leaving the source as it found
// it, at anything unusual: an array form, an enumeration written as an object, a member of
// the wrong kind, a duplicate, a missing member, a syntax fault. The caller then decodes the
// cell on the general road, which yields the fault, its message and its position. So the
// quick road only ever returns what the general road would return, and never a fault.
#pragma once

#include "brelvo_core/json_value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core {
struct JsonReader;
}

namespace brelvo_core::model {

// Both decode into `cell`, which is left holding an unspecified cell when they give up (so a
// list can decode straight into its next element).

// On JSON text: a cell object whose first member is "type". On success the reader stands
// after the cell's closing brace; otherwise its position and nesting budget are restored.
bool quick_cell_from_text(JsonReader& reader, Cell& cell);

// On a JsonValue: a cell object with "type" anywhere. The texts are moved out of the tree
// only on success; otherwise the tree is left untouched.
bool quick_cell_from_tree(JsonValue& value, Cell& cell);

}  // namespace brelvo_core::model
