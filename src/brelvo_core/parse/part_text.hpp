// The text of an XML part as the reader tokenizes it. The package format allows UTF-8 and
// UTF-16: a part that opens with a UTF-16 byte-order mark is UTF-16 (little- or big-endian as
// the mark says), decoded with every unpaired surrogate, and a lone last byte, becoming U+FFFD;
// any other part is UTF-8, with every invalid sequence becoming U+FFFD.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace brelvo_core::parse {

// The part's text: a view of `bytes` when they are valid UTF-8, else of `storage`, which
// receives the decoded copy; its growth is paid from `budget`.
std::string_view part_text(std::string_view bytes, std::string& storage, std::uint64_t& budget);

}  // namespace brelvo_core::parse
