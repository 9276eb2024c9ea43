/*
 * Creates the Python exception type on first use and turns core errors into pending exceptions of
 * that type. schema_violation wraps a plain message in a core error and goes through from_core, so
 * both build the exception the same way. Each returns the py_err() marker, which a caller can pass
 * straight on.
 */
#include "brelvo_py/errors.hpp"

namespace brelvo_py::errors {

namespace {

constexpr const char* kDoc = "Fatal validate/write fault. Carries `.code` (stable string) and `.message`.";

}  // namespace

PyObject* brelvo_error_type() {
    static PyObject* cell = nullptr;
    if (cell != nullptr) return cell;
    PyObject* type = PyErr_NewExceptionWithDoc("brelvo.BrelvoError", kDoc, PyExc_Exception, nullptr);
    if (type == nullptr) {
        // The creation error is replaced, so the caller sees the internal fault and not the error
        // that caused it.
        PyErr_Clear();
        internal_fault("failed to initialize new exception type brelvo.BrelvoError");
        return nullptr;
    }
    // A creation that ran meanwhile (from a callback) wins; ours is dropped.
    if (cell != nullptr) {
        Py_DECREF(type);
        return cell;
    }
    cell = type;
    return cell;
}

std::string_view code_string(brelvo_core::ErrorCode code) { return brelvo_core::error::code_name(code); }

std::unexpected<PyErrSet> from_core(brelvo_core::BrelvoError&& error) {
    PyObject* type = brelvo_error_type();
    if (type == nullptr) return py_err();
    auto message = new_str(error.message);
    if (!message) return internal_fault("failed to create a message string");
    Ref instance(PyObject_CallFunctionObjArgs(type, message->get(), nullptr));
    if (!instance) return py_err();
    auto code = new_str(code_string(error.code));
    if (!code) return internal_fault("failed to create a code string");
    if (PyObject_SetAttrString(instance.get(), "code", code->get()) != 0) return py_err();
    auto again = new_str(error.message);
    if (!again) return internal_fault("failed to create a message string");
    if (PyObject_SetAttrString(instance.get(), "message", again->get()) != 0) return py_err();
    // PyErr_SetObject takes its own reference, so the Ref can still release the instance on
    // return. Both attributes are set before this, or a handler could see a half-built error.
    PyErr_SetObject(type, instance.get());
    return py_err();
}

std::unexpected<PyErrSet> schema_violation(std::string message) {
    return from_core(brelvo_core::BrelvoError{brelvo_core::ErrorCode::SchemaViolation, std::move(message)});
}

}  // namespace brelvo_py::errors
