// Python objects to JsonValue trees, by a fixed order of type rules.
#include "brelvo_py/to_json.hpp"

#include <cstdint>
#include <cstring>
#include <utility>

#include "brelvo_py/errors.hpp"
#include "brelvo_py/names.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

using brelvo_core::JsonArray;
using brelvo_core::JsonMember;
using brelvo_core::JsonNull;
using brelvo_core::JsonObject;
using brelvo_core::JsonValue;

// One count for each thread, handed out by reference through depth_of_thread, so that nested
// conversions on a thread can share it and other threads do not disturb it.
thread_local int g_depth = 0;

// The result is borrowed: the reference stays in `cell`, and callers must not release it. On
// failure `cell` stays null with the exception pending, so the next call tries again.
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
    // Caps the reservation, not the number of items: a reported 10 reserves 10, a reported 1000000
    // reserves 4096. `size` must not be negative, since -1 would pass the comparison and become a
    // huge unsigned number; the callers rule that out first.
    return static_cast<std::size_t>(size < 4096 ? size : 4096);
}

PyObject* cached_long(PyObject*& cell, const char* digits) {
    if (cell == nullptr) cell = PyLong_FromString(digits, nullptr, 10);
    return cell;
}

// 1 when `obj` is an instance of the abstract class, 0 when not, -1 with the error pending.
int is_instance(PyObject* obj, PyObject*& cell, const char* name) {
    // Once `cell` is filled `name` is no longer read, so each cell has to be used with one name
    // only.
    PyObject* abc = cached_import(cell, "collections.abc", name);
    if (abc == nullptr) return -1;
    return PyObject_IsInstance(obj, abc);
}

// The text of an exact str key written into `out`: a schema name's known without reading it.
bool exact_key_text(PyObject* key, std::string& out) {
    const std::string_view name = key_name(key);
    // An empty view means the key is not a known name. The key "" lands here as well and is read
    // in the ordinary way.
    if (name.empty()) return utf8_into(key, out);
    put_text(out, name);
    return true;
}

}  // namespace

// The order decides the result. bool is a subclass of int, so True would be an Int if the two
// tests were swapped. str, bytes and bytearray also count as Sequence, and dict as Mapping, so the
// concrete types have to come before the abstract ones.
Rule rule_of(PyObject* obj) {
    if (obj == Py_None) return Rule::None;
    if (PyBool_Check(obj)) return Rule::Bool;
    if (PyLong_Check(obj)) return Rule::Int;
    if (PyList_Check(obj) || PyTuple_Check(obj)) return Rule::List;
    if (PyDict_Check(obj)) return Rule::Dict;
    if (PyUnicode_Check(obj)) return Rule::Str;
    if (PyBytes_Check(obj)) return Rule::Bytes;
    if (PyByteArray_Check(obj)) return Rule::ByteArray;
    if (PyFloat_Check(obj)) return Rule::Float;
    if (PyAnySet_Check(obj)) return Rule::Set;
    // The abstract checks may import a module and run Python code, so they come last and may fail.
    // Rule::Error means an exception is pending, which convert_by hands to interpreter_error.
    const int sequence = is_instance(obj, g_sequence_abc, "Sequence");
    if (sequence != 0) return sequence > 0 ? Rule::Sequence : Rule::Error;
    const int mapping = is_instance(obj, g_mapping_abc, "Mapping");
    if (mapping != 0) return mapping > 0 ? Rule::Mapping : Rule::Error;
    return Rule::Other;
}

int& Converter::depth_of_thread() { return g_depth; }

bool Converter::too_deep() { return fault(std::string(brelvo_core::kNestingFault)); }

