// Python objects as a source of the one decoder (brelvo_core/decode/): a workbook, a sheet, a
// row or the input of write_rows is decoded while it is read, item by item, through the
// length, item and mapping protocols where it is not made of lists and dicts, without the tree
// the converter would build first.
//
// What it gives must be what converting the whole object and decoding the tree gives, fault
// for fault, with the object's own methods called as often and in the same order: every
// conversion fault of the object comes before any decoding fault. Two policies read it:
//   - Plain takes only the exact built-in types (dict with exact str keys, list, tuple, str,
//     int, float, bool, None), so that no Python code runs, and gives up, with nothing
//     observable done, at any other object and at the first fault;
//   - Exact, which reads what Plain gave up on, reads each value by the converter's rules, in
//     its order and through its walks (to_json.hpp), and converts what the decoder passes over.
//     A conversion fault ends the read. At a decoding fault the rest of the object is
//     converted, from the innermost container open out to the root, and a conversion fault met
//     there is the one reported. What it does not read item by item (subclasses of list, tuple
//     and dict, sets, a dict with a key that is not an exact str, a mapping whose keys are not
//     plain, a cell whose tag is not plain) is converted where it stands and decoded from its
//     own tree.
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
    bool superseded = false;                       // a cursor over the same array took over
};

// The state of one reading of Python objects.
struct PyRead {
    Converter conv;
    OpenCursor* top = nullptr;       // the Exact policy's cursors open
    int root_depth = conv.depth;     // the thread's depth where the read began
    bool conversion_failed = false;  // `conv` holds the fault
    std::string text;                // a name or skipped text read by value, until the next
    std::string key;                 // a key read by value, until the next

    PyRead() = default;
    PyRead(const PyRead&) = delete;
    PyRead& operator=(const PyRead&) = delete;

    // After `conv` failed.
    bool conversion_fault() {
        conversion_failed = true;
        return false;
    }
    // The pending interpreter error (of reading a text) as the conversion fault.
    bool interpreter_fault() {
        conv.interpreter_error();
        return conversion_fault();
    }
    // A decoding fault of the Exact policy: it stands unless a conversion fault comes after it.
    template <class P, class Make>
    bool decode_fault(P& p, Make&& make) {
        brelvo_core::fail(p, make);
        return convert_rest();
    }
    // The rest of the object converted once a decoding fault is held.
    bool convert_rest() {
        for (OpenCursor* c = top; c != nullptr; c = c->below) {
            if (!c->superseded && !c->convert_rest(c->cursor)) {
                conversion_failed = true;
                break;
            }
        }
        return false;
    }

    void push(OpenCursor& link, void* cursor, bool (*rest)(void*)) {
        link = OpenCursor{top, cursor, rest, false};
        top = &link;
    }
    void pop(OpenCursor& link) { top = link.below; }
};

// Gives up the Plain policy's read: no error stays pending.
inline bool give_up() {
    if (PyErr_Occurred()) PyErr_Clear();
    return false;
}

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

// The item a cursor has at hand.
struct AtHand {
    PyObject* item = nullptr;
    Ref held;            // held while reading it may run code
    bool taken = false;  // handed to the decoder
    bool exact = true;   // an exact scalar: reading it runs no code

    // An item borrowed from its container, held unless it is an exact scalar (`hold`: code
    // may run while it is read).
    void borrow(PyObject* it, bool hold) {
        item = it;
        taken = false;
        if (hold) {
            exact = exact_scalar(it);
            if (!exact) held = Ref::borrowed(it);
        }
    }
    // An item of a new reference.
    void own(Ref&& it) {
        held = std::move(it);
        item = held.get();
        exact = false;
        taken = false;
    }
    // Lets the item go; true when reading it may have run code.
    bool drop() {
        const bool ran = item != nullptr && !exact;
        item = nullptr;
        return ran;
    }
};

// What a cursor has not read, converted at its own depth (the cursors inside it still
// counted): the item at hand when the decoder did not take it, then the rest of its walk.
// `recheck`: the walk's size check, due when the item may have run code.
template <class Rest>
bool convert_after(Converter& conv, int depth, AtHand& hand, bool* recheck, Rest&& rest) {
    const AtDepth at(conv.depth, depth);
    if (hand.item != nullptr) {
        brelvo_core::JsonValue converted;
        if (!hand.taken && !conv.convert(hand.item, converted)) return false;
        if (!hand.exact && recheck != nullptr) *recheck = true;
    }
    return rest();
}

