// Workbooks built of plain Python values decoded straight into records.
//
// A workbook handed to `write` is nearly always dicts, lists, strs, numbers, bools and None,
// and converting all of it into a tree first costs more than decoding it. The direct road
// reads such a workbook in place with the cells' quick rules (cell_fast.hpp) over a source of
// Python objects; the members around the rows and cells (names, columns, merges, ...) are
// converted as usual and decoded by the record decoders. It takes only the exact built-in
// types, so no Python code runs and the objects cannot change under it, and it gives up at
// anything else or at the first fault. The caller then takes the general road (convert the
// whole value, then decode), which reports every fault as it always has; a workbook the
// direct road accepts is one the general road converts and decodes into the same records.
#include "brelvo_py/direct.hpp"

#include <cmath>
#include <cstdint>
#include <utility>

#include "brelvo_core/cell_fast.hpp"
#include "brelvo_core/cells.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py::direct {

namespace {

using brelvo_core::JsonArray;
using brelvo_core::JsonNumber;
using brelvo_core::JsonObject;
using brelvo_core::JsonValue;
using namespace brelvo_core::model;
using namespace brelvo_core::model::quick;

// The containers open around a value as the general road counts them from the workbook.
constexpr int kSheetMembers = 3;  // workbook, sheets, sheet
constexpr int kRowMembers = 5;    // ..., rows, row
constexpr int kCellMembers = 7;   // ..., cells, cell

// ---- The source: a Python object and the containers open around it -----------------------

struct PySource {
    PyObject* v;
    int open;
    LentTexts* texts;  // of the whole workbook
};

bool is_list(PyObject* o) { return Py_TYPE(o) == &PyList_Type || Py_TYPE(o) == &PyTuple_Type; }

Py_ssize_t items_of(PyObject* o) { return Py_TYPE(o) == &PyList_Type ? PyList_Size(o) : PyTuple_Size(o); }

PyObject* item_of(PyObject* o, Py_ssize_t i) {
    return Py_TYPE(o) == &PyList_Type ? PyList_GetItem(o, i) : PyTuple_GetItem(o, i);
}

// The text of an exact str of ASCII characters, lent by the str itself: every name the
// decoders know is one, and a key or a name of any other text takes the general road. The
// whole workbook, and so each str in it, lives and stays as it is while it is decoded.
bool text(LentTexts& texts, PyObject* o, std::string_view& out) { return texts.text(o, out); }

// The text of an exact str of any characters, written into `out`.
bool text_into(PyObject* o, std::string& out) {
    if (Py_TYPE(o) != &PyUnicode_Type) return false;
    if (utf8_into(o, out)) return true;
    PyErr_Clear();
    return false;
}

Shape shape(PySource s) {
    PyObject* o = s.v;
    PyTypeObject* type = Py_TYPE(o);
    if (type == &PyUnicode_Type) return Shape::Text;
    if (type == &PyLong_Type) return Shape::Number;
    // A float that is not finite converts to null.
    if (type == &PyFloat_Type) return std::isfinite(PyFloat_AsDouble(o)) ? Shape::Number : Shape::Null;
    if (o == Py_None) return Shape::Null;
    if (o == Py_True || o == Py_False) return Shape::Bool;
    if (type == &PyDict_Type) return Shape::Object;
    return Shape::Other;
}

bool take_null(PySource) { return true; }

bool take_bool(PySource s, bool& out) {
    out = s.v == Py_True;
    return true;
}

// Integers as the conversion keeps them: from 0 up unsigned, below 0 signed; beyond 64 bits
// the general road reports them.
bool take_number(PySource s, JsonNumber& out) {
    if (Py_TYPE(s.v) == &PyFloat_Type) {
        out.kind = JsonNumber::Kind::Float;
        out.f = PyFloat_AsDouble(s.v);
        return true;
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(s.v, &overflow);
    if (overflow == 0) {
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return false;
        }
        if (v >= 0) {
            out.kind = JsonNumber::Kind::UInt;
            out.u = static_cast<std::uint64_t>(v);
        } else {
            out.kind = JsonNumber::Kind::Int;
            out.i = v;
        }
        return true;
    }
    if (overflow < 0) return false;
    const unsigned long long u = PyLong_AsUnsignedLongLong(s.v);
    if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    out.kind = JsonNumber::Kind::UInt;
    out.u = u;
    return true;
}

bool take_text(PySource s, std::string& out) { return text_into(s.v, out); }

bool take_key(PySource s, Names names, int& slot) {
    std::string_view t;
    if (!text(*s.texts, s.v, t)) return false;
    slot = index_of(names, t);
    return true;
}

// A member the cell decoders skip must still be one the general road converts.
bool skip(PySource s) { return plain_json_value(s.v, s.open).has_value(); }

template <class Member>
bool take_object(PySource s, Names names, Member&& member) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(s.v, &pos, &key, &value)) {
        std::string_view k;
        if (!text(*s.texts, key, k)) return false;
        if (!member(index_of(names, k), PySource{value, s.open + 1, s.texts})) return false;
    }
    return true;
}

