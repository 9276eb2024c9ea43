// The UTF-8 text of str objects, read without changing them. Short texts and texts that are
// not ASCII are encoded into storage of the call (the interpreter's in-place accessor would
// attach a UTF-8 copy to every str that is not ASCII, for as long as the caller's object
// lives); a whole text of ASCII characters is lent in place where the stable ABI allows.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "brelvo_py/binding.hpp"

namespace brelvo_py {

// A text and the bytes object of the call that holds it.
struct Utf8 {
    std::string_view text;
    Ref keep;
};

// The text of a str (or subclass), for texts read once and whole (a JSON text): lent in place
// when it is an exact str of ASCII characters on an interpreter of 3.10 or later, else a copy;
// the interpreter's UnicodeEncodeError when it holds a lone surrogate. The view lives as long
// as `keep`.
PyResult<Utf8> utf8_of(PyObject* str);

// The text of a str (or subclass) written into `out`, replacing what it held; false with the
// interpreter's error pending when it cannot be encoded.
bool utf8_into(PyObject* str, std::string& out);

// Writes `text` into the string `out` where it already lives. Most texts here are short
// keys and cell values that fit the string's inline buffer: they are copied with a few
// fixed-size moves, since a call to copy a handful of bytes (and moving a built string into
// place, which copies it again) costs more than the rest of the item.
inline void put_text(std::string& out, std::string_view text) {
    const std::size_t n = text.size();
    if (n > 15) {
        out.assign(text);
        return;
    }
    out.resize_and_overwrite(n, [&](char* d, std::size_t) {
        const char* s = text.data();
        if (n >= 8) {
            std::uint64_t a, b;
            std::memcpy(&a, s, 8);
            std::memcpy(&b, s + n - 8, 8);
            std::memcpy(d, &a, 8);
            std::memcpy(d + n - 8, &b, 8);
        } else if (n >= 4) {
            std::uint32_t a, b;
            std::memcpy(&a, s, 4);
            std::memcpy(&b, s + n - 4, 4);
            std::memcpy(d, &a, 4);
            std::memcpy(d + n - 4, &b, 4);
        } else {
            for (std::size_t i = 0; i < n; ++i) d[i] = s[i];
        }
        return n;
    });
}

}  // namespace brelvo_py
