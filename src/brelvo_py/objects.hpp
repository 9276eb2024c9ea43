// Python objects as a source of the one decoder (brelvo_core/decode/): a workbook, a sheet, a
// row or the input of write_rows is decoded while it is read, item by item, through the
// length, item and mapping protocols where it is not made of lists and dicts, without the tree
// the converter would build first.
//
// What it gives must be what converting the whole object and decoding the tree gives, fault
// for fault, with the object's own methods called as often and in the same order: every
// conversion fault of the object comes before any decoding fault. So the source reads each
// value by the converter's rules, in its order and through its walks (to_json.hpp), and
// converts what the decoder passes over. A conversion fault ends the read. At a decoding fault
// the rest of the object is converted, from the innermost container open out to the root, and
// a conversion fault met there is the one reported.
//
// While no Python code has run (only the exact built-in types were met), the first fault of
// either kind ends the read with nothing observable done, and the caller converts the object
// and decodes the tree, which costs the common road nothing. What the source does not read
// item by item (subclasses of list, tuple and dict, sets, a dict with a key that is not an
// exact str, a mapping whose keys are not plain, a cell whose tag is not plain once code has
// run) is converted where it stands and decoded from its own tree.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_py/binding.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/names.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace decode = brelvo_core::decode;

// A cursor open over a container read item by item, chained from the innermost.
struct OpenCursor {
    OpenCursor* below = nullptr;
    void* cursor = nullptr;
    bool (*convert_rest)(void* cursor) = nullptr;  // converts what the cursor has not read
    bool (*prepare)(void* cursor) = nullptr;       // readies it for code to run (see PyRead)
    bool superseded = false;                       // a cursor over the same array took over
};

// The state of one decoding of Python objects.
struct PyRead {
    Converter conv;
    OpenCursor* top = nullptr;
    bool ran_code = false;           // Python code may have run: the read cannot be given up
    bool given_up = false;           // ended before any code ran: the caller converts
    bool conversion_failed = false;  // `conv` holds the fault
    std::string text;                // a name or skipped text read by value, until the next

    PyRead() = default;
    PyRead(const PyRead&) = delete;
    PyRead& operator=(const PyRead&) = delete;

    // Before Python code may first run. From then on the read cannot be given up, and the
    // containers open must stand what code can do: their values at hand are held, and a dict
    // read so far without a look at all its keys must show only exact strs (another key, of a
    // str subclass, may share its text with one beside it, which the converter merges). False
    // when the read is given up instead.
    bool will_run_code() {
        if (ran_code) return true;
        for (OpenCursor* c = top; c != nullptr; c = c->below)
            if (!c->prepare(c->cursor)) return give_up();
        ran_code = true;
        return true;
    }

    // After `conv` failed.
    bool conversion_fault() {
        if (!ran_code && !conv.passthrough) given_up = true;
        else conversion_failed = true;
        return false;
    }
    // The pending interpreter error (of reading a text) as the conversion fault.
    bool interpreter_fault() {
        conv.interpreter_error();
        return conversion_fault();
    }
    template <class P, class Make>
    bool decode_fault(P& p, Make&& make) {
        if (!ran_code) return give_up();
        brelvo_core::fail(p, make);
        return convert_rest();
    }
    // After a fault that the decoder composed on a tree.
    bool tree_fault() { return ran_code ? convert_rest() : give_up(); }
    bool give_up() {
        given_up = true;
        return false;
    }

    void push(OpenCursor& link, void* cursor, bool (*rest)(void*), bool (*prepare)(void*)) {
        link = OpenCursor{top, cursor, rest, prepare, false};
        top = &link;
    }
    void pop(OpenCursor& link) { top = link.below; }

private:
    // The rest of the object converted once a decoding fault is held: it stands unless a
    // conversion fault comes after it.
    bool convert_rest() {
        for (OpenCursor* c = top; c != nullptr; c = c->below) {
            if (!c->superseded && !c->convert_rest(c->cursor)) {
                conversion_failed = true;
                break;
            }
        }
        return false;
    }
};