// Renders the pending interpreter error as "TypeName: text". Interrupts, exits and memory
// exhaustion are not faults of the value and stay pending as they are.
bool Converter::interpreter_error() {
    if (!PyErr_Occurred()) return fault("SystemError: error return without exception set");
    // Interrupts and exits do not derive from Exception, so the first test catches them.
    // MemoryError does derive from it and needs its own test. `passthrough` tells to_json_value to
    // leave the pending exception alone instead of raising one from `message`.
    if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) {
        passthrough = true;
        return false;
    }
    PyObject* type = nullptr;
    PyObject* value = nullptr;
    PyObject* trace = nullptr;
    PyErr_Fetch(&type, &value, &trace);
    PyErr_NormalizeException(&type, &value, &trace);
    // PyErr_Fetch hands over ownership of all three references; the Refs release them on return.
    // `type` stays usable below because `t` holds it.
    Ref t(type), v(value), tb(trace);
    std::string text;
    Ref name(PyObject_GetAttrString(type, "__qualname__"));
    if (!name || !PyUnicode_Check(name.get()) || !utf8_into(name.get(), text)) text.clear();
    // Reading the name may itself raise; that exception is dropped and the name becomes "unknown".
    // Ordinarily ValueError("bad") ends as "ValueError: bad".
    PyErr_Clear();
    if (text.empty()) text = "unknown";
    text += ": ";
    if (auto s = v ? str_of(v.get()) : std::optional<std::string>()) text += *s;
    else text += "<exception str() failed>";
    return fault(std::move(text));
}

// The interpreter's refusal of a container changed while it is walked, as a fault.
bool Converter::changed_while_read(const char* what) {
    // Raised and rendered at once, so that the message has the form of a real interpreter error:
    // "RuntimeError: Set changed size during iteration".
    PyErr_SetString(PyExc_RuntimeError, what);
    return interpreter_error();
}

ListWalk Converter::walk_list(PyObject* items) {
    PyTypeObject* type = Py_TYPE(items);
    // What is not a list is measured as a tuple, so `items` must be one of the two. The exact
    // types are tested first, which spares them the subclass check.
    const bool is_list = type == &PyList_Type || (type != &PyTuple_Type && PyList_Check(items));
    return ListWalk{items, is_list, is_list ? PyList_Size(items) : PyTuple_Size(items)};
}

bool Converter::begin(SequenceWalk& walk, PyObject* seq) {
    // The length is asked twice because __len__ may be Python code with changing answers: 3 and
    // then 4 is refused with "expected sequence of length 3, got 4". After that the size is fixed,
    // so items added during the walk are not read.
    const Py_ssize_t first = PyObject_Size(seq);
    if (first < 0) return interpreter_error();
    const Py_ssize_t second = PyObject_Size(seq);
    if (second < 0) return interpreter_error();
    if (first != second) return fault(length_changed(first, second));
    walk = SequenceWalk{seq, second, 0};
    return true;
}

bool Converter::begin(MappingWalk& walk, PyObject* map) {
    // Keys and values are fetched as two separate collections and paired by position. A reported
    // size beyond the keys fetched ends in the fault of the failed item access.
    walk.keys = Ref(PyMapping_Keys(map));
    if (!walk.keys) return interpreter_error();
    walk.values = Ref(PyMapping_Values(map));
    if (!walk.values) return interpreter_error();
    walk.size = PyMapping_Size(map);
    if (walk.size < 0) return interpreter_error();
    walk.i = 0;
    return true;
}

// A list whose length changed while an item was converted is refused (one that grew at every
// item would be walked without end).
bool Converter::unchanged(ListWalk& walk) {
    // convert_rest sets the flag only after a conversion that may have run Python code, so a list
    // of exact scalars is not measured again. A tuple cannot change its length.
    if (!walk.recheck) return true;
    walk.recheck = false;
    if (!walk.is_list) return true;
    const Py_ssize_t now = PyList_Size(walk.items);
    if (now != walk.size) return fault(length_changed(walk.size, now));
    return true;
}

// Returns 1 with an item, 0 at the end and -1 once a fault is recorded. Since -1 is not 0, the
// callers' loops enter their body on it and must test for it first.
int Converter::next(SequenceWalk& walk, Ref& item) {
    if (walk.i >= walk.size) return 0;
    item = Ref(PySequence_GetItem(walk.seq, walk.i));
    if (!item) return interpreter_error(), -1;
    ++walk.i;
    return 1;
}

int Converter::next(MappingWalk& walk, Ref& key) {
    if (walk.i >= walk.size) return 0;
    key = Ref(PySequence_GetItem(walk.keys.get(), walk.i));
    if (!key) return interpreter_error(), -1;
    ++walk.i;
    return 1;
}

