// The UTF-8 text of str objects, read without changing them. The interpreter's in-place
// accessor attaches a UTF-8 copy to every str that is not ASCII, and the copy stays on the
// caller's object for as long as the object lives; so only a str shown to be ASCII lends its
// own bytes, and any other is encoded into storage of the call.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "brelvo_py/binding.hpp"

namespace brelvo_py {

// The text an exact str of ASCII characters lends of itself, valid while the str lives;
// false (no error pending) for any other object, and on an interpreter that does not show
// that lending leaves the str as it was.
bool ascii_in_place(PyObject* str, std::string_view& out);

// ascii_in_place through a cache of the strs read last: a workbook repeats a handful of keys
// and names ("type", "value", "number", ...) in every cell, mostly as the same objects. Each
// cached str is held, so that its address cannot be taken by another object meanwhile; a
// text stays valid while its str lives.
class LentTexts {
public:
    LentTexts() {}  // a slot is read only once `filled_` says it was written
    LentTexts(const LentTexts&) = delete;
    LentTexts& operator=(const LentTexts&) = delete;
    ~LentTexts() {
        for (std::size_t i = 0; i < kSlots; ++i)
            if (filled_ >> i & 1) Py_DECREF(slots_[i].str);
    }

    bool text(PyObject* str, std::string_view& out) {
        // Two ways in each of 32 sets: names that share a set do not push each other out at
        // every cell.
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(str));
        const std::size_t first = ((bits * 0x9E3779B97F4A7C15ull) >> 59) * 2;
        for (std::size_t i = first; i < first + 2; ++i) {
            if ((filled_ >> i & 1) && slots_[i].str == str) {
                out = slots_[i].text;
                return true;
            }
        }
        if (!ascii_in_place(str, out)) return false;
        remember(first, str, out);
        return true;
    }

private:
    struct Slot {
        PyObject* str;
        std::string_view text;
    };
    static constexpr std::size_t kSlots = 64;

    // The new text takes the first way of its set; the one there moves to the second, whose
    // own leaves.
    void remember(std::size_t first, PyObject* str, std::string_view text) {
        PyObject* leaving = (filled_ >> (first + 1) & 1) ? slots_[first + 1].str : nullptr;
        if (filled_ >> first & 1) {
            slots_[first + 1] = slots_[first];
            filled_ |= std::uint64_t{1} << (first + 1);
        }
        Py_INCREF(str);
        slots_[first] = Slot{str, text};
        filled_ |= std::uint64_t{1} << first;
        Py_XDECREF(leaving);  // an exact str: freeing it runs no Python code
    }

    Slot slots_[kSlots];
    std::uint64_t filled_ = 0;
};

// A text and what keeps it alive: nothing but the str itself, or a bytes copy of the call.
struct Utf8 {
    std::string_view text;
    Ref keep;
};

// The text of a str (or subclass), for texts read once and whole (a JSON text); the
// interpreter's UnicodeEncodeError when it holds a lone surrogate. The view lives as long as
// the str and `keep`.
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
