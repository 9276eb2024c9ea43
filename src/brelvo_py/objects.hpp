// Plain Python objects as a source of the one decoder (brelvo_core/decode/): a workbook, a
// sheet, a row or the input of write_rows made of the exact built-in types (dict with str
// keys, list, tuple, str, int, float, bool, None) is decoded in place, without the tree the
// converter would build first.
//
// The source takes only those types, so no Python code runs and the objects cannot change
// under it, and it runs under GiveUp: at any other object, and at the first fault, it gives
// up with no error pending. The caller then takes the converted road (to_json_value, then the
// decoder on the tree), which reports every fault in the order it always has, conversion
// faults first. So the source must accept only what that road converts and decodes, and give
// the same records: it reads numbers and texts as the converter would keep them (a float that
// is not finite is null; an int beyond the 64-bit ranges, or a str that is not UTF-8, gives
// up), counts the arrays and objects around a value as the converter counts them from the
// root, and a member the decoders skip must still be one the converter converts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_py/binding.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/names.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace decode = brelvo_core::decode;

// How this source reads strs, without changing them. Keys and names (member keys, cell
// tags, enumeration names) are known by identity when they are the interned strs of the
// schema's names, and read by value otherwise. Texts are encoded into storage of the decode.
// False, with no error pending, when a str cannot be read.
struct PyTexts {
    std::string key;      // the last key or name read by value
    std::string scratch;  // a skipped value's text, read only to know that it converts

    bool name(PyObject* str, decode::Names names, int& slot, std::string_view& out) {
        if (Py_TYPE(str) != &PyUnicode_Type) return false;
        if (match_name(names, str, key, slot, out)) return true;
        PyErr_Clear();
        return false;
    }
    bool value(PyObject* str, std::string& out) {
        if (Py_TYPE(str) != &PyUnicode_Type) return false;
        if (utf8_into(str, out)) return true;
        PyErr_Clear();
        return false;
    }
};

template <class Rules>
struct PySource {
    PyObject* o;
    int around;  // the arrays and objects open around `o`, counted from the root
    PyTexts* texts;  // of the whole decode

    decode::Kind kind() const {
        PyTypeObject* type = Py_TYPE(o);
        if (type == &PyUnicode_Type) return decode::Kind::String;
        if (type == &PyLong_Type) return decode::Kind::Number;
        if (type == &PyFloat_Type) return float_is_null(PyFloat_AsDouble(o)) ? decode::Kind::Null : decode::Kind::Number;
        if (o == Py_None) return decode::Kind::Null;
        if (o == Py_True || o == Py_False) return decode::Kind::Bool;
        if (type == &PyDict_Type) return decode::Kind::Object;
        if (type == &PyList_Type || type == &PyTuple_Type) return decode::Kind::Array;
        return decode::Kind::Other;
    }

    template <class P>
    bool null(P&) {
        return true;
    }
    template <class P>
    bool boolean(P&, bool& out) {
        out = o == Py_True;
        return true;
    }
    template <class P>
    bool number(P&, brelvo_core::JsonNumber& out) {
        if (Py_TYPE(o) == &PyFloat_Type) {
            out.kind = brelvo_core::JsonNumber::Kind::Float;
            out.f = PyFloat_AsDouble(o);
            return true;
        }
        const IntFit fit = int_number(o, out);
        if (fit == IntFit::Error) PyErr_Clear();
        return fit == IntFit::Fits;
    }
    template <class P>
    bool text(P&, std::string& out) {
        return texts->value(o, out);
    }
    template <class P>
    bool name(P&, decode::Names names, int& slot, std::string_view& text) {
        return texts->name(o, names, slot, text);
    }
    // A scalar is read as it would be kept; a container must convert as a whole.
    template <class P>
    bool skip(P& p) {
        switch (kind()) {
            case decode::Kind::Null:
            case decode::Kind::Bool: return true;
            case decode::Kind::Number: {
                brelvo_core::JsonNumber n;
                return number(p, n);
            }
            case decode::Kind::String: return texts->value(o, texts->scratch);
            case decode::Kind::Array:
            case decode::Kind::Object: return plain_json_value(o, around).has_value();
            case decode::Kind::Other: return false;
        }
        return false;
    }

