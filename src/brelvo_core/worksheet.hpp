// Worksheet text: the number and column-reference primitives shared by every part,
// and the rendering of rows and of the sheet frame.
#pragma once

#include <cstdint>
#include <string>

namespace brelvo_core::worksheet {

// ---- Primitives -------------------------------------------------------------------------

// Appends the one text form of a number used throughout a package: NaN and the infinities
// as "0"; integral values below 9e15 in magnitude as integer digits ("-0" as "0"); any
// other value as the shortest decimal that reads back to the same double, positionally,
// never with an exponent or a trailing ".0".
void push_num(std::string& out, double value);

// Appends the decimal digits of an unsigned integer (no allocation besides the append).
void push_uint(std::string& out, std::uint64_t value);

// Appends the column letters of a 0-based column position: 0 -> A, 25 -> Z, 26 -> AA,
// 701 -> ZZ, 702 -> AAA. Any u32 fits in at most 7 letters.
void push_col_letters(std::string& out, std::uint32_t col);

// ---- Rows and frame ---------------------------------------------------------------------

}  // namespace brelvo_core::worksheet
