// The Python exception type BrelvoError and the mapping of core errors onto it.
#pragma once

#include <string_view>

#include "brelvo_core/error.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py::errors {

// The BrelvoError type object (borrowed; it lives for the whole process), created on first
// use. nullptr with the internal-fault exception pending when it cannot be created.
PyObject* brelvo_error_type();

// The stable code string of an error code, from the module's own table of the eight names.
std::string_view code_string(brelvo_core::ErrorCode code);

// Sets a BrelvoError instance built from the core error (message as its one argument, then
// the attributes `code` and `message`) as the pending exception. When the instance cannot be
// completed, the error that stopped it is pending instead.
std::unexpected<PyErrSet> from_core(brelvo_core::BrelvoError&& error);

// A SchemaViolation of the Python layer itself.
std::unexpected<PyErrSet> schema_violation(std::string message);

}  // namespace brelvo_py::errors
