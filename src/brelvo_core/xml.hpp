// The one XML escape of the writer, for every user text written into any part.
#pragma once

#include <string>
#include <string_view>

namespace brelvo_core::xml {

// Element text (cell strings, document properties): & < > " ' become entities; TAB and LF
// pass through; CR is written &#13; so that a reader does not turn it into LF; every other
// character below U+0020 and the non-characters U+FFFE and U+FFFF are dropped; everything
// else is copied as is.
void escape_into(std::string& out, std::string_view text);

// Attribute values (sheet names, merge references, font names, format codes): as
// escape_into, except that TAB, LF and CR are written &#9; &#10; &#13;, since a reader
// normalizes them to spaces inside attributes.
void escape_attr_into(std::string& out, std::string_view text);

}  // namespace brelvo_core::xml
