// Conversion of Python objects (workbooks, sheets, rows, specs) into JsonValue trees, by a
// fixed order of type rules. The rules, and the walks through containers with their refusals
// of a container changed while it is read, stand here once: the Python-object source of the
// decoder (objects.hpp) reads containers through the same walks.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py {

// The tree of `obj` (borrowed, only read). A value that cannot be converted raises
// BrelvoError "SchemaViolation" with the converter's message; nesting deeper than
// kMaxNesting arrays and objects fails with kNestingFault. Interrupts and memory
// exhaustion raised by the object's own methods pass through unchanged.
PyResult<brelvo_core::JsonValue> to_json_value(PyObject* obj);

// The fault of a sequence whose length, read again, is not the one first read (a list changed
// while its items were read included).
std::string length_changed(Py_ssize_t first, Py_ssize_t second);

// How an int (or int subclass) converts: unsigned from 0 up, signed below 0 (Fits); beyond the
// 64-bit ranges above or below (no error pending); or an error of the interpreter (pending).
enum class IntFit : std::uint8_t { Fits, Above, Below, Error };
IntFit int_number(PyObject* obj, brelvo_core::JsonNumber& out);

// A float is a number, but NaN and the infinities, which JSON cannot hold, are null.
inline bool float_is_null(double d) { return !std::isfinite(d); }
inline void put_float(brelvo_core::JsonValue& out, double d) {
    if (float_is_null(d)) out.v = brelvo_core::JsonNull{};
    else out.v = d;
}

// The exact built-in scalar types (str, int, float, None, bool): reading them runs no Python
// code.
inline bool exact_scalar(PyObject* obj) {
    PyTypeObject* type = Py_TYPE(obj);
    return type == &PyUnicode_Type || type == &PyLong_Type || type == &PyFloat_Type || obj == Py_None ||
           obj == Py_True || obj == Py_False;
}

// Which rule an object converts by, in the order the rules are tried. Error: the interpreter
// failed to tell (its error is pending).
enum class Rule : std::uint8_t {
    None, Bool, Int, List, Dict, Str, Bytes, ByteArray, Float, Set, Sequence, Mapping, Other, Error
};
Rule rule_of(PyObject* obj);

// The walks through containers, one item at a time, as the converter reads them. Each step
// gives 1 and the item, 0 at the end, or -1 at a fault held by the converter.
struct DictWalk {  // a dict or dict subclass, in its own order
    PyObject* dict;
    Py_ssize_t size;  // when it was first read (kUnread: not yet, while no code can change it)
    Py_ssize_t pos = 0;
    Py_ssize_t count = 0;
    bool recheck = false;  // the last value may have run Python code: is the size unchanged?
};
struct ListWalk {  // a list or tuple (or subclass) by index
    PyObject* items;
    bool is_list;
    Py_ssize_t size;
    Py_ssize_t i = 0;
    bool recheck = false;  // as for DictWalk; a tuple cannot change
};
struct SequenceWalk {  // another sequence, by its length (read twice) and item protocols
    PyObject* seq = nullptr;
    Py_ssize_t size = 0;
    Py_ssize_t i = 0;
};
struct MappingWalk {  // another mapping, by its keys and values taken as lists, and its size
    Ref keys, values;
    Py_ssize_t size = 0;
    Py_ssize_t i = 0;
};

class Converter {
public:
    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // false: either `message` holds the converter's fault, or (`passthrough`) a Python
    // exception that must reach the caller unchanged is pending.
    bool convert(PyObject* obj, brelvo_core::JsonValue& out);
    // The same for an object whose rule is known (Sequence and Mapping excluded).
    bool convert_by(Rule rule, PyObject* obj, brelvo_core::JsonValue& out);
    std::string message;
    bool passthrough = false;
    // Only the exact built-in types (dict with exact str keys, list, tuple, str, int, float,
    // bool, None) are taken, so that converting runs no Python code; any other object fails.
    bool plain_only = false;

    // The thread's count of arrays and objects open, shared by every conversion and decoding
    // of Python objects that a callback of another starts, so that the C stack stays bounded.
    int& depth = depth_of_thread();
    // false (a fault) when no array or object may be opened at the present depth.
    bool enter() { return depth < brelvo_core::kMaxNesting || too_deep(); }

    static constexpr Py_ssize_t kUnread = PY_SSIZE_T_MAX;
    DictWalk walk_dict(PyObject* dict) { return DictWalk{dict, PyDict_Size(dict)}; }
    ListWalk walk_list(PyObject* items);
    bool begin(SequenceWalk& walk, PyObject* seq);  // reads the length twice
    bool begin(MappingWalk& walk, PyObject* map);   // reads the keys, the values and the size
    int next(DictWalk& walk, PyObject*& key, PyObject*& value) {  // both borrowed
        // A dict changed by a value's conversion is refused as the interpreter's own iteration
        // refuses it: one that grew at every value would be walked without end, and one of the
        // same size that moved its keys would show some of them twice.
        if (walk.recheck) [[unlikely]] {
            walk.recheck = false;
            if (PyDict_Size(walk.dict) != walk.size) return changed_while_read("dictionary changed size during iteration"), -1;
        }
        if (!PyDict_Next(walk.dict, &walk.pos, &key, &value)) return 0;
        if (walk.count == walk.size) [[unlikely]]
            return changed_while_read("dictionary keys changed during iteration"), -1;
        ++walk.count;
        return 1;
    }
    int next(ListWalk& walk, PyObject*& item) {  // borrowed
        if (walk.recheck && !unchanged(walk)) [[unlikely]] return -1;
        if (walk.i >= walk.size) return 0;
        item = walk.is_list ? PyList_GetItem(walk.items, walk.i) : PyTuple_GetItem(walk.items, walk.i);
        if (item == nullptr) [[unlikely]] return interpreter_error(), -1;
        ++walk.i;
        return 1;
    }
    bool unchanged(ListWalk& walk);  // the size check after an item that may have run code
    int next(SequenceWalk& walk, Ref& item);
    int next(MappingWalk& walk, Ref& key);  // its value then by value_of, once the key is read
    bool value_of(MappingWalk& walk, Ref& value);
    // The text of a mapping's key: a str, else the fault "unexpected type: ...".
    bool key_text(PyObject* key, std::string& out);

    // The walk's items from where it stands, converted into `out` (which already holds those
    // before); the depth is the caller's to count.
    bool convert_rest(DictWalk& walk, brelvo_core::JsonObject& out);
    bool convert_rest(ListWalk& walk, brelvo_core::JsonArray& out);
    bool convert_rest(SequenceWalk& walk, brelvo_core::JsonArray& out);
    bool convert_rest(MappingWalk& walk, brelvo_core::JsonObject& out);

    // The pending interpreter error as the fault "TypeName: text" (interrupts, exits and memory
    // exhaustion stay pending: `passthrough`).
    bool interpreter_error();

private:
    static int& depth_of_thread();
    bool too_deep();
    bool fault(std::string text) {
        message = std::move(text);
        return false;
    }
    bool changed_while_read(const char* what);
    bool convert_scalar(PyObject* obj, brelvo_core::JsonValue& out);
    bool convert_int(PyObject* obj, brelvo_core::JsonValue& out);
    bool convert_text(PyObject* obj, brelvo_core::JsonValue& out);
    bool convert_set(PyObject* obj, brelvo_core::JsonValue& out);
    bool held_key_text(PyObject* key, std::string& out);
};

// Counts one array or object open on the thread while it lives.
struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    int& depth_;
};

}  // namespace brelvo_py