// Sets the thread's depth while it lives: a cursor converts its rest at its own depth, the
// cursors inside it still counted.
struct AtDepth {
    AtDepth(int& depth, int at) : depth_(depth), saved_(depth) { depth_ = at; }
    ~AtDepth() { depth_ = saved_; }
    AtDepth(const AtDepth&) = delete;
    AtDepth& operator=(const AtDepth&) = delete;
    int& depth_;
    int saved_;
};

// What a value holds beyond its object: a sequence's walk begun, a mapping's lists, or the
// tree of an object converted where it stands.
struct PyNode {
    SequenceWalk seq;
    MappingWalk map;
    brelvo_core::JsonValue tree;
};

// A mapping read item by item: its keys, taken once, are strs of distinct texts in a list that
// no one else holds (a mapping that hands out its own list could change it while it is read).
inline bool plain_keys(const MappingWalk& walk) {
    PyObject* keys = walk.keys.get();
    if (Py_REFCNT(keys) != 1 || !PyList_Check(keys) || PyList_Size(keys) < walk.size) return false;
    std::vector<std::string> texts(static_cast<std::size_t>(walk.size));
    for (Py_ssize_t i = 0; i < walk.size; ++i) {
        PyObject* key = PyList_GetItem(keys, i);
        if (key == nullptr || !PyUnicode_Check(key) || !utf8_into(key, texts[static_cast<std::size_t>(i)])) {
            PyErr_Clear();
            return false;
        }
    }
    std::sort(texts.begin(), texts.end());
    return std::adjacent_find(texts.begin(), texts.end()) == texts.end();
}

// Whether every key of a dict is an exact str: another (a str subclass) may share its text with
// one beside it, which the converter merges.
inline bool exact_keys(PyObject* dict) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value))
        if (Py_TYPE(key) != &PyUnicode_Type) return false;
    return true;
}

template <class Rules>
struct PySource {
    enum class Shape : std::uint8_t { Scalar, Dict, List, Sequence, Mapping, Tree, Failed };
    using Tree = decode::TreeSource<Rules>;

    PyRead* r;
    PyObject* o = nullptr;               // held by whoever handed it over
    brelvo_core::JsonValue* v = nullptr;  // Tree: the value in a tree
    PyNode* node = nullptr;
    std::unique_ptr<PyNode> owned;
    decode::Kind k = decode::Kind::Other;
    Shape shape = Shape::Failed;

    explicit PySource(PyRead* read, PyObject* obj = nullptr) : r(read), o(obj) {}

    // The value `o`, told apart by the converter's rules at the moment the decoder reaches it.
    static PySource of(PyRead* r, PyObject* o) {
        PySource s(r, o);
        PyTypeObject* type = Py_TYPE(o);
        if (type == &PyUnicode_Type) s.is(decode::Kind::String, Shape::Scalar);
        else if (type == &PyLong_Type) s.is(decode::Kind::Number, Shape::Scalar);
        else if (type == &PyFloat_Type) s.is(float_is_null(PyFloat_AsDouble(o)) ? decode::Kind::Null : decode::Kind::Number, Shape::Scalar);
        else if (o == Py_None) s.is(decode::Kind::Null, Shape::Scalar);
        else if (o == Py_True || o == Py_False) s.is(decode::Kind::Bool, Shape::Scalar);
        else if (type == &PyDict_Type) s.is(decode::Kind::Object, Shape::Dict);
        else if (type == &PyList_Type || type == &PyTuple_Type) s.is(decode::Kind::Array, Shape::List);
        else s.classify_other();
        return s;
    }
    // A value of a tree.
    static PySource at(PyRead* r, brelvo_core::JsonValue* v) {
        PySource s(r);
        s.v = v;
        s.is(Tree{v}.kind(), Shape::Tree);
        return s;
    }

    decode::Kind kind() const { return k; }

