// The length of a text without writing it: code that writes a part to a std::string can count
// the part's bytes instead when it is written over either output, so that a growing package
// knows its sizes from the very code that writes it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/write/xml.hpp"

namespace brelvo_core::tally {

// Takes the appends a std::string takes, and counts them.
struct Tally {
    std::uint64_t n = 0;
    Tally& operator+=(std::string_view text) {
        n += text.size();
        return *this;
    }
    Tally& operator+=(char) {
        ++n;
        return *this;
    }
};

// The digits of an integer, appended or counted.
inline void push_uint(std::string& out, std::uint64_t value) { number_text::push_uint(out, value); }
inline void push_uint(Tally& out, std::uint64_t value) {
    char digits[24];
    out.n += static_cast<std::uint64_t>(number_text::put_uint(digits, value) - digits);
}

// A text as an attribute of the escaped-string type (xml::escape_xstring_attr_into), appended
// or counted.
inline void push_xstring_attr(std::string& out, std::string_view text) { xml::escape_xstring_attr_into(out, text); }
inline void push_xstring_attr(Tally& out, std::string_view text) {
    std::string escaped;
    xml::escape_xstring_attr_into(escaped, text);
    out += escaped;
}

}  // namespace brelvo_core::tally
