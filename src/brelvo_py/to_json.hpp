// Conversion of Python objects (workbooks, sheets, rows, specs) into JsonValue trees.
#pragma once

#include "brelvo_core/json_value.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py {

// The tree of `obj` (borrowed, only read). A value that cannot be converted raises
// BrelvoError "SchemaViolation" with the converter's message; nesting deeper than 127
// arrays and objects fails with "recursion limit exceeded". Interrupts and memory
// exhaustion raised by the object's own methods pass through unchanged.
PyResult<brelvo_core::JsonValue> to_json_value(PyObject* obj);

}  // namespace brelvo_py
