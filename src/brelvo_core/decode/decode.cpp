#include "brelvo_core/decode/decode.hpp"

namespace brelvo_core::decode {

template Decoded<model::Workbook> from_whole_text<model::Workbook>(std::string_view);
template Decoded<std::vector<model::Row>> from_whole_text<std::vector<model::Row>>(std::string_view);
template Decoded<model::Workbook> from_tree<model::Workbook>(JsonValue&&);

}  // namespace brelvo_core::decode