// ---- Cells --------------------------------------------------------------------------------

struct Member {
    std::string_view key;
    PyObject* value;
};
constexpr Py_ssize_t kMostMembers = 16;  // more take the converted road

template <class Alt>
bool body(LentTexts& texts, const Member* members, Py_ssize_t count, Cell& cell) {
    Alt& c = cell.v.emplace<Alt>();
    std::uint32_t met = 0;
    for (Py_ssize_t i = 0; i < count; ++i) {
        if (same_name(members[i].key, "type")) continue;
        if (!body_member(c, met, members[i].key, PySource{members[i].value, kCellMembers, &texts})) return false;
    }
    return (met & Body<Alt>::required) == Body<Alt>::required;
}

bool quick_cell(LentTexts& texts, PyObject* obj, Cell& cell) {
    if (Py_TYPE(obj) != &PyDict_Type || PyDict_Size(obj) > kMostMembers) return false;
    Member members[kMostMembers];
    Py_ssize_t count = 0;
    PyObject* tag = nullptr;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(obj, &pos, &key, &value)) {
        if (count == kMostMembers || !text(texts, key, members[count].key)) return false;
        members[count].value = value;
        if (same_name(members[count].key, "type")) tag = value;
        ++count;
    }
    std::string_view name;
    if (tag == nullptr || !text(texts, tag, name)) return false;
    switch (index_of(kCellTags, name)) {
        case 0: return body<Cell::String>(texts, members, count, cell);
        case 1: return body<Cell::Number>(texts, members, count, cell);
        case 2: return body<Cell::Currency>(texts, members, count, cell);
        case 3: return body<Cell::Percent>(texts, members, count, cell);
        case 4: return body<Cell::Date>(texts, members, count, cell);
        case 5: return body<Cell::Boolean>(texts, members, count, cell);
        case 6: return body<Cell::Blank>(texts, members, count, cell);
        default: return false;
    }
}

// A cell of another form (an array, an enumeration written as an object, ...) is converted
// and decoded as the general road would.
bool converted_cell(PyObject* obj, Cell& cell) {
    auto value = plain_json_value(obj, kCellMembers - 1);
    if (!value) return false;
    auto decoded = deserialize_cell(std::move(*value));
    if (!decoded) return false;
    cell = std::move(*decoded);
    return true;
}

constexpr Py_ssize_t kAhead = 4;

// Only a hint: a dict keeps its table of members behind a pointer that sits, in every
// interpreter this module loads into, after the header and two words. The pointer read
// lies inside the dict object whatever its layout, and a prefetch never faults.
void prefetch_members(PyObject* o) {
    if (Py_TYPE(o) != &PyDict_Type) return;
    const char* table = *reinterpret_cast<const char* const*>(reinterpret_cast<const char*>(o) + 32);
    __builtin_prefetch(table);
    __builtin_prefetch(table + 64);
}

