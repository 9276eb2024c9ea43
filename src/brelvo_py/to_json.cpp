// Python objects to JsonValue trees, by a fixed order of type rules.
#include <cstdint>
#include <cstring>
#include <utility>

#include "brelvo_py/errors.hpp"
#include "brelvo_py/names.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

using brelvo_core::JsonArray;
using brelvo_core::JsonMember;
using brelvo_core::JsonNull;
using brelvo_core::JsonObject;
using brelvo_core::JsonValue;

// Arrays and objects open at once, counted per thread so that a conversion started from a
// callback of another one shares the budget and the C stack stays bounded.
thread_local int g_depth = 0;

struct DepthGuard {
    explicit DepthGuard(int& depth) : depth_(depth) { ++depth_; }
    ~DepthGuard() { --depth_; }
    int& depth_;
};

PyObject* cached_import(PyObject*& cell, const char* module, const char* name) {
    if (cell != nullptr) return cell;
    Ref mod(PyImport_ImportModule(module));
    if (!mod) return nullptr;
    cell = PyObject_GetAttrString(mod.get(), name);
    return cell;
}

PyObject* g_sequence_abc = nullptr;
PyObject* g_mapping_abc = nullptr;
PyObject* g_two_pow_128 = nullptr;
PyObject* g_minus_two_pow_127 = nullptr;

// Sizes reported by a sequence's or mapping's own methods are not trusted for reservations.
std::size_t trusted_reserve(Py_ssize_t size) {
    return static_cast<std::size_t>(size < 4096 ? size : 4096);
}

PyObject* cached_long(PyObject*& cell, const char* digits) {
    if (cell == nullptr) cell = PyLong_FromString(digits, nullptr, 10);
    return cell;
}

class Converter {
public:
    // false: either `message` holds the converter's fault, or (`passthrough`) a Python
    // exception that must reach the caller unchanged is pending.
    bool convert(PyObject* obj, JsonValue& out);

    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    std::string message;
    bool passthrough = false;
    // Only the exact built-in types (dict with exact str keys, list, tuple, str, int, float,
    // bool, None) are taken, so that converting runs no Python code; any other object fails.
    bool plain_only = false;

private:
    // The text of an exact str key written into `out`: a schema name's known by its identity.
    static bool exact_key_text(PyObject* key, std::string& out) {
        const std::string_view name = key_name(key);
        if (name.empty()) return utf8_into(key, out);
        put_text(out, name);
        return true;
    }

    // The thread's counter, looked up once per conversion rather than once per container.
    int& depth_ = g_depth;
    bool fault(std::string text) {
        message = std::move(text);
        return false;
    }
    bool interpreter_error();
    // The interpreter's refusal of a container changed while it is walked, as a fault.
    bool changed_while_read(const char* what) {
        PyErr_SetString(PyExc_RuntimeError, what);
        return interpreter_error();
    }
    enum class Step { Done, Failed, Other };
    // The exact built-in scalar types (str, float, int, None, bool), which match one rule
    // each and whose conversion runs no Python code; Other for every other object.
    Step exact_scalar(PyObject* obj, JsonValue& out) {
        PyTypeObject* type = Py_TYPE(obj);
        if (type == &PyUnicode_Type) {
            if (!utf8_into(obj, out.v.emplace<std::string>())) {
                interpreter_error();
                return Step::Failed;
            }
            return Step::Done;
        }
        if (type == &PyFloat_Type) {
            put_float(out, PyFloat_AsDouble(obj));
            return Step::Done;
        }
        if (type == &PyLong_Type) return convert_int(obj, out) ? Step::Done : Step::Failed;
        if (obj == Py_None) {
            out.v = JsonNull{};
            return Step::Done;
        }
        if (obj == Py_True || obj == Py_False) {
            out.v = obj == Py_True;
            return Step::Done;
        }
        return Step::Other;
    }
    bool convert_other(PyObject* obj, JsonValue& out);
    bool convert_int(PyObject* obj, JsonValue& out);
    bool convert_list(PyObject* obj, JsonValue& out);
    bool convert_dict(PyObject* obj, JsonValue& out);
    bool convert_mapping(PyObject* obj, JsonValue& out);
    bool convert_set(PyObject* obj, JsonValue& out);
    bool convert_sequence(PyObject* obj, JsonValue& out);
    bool key_text(PyObject* key, std::string& out);
    // key_text for a key borrowed from a dict, held while it is read.
    [[gnu::noinline]] bool held_key_text(PyObject* key, std::string& out) {
        Ref held = Ref::borrowed(key);
        return key_text(held.get(), out);
    }
    bool enter() {
        if (depth_ >= brelvo_core::kMaxNesting) return fault(std::string(brelvo_core::kNestingFault));
        return true;
    }
};

