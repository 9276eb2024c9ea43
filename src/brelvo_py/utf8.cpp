#include "brelvo_py/utf8.hpp"

#include <dlfcn.h>

#include "brelvo_core/util/utf8.hpp"

namespace brelvo_py {

namespace {

using Utf8AndSize = const char* (*)(PyObject*, Py_ssize_t*);

// The in-place UTF-8 accessor joined the limited API only in 3.10, but every CPython from
// 3.3 exports it with the same signature.
Utf8AndSize utf8_and_size() {
    static const Utf8AndSize fn = reinterpret_cast<Utf8AndSize>(dlsym(RTLD_DEFAULT, "PyUnicode_AsUTF8AndSize"));
    return fn;
}

// The size a str reports of itself, a UTF-8 copy it holds included; -1 when unknown.
Py_ssize_t reported_size(PyObject* str) {
    Ref size(PyObject_CallMethod(str, "__sizeof__", nullptr));
    const Py_ssize_t n = size ? PyLong_AsSsize_t(size.get()) : -1;
    if (n < 0) PyErr_Clear();
    return n;
}

Ref new_text(std::string_view utf8) {
    Ref str(PyUnicode_FromStringAndSize(utf8.data(), static_cast<Py_ssize_t>(utf8.size())));
    if (!str) PyErr_Clear();
    return str;
}

// A str's own isascii(), called straight through the C function behind the bound method: a
// function of the no-arguments convention, taking the str alone. Nothing is read of the str
// but its answer, and the call costs next to nothing beside the method call's machinery.
PyCFunction isascii_function() {
    constexpr int kFastCall = 0x80;  // METH_FASTCALL, outside the limited API of 3.8
    constexpr int kCalling = METH_VARARGS | METH_KEYWORDS | METH_NOARGS | METH_O | kFastCall;
    Ref probe = new_text("a");
    if (!probe) return nullptr;
    Ref bound(PyObject_GetAttrString(probe.get(), "isascii"));
    if (!bound || !PyObject_TypeCheck(bound.get(), &PyCFunction_Type) ||
        (PyCFunction_GetFlags(bound.get()) & kCalling) != METH_NOARGS) {
        PyErr_Clear();
        return nullptr;
    }
    return PyCFunction_GetFunction(bound.get());
}

// The answer of `isascii` for `str`: 1, 0, or -1 (error cleared) when it gives none.
int ask_ascii(PyCFunction isascii, PyObject* str) {
    PyObject* answer = isascii(str, nullptr);
    if (answer == nullptr) {
        PyErr_Clear();
        return -1;
    }
    const int ascii = answer == Py_True ? 1 : answer == Py_False ? 0 : -1;
    Py_DECREF(answer);
    return ascii;
}

struct Lender {
    PyCFunction isascii = nullptr;
    Utf8AndSize text = nullptr;
};

// The ASCII test and the accessor, when the running interpreter shows (once, on strs of its
// own) that the test answers as it should and that lending the text of an ASCII str leaves
// the size the str reports of itself unchanged; empty otherwise.
const Lender& lender() {
    static const Lender shown = []() -> Lender {
        Lender found{isascii_function(), utf8_and_size()};
        if (found.isascii == nullptr || found.text == nullptr) return {};
        constexpr std::string_view kAscii = "an ASCII text lent in place";
        Ref ascii = new_text(kAscii);
        Ref other = new_text("\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80");
        if (!ascii || !other) return {};
        if (ask_ascii(found.isascii, ascii.get()) != 1 || ask_ascii(found.isascii, other.get()) != 0) return {};
        const Py_ssize_t before = reported_size(ascii.get());
        Py_ssize_t size = 0;
        const char* data = found.text(ascii.get(), &size);
        if (data == nullptr) {
            PyErr_Clear();
            return {};
        }
        const bool same = std::string_view(data, static_cast<std::size_t>(size)) == kAscii;
        if (!same || before <= 0 || reported_size(ascii.get()) != before) return {};
        return found;
    }();
    return shown;
}

// The interpreter's own encoding into a new bytes object: its errors are the ones callers see.
PyResult<Utf8> encoded_copy(PyObject* str) {
    Ref bytes(PyUnicode_AsUTF8String(str));
    if (!bytes) return py_err();
    char* data = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(bytes.get(), &data, &size) != 0) return py_err();
    return Utf8{std::string_view(data, static_cast<std::size_t>(size)), std::move(bytes)};
}

constexpr std::size_t kLoneSurrogate = static_cast<std::size_t>(-1);

// The UTF-8 form of `n` code points into `out` (room for 4 bytes each): its size, or
// kLoneSurrogate when one of them has no UTF-8 form.
std::size_t encode(const Py_UCS4* points, std::size_t n, char* out) {
    char* o = out;
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<char32_t>(points[i]);
        if (brelvo_core::utf8::is_surrogate(c)) return kLoneSurrogate;
        o = brelvo_core::utf8::put(o, c);
    }
    return static_cast<std::size_t>(o - out);
}

// Texts of up to this many code points are copied out and encoded on the stack; longer ones
// are encoded by the interpreter into a bytes object of the call.
constexpr Py_ssize_t kOnStack = 256;

}  // namespace

bool ascii_in_place(PyObject* str, std::string_view& out) {
    if (Py_TYPE(str) != &PyUnicode_Type) return false;
    const Lender& lend = lender();
    if (lend.text == nullptr || ask_ascii(lend.isascii, str) != 1) return false;
    Py_ssize_t size = 0;
    const char* data = lend.text(str, &size);
    if (data == nullptr) {
        PyErr_Clear();
        return false;
    }
    out = std::string_view(data, static_cast<std::size_t>(size));
    return true;
}

PyResult<Utf8> utf8_of(PyObject* str) {
    std::string_view lent;
    if (ascii_in_place(str, lent)) return Utf8{lent, Ref()};
    return encoded_copy(str);
}

bool utf8_into(PyObject* str, std::string& out) {
    std::string_view lent;
    if (ascii_in_place(str, lent)) {
        put_text(out, lent);
        return true;
    }
    const Py_ssize_t n = PyUnicode_GetLength(str);
    if (n < 0) return false;
    if (n <= kOnStack) {
        Py_UCS4 points[kOnStack];
        if (n > 0 && PyUnicode_AsUCS4(str, points, n, 0) == nullptr) return false;
        char bytes[4 * kOnStack];
        const std::size_t size = encode(points, static_cast<std::size_t>(n), bytes);
        if (size != kLoneSurrogate) {
            put_text(out, std::string_view(bytes, size));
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
