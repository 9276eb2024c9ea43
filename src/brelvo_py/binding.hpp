// The thin layer between the CPython stable ABI and the module: owned references, the
// "a Python error is set" result, argument matching with the interpreter's familiar texts,
// the conversions of single values, and the entry guard that keeps C++ exceptions inside.
#pragma once

#include <Python.h>

#include <cstdint>
#include <expected>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace brelvo_py {

// A C function of any calling convention, as the method tables store it.
template <class F>
PyCFunction as_method(F* fn) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(fn));
}

// An owned (strong) reference; releases it on destruction.
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* owned) : p_(owned) {}
    static Ref borrowed(PyObject* p) {
        Py_XINCREF(p);
        return Ref(p);
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            PyObject* old = std::exchange(p_, std::exchange(other.p_, nullptr));
            Py_XDECREF(old);
        }
        return *this;
    }
    ~Ref() { Py_XDECREF(p_); }

    PyObject* get() const { return p_; }
    PyObject* release() { return std::exchange(p_, nullptr); }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// The failure of a step: a Python exception is pending on this thread.
struct PyErrSet {};
template <class T>
using PyResult = std::expected<T, PyErrSet>;
inline std::unexpected<PyErrSet> py_err() { return std::unexpected(PyErrSet{}); }

// Sets `type` with `message` and returns the failure marker.
std::unexpected<PyErrSet> raise(PyObject* type, std::string_view message);

// Raises the internal-fault exception (a BaseException subclass) after reporting the fault
// on standard error. Used for faults of the module itself, never for bad input.
std::unexpected<PyErrSet> internal_fault(std::string_view what);

// The `__qualname__` of the object's type, or "unknown".
std::string type_qualname(PyObject* obj);

// str(obj) as UTF-8; nullopt (error cleared) when it cannot be produced.
std::optional<std::string> str_of(PyObject* obj);

// The conversion texts: "'list' object cannot be converted to 'dict'".
std::string cannot_convert(PyObject* obj, std::string_view target);
// TypeError "argument 'opts': 'list' object cannot be converted to 'dict'".
std::unexpected<PyErrSet> argument_type_error(std::string_view arg, PyObject* obj, std::string_view target);

// Conversions of one value, each raising the interpreter's or the layer's TypeError.
PyResult<std::string> to_text(PyObject* obj);        // a str or subclass
PyResult<bool> to_bool(PyObject* obj);               // a bool (or a NumPy bool); an int is refused
PyResult<double> to_double(PyObject* obj);           // float, int, __float__, __index__
PyResult<std::int64_t> to_i64(PyObject* obj);        // int or __index__; a float is refused
PyResult<std::uint32_t> to_u32(PyObject* obj);       // int or __index__ within 0..2^32-1

// The positional-or-keyword parameters of one function or method.
struct Signature {
    const char* name;           // as shown in messages: "write", "WorkbookWriter.start_sheet"
    const char* const* params;  // parameter names in order
    Py_ssize_t count;           // number of parameters
    Py_ssize_t required;        // the first `required` parameters have no default
};

// Matches `args` and `kwargs` to the parameters; `out[i]` is the borrowed argument or
// nullptr when not given. Raises TypeError with the interpreter's usual texts.
PyResult<void> match_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out);

// True when the argument was not given or is None.
inline bool absent(PyObject* arg) { return arg == nullptr || arg == Py_None; }

// Runs `body` (returning PyResult<Ref>) so that no C++ exception reaches the interpreter:
// std::bad_alloc becomes MemoryError, anything else the internal-fault exception.
template <class F>
PyObject* guarded(F&& body) noexcept {
    try {
        PyResult<Ref> result = body();
        if (!result) {
            if (!PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "error return without exception set");
            return nullptr;
        }
        return result->release();
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        try {
            internal_fault(e.what());
        } catch (...) {
            PyErr_NoMemory();
        }
    } catch (...) {
        try {
            internal_fault("unknown C++ exception");
        } catch (...) {
            PyErr_NoMemory();
        }
    }
    return nullptr;
}

// A new str from UTF-8 text (valid UTF-8 expected; an interpreter failure is raised).
PyResult<Ref> new_str(std::string_view text);
inline Ref none() { return Ref::borrowed(Py_None); }

}  // namespace brelvo_py