// Renders the pending interpreter error as "TypeName: text". Interrupts, exits and memory
// exhaustion are not faults of the value and stay pending as they are.
bool Converter::interpreter_error() {
    if (!PyErr_Occurred()) return fault("SystemError: error return without exception set");
    if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) {
        passthrough = true;
        return false;
    }
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    Ref t(type), v(value), tb(trace);
    std::string text;
    Ref name(PyObject_GetAttrString(type, "__qualname__"));
    if (!name || !PyUnicode_Check(name.get()) || !utf8_into(name.get(), text)) text.clear();
    PyErr_Clear();
    if (text.empty()) text = "unknown";
    text += ": ";
    if (auto s = v ? str_of(v.get()) : std::optional<std::string>()) text += *s;
    else text += "<exception str() failed>";
    return fault(std::move(text));
}

bool Converter::convert_int(PyObject* obj, JsonValue& out) {
    brelvo_core::JsonNumber n;
    switch (int_number(obj, n)) {
        case IntFit::Fits:
            if (n.kind == brelvo_core::JsonNumber::Kind::UInt) out.v = n.u;
            else out.v = n.i;
            return true;
        case IntFit::Error: return interpreter_error();
        case IntFit::Above: {
            PyObject* limit = cached_long(g_two_pow_128, "340282366920938463463374607431768211456");
            if (limit == nullptr) return interpreter_error();
            int below = PyObject_RichCompareBool(obj, limit, Py_LT);
            if (below < 0) return interpreter_error();
            if (below) return fault("JSON number out of range");
            return fault("OverflowError: int too big to convert");
        }
        case IntFit::Below: break;
    }
    PyObject* limit = cached_long(g_minus_two_pow_127, "-170141183460469231731687303715884105728");
    if (limit == nullptr) return interpreter_error();
    int within = PyObject_RichCompareBool(obj, limit, Py_GE);
    if (within < 0) return interpreter_error();
    if (within) return fault("JSON number out of range");
    return fault("OverflowError: int too big to convert");
}

bool Converter::key_text(PyObject* key, std::string& out) {
    if (!PyUnicode_Check(key)) return fault("unexpected type: " + cannot_convert(key, "str"));
    if (!utf8_into(key, out)) return interpreter_error();
    return true;
}

