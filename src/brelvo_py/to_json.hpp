// Conversion of Python objects (workbooks, sheets, rows, specs) into JsonValue trees.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py {

// The tree of `obj` (borrowed, only read). A value that cannot be converted raises
// BrelvoError "SchemaViolation" with the converter's message; nesting deeper than
// kMaxNesting arrays and objects fails with kNestingFault. Interrupts and memory
// exhaustion raised by the object's own methods pass through unchanged.
PyResult<brelvo_core::JsonValue> to_json_value(PyObject* obj);

// The fault of a sequence whose length, read again, is not the one first read (a list changed
// while its items were read included).
std::string length_changed(Py_ssize_t first, Py_ssize_t second);

// How an int (or int subclass) converts: unsigned from 0 up, signed below 0 (Fits); beyond the
// 64-bit ranges above or below (no error pending); or an error of the interpreter (pending).
enum class IntFit : std::uint8_t { Fits, Above, Below, Error };
IntFit int_number(PyObject* obj, brelvo_core::JsonNumber& out);

// A float is a number, but NaN and the infinities, which JSON cannot hold, are null.
inline bool float_is_null(double d) { return !std::isfinite(d); }
inline void put_float(brelvo_core::JsonValue& out, double d) {
    if (float_is_null(d)) out.v = brelvo_core::JsonNull{};
    else out.v = d;
}

// The tree of a value made only of the exact built-in types (dict with exact str keys, list,
// tuple, str, int, float, bool, None), converted as to_json_value would, without running any
// Python code. `open` is the number of arrays and objects already open around the value, so
// the depth bound counts as it would from the root. Not given (no error pending) for any other
// value and for any value to_json_value would refuse.
std::optional<brelvo_core::JsonValue> plain_json_value(PyObject* obj, int open);

}  // namespace brelvo_py