// A fault of a cursor: the Plain policy gives up; the Exact policy composes it (on the
// cursor's tree when it reads one), then converts the rest.
template <bool Exact, class P, class Make, class OnTree>
bool cursor_fault(PyRead& r, P& p, Make&& make, bool on_tree, OnTree&& compose_on_tree) {
    if constexpr (!Exact) {
        return give_up();
    } else {
        if (!on_tree) return r.decode_fault(p, make);
        compose_on_tree();
        return r.convert_rest();
    }
}

template <class Rules, bool Exact>
struct PySource {
    enum class Shape : std::uint8_t { Scalar, Dict, List, Sequence, Mapping, Tree, Failed };
    using Tree = decode::TreeSource<Rules>;
    using Cell = PySource<decode::CellRules, Exact>;

    PyRead* r;
    PyObject* o = nullptr;                // held by whoever handed it over
    brelvo_core::JsonValue* v = nullptr;  // Tree: the value in a tree
    PyNode* node = nullptr;
    PyNode* owned = nullptr;  // the node, when this value made it
    decode::Kind k = decode::Kind::Other;
    Shape shape = Shape::Failed;

    explicit PySource(PyRead* read, PyObject* obj = nullptr) : r(read), o(obj) {}
    PySource(PySource&& other) noexcept
        : r(other.r), o(other.o), v(other.v), node(other.node), owned(std::exchange(other.owned, nullptr)),
          k(other.k), shape(other.shape) {}
    PySource(const PySource&) = delete;
    PySource& operator=(const PySource&) = delete;
    PySource& operator=(PySource&&) = delete;
    ~PySource() {
        if (owned != nullptr) [[unlikely]]
            release(owned);
    }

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
        else if constexpr (Exact) s.classify_other();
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
        if constexpr (!Exact) return false;
        brelvo_core::JsonValue converted;  // the converter's fault of this int
        r->conv.convert(o, converted);
        return r->conversion_fault();
    }
    template <class P>
    bool text(P& p, std::string& out) {
        if (v != nullptr) return Tree{v}.text(p, out);
        return utf8_into(o, out) || text_fault();
    }
    template <class P>
    bool name(P& p, decode::Names names, int& slot, std::string_view& text) {
        if (v != nullptr) return Tree{v}.name(p, names, slot, text);
        return match_name(names, o, r->text, slot, text) || text_fault();
    }
    // A scalar is read as it would be kept; anything else must convert as a whole.
    template <class P>
    bool skip(P& p) {
        if (v != nullptr) return true;
        switch (shape) {
            case Shape::Failed: return false;
            case Shape::Scalar:
                if (k == decode::Kind::String) return utf8_into(o, r->text) || text_fault();
                if (k == decode::Kind::Number) {
                    brelvo_core::JsonNumber n;
                    return number(p, n);
                }
                return true;
            default: {
                brelvo_core::JsonValue converted;
                if constexpr (!Exact) {
                    // A plain value is counted from the read's own root.
                    const AtDepth at(r->conv.depth, r->conv.depth - r->root_depth);
                    r->conv.plain_only = true;
                    const bool converts = r->conv.convert(o, converted);
                    r->conv.plain_only = false;
                    return converts || give_up();
                }
                return convert_here(converted) || r->conversion_fault();
            }
        }
    }

    // A fault that shows the value is composed on its tree.
    template <class P>
    bool refuse(P& p, std::string_view expected) {
        return on_tree([&](Tree t) { return t.refuse(p, expected); });
    }
    template <class P, class Make>
    bool refuse_with(P& p, Make&& make) {
        return on_tree([&](Tree t) { return t.refuse_with(p, make); });
    }
    template <class P>
    bool not_a_variant(P& p) {
        return on_tree([&](Tree t) { return t.not_a_variant(p); });
    }
    template <class P, class Make>
    bool fault(P& p, Make&& make) {
        return cursor_fault<Exact>(*r, p, make, v != nullptr, [&] { Tree{v}.fault(p, make); });
    }
    // The one-member object of an enumeration: a plain dict read in place, any other from its
    // tree.
    template <class P>
    bool variant_object(P& p, decode::Names names, std::span<const std::string_view> keys, int& slot) {
        if constexpr (!Exact) {
            if (PyDict_Size(o) != 1) return false;
            Py_ssize_t pos = 0;
            PyObject* key = nullptr;
            PyObject* unit = nullptr;
            std::string_view name;
            if (!PyDict_Next(o, &pos, &key, &unit) || Py_TYPE(key) != &PyUnicode_Type ||
                !match_name(names, key, r->key, slot, name) || slot < 0)
                return give_up();
            const decode::Kind kind = PySource::of(r, unit).kind();
            return decode::holds_unit<Rules>(kind, kind == decode::Kind::Object && PyDict_Size(unit) == 0);
        } else {
            return on_tree([&](Tree t) { return t.variant_object(p, names, keys, slot); });
        }
    }

    // A cell in object form whose tag is not plain is converted where it stands: finding its
    // tag reads ahead of the converter's order, which faults must not.
    Cell cell_rules() const {
        Cell cell(r, o);
        cell.v = v;
        cell.node = node;
        cell.is(k, static_cast<typename Cell::Shape>(shape));
        if constexpr (Exact) {
            if ((shape == Shape::Dict || shape == Shape::Mapping) && !plain_tag()) {
                if (!const_cast<PySource*>(this)->convert_here(cell.make_node()->tree)) {
                    cell.is(decode::Kind::Other, Cell::Shape::Failed);
                    r->conversion_fault();
                    return cell;
                }
                cell.v = &cell.node->tree;
                cell.is(decode::TreeSource<decode::CellRules>{cell.v}.kind(), Cell::Shape::Tree);
            }
        }
        return cell;
    }

    struct Object {
        OpenCursor link;
        PyRead* r;
        Shape over;
        bool counted = false;
        PyObject* dict = nullptr;
        AtHand hand;
        DictWalk walk{};
        Py_ssize_t read_from = 0;  // the position before the member at hand
        Py_ssize_t left_out = -1;  // the position after a member passed over (a cell's tag)
        const decode::Name* names_at = nullptr;  // the table asked for last, and its strs
        const InternedNames* known = nullptr;
        int own_depth = 0;
        MappingWalk* map = nullptr;
        std::optional<typename Tree::Object> tree;
        std::unique_ptr<PyNode> own;  // a dict converted where it stands

        explicit Object(const PySource& s) : r(s.r), over(s.shape), dict(s.o) {
            if constexpr (Exact) {
                if (s.v != nullptr) {
                    tree.emplace(Tree{s.v});
                    return;
                }
                if (over == Shape::Mapping) map = &s.node->map;
                r->push(link, this, &Object::rest_of);
            }
        }
        ~Object() {
            if constexpr (Exact)
                if (!tree) r->pop(link);
            if (counted) --r->conv.depth;
        }
        Object(const Object&) = delete;
        Object& operator=(const Object&) = delete;

        template <class P>
        bool open(P& p) {
            if constexpr (Exact) {
                if (tree) return tree->open(p);
                if (over == Shape::Dict) {
                    if (!exact_keys(dict)) {
                        r->pop(link);
                        own = std::make_unique<PyNode>();
                        if (!r->conv.convert(dict, own->tree)) return r->conversion_fault();
                        tree.emplace(Tree{&own->tree});
                        return tree->open(p);
                    }
                    if (!r->conv.enter()) return r->conversion_fault();
                    walk = r->conv.walk_dict(dict);
                }
            } else {
                walk = DictWalk{dict, Converter::kUnread};  // nothing can change it
            }
            own_depth = ++r->conv.depth;
            counted = true;
            return true;
        }
        template <class P>
        int next(P& p, decode::Names names, int& slot, std::string_view& key) {
            if (names.data() != names_at) {
                names_at = names.data();
                known = interned(names);
            }
            if constexpr (Exact) {
                if (tree) return tree->next(p, names, slot, key);
                if (over == Shape::Mapping) return next_of_mapping(names, slot, key);
            }
            if (hand.drop()) walk.recheck = true;
            for (;;) {
                read_from = walk.pos;
                PyObject* k = nullptr;
                PyObject* value = nullptr;
                const int more = r->conv.next(walk, k, value);
                if (more <= 0) [[unlikely]]
                    return more < 0 ? (r->conversion_fault(), -1) : 0;
                if (walk.pos == left_out) continue;
                if (Py_TYPE(k) != &PyUnicode_Type) [[unlikely]] {
                    if constexpr (!Exact) return give_up(), -1;
                    // Put in by code while the dict is read: by the converter's rule.
                    if (!r->conv.key_text(k, r->key)) return r->conversion_fault(), -1;
                    key = r->key;
                    slot = decode::index_of(names, key);
                } else if (!match_name(known, names, k, r->key, slot, key)) [[unlikely]] {
                    if constexpr (!Exact) return give_up(), -1;
                    return r->interpreter_fault(), -1;
                }
                hand.borrow(value, Exact);
                return 1;
            }
        }
        int next_of_mapping(decode::Names names, int& slot, std::string_view& key) {
            hand.drop();
            for (;;) {
                read_from = map->i;
                Ref k;
                const int more = r->conv.next(*map, k);
                if (more <= 0) return more < 0 ? (r->conversion_fault(), -1) : 0;
                if (map->i == left_out) continue;
                if (!match_name(known, names, k.get(), r->key, slot, key)) return r->interpreter_fault(), -1;
                Ref value;
                if (!r->conv.value_of(*map, value)) return r->conversion_fault(), -1;
                hand.own(std::move(value));
                return 1;
            }
        }
        // Starts again from the first member; the one just read is passed over. (When it was
        // the first, the members after it are the ones left.)
        void restart_without_current() {
            if constexpr (Exact)
                if (tree) return tree->restart_without_current();
            if (read_from == 0) return;
            hand.drop();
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
        PySource value() { return taken(r, tree, hand); }
        void close() {
            if (tree) tree->close();
        }
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            return cursor_fault<Exact>(*r, p, make, tree.has_value(), [&] { tree->fault(p, make); });
        }
        template <class P, class Make>
        bool fault_closed(P& p, Make&& make) {
            return cursor_fault<Exact>(*r, p, make, tree.has_value(), [&] { tree->fault_closed(p, make); });
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }

        static bool rest_of(void* cursor) {
            Object& c = *static_cast<Object*>(cursor);
            Converter& conv = c.r->conv;
            const bool dict = c.over == Shape::Dict;
            return convert_after(conv, c.own_depth, c.hand, dict ? &c.walk.recheck : nullptr, [&] {
                brelvo_core::JsonObject rest;
                return dict ? conv.convert_rest(c.walk, rest) : conv.convert_rest(*c.map, rest);
            });
        }
    };

    struct Array {
        OpenCursor link;
        PyRead* r;
        Shape over;
        bool counted = false;
        bool continuing = false;
        PyObject* items = nullptr;
        AtHand hand;
        ListWalk list{};
        Py_ssize_t from;
        int own_depth = 0;
        SequenceWalk seq{};
        std::optional<typename Tree::Array> tree;

        // `first`: the elements before it were read by the cursor open over the same array
        // (a cell's tag), which this one continues: it takes over that cursor's walk and its
        // place among the open cursors.
        Array(const PySource& s, decode::Settle settle, std::size_t first = 0)
            : r(s.r), over(s.shape), items(s.o), from(static_cast<Py_ssize_t>(first)) {
            if constexpr (Exact) {
                if (s.v != nullptr) {
                    tree.emplace(Tree{s.v}, settle, first);
                    return;
                }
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
                r->push(link, this, &Array::rest_of);
            } else {
                (void)settle;
                if (first > 0) {
                    list = r->conv.walk_list(items);
                    list.i = from;
                    continuing = true;
                }
            }
        }
        ~Array() {
            if constexpr (Exact)
                if (!tree) r->pop(link);
            if (counted) --r->conv.depth;
        }
        Array(const Array&) = delete;
        Array& operator=(const Array&) = delete;

        template <class P>
        bool open(P& p) {
            if constexpr (Exact)
                if (tree) return tree->open(p);
            if (continuing) return true;
            if (over == Shape::List) {
                if (Exact && !r->conv.enter()) return r->conversion_fault();
                list = r->conv.walk_list(items);
            }
            own_depth = ++r->conv.depth;
            counted = true;
            return true;
        }
        template <class P>
        int next(P& p) {
            if constexpr (Exact) {
                if (tree) return tree->next(p);
                if (over == Shape::Sequence) {
                    hand.drop();
                    Ref item;
                    const int more = r->conv.next(seq, item);
                    if (more <= 0) return more < 0 ? (r->conversion_fault(), -1) : 0;
                    hand.own(std::move(item));
                    return 1;
                }
            }
            if (hand.drop()) list.recheck = true;
            PyObject* item = nullptr;
            const int more = r->conv.next(list, item);
            if (more <= 0) [[unlikely]]
                return more < 0 ? (r->conversion_fault(), -1) : 0;
            hand.borrow(item, Exact);
            return 1;
        }
        PySource value() { return taken(r, tree, hand); }
        void close() {
            if (tree) tree->close();
        }
        std::size_t size() const {
            if constexpr (Exact)
                if (tree) return tree->size();
            const Py_ssize_t n = over == Shape::List ? list.size : seq.size;
            return n > from ? static_cast<std::size_t>(n - from) : 0;
        }
        std::size_t size_hint() const { return size(); }
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            return cursor_fault<Exact>(*r, p, make, tree.has_value(), [&] { tree->fault(p, make); });
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }
        template <class P>
        bool end_record(P& p, std::size_t fields) {
            if constexpr (!Exact) return size() <= fields;
            if (tree) return tree->end_record(p, fields) || r->convert_rest();
            if (hand.drop() && over == Shape::List) list.recheck = true;
            if (over == Shape::List && !r->conv.unchanged(list)) return r->conversion_fault();
            if (size() <= fields) return true;
            return r->decode_fault(p, [&] { return brelvo_core::invalid_length(size(), Rules::too_long(fields)); });
        }

        static bool rest_of(void* cursor) {
            Array& c = *static_cast<Array*>(cursor);
            Converter& conv = c.r->conv;
            const bool list = c.over == Shape::List;
            return convert_after(conv, c.own_depth, c.hand, list ? &c.list.recheck : nullptr, [&] {
                brelvo_core::JsonArray rest;
                return list ? conv.convert_rest(c.list, rest) : conv.convert_rest(c.seq, rest);
            });
        }
    };

    // The value a cursor hands to the decoder: of its tree, or the item at hand.
    template <class TreeCursor>
    static PySource taken(PyRead* r, std::optional<TreeCursor>& tree, AtHand& hand) {
        if (tree) return PySource::at(r, tree->value().v);
        hand.taken = true;
        return PySource::of(r, hand.item);
    }

    void is(decode::Kind kind, Shape how) {
        k = kind;
        shape = how;
    }
    PyNode* make_node() {
        owned = new PyNode();
        node = owned;
        return node;
    }

