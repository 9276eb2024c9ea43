// The Python class WorkbookWriter: one core streaming writer per object, used by one call
// at a time.
#pragma once

#include <optional>
#include <string>

#include "brelvo_py/binding.hpp"

namespace brelvo_py {

// The class's type object (borrowed, created on first use); nullptr with an error pending.
PyObject* writer_type();

// A new, open writer object with the locale (or the core's default locale) and the options of `opts` (a
// borrowed dict or nullptr). Used by create_writer.
PyResult<Ref> new_writer_object(std::optional<std::string> locale, PyObject* opts);

}  // namespace brelvo_py
