/*
 * Compiles the tree decoder of whole workbooks, which decode.hpp declares extern.
 */
#include "brelvo_core/decode/decode.hpp"

namespace brelvo_core::decode {

template Decoded<model::Workbook> from_tree<model::Workbook>(JsonValue&&);

}  // namespace brelvo_core::decode