    template <class P>
    bool null(P&) {
        return true;
    }
    template <class P>
    bool boolean(P& p, bool& out) {
        if (v != nullptr) return Tree{v}.boolean(p, out);
        out = o == Py_True;
        return true;
    }
    template <class P>
    bool number(P& p, brelvo_core::JsonNumber& out) {
        if (v != nullptr) return Tree{v}.number(p, out);
        if (PyFloat_Check(o)) {
            out.kind = brelvo_core::JsonNumber::Kind::Float;
            out.f = PyFloat_AsDouble(o);
            return true;
        }
        if (int_number(o, out) == IntFit::Fits) return true;
        PyErr_Clear();
        brelvo_core::JsonValue converted;  // the converter's fault of this int
        r->conv.convert(o, converted);
        return r->conversion_fault();
    }
    template <class P>
    bool text(P& p, std::string& out) {
        if (v != nullptr) return Tree{v}.text(p, out);
        return utf8_into(o, out) || r->interpreter_fault();
    }
    template <class P>
    bool name(P& p, decode::Names names, int& slot, std::string_view& text) {
        if (v != nullptr) return Tree{v}.name(p, names, slot, text);
        return match_name(names, o, r->text, slot, text) || r->interpreter_fault();
    }
    // A scalar is read as it would be kept; anything else must convert as a whole.
    template <class P>
    bool skip(P& p) {
        if (v != nullptr) return true;
        switch (shape) {
            case Shape::Failed: return false;
            case Shape::Scalar:
                if (k == decode::Kind::String) return utf8_into(o, r->text) || r->interpreter_fault();
                if (k == decode::Kind::Number) {
                    brelvo_core::JsonNumber n;
                    return number(p, n);
                }
                return true;
            default: {
                brelvo_core::JsonValue converted;
                return convert_here(converted) || r->conversion_fault();
            }
        }
    }

    // A fault that shows the value is composed on its tree.
    template <class P>
    bool refuse(P& p, std::string_view expected) {
        return on_tree(true, [&](Tree t) { return t.refuse(p, expected); });
    }
    template <class P, class Make>
    bool refuse_with(P& p, Make&& make) {
        return on_tree(true, [&](Tree t) { return t.refuse_with(p, make); });
    }
    template <class P>
    bool not_a_variant(P& p) {
        return on_tree(true, [&](Tree t) { return t.not_a_variant(p); });
    }
    // The one-member object of an enumeration is read from its tree.
    template <class P>
    bool variant_object(P& p, decode::Names names, std::span<const std::string_view> keys, int& slot) {
        return on_tree(false, [&](Tree t) { return t.variant_object(p, names, keys, slot); });
    }
    template <class P, class Make>
    bool fault(P& p, Make&& make) {
        if (v == nullptr) return r->decode_fault(p, make);
        Tree{v}.fault(p, make);
        return r->tree_fault();
    }

    // Once code has run, a cell in object form whose tag is not plain is converted where it
    // stands: finding its tag reads ahead of the converter's order, which faults must not.
    PySource<decode::CellRules> cell_rules() const {
        PySource<decode::CellRules> cell(r, o);
        cell.v = v;
        cell.node = node;
        cell.is(k, static_cast<typename PySource<decode::CellRules>::Shape>(shape));
        if (!r->ran_code || (shape != Shape::Dict && shape != Shape::Mapping) || plain_tag()) return cell;
        cell.owned = std::make_unique<PyNode>();
        if (!const_cast<PySource*>(this)->convert_here(cell.owned->tree)) {
            cell.is(decode::Kind::Other, PySource<decode::CellRules>::Shape::Failed);
            r->conversion_fault();
            return cell;
        }
        cell.node = cell.owned.get();
        cell.v = &cell.node->tree;
        cell.is(decode::TreeSource<decode::CellRules>{cell.v}.kind(), PySource<decode::CellRules>::Shape::Tree);
        return cell;
    }