bool cells(LentTexts& texts, PyObject* list, std::vector<Cell>& out) {
    if (!is_list(list)) return false;
    const Py_ssize_t n = items_of(list);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        // Cells are objects of their own, far apart: ask for one a few places ahead, and for
        // the table of members of a nearer one.
        if (i + 2 * kAhead < n) __builtin_prefetch(item_of(list, i + 2 * kAhead));
        if (i + kAhead < n) prefetch_members(item_of(list, i + kAhead));
        PyObject* item = item_of(list, i);
        Cell& cell = out.emplace_back();
        if (!quick_cell(texts, item, cell) && !converted_cell(item, cell)) return false;
    }
    return true;
}

// ---- Records around the cells ---------------------------------------------------------------

// A record whose members other than `inner` are converted and decoded by `decode`; `inner`
// (a list) is decoded here by `items` into the record afterwards. The list's place is held
// by an empty list, so that the record decoder sees every member where it stands.
template <class Rec, class Decode, class Items>
bool around(PyObject* dict, std::string_view inner, int open, Rec& out, Decode&& decode, Items&& items) {
    if (Py_TYPE(dict) != &PyDict_Type) return false;
    JsonValue rest;
    JsonObject& members = rest.v.emplace<JsonObject>();
    members.reserve(static_cast<std::size_t>(PyDict_Size(dict)));
    PyObject* list = nullptr;
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    while (PyDict_Next(dict, &pos, &key, &value)) {
        auto& member = members.emplace_back();
        if (!text_into(key, member.first)) return false;
        if (member.first == inner) {
            list = value;
            member.second.v = JsonArray{};
            continue;
        }
        auto converted = plain_json_value(value, open);
        if (!converted) return false;
        member.second = std::move(*converted);
    }
    auto decoded = decode(std::move(rest));
    if (!decoded) return false;
    out = std::move(*decoded);
    return list == nullptr || items(list);
}

bool row(LentTexts& texts, PyObject* obj, Row& out) {
    if (Py_TYPE(obj) == &PyDict_Type && PyDict_Size(obj) == 1) {
        // The common row: its cells alone.
        Py_ssize_t pos = 0;
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        std::string_view k;
        if (PyDict_Next(obj, &pos, &key, &value) && text(texts, key, k) && k == "cells") {
            return cells(texts, value, out.cells);
        }
        return false;
    }
    if (Py_TYPE(obj) == &PyDict_Type) {
        return around(obj, "cells", kRowMembers, out, [](JsonValue&& v) { return deserialize_row(std::move(v)); },
                      [&](PyObject* list) { return cells(texts, list, out.cells); });
    }
    auto value = plain_json_value(obj, kRowMembers - 1);
    if (!value) return false;
    auto decoded = deserialize_row(std::move(*value));
    if (!decoded) return false;
    out = std::move(*decoded);
    return true;
}

bool rows(LentTexts& texts, PyObject* list, std::vector<Row>& out) {
    if (!is_list(list)) return false;
    const Py_ssize_t n = items_of(list);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!row(texts, item_of(list, i), out.emplace_back())) return false;
    return true;
}

bool sheets(LentTexts& texts, PyObject* list, std::vector<Sheet>& out) {
    if (!is_list(list)) return false;
    const Py_ssize_t n = items_of(list);
    out.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Sheet& sheet = out.emplace_back();
        if (!around(item_of(list, i), "rows", kSheetMembers, sheet,
                    [](JsonValue&& v) { return deserialize_sheet(std::move(v)); },
                    [&](PyObject* rows_list) { return rows(texts, rows_list, sheet.rows); }))
            return false;
    }
    return true;
}

}  // namespace

std::optional<Workbook> workbook(PyObject* obj) {
    LentTexts texts;
    Workbook book;
    if (!around(obj, "sheets", 1, book, [](JsonValue&& v) { return deserialize_workbook(std::move(v)); },
                [&](PyObject* list) { return sheets(texts, list, book.sheets); }))
        return std::nullopt;
    return book;
}

}  // namespace brelvo_py::direct
