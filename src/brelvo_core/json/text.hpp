// The string rule of the compact JSON text form, which the reader's JSON outputs are written
// in; their numbers follow number_text::push_json.
#pragma once

#include <string>
#include <string_view>

namespace brelvo_core::json_text {

// Appends `text` as a JSON string literal: \" \\ \b \t \n \f \r, other bytes below 0x20 as
// \u00xx (lower-case hex); everything else, non-ASCII included, unchanged.
void push_string(std::string& out, std::string_view text);

}  // namespace brelvo_core::json_text