bool Converter::convert_list(PyObject* obj, JsonValue& out) {
    if (!enter()) return false;
    DepthGuard guard(depth_);
    PyTypeObject* type = Py_TYPE(obj);
    const bool is_list = type == &PyList_Type || (type != &PyTuple_Type && PyList_Check(obj));
    const Py_ssize_t size = is_list ? PyList_Size(obj) : PyTuple_Size(obj);
    if (size < 0) return interpreter_error();
    // Built in place: a failure leaves a partial tree in `out`, which the caller discards.
    JsonArray& items = out.v.emplace<JsonArray>();
    items.reserve(static_cast<std::size_t>(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        PyObject* item = is_list ? PyList_GetItem(obj, i) : PyTuple_GetItem(obj, i);
        if (item == nullptr) return interpreter_error();
        JsonValue& slot = items.emplace_back();
        Step step = exact_scalar(item, slot);
        if (step == Step::Done) continue;
        if (step == Step::Failed) return false;
        // Converting anything else may run Python code that changes the list: the item is
        // held while it converts, and a list whose length changed meanwhile is refused (one
        // that grew at every item would be walked without end).
        Ref held = Ref::borrowed(item);
        if (!convert_other(held.get(), slot)) return false;
        if (is_list) {
            const Py_ssize_t now = PyList_Size(obj);
            if (now != size) return fault(length_changed(size, now));
        }
    }
    return true;
}

bool Converter::convert_dict(PyObject* obj, JsonValue& out) {
    if (!enter()) return false;
    DepthGuard guard(depth_);
    JsonObject& members = out.v.emplace<JsonObject>();
    const Py_ssize_t size = PyDict_Size(obj);
    members.reserve(static_cast<std::size_t>(size));
    bool plain_keys = Py_TYPE(obj) == &PyDict_Type;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
        // A dict changed by a value's conversion is refused as the interpreter's own iteration
        // refuses it: one that grew at every value would be walked without end, and one of
        // the same size that moved its keys would show some of them twice.
        if (members.size() == static_cast<std::size_t>(size))
            return changed_while_read("dictionary keys changed during iteration");
        // Both are borrowed from a dict that a callback may change. Exact str keys and
        // exact scalar values convert without running Python code, so only the others are
        // held while they convert.
        JsonMember* member = nullptr;
        if (Py_TYPE(key) == &PyUnicode_Type) {
            member = &members.emplace_back();
            if (!exact_key_text(key, member->first)) return interpreter_error();
        } else {
            if (plain_only) return fault("not a plain value");
            member = &members.emplace_back();
            if (!held_key_text(key, member->first)) return false;
            plain_keys = false;
        }
        Step step = exact_scalar(value, member->second);
        if (step == Step::Done) continue;
        if (step == Step::Failed) return false;
        Ref v = Ref::borrowed(value);
        if (!convert_other(v.get(), member->second)) return false;
        if (PyDict_Size(obj) != size) return changed_while_read("dictionary changed size during iteration");
    }
    if (!plain_keys) brelvo_core::merge_repeated_keys(members);
    return true;
}

bool Converter::convert_mapping(PyObject* obj, JsonValue& out) {
    if (!enter()) return false;
    DepthGuard guard(depth_);
    Ref keys(PyMapping_Keys(obj));
    if (!keys) return interpreter_error();
    Ref values(PyMapping_Values(obj));
    if (!values) return interpreter_error();
    Py_ssize_t size = PyMapping_Size(obj);
    if (size < 0) return interpreter_error();
    JsonObject members;
    members.reserve(trusted_reserve(size));
    for (Py_ssize_t i = 0; i < size; ++i) {
        Ref k(PySequence_GetItem(keys.get(), i));
        if (!k) return interpreter_error();
        members.emplace_back();
        if (!key_text(k.get(), members.back().first)) return false;
        Ref v(PySequence_GetItem(values.get(), i));
        if (!v) return interpreter_error();
        if (!convert(v.get(), members.back().second)) return false;
    }
    brelvo_core::merge_repeated_keys(members);
    out.v = std::move(members);
    return true;
}

bool Converter::convert_set(PyObject* obj, JsonValue& out) {
    if (!enter()) return false;
    DepthGuard guard(depth_);
    Ref iter(PyObject_GetIter(obj));
    if (!iter) return interpreter_error();
    JsonArray items;
    const Py_ssize_t size = PySet_Size(obj);
    if (size > 0) items.reserve(trusted_reserve(size));
    else if (size < 0) PyErr_Clear();
    while (true) {
        Ref item(PyIter_Next(iter.get()));
        if (!item) {
            if (PyErr_Occurred()) return interpreter_error();
            break;
        }
        items.emplace_back();
        if (!convert(item.get(), items.back())) return false;
        // A set's own iterator refuses a set that changed; a subclass's iterator may not.
        if (PySet_Size(obj) != size) return changed_while_read("Set changed size during iteration");
    }
    out.v = std::move(items);
    return true;
}

bool Converter::convert_sequence(PyObject* obj, JsonValue& out) {
    if (!enter()) return false;
    DepthGuard guard(depth_);
    Py_ssize_t first = PyObject_Size(obj);
    if (first < 0) return interpreter_error();
    Py_ssize_t second = PyObject_Size(obj);
    if (second < 0) return interpreter_error();
    if (first != second) return fault(length_changed(first, second));
    JsonArray items;
    items.reserve(trusted_reserve(second));
    for (Py_ssize_t i = 0; i < second; ++i) {
        Ref item(PySequence_GetItem(obj, i));
        if (!item) return interpreter_error();
        items.emplace_back();
        if (!convert(item.get(), items.back())) return false;
    }
    out.v = std::move(items);
    return true;
}

