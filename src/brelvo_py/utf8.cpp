#include "brelvo_py/utf8.hpp"

#include "brelvo_core/util/utf8.hpp"

// The in-place accessor joined the stable ABI in 3.10; the module, built for 3.8's, names it
// weakly and asks for it only where the running interpreter's stable ABI holds it: elsewhere
// (or where no such symbol is found) every text is encoded into storage of the call.
extern "C" __attribute__((weak)) const char* PyUnicode_AsUTF8AndSize(PyObject* unicode, Py_ssize_t* size);

namespace brelvo_py {

namespace {

// The UTF-8 size of `n` code points; 0 when one of them is a lone surrogate, which has no
// UTF-8 form.
std::size_t encoded_size(const Py_UCS4* points, std::size_t n) {
    std::size_t size = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<char32_t>(points[i]);
        if (brelvo_core::utf8::is_surrogate(c)) return 0;
        size += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
    }
    return size;
}

// Texts of up to this many code points are copied out and encoded on the stack; longer ones
// are encoded by the interpreter into a bytes object of the call.
constexpr Py_ssize_t kOnStack = 256;

// Whether the running interpreter has the in-place accessor in its stable ABI (3.10 on).
bool accessor_in_stable_abi() {
    static const bool in_abi = [] {
        if (PyUnicode_AsUTF8AndSize == nullptr) return false;
        PyObject* info = PySys_GetObject("version_info");  // borrowed
        Ref major(info ? PySequence_GetItem(info, 0) : nullptr);
        Ref minor(info ? PySequence_GetItem(info, 1) : nullptr);
        if (!major || !minor) {
            PyErr_Clear();
            return false;
        }
        const long a = PyLong_AsLong(major.get());
        const long b = PyLong_AsLong(minor.get());
        if (PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        return a > 3 || (a == 3 && b >= 10);
    }();
    return in_abi;
}

// Whether `str` is an exact str of ASCII characters only, by its own isascii().
bool is_plain_ascii(PyObject* str) {
    if (Py_TYPE(str) != &PyUnicode_Type) return false;
    Ref answer(PyObject_CallMethod(str, "isascii", nullptr));
    if (!answer) {
        PyErr_Clear();
        return false;
    }
    return answer.get() == Py_True;
}

}  // namespace

// The interpreter's own encoding into a new bytes object: its errors are the ones callers see.
PyResult<Utf8> encoded_copy(PyObject* str) {
    Ref bytes(PyUnicode_AsUTF8String(str));
    if (!bytes) return py_err();
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return py_err();
    return Utf8{std::string_view(data, static_cast<std::size_t>(size)), std::move(bytes)};
}

PyResult<Utf8> utf8_of(PyObject* str) {
    // An ASCII str's characters are its UTF-8 text: the accessor lends them in place, attaching
    // nothing to the str. Any other str would get a UTF-8 copy attached for as long as it lives,
    // so it is encoded into storage of the call.
    if (accessor_in_stable_abi() && is_plain_ascii(str)) {
        Py_ssize_t size = 0;
        if (const char* data = PyUnicode_AsUTF8AndSize(str, &size)) {
            return Utf8{std::string_view(data, static_cast<std::size_t>(size)), Ref::borrowed(str)};
        }
        PyErr_Clear();
    }
    return encoded_copy(str);
}

bool utf8_into(PyObject* str, std::string& out) {
    const Py_ssize_t n = PyUnicode_GetLength(str);
    if (n < 0) return false;
    if (n <= kOnStack) {
        Py_UCS4 points[kOnStack];
        if (n > 0 && PyUnicode_AsUCS4(str, points, n, 0) == nullptr) return false;
        const auto count = static_cast<std::size_t>(n);
        Py_UCS4 all = 0;
        for (std::size_t i = 0; i < count; ++i) all |= points[i];
        // Written in place: a short text fits the string's own buffer.
        if (all < 0x80) {
            out.resize_and_overwrite(count, [&](char* d, std::size_t) {
                for (std::size_t i = 0; i < count; ++i) d[i] = static_cast<char>(points[i]);
                return count;
            });
            return true;
        }
        const std::size_t size = encoded_size(points, count);
        if (size != 0) {
            out.resize_and_overwrite(size, [&](char* d, std::size_t) {
                char* o = d;
                for (std::size_t i = 0; i < count; ++i) o = brelvo_core::utf8::put(o, static_cast<char32_t>(points[i]));
                return size;
            });
            return true;
        }
        // A lone surrogate: the interpreter's encoder raises its own error below.
    }
    auto text = encoded_copy(str);
    if (!text) return false;
    out.assign(text->text);
    return true;
}

}  // namespace brelvo_py