    struct Object {
        OpenCursor link;
        PyRead* r;
        Shape over;
        std::optional<typename Tree::Object> tree;
        std::unique_ptr<PyNode> own;  // a dict converted where it stands
        PyObject* dict = nullptr;
        DictWalk walk{};
        MappingWalk* map = nullptr;
        Ref held;                    // the value at hand, when reading it may run code
        PyObject* current = nullptr;
        bool taken = false;
        bool scalar = true;
        bool counted = false;
        bool scanning = false;  // for a cell's tag, ahead of the converter's order
        bool keys_seen = false;  // all keys of the dict are known to be exact strs
        int own_depth = 0;
        Py_ssize_t read_from = 0;  // the position before the member at hand
        Py_ssize_t left_out = -1;  // the position after a member passed over (a cell's tag)
        std::string key_text;

        explicit Object(const PySource& s) : r(s.r), over(s.shape) {
            if (s.v != nullptr) {
                tree.emplace(Tree{s.v});
                return;
            }
            dict = s.o;
            if (over == Shape::Mapping) map = &s.node->map;
            r->push(link, this, &Object::rest_of, &Object::prepare);
        }
        ~Object() {
            if (!tree) r->pop(link);
            if (counted) --r->conv.depth;
        }
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

        template <class P>
        bool open(P& p) {
            if (tree) return tree->open(p);
            if (over == Shape::Dict) {
                keys_seen = r->ran_code;
                if (keys_seen && !exact_keys(dict)) {
                    r->pop(link);
                    own = std::make_unique<PyNode>();
                    if (!r->conv.convert(dict, own->tree)) return r->conversion_fault();
                    tree.emplace(Tree{&own->tree});
                    return tree->open(p);
                }
                if (!r->conv.enter()) return r->conversion_fault();
                walk = r->conv.walk_dict(dict);
            }
            own_depth = ++r->conv.depth;
            counted = true;
            return true;
        }
        template <class P>
        int next(P& p, decode::Names names, int& slot, std::string_view& key) {
            if (tree) return tree->next(p, names, slot, key);
            scanning = names.data() == decode::kTagKey.names.data();
            for (;;) {
                if (current != nullptr && !scalar && over == Shape::Dict) walk.recheck = true;
                current = nullptr;
                if (over == Shape::Dict) {
                    read_from = walk.pos;
                    PyObject* k = nullptr;
                    PyObject* value = nullptr;
                    const int more = r->conv.next(walk, k, value);
                    if (more <= 0) return more < 0 ? (r->conversion_fault(), -1) : 0;
                    if (walk.pos == left_out) continue;
                    if (Py_TYPE(k) != &PyUnicode_Type) [[unlikely]] {
                        if (!keys_seen && !r->ran_code) return r->give_up(), -1;
                        // Put in by code while the dict is read: by the converter's rule.
                        if (!r->conv.key_text(k, key_text)) return r->conversion_fault(), -1;
                        key = key_text;
                        slot = decode::index_of(names, key);
                    } else if (!match_name(names, k, key_text, slot, key)) {
                        return r->interpreter_fault(), -1;
                    }
                    scalar = exact_scalar(value);
                    held = scalar || !r->ran_code ? Ref() : Ref::borrowed(value);
                    current = value;
                } else {
                    read_from = map->i;
                    Ref k;
                    const int more = r->conv.next(*map, k);
                    if (more <= 0) return more < 0 ? (r->conversion_fault(), -1) : 0;
                    if (map->i == left_out) continue;
                    if (!match_name(names, k.get(), key_text, slot, key)) return r->interpreter_fault(), -1;
                    if (!r->conv.value_of(*map, held)) return r->conversion_fault(), -1;
                    scalar = false;
                    current = held.get();
                }
                taken = false;
                return 1;
            }
        }
        // Starts again from the first member; the one just read is passed over. (When it was
        // the first, the members after it are the ones left.)
        void restart_without_current() {
            if (tree) return tree->restart_without_current();
            if (read_from == 0) return;
            current = nullptr;
            if (over == Shape::Dict) {
                left_out = walk.pos;
                walk.pos = 0;
                walk.count = 0;
            } else {
                left_out = map->i;
                map->i = 0;
            }
        }
        template <class P>
        bool colon(P&) {
            return true;
        }
        PySource value() {
            if (tree) return PySource::at(r, tree->value().v);
            taken = true;
            // A tag that is not a plain str is refused: reading it now, before the members
            // ahead of it, must run no code.
            if (scanning && !r->ran_code && Py_TYPE(current) != &PyUnicode_Type) {
                r->give_up();
                return PySource(r);
            }
            return PySource::of(r, current);
        }
        void close() {
            if (tree) tree->close();
        }
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            if (!tree) return r->decode_fault(p, make);
            tree->fault(p, make);
            return r->tree_fault();
        }
        template <class P, class Make>
        bool fault_closed(P& p, Make&& make) {
            if (!tree) return r->decode_fault(p, make);
            tree->fault_closed(p, make);
            return r->tree_fault();
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }

