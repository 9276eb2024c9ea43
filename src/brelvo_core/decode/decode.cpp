// The decoders of whole documents, compiled once: from JSON text here, from trees in
// decode_tree.cpp (each unit small enough for the compiler to inline its hot steps).
#include "brelvo_core/decode/decode.hpp"

namespace brelvo_core::decode {

template Decoded<model::Workbook> from_whole_text<model::Workbook>(std::string_view);
template Decoded<std::vector<model::Row>> from_whole_text<std::vector<model::Row>>(std::string_view);

}  // namespace brelvo_core::decode
