// UTF-8 decoding of untrusted bytes, replacing each invalid sequence with U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace brelvo_core::parse::utf8 {

bool valid(std::string_view bytes);

// The text of `bytes`: a view of them when they are valid UTF-8, else a view of `storage`,
// which receives a copy where every maximal invalid subpart became U+FFFD.
std::string_view decode(std::string_view bytes, std::string& storage);

}  // namespace brelvo_core::parse::utf8