bool Converter::value_of(MappingWalk& walk, Ref& value) {
    // next has already moved `i` on, so the value of the key just read is one place back: after
    // the first key `i` is 1 and its value is at 0. Calling this before next would ask for
    // position -1.
    value = Ref(PySequence_GetItem(walk.values.get(), walk.i - 1));
    return value || interpreter_error();
}

bool Converter::key_text(PyObject* key, std::string& out) {
    // Keys are not turned into text: the int key 1 is refused rather than becoming "1". A str
    // subclass is accepted.
    if (!PyUnicode_Check(key)) return fault("unexpected type: " + cannot_convert(key, "str"));
    if (!utf8_into(key, out)) return interpreter_error();
    return true;
}

// key_text for a key borrowed from a dict, held while it is read.
bool Converter::held_key_text(PyObject* key, std::string& out) {
    Ref held = Ref::borrowed(key);
    return key_text(held.get(), out);
}

bool Converter::convert_rest(DictWalk& walk, JsonObject& members) {
    // An exact dict with only exact str keys cannot hold the same text twice, so merging is
    // skipped for it. A str subclass with its own equality may sit beside a key of the same text,
    // so one such key turns merging on.
    bool plain_keys = Py_TYPE(walk.dict) == &PyDict_Type;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    for (int more; (more = next(walk, key, value)) != 0;) {
        if (more < 0) return false;
        // Both are borrowed from a dict that a callback may change. Exact str keys and
        // exact scalar values convert without running Python code, so only the others are
        // held while they convert.
        JsonMember& member = members.emplace_back();
        if (Py_TYPE(key) == &PyUnicode_Type) {
            if (!exact_key_text(key, member.first)) return interpreter_error();
        } else {
            // Refused before the key is read, since a key of another type than exact str is not a
            // plain value.
            if (plain_only) return fault("not a plain value");
            if (!held_key_text(key, member.first)) return false;
            plain_keys = false;
        }
        if (exact_scalar(value)) {
            if (!convert_scalar(value, member.second)) return false;
            continue;
        }
        Ref v = Ref::borrowed(value);
        if (!convert(v.get(), member.second)) return false;
        // Tells the walk to check the dict again before it goes on, because the conversion may
        // have changed it. The scalar branch above skips this, as it runs no Python code.
        walk.recheck = true;
    }
    if (!plain_keys) brelvo_core::merge_repeated_keys(members);
    return true;
}

bool Converter::convert_rest(ListWalk& walk, JsonArray& items) {
    PyObject* item = nullptr;
    for (int more; (more = next(walk, item)) != 0;) {
        if (more < 0) return false;
        // `slot` stays valid while the item converts: nested values go into containers of their
        // own, and this array grows again only on the next round.
        JsonValue& slot = items.emplace_back();
        if (exact_scalar(item)) {
            if (!convert_scalar(item, slot)) return false;
            continue;
        }
        // Converting anything else may run Python code that changes the list: the item is
        // held while it converts.
        Ref held = Ref::borrowed(item);
        if (!convert(held.get(), slot)) return false;
        walk.recheck = true;
    }
    return true;
}

bool Converter::convert_rest(SequenceWalk& walk, JsonArray& items) {
    Ref item;
    for (int more; (more = next(walk, item)) != 0;) {
        // `item` owns its reference, so it needs no extra hold while it converts.
        if (more < 0 || !convert(item.get(), items.emplace_back())) return false;
    }
    return true;
}

bool Converter::convert_rest(MappingWalk& walk, JsonObject& members) {
    Ref key, value;
    for (int more; (more = next(walk, key)) != 0;) {
        if (more < 0) return false;
        JsonMember& member = members.emplace_back();
        // The key is judged before its value is fetched, so a bad key is the fault reported when
        // both are bad.
        if (!key_text(key.get(), member.first) || !value_of(walk, value)) return false;
        if (!convert(value.get(), member.second)) return false;
    }
    // Merged without a test, because a mapping's own keys method may return the same key twice.
    brelvo_core::merge_repeated_keys(members);
    return true;
}