    // Faults are the converted road's to report.
    template <class P>
    bool refuse(P&, std::string_view) {
        static_assert(!P::builds, "Python objects are decoded under GiveUp only");
        return false;
    }
    template <class P, class Make>
    bool refuse_with(P& p, Make&&) {
        return refuse(p, {});
    }
    template <class P, class Make>
    bool fault(P& p, Make&&) {
        return refuse(p, {});
    }
    template <class P>
    bool not_a_variant(P& p) {
        return refuse(p, {});
    }
    template <class P>
    bool variant_object(P&, decode::Names names, std::span<const std::string_view>, int& slot) {
        if (PyDict_Size(o) != 1) return false;
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* unit = nullptr;
        std::string_view name;
        if (!PyDict_Next(o, &pos, &key, &unit) || !texts->name(key, names, slot, name)) return false;
        if (slot < 0) return false;
        const decode::Kind kind = PySource{unit, around + 1, texts}.kind();
        return decode::holds_unit<Rules>(kind, kind == decode::Kind::Object && PyDict_Size(unit) == 0);
    }

    PySource<decode::CellRules> cell_rules() const { return {o, around, texts}; }

    struct Object {
        PyObject* dict;
        int around;
        PyTexts* texts;
        Py_ssize_t pos = 0;
        PyObject* current = nullptr;
        Py_ssize_t left_out = -1;  // the position after a member passed over (a cell's tag)
        Py_ssize_t read_from = 0;  // the position before the member at hand

        explicit Object(const PySource& s) : dict(s.o), around(s.around + 1), texts(s.texts) {}
        template <class P>
        bool open(P&) {
            return true;
        }
        template <class P>
        int next(P&, decode::Names names, int& slot, std::string_view& key) {
            PyObject* k = nullptr;
            do {
                read_from = pos;
                if (!PyDict_Next(dict, &pos, &k, &current)) return 0;
            } while (pos == left_out);
            return texts->name(k, names, slot, key) ? 1 : -1;
        }
        // Starts again from the first member; the one just read is passed over. (When it was
        // the first, the members after it are the ones left.)
        void restart_without_current() {
            if (read_from == 0) return;
            left_out = pos;
            pos = 0;
        }
        template <class P>
        bool colon(P&) {
            return true;
        }
        PySource value() const { return {current, around, texts}; }
        void close() {}
        template <class P, class Make>
        bool fault(P&, Make&&) {
            return false;
        }
        template <class P, class Make>
        bool fault_closed(P&, Make&&) {
            return false;
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }
    };

    struct Array {
        PyObject* items;
        int around;
        PyTexts* texts;
        bool list;
        Py_ssize_t n, from, i;

        Array(const PySource& s, decode::Settle, std::size_t first = 0)
            : items(s.o), around(s.around + 1), texts(s.texts), list(Py_TYPE(s.o) == &PyList_Type),
              n(list ? PyList_Size(s.o) : PyTuple_Size(s.o)), from(static_cast<Py_ssize_t>(first)), i(from) {}
        template <class P>
        bool open(P&) {
            return true;
        }
        template <class P>
        int next(P&) {
            if (i >= n) return 0;
            ++i;
            return 1;
        }
        PySource value() const {
            return {list ? PyList_GetItem(items, i - 1) : PyTuple_GetItem(items, i - 1), around, texts};
        }
        void close() {}
        std::size_t size() const { return n > from ? static_cast<std::size_t>(n - from) : 0; }
        std::size_t size_hint() const { return size(); }
        template <class P, class Make>
        bool fault(P&, Make&&) {
            return false;
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }
        template <class P>
        bool end_record(P&, std::size_t fields) {
            return size() <= fields;
        }
    };
};

// T decoded in place from a plain value; not given (no error pending) when the caller must
// take the converted road.
template <class T>
std::optional<T> decode_plain(PyObject* obj) {
    PyTexts texts;
    PySource<decode::TreeRules> source{obj, 0, &texts};
    brelvo_core::GiveUp p;
    T out{};
    if (!decode::read(source, p, out)) return std::nullopt;
    return out;
}

// T from any object: in place when it is plain, else converted and then decoded; a conversion
// fault is raised as the converter raises it, a decoding fault as SchemaViolation.
template <class T>
PyResult<T> decode_object(PyObject* obj) {
    if (auto plain = decode_plain<T>(obj)) return std::move(*plain);
    auto tree = to_json_value(obj);
    if (!tree) return py_err();
    auto decoded = decode::from_tree<T>(std::move(*tree));
    if (!decoded) return errors::schema_violation(decoded.error().text());
    return std::move(*decoded);
}

}  // namespace brelvo_py