        static bool prepare(void* cursor) {
            Object& c = *static_cast<Object*>(cursor);
            if (c.over == Shape::Dict && !c.keys_seen) {
                if (!exact_keys(c.dict)) return false;
                c.keys_seen = true;
            }
            if (c.current != nullptr && !c.held) c.held = Ref::borrowed(c.current);
            return true;
        }
        static bool rest_of(void* cursor) {
            Object& c = *static_cast<Object*>(cursor);
            Converter& conv = c.r->conv;
            const AtDepth at(conv.depth, c.own_depth);
            if (c.current != nullptr) {
                brelvo_core::JsonValue converted;
                if (!c.taken && !conv.convert(c.current, converted)) return false;
                if (!c.scalar && c.over == Shape::Dict) c.walk.recheck = true;
            }
            brelvo_core::JsonObject rest;
            return c.over == Shape::Dict ? conv.convert_rest(c.walk, rest) : conv.convert_rest(*c.map, rest);
        }
    };

    struct Array {
        OpenCursor link;
        PyRead* r;
        Shape over;
        std::optional<typename Tree::Array> tree;
        PyObject* items = nullptr;
        ListWalk list{};
        SequenceWalk seq{};
        Ref held;
        PyObject* current = nullptr;
        bool taken = false;
        bool scalar = true;
        bool counted = false;
        bool continuing = false;
        int own_depth = 0;
        Py_ssize_t from;

        // `first`: the elements before it were read by the cursor open over the same array
        // (a cell's tag), which this one continues: it takes over that cursor's walk and its
        // place among the open cursors.
        Array(const PySource& s, decode::Settle settle, std::size_t first = 0)
            : r(s.r), over(s.shape), from(static_cast<Py_ssize_t>(first)) {
            if (s.v != nullptr) {
                tree.emplace(Tree{s.v}, settle, first);
                return;
            }
            items = s.o;
            if (first > 0) {
                Array& before = *static_cast<Array*>(r->top->cursor);
                list = before.list;
                seq = before.seq;
                own_depth = before.own_depth;
                before.link.superseded = true;
                continuing = true;
            } else if (over == Shape::Sequence) {
                seq = s.node->seq;
            }
            r->push(link, this, &Array::rest_of, &Array::prepare);
        }
        ~Array() {
            if (!tree) r->pop(link);
            if (counted) --r->conv.depth;
        }
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;

        template <class P>
        bool open(P& p) {
            if (tree) return tree->open(p);
            if (continuing) return true;
            if (over == Shape::List) {
                if (!r->conv.enter()) return r->conversion_fault();
                list = r->conv.walk_list(items);
            }
            own_depth = ++r->conv.depth;
            counted = true;
            return true;
        }
        template <class P>
        int next(P& p) {
            if (tree) return tree->next(p);
            if (current != nullptr && !scalar && over == Shape::List) list.recheck = true;
            current = nullptr;
            if (over == Shape::List) {
                PyObject* item = nullptr;
                const int more = r->conv.next(list, item);
                if (more <= 0) return more < 0 ? (r->conversion_fault(), -1) : 0;
                scalar = exact_scalar(item);
                held = scalar || !r->ran_code ? Ref() : Ref::borrowed(item);
                current = item;
            } else {
                const int more = r->conv.next(seq, held);
                if (more <= 0) return more < 0 ? (r->conversion_fault(), -1) : 0;
                scalar = false;
                current = held.get();
            }
            taken = false;
            return 1;
        }
        PySource value() {
            if (tree) return PySource::at(r, tree->value().v);
            taken = true;
            return PySource::of(r, current);
        }
        void close() {
            if (tree) tree->close();
        }
        std::size_t size() const {
            if (tree) return tree->size();
            const Py_ssize_t n = over == Shape::List ? list.size : seq.size;
            return n > from ? static_cast<std::size_t>(n - from) : 0;
        }
        std::size_t size_hint() const { return size(); }
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            if (!tree) return r->decode_fault(p, make);
            tree->fault(p, make);
            return r->tree_fault();
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }
        template <class P>
        bool end_record(P& p, std::size_t fields) {
            if (tree) return tree->end_record(p, fields) || r->tree_fault();
            if (over == Shape::List && current != nullptr && !scalar) list.recheck = true;
            current = nullptr;
            if (over == Shape::List && !r->conv.unchanged(list)) return r->conversion_fault();
            if (size() <= fields) return true;
            return r->decode_fault(p, [&] { return brelvo_core::invalid_length(size(), Rules::too_long(fields)); });
        }

        static bool prepare(void* cursor) {
            Array& c = *static_cast<Array*>(cursor);
            if (c.current != nullptr && !c.held) c.held = Ref::borrowed(c.current);
            return true;
        }
        static bool rest_of(void* cursor) {
            Array& c = *static_cast<Array*>(cursor);
            Converter& conv = c.r->conv;
            const AtDepth at(conv.depth, c.own_depth);
            if (c.current != nullptr) {
                brelvo_core::JsonValue converted;
                if (!c.taken && !conv.convert(c.current, converted)) return false;
                if (!c.scalar && c.over == Shape::List) c.list.recheck = true;
            }
            brelvo_core::JsonArray rest;
            return c.over == Shape::List ? conv.convert_rest(c.list, rest) : conv.convert_rest(c.seq, rest);
        }
    };

    void is(decode::Kind kind, Shape how) {
        k = kind;
        shape = how;
    }