bool Converter::convert_int(PyObject* obj, JsonValue& out) {
    brelvo_core::JsonNumber n;
    switch (int_number(obj, n)) {
        case IntFit::Fits:
            // The sign picks the stored type: 5 is kept as unsigned, -5 as signed.
            if (n.kind == brelvo_core::JsonNumber::Kind::UInt) out.v = n.u;
            else out.v = n.i;
            return true;
        case IntFit::Error: return interpreter_error();
        case IntFit::Above: {
            // An int that does not fit 64 bits is refused either way; the limit only selects the
            // message. 2**64 is below it and gives "JSON number out of range", 2**128 gives the
            // OverflowError text.
            PyObject* limit = cached_long(g_two_pow_128, "340282366920938463463374607431768211456");
            if (limit == nullptr) return interpreter_error();
            int below = PyObject_RichCompareBool(obj, limit, Py_LT);
            if (below < 0) return interpreter_error();
            if (below) return fault("JSON number out of range");
            return fault("OverflowError: int too big to convert");
        }
        case IntFit::Below: break;
    }
    // The same split for negative numbers, with the limit itself on the near side: -2**63 - 1 and
    // -2**127 are "out of range", -2**127 - 1 is "too big to convert".
    PyObject* limit = cached_long(g_minus_two_pow_127, "-170141183460469231731687303715884105728");
    if (limit == nullptr) return interpreter_error();
    int within = PyObject_RichCompareBool(obj, limit, Py_GE);
    if (within < 0) return interpreter_error();
    if (within) return fault("JSON number out of range");
    return fault("OverflowError: int too big to convert");
}

// A schema name (a cell's tag, an enumeration's name) is known by its identity.
bool Converter::convert_text(PyObject* obj, JsonValue& out) {
    std::string& text = out.v.emplace<std::string>();
    // An empty view means the text is not a known name; an empty str also goes on to utf8_into.
    if (const std::string_view name = interned_text(obj); !name.empty()) {
        put_text(text, name);
        return true;
    }
    if (!utf8_into(obj, text)) return interpreter_error();
    return true;
}

// An exact scalar, which matches one rule and whose conversion runs no Python code.
bool Converter::convert_scalar(PyObject* obj, JsonValue& out) {
    // The caller must have checked exact_scalar. The last branch takes what is left for a bool and
    // compares it with True, so an object of another type would silently become false.
    PyTypeObject* type = Py_TYPE(obj);
    if (type == &PyUnicode_Type) return convert_text(obj, out);
    if (type == &PyFloat_Type) {
        put_float(out, PyFloat_AsDouble(obj));
        return true;
    }
    if (type == &PyLong_Type) return convert_int(obj, out);
    if (obj == Py_None) out.v = JsonNull{};
    else out.v = obj == Py_True;
    return true;
}

bool Converter::convert_set(PyObject* obj, JsonValue& out) {
    Ref iter(PyObject_GetIter(obj));
    if (!iter) return interpreter_error();
    JsonArray items;
    // A negative size is no fault by itself: its exception is cleared and the set is walked
    // without a reservation.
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
    // Built aside and moved in only when complete, so a failed set leaves `out` as it was. The
    // items keep the set's iteration order.
    out.v = std::move(items);
    return true;
}

bool Converter::convert(PyObject* obj, JsonValue& out) {
    PyTypeObject* type = Py_TYPE(obj);
    // The exact types are settled without rule_of, which would give them the same rules after more
    // tests.
    if (exact_scalar(obj)) return convert_scalar(obj, out);
    if (type == &PyDict_Type) return convert_by(Rule::Dict, obj, out);
    if (type == &PyList_Type || type == &PyTuple_Type) return convert_by(Rule::List, obj, out);
    // What is left is a subclass or another kind of object, whose conversion may run Python code;
    // a plain_only conversion stops before that.
    if (plain_only) return fault("not a plain value");
    return convert_by(rule_of(obj), obj, out);
}

