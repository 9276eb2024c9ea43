/*
 * Carries values and failures between Python objects and C++ values. Each converter returns either
 * the value or an empty marker that says a Python exception is already pending, so a caller only
 * passes the marker on. The TypeErrors worded here take their text from one shared builder and go
 * through a single raising function, which sets the exception and yields the marker. Argument
 * matching fills an array of borrowed pointers, in which null means "not given"; the single-value
 * converters can then be applied to its entries.
 */
#include "brelvo_py/binding.hpp"

#include <cstdio>

#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

PyObject* internal_fault_type() {
    // Created on first use and kept for the life of the process. A failed creation leaves the
    // pointer null, so the next call tries again. The base is BaseException, so a Python `except
    // Exception` does not swallow the fault.
    static PyObject* type = nullptr;
    if (type == nullptr) {
        type = PyErr_NewExceptionWithDoc("brelvo.InternalFault",
                                         "An internal fault of brelvo (a defect, not bad input).",
                                         PyExc_BaseException, nullptr);
    }
    return type;
}

// Only 1 stays singular: 1 gives "1 word" and 0 gives "0 words".
std::string plural(Py_ssize_t n, const char* word) {
    std::string out = std::to_string(n) + " " + word;
    if (n != 1) out += 's';
    return out;
}

}  // namespace

std::unexpected<PyErrSet> raise(PyObject* type, std::string_view message) {
    // The message is decoded strictly as UTF-8. If that fails, the decoding error is what stays
    // pending, and the marker returned is still true.
    PyObject* text = PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size()));
    if (text == nullptr) return py_err();
    PyErr_SetObject(type, text);
    // PyErr_SetObject takes its own reference, so the one created above has to be given up here.
    Py_DECREF(text);
    return py_err();
}

std::unexpected<PyErrSet> internal_fault(std::string_view what) {
    // A string_view need not end in a null byte, so the length is passed as the precision.
    std::fprintf(stderr, "brelvo: internal fault: %.*s\n", static_cast<int>(what.size()), what.data());
    std::fflush(stderr);
    PyObject* type = internal_fault_type();
    if (type == nullptr) return py_err();  // the creation's own error is pending
    return raise(type, what);
}

std::string type_qualname(PyObject* obj) {
    Ref name(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__qualname__"));
    std::string text;
    if (name && PyUnicode_Check(name.get()) && utf8_into(name.get(), text)) return text;
    // Callers use the name while building their own message, so a failed lookup must not leave its
    // error pending.
    PyErr_Clear();
    return "unknown";
}

std::optional<std::string> str_of(PyObject* obj) {
    Ref str(PyObject_Str(obj));
    std::string text;
    if (str && utf8_into(str.get(), text)) return text;
    PyErr_Clear();
    return std::nullopt;
}

std::string cannot_convert(PyObject* obj, std::string_view target) {
    std::string out = "'";
    out += type_qualname(obj);
    out += "' object cannot be converted to '";
    out += target;
    out += "'";
    return out;
}

std::unexpected<PyErrSet> argument_type_error(std::string_view arg, PyObject* obj, std::string_view target) {
    std::string message = "argument '";
    message += arg;
    message += "': ";
    message += cannot_convert(obj, target);
    return raise(PyExc_TypeError, message);
}

PyResult<std::string> to_text(PyObject* obj) {
    // PyUnicode_Check also accepts subclasses of str; nothing is converted through `__str__`.
    if (!PyUnicode_Check(obj)) return raise(PyExc_TypeError, cannot_convert(obj, "str"));
    std::string text;
    if (!utf8_into(obj, text)) return py_err();
    return text;
}

PyResult<bool> to_bool(PyObject* obj) {
    if (obj == Py_True) return true;
    if (obj == Py_False) return false;
    if (!PyBool_Check(obj)) {
        // NumPy's boolean scalars are not bool instances but are plainly booleans.
        Ref module(PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(obj)), "__module__"));
        // A type without a readable `__module__` is simply not NumPy's. The lookup error is
        // dropped so that it cannot be mistaken for a failure of the calls that follow.
        if (!module) PyErr_Clear();
        bool numpy = false;
        if (module && PyUnicode_Check(module.get()) &&
            PyUnicode_CompareWithASCIIString(module.get(), "numpy") == 0) {
            std::string name = type_qualname(obj);
            // The scalar's type name differs between NumPy releases, so both spellings count.
            numpy = name == "bool_" || name == "bool";
        }
        if (!numpy) return raise(PyExc_TypeError, cannot_convert(obj, "bool"));
    }
    int truth = PyObject_IsTrue(obj);
    if (truth < 0) return py_err();
    return truth == 1;
}

PyResult<double> to_double(PyObject* obj) {
    double value = PyFloat_AsDouble(obj);
    // -1.0 is also a legitimate value, so only a pending exception tells failure apart. This
    // requires that no exception is pending on entry; the integer conversions below rely on the
    // same.
    if (value == -1.0 && PyErr_Occurred()) return py_err();
    return value;
}