bool Converter::convert(PyObject* obj, JsonValue& out) {
    Step step = exact_scalar(obj, out);
    if (step != Step::Other) return step == Step::Done;
    return convert_other(obj, out);
}

// Every rule after the exact scalar types, in their order.
bool Converter::convert_other(PyObject* obj, JsonValue& out) {
    PyTypeObject* type = Py_TYPE(obj);
    if (type == &PyDict_Type) return convert_dict(obj, out);
    if (type == &PyList_Type || type == &PyTuple_Type) return convert_list(obj, out);
    if (plain_only) return fault("not a plain value");
    if (PyBool_Check(obj)) {
        out.v = obj == Py_True;
        return true;
    }
    if (PyLong_Check(obj)) return convert_int(obj, out);
    if (PyList_Check(obj) || PyTuple_Check(obj)) return convert_list(obj, out);
    if (PyDict_Check(obj)) return convert_dict(obj, out);
    if (PyUnicode_Check(obj)) {
        if (!utf8_into(obj, out.v.emplace<std::string>())) return interpreter_error();
        return true;
    }
    if (PyBytes_Check(obj)) return fault("invalid type: byte array, expected any valid JSON value");
    if (PyByteArray_Check(obj)) return fault("unexpected type: " + cannot_convert(obj, "bytes"));
    if (PyFloat_Check(obj)) {
        double d = PyFloat_AsDouble(obj);
        if (d == -1.0 && PyErr_Occurred()) return interpreter_error();
        put_float(out, d);
        return true;
    }
    if (PyAnySet_Check(obj)) return convert_set(obj, out);
    PyObject* sequence = cached_import(g_sequence_abc, "collections.abc", "Sequence");
    if (sequence == nullptr) return interpreter_error();
    int is_sequence = PyObject_IsInstance(obj, sequence);
    if (is_sequence < 0) return interpreter_error();
    if (is_sequence) return convert_sequence(obj, out);
    PyObject* mapping = cached_import(g_mapping_abc, "collections.abc", "Mapping");
    if (mapping == nullptr) return interpreter_error();
    int is_mapping = PyObject_IsInstance(obj, mapping);
    if (is_mapping < 0) return interpreter_error();
    if (is_mapping) return convert_mapping(obj, out);
    return fault("unsupported type " + type_qualname(obj));
}

}  // namespace

IntFit int_number(PyObject* obj, brelvo_core::JsonNumber& out) {
    using Number = brelvo_core::JsonNumber;
    int overflow = 0;
    const long long value = PyLong_AsLongLongAndOverflow(obj, &overflow);
    if (overflow == 0) {
        if (value == -1 && PyErr_Occurred()) return IntFit::Error;
        if (value >= 0) {
            out.kind = Number::Kind::UInt;
            out.u = static_cast<std::uint64_t>(value);
        } else {
            out.kind = Number::Kind::Int;
            out.i = value;
        }
        return IntFit::Fits;
    }
    if (overflow < 0) return IntFit::Below;
    const unsigned long long u = PyLong_AsUnsignedLongLong(obj);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return IntFit::Error;
        PyErr_Clear();
        return IntFit::Above;
    }
    out.kind = Number::Kind::UInt;
    out.u = u;
    return IntFit::Fits;
}

std::string length_changed(Py_ssize_t first, Py_ssize_t second) {
    return "expected sequence of length " + std::to_string(first) + ", got " + std::to_string(second);
}

PyResult<brelvo_core::JsonValue> to_json_value(PyObject* obj) {
    Converter converter;
    JsonValue out;
    if (converter.convert(obj, out)) return out;
    if (converter.passthrough) return py_err();
    return errors::schema_violation(std::move(converter.message));
}

std::optional<brelvo_core::JsonValue> plain_json_value(PyObject* obj, int open) {
    Converter converter;
    converter.plain_only = true;
    const int saved = std::exchange(g_depth, open);
    JsonValue out;
    const bool ok = converter.convert(obj, out);
    g_depth = saved;
    if (ok) return out;
    if (PyErr_Occurred()) PyErr_Clear();
    return std::nullopt;
}

}  // namespace brelvo_py
