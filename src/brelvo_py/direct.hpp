// Workbooks made of plain Python values (dicts with str keys, lists, tuples, strs, ints,
// floats, bools, None) decoded straight into records, without the intermediate tree.
#pragma once

#include <optional>

#include "brelvo_core/model.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py::direct {

// The records `to_json_value` followed by the workbook decoder would give, when the whole
// value is plain and decodes without fault; otherwise not given, with no error pending and
// no Python code run, and the caller takes the general road, which reports the fault.
std::optional<brelvo_core::model::Workbook> workbook(PyObject* obj);

}  // namespace brelvo_py::direct