private:
    [[gnu::noinline]] static void release(PyNode* node) { delete node; }

    bool text_fault() {
        if constexpr (!Exact) return give_up();
        return r->interpreter_fault();
    }

    // Every rule after the exact built-in types.
    void classify_other() {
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
                make_node();
                if (!conv.enter()) return failed();
                DepthGuard guard(conv.depth);
                if (rule == Rule::Sequence) {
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
                make_node();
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
            default: return conv.convert(o, out);
        }
    }

    // `compose` on the value's tree (converted here when it is not one); a fault it composes
    // is the read's.
    template <class Compose>
    bool on_tree(Compose&& compose) {
        if constexpr (!Exact) {
            return give_up();
        } else {
            if (v != nullptr) return compose(Tree{v}) || r->convert_rest();
            if (shape == Shape::Failed) return false;
            brelvo_core::JsonValue converted;
            if (!convert_here(converted)) return r->conversion_fault();
            return compose(Tree{&converted}) || r->convert_rest();
        }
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
        brelvo_core::GiveUp p;
        T out{};
        auto source = PySource<decode::TreeRules, false>::of(&r, obj);
        if (decode::read(source, p, out)) return brelvo_core::Decoded<T>(std::move(out));
    }
    PyRead r;
    brelvo_core::Strict p;
    T out{};
    bool read = false;
    {
        auto source = PySource<decode::TreeRules, true>::of(&r, obj);
        read = decode::read(source, p, out);
    }
    if (read) return brelvo_core::Decoded<T>(std::move(out));
    if (r.conversion_failed) {
        if (r.conv.passthrough) return py_err();
        return errors::schema_violation(std::move(r.conv.message));
    }
    return brelvo_core::Decoded<T>(std::unexpected(std::move(p.fault)));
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