// Each container is built in place: a failure leaves a partial tree in `out`, which the
// caller discards.
bool Converter::convert_by(Rule rule, PyObject* obj, JsonValue& out) {
    // Scalars and refused types are finished in this first switch and do not count towards the
    // depth.
    switch (rule) {
        case Rule::None: out.v = JsonNull{}; return true;
        case Rule::Bool: out.v = obj == Py_True; return true;
        case Rule::Int: return convert_int(obj, out);
        case Rule::Str: return convert_text(obj, out);
        case Rule::Bytes: return fault("invalid type: byte array, expected any valid JSON value");
        case Rule::ByteArray: return fault("unexpected type: " + cannot_convert(obj, "bytes"));
        case Rule::Float: {
            double d = PyFloat_AsDouble(obj);
            // -1.0 is also a proper value, so only a pending exception makes it a failure.
            if (d == -1.0 && PyErr_Occurred()) return interpreter_error();
            put_float(out, d);
            return true;
        }
        case Rule::Other: return fault("unsupported type " + type_qualname(obj));
        case Rule::Error: return interpreter_error();
        default: break;
    }
    // Each container passes here once before its items are converted: [[1]] enters twice, the 1
    // not at all. The guard lives until this call returns, so the nested conversions run under the
    // raised depth.
    if (!enter()) return false;
    DepthGuard guard(depth);
    switch (rule) {
        case Rule::List: {
            ListWalk walk = walk_list(obj);
            // Tested before the cast below, which would turn -1 into a huge reservation.
            if (walk.size < 0) return interpreter_error();
            JsonArray& items = out.v.emplace<JsonArray>();
            // Reserved in full, because the interpreter itself counts lists and tuples; a Sequence
            // reports its own length and gets the capped reservation.
            items.reserve(static_cast<std::size_t>(walk.size));
            return convert_rest(walk, items);
        }
        case Rule::Dict: {
            DictWalk walk = walk_dict(obj);
            JsonObject& members = out.v.emplace<JsonObject>();
            members.reserve(static_cast<std::size_t>(walk.size));
            return convert_rest(walk, members);
        }
        case Rule::Set: return convert_set(obj, out);
        case Rule::Sequence: {
            SequenceWalk walk;
            if (!begin(walk, obj)) return false;
            JsonArray& items = out.v.emplace<JsonArray>();
            items.reserve(trusted_reserve(walk.size));
            return convert_rest(walk, items);
        }
        // Only Mapping is left at this point. A new container rule without a case of its own would
        // be walked as a mapping.
        default: {  // Rule::Mapping
            MappingWalk walk;
            if (!begin(walk, obj)) return false;
            JsonObject& members = out.v.emplace<JsonObject>();
            members.reserve(trusted_reserve(walk.size));
            return convert_rest(walk, members);
        }
    }
}

IntFit int_number(PyObject* obj, brelvo_core::JsonNumber& out) {
    using Number = brelvo_core::JsonNumber;
    // Tries signed 64 bits first, then unsigned. 2**63 overflows the first and fits the second;
    // 2**64 overflows both and is Above; -2**63 - 1 overflows downwards and is Below. Only Error
    // leaves an exception pending.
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
    // The failure value equals 2**64 - 1, which is a proper result, so the pending exception
    // decides.
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return IntFit::Error;
        PyErr_Clear();
        return IntFit::Above;
    }
    out.kind = Number::Kind::UInt;
    out.u = u;
    return IntFit::Fits;
}

// Shared by the converter and ListWatch, so that a changed length reads the same from both.
std::string length_changed(Py_ssize_t first, Py_ssize_t second) {
    return "expected sequence of length " + std::to_string(first) + ", got " + std::to_string(second);
}

PyResult<brelvo_core::JsonValue> to_json_value(PyObject* obj) {
    Converter converter;
    JsonValue out;
    if (converter.convert(obj, out)) return out;
    // Two kinds of failure leave here: an interrupt, an exit or memory exhaustion stays pending
    // untouched, and the other faults become a BrelvoError with the converter's message. The
    // drop_conversion_fault helper of the typed tables depends on this difference.
    if (converter.passthrough) return py_err();
    return errors::schema_violation(std::move(converter.message));
}

}  // namespace brelvo_py