private:
    // Every rule after the exact built-in types. Reading any of them may run Python code.
    void classify_other() {
        if (!r->will_run_code()) return is(decode::Kind::Other, Shape::Failed);
        Converter& conv = r->conv;
        const Rule rule = rule_of(o);
        switch (rule) {
            case Rule::Bool: return is(decode::Kind::Bool, Shape::Scalar);
            case Rule::Int: return is(decode::Kind::Number, Shape::Scalar);
            case Rule::Str: return is(decode::Kind::String, Shape::Scalar);
            case Rule::Float: {
                const double d = PyFloat_AsDouble(o);
                return is(float_is_null(d) ? decode::Kind::Null : decode::Kind::Number, Shape::Scalar);
            }
            case Rule::Sequence:
            case Rule::Mapping: {
                const bool sequence = rule == Rule::Sequence;
                owned = std::make_unique<PyNode>();
                node = owned.get();
                if (!conv.enter()) return failed();
                DepthGuard guard(conv.depth);
                if (sequence) {
                    if (!conv.begin(node->seq, o)) return failed();
                    return is(decode::Kind::Array, Shape::Sequence);
                }
                if (!conv.begin(node->map, o)) return failed();
                if (plain_keys(node->map)) return is(decode::Kind::Object, Shape::Mapping);
                if (!conv.convert_rest(node->map, node->tree.v.template emplace<brelvo_core::JsonObject>())) return failed();
                v = &node->tree;
                return is(decode::Kind::Object, Shape::Tree);
            }
            case Rule::Error: conv.interpreter_error(); return failed();
            default: {
                owned = std::make_unique<PyNode>();
                node = owned.get();
                if (!conv.convert_by(rule, o, node->tree)) return failed();
                v = &node->tree;
                return is(Tree{v}.kind(), Shape::Tree);
            }
        }
    }
    void failed() {
        is(decode::Kind::Other, Shape::Failed);
        r->conversion_fault();
    }

    // The value converted where it stands (a value not yet read).
    bool convert_here(brelvo_core::JsonValue& out) {
        Converter& conv = r->conv;
        switch (shape) {
            case Shape::Sequence: {
                DepthGuard guard(conv.depth);
                return conv.convert_rest(node->seq, out.v.template emplace<brelvo_core::JsonArray>());
            }
            case Shape::Mapping: {
                DepthGuard guard(conv.depth);
                return conv.convert_rest(node->map, out.v.template emplace<brelvo_core::JsonObject>());
            }
            case Shape::Failed: return false;
            default:
                if (shape != Shape::Scalar && !r->will_run_code()) return false;
                return conv.convert(o, out);
        }
    }

    // `compose` on the value's tree (converted here when it is not one); a fault it composes
    // is the read's. A `fault` needs no tree while the read can be given up.
    template <class Compose>
    bool on_tree(bool fault, Compose&& compose) {
        if (v != nullptr) return compose(Tree{v}) || r->tree_fault();
        if (shape == Shape::Failed) return false;
        if (fault && !r->ran_code) return r->give_up();
        brelvo_core::JsonValue converted;
        if (!convert_here(converted)) return r->conversion_fault();
        return compose(Tree{&converted}) || r->tree_fault();
    }

    // A cell in object form whose "type" member, found before any other is read, is a str that
    // names a variant, with the keys before it exact strs.
    bool plain_tag() const {
        int slot = -1;
        std::string_view text;
        auto names_a_tag = [&](PyObject* tag) {
            if (tag == nullptr || !PyUnicode_Check(tag) || !match_name(decode::kCellTags.names, tag, r->text, slot, text)) {
                PyErr_Clear();
                return false;
            }
            return slot >= 0;
        };
        if (shape == Shape::Dict) {
            Py_ssize_t pos = 0;
            PyObject* key = nullptr;
            PyObject* value = nullptr;
            while (PyDict_Next(o, &pos, &key, &value)) {
                if (Py_TYPE(key) != &PyUnicode_Type || !match_name(decode::kTagKey.names, key, r->text, slot, text)) {
                    PyErr_Clear();
                    return false;
                }
                if (slot == 0) return names_a_tag(value);
            }
            return false;
        }
        const MappingWalk& map = node->map;
        for (Py_ssize_t i = 0; i < map.size; ++i) {
            if (!match_name(decode::kTagKey.names, PyList_GetItem(map.keys.get(), i), r->text, slot, text)) {
                PyErr_Clear();
                return false;
            }
            if (slot == 0) {
                Ref tag(PySequence_GetItem(map.values.get(), i));
                return names_a_tag(tag.get());
            }
        }
        return false;
    }
};

