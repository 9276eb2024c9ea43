// The one XML escape of the writer, for every user text written into any part.
#pragma once

#include <string>
#include <string_view>

namespace brelvo_core::xml {

// Element text (document properties): & < > " ' become entities; TAB and LF pass through;
// CR is written &#13; so that a reader does not turn it into LF; every other character below
// U+0020 and the non-characters U+FFFE and U+FFFF are dropped; everything else is copied as is.
void escape_into(std::string& out, std::string_view text);

// Attribute values (merge references): as escape_into, except that TAB, LF and CR are written
// &#9; &#10; &#13;, since a reader normalizes them to spaces inside attributes.
void escape_attr_into(std::string& out, std::string_view text);

// Texts of SpreadsheetML's escaped-string type, whose readers turn `_xHHHH_` into the
// character U+HHHH: as escape_into (cell text) and escape_attr_into (sheet names, font names,
// format codes), and an underscore that begins such a sequence in the text is written
// `_x005F_`, the type's escape of the underscore, so that the text reads back as given.
void escape_xstring_into(std::string& out, std::string_view text);
void escape_xstring_attr_into(std::string& out, std::string_view text);

}  // namespace brelvo_core::xml
