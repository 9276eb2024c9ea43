// The one XML escape of the writer, for every user text written into any part, and the texts
// and character classes the writer's parts share.
#pragma once

#include <string>
#include <string_view>

namespace brelvo_core::xml {

// The declaration every XML part of a package begins with, and the line feed after it: the
// only line break a part holds.
inline constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// The SpreadsheetML main namespace of ECMA-376, the default namespace of the workbook, the
// worksheets and the style sheet.
inline constexpr std::string_view kSpreadsheetNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A hexadecimal digit of either case.
constexpr bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Whether XML 1.0 can carry the character: TAB, LF, CR and every scalar value from U+0020 on
// but the non-characters U+FFFE and U+FFFF (surrogates have no UTF-8 form).
constexpr bool carries(char32_t c) {
    return c >= 0x20 ? c != 0xFFFE && c != 0xFFFF : c == '\t' || c == '\n' || c == '\r';
}

// Element text (document properties): & < > " ' become entities; TAB and LF pass through;
// CR is written &#13; so that a reader does not turn it into LF; every character XML cannot
// carry is dropped; everything else is copied as is.
void escape_into(std::string& out, std::string_view text);

// Attribute values (merge references): as escape_into, except that TAB, LF and CR are written
// &#9; &#10; &#13;, since a reader normalizes them to spaces inside attributes.
void escape_attr_into(std::string& out, std::string_view text);

// Texts of SpreadsheetML's escaped-string type, whose readers turn `_xHHHH_` into the
// character U+HHHH: as escape_into (cell text) and escape_attr_into (sheet names, font names,
// format codes), except that a character XML cannot carry is written as that escape
// (`_x0000_`, `_x001F_`, `_xFFFF_`: upper-case hex, four digits) rather than dropped, and an
// underscore that begins such a sequence in the text is written `_x005F_`, the type's escape
// of the underscore; so the text reads back as given.
void escape_xstring_into(std::string& out, std::string_view text);
void escape_xstring_attr_into(std::string& out, std::string_view text);

}  // namespace brelvo_core::xml
