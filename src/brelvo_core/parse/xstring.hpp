// The escapes of ECMA-376's string type in cell text: "_xHHHH_" (four hexadecimal digits of
// either case) stands for the UTF-16 code unit HHHH, so "_x000D_" is a CR and "_x005F_" an
// underscore (which is how a literal "_x000D_" is written: "_x005F_x000D_").
#pragma once

#include <cstddef>
#include <string>

namespace brelvo_core::parse::xstring {

// Decodes the escapes in `text` from byte `from` on, in place. A high and a low surrogate
// escaped one after the other are the one character they encode; any other surrogate becomes
// U+FFFD, as invalid UTF-8 does. Each run of a rich string is decoded on its own, but the
// string's code units are those of its runs joined, so a pair may be split between two runs:
// with `more` (another run may follow), a high surrogate escaped at the very end is left as
// written and its offset returned, for the decoding from there, once the next run's text is
// appended, to pair it. Otherwise returns npos.
std::size_t decode_from(std::string& text, std::size_t from, bool more = false);

}  // namespace brelvo_core::parse::xstring