PyResult<std::int64_t> to_i64(PyObject* obj) {
    // Declared outside the branch because `obj` may point at the object it owns until the number
    // has been read.
    Ref index;
    if (!PyLong_Check(obj)) {
        index = Ref(PyNumber_Index(obj));
        if (!index) return py_err();
        obj = index.get();
    }
    // An int outside the signed 64-bit range leaves an OverflowError pending.
    long long value = PyLong_AsLongLong(obj);
    if (value == -1 && PyErr_Occurred()) return py_err();
    return static_cast<std::int64_t>(value);
}

PyResult<std::uint32_t> to_u32(PyObject* obj) {
    Ref index;
    if (!PyLong_Check(obj)) {
        index = Ref(PyNumber_Index(obj));
        if (!index) return py_err();
        obj = index.get();
    }
    // A negative int fails here with an OverflowError, so the check below only has to bound the
    // top: 4294967295 passes and 4294967296 is refused.
    unsigned long long value = PyLong_AsUnsignedLongLong(obj);
    if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return py_err();
    if (value > 0xFFFFFFFFull) return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return static_cast<std::uint32_t>(value);
}

PyResult<void> match_args(const Signature& sig, PyObject* args, PyObject* kwargs, PyObject** out) {
    // `out` must have room for `sig.count` entries. Clearing them first matters because null is
    // read below as "not given", both for duplicates and for missing arguments.
    for (Py_ssize_t i = 0; i < sig.count; ++i) out[i] = nullptr;
    // The "name()" of the messages, built only when a call fails.
    auto fname_of = [&] { return std::string(sig.name) + "()"; };
    Py_ssize_t given = args == nullptr ? 0 : PyTuple_Size(args);
    if (given < 0) return py_err();
    if (given > sig.count) {
        std::string message = fname_of() + " takes ";
        // With 1 required of 3 parameters and 4 given, the text reads "takes from 1 to 3
        // positional arguments but 4 were given".
        if (sig.required == sig.count) message += std::to_string(sig.count);
        else message += "from " + std::to_string(sig.required) + " to " + std::to_string(sig.count);
        message += sig.count == 1 && sig.required == sig.count ? " positional argument" : " positional arguments";
        message += " but " + std::to_string(given) + (given == 1 ? " was given" : " were given");
        return raise(PyExc_TypeError, message);
    }
    // These pointers are borrowed from the tuple, and the keyword values below from the dict, so
    // they are good only while the caller keeps both alive.
    for (Py_ssize_t i = 0; i < given; ++i) out[i] = PyTuple_GetItem(args, i);
    if (kwargs != nullptr) {
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        while (PyDict_Next(kwargs, &pos, &key, &value)) {
            if (!PyUnicode_Check(key)) return raise(PyExc_TypeError, fname_of() + " keywords must be strings");
            Py_ssize_t slot = -1;
            for (Py_ssize_t i = 0; i < sig.count; ++i) {
                if (PyUnicode_CompareWithASCIIString(key, sig.params[i]) == 0) {
                    slot = i;
                    break;
                }
            }
            if (slot < 0) {
                // Formatted by the interpreter: a keyword holding a lone surrogate has no UTF-8
                // form, yet the caller must still get this TypeError.
                PyObject* message =
                    PyUnicode_FromFormat("%s got an unexpected keyword argument '%U'", fname_of().c_str(), key);
                if (message == nullptr) return py_err();
                PyErr_SetObject(PyExc_TypeError, message);
                Py_DECREF(message);
                return py_err();
            }
            // The slot was already filled, as when f(1, a=1) names its first parameter again.
            if (out[slot] != nullptr) {
                return raise(PyExc_TypeError,
                             fname_of() + " got multiple values for argument '" + sig.params[slot] + "'");
            }
            out[slot] = value;
        }
    }
    // Only the first `required` slots are checked; an optional one stays null for the caller to
    // default.
    Py_ssize_t missing = 0;
    for (Py_ssize_t i = 0; i < sig.required; ++i)
        if (out[i] == nullptr) ++missing;
    if (missing > 0) {
        std::string message = fname_of() + " missing " + plural(missing, "required positional argument") + ": ";
        Py_ssize_t listed = 0;
        for (Py_ssize_t i = 0; i < sig.required; ++i) {
            if (out[i] != nullptr) continue;
            // Two missing names read "'a' and 'b'". With three, the second gets ", " (1 + 1 is not
            // 3) and the third ", and ", giving "'a', 'b', and 'c'".
            if (listed > 0) message += listed + 1 == missing ? (missing > 2 ? ", and " : " and ") : ", ";
            message += "'";
            message += sig.params[i];
            message += "'";
            ++listed;
        }
        return raise(PyExc_TypeError, message);
    }
    return {};
}

PyResult<Ref> new_str(std::string_view text) {
    // Texts of the core are UTF-8; a stray invalid byte must not turn a result into a fault.
    PyObject* s = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
    if (s == nullptr) return py_err();
    // The Ref takes over the new reference, so no extra release is needed.
    return Ref(s);
}

}  // namespace brelvo_py