// T read from any object; a conversion fault is raised as the converter raises it, a decoding
// fault is returned.
template <class T>
PyResult<brelvo_core::Decoded<T>> decode_object(PyObject* obj) {
    {
        PyRead r;
        brelvo_core::Strict p;
        T out{};
        bool read = false;
        {
            auto source = PySource<decode::TreeRules>::of(&r, obj);
            read = decode::read(source, p, out);
        }
        if (read) return brelvo_core::Decoded<T>(std::move(out));
        if (r.conversion_failed) {
            if (r.conv.passthrough) return py_err();
            return errors::schema_violation(std::move(r.conv.message));
        }
        if (!r.given_up) return brelvo_core::Decoded<T>(std::unexpected(std::move(p.fault)));
    }
    // Given up before any Python code ran: the converted tree gives the fault.
    auto tree = to_json_value(obj);
    if (!tree) return py_err();
    return decode::from_tree<T>(std::move(*tree));
}

// decode_object with a decoding fault raised as SchemaViolation.
template <class T>
PyResult<T> decode_or_raise(PyObject* obj) {
    auto decoded = decode_object<T>(obj);
    if (!decoded) return py_err();
    if (!*decoded) return errors::schema_violation(decoded->error().text());
    return std::move(**decoded);
}

}  // namespace brelvo_py
