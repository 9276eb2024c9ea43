/*
 * Decodes column specifications into ColKind values once, then turns bare Python values into cells
 * by the kind of their column. collect_colspecs runs parse_colspec on each item; the kinds then go
 * to write_table_rows, which takes each value with row_item and hands it to cell_of. index_keys
 * has to run before row_item, whose generic path indexes into those keys. Failures travel as
 * py_err with the Python exception pending, and the drop_ helpers clear the few that only mean a
 * setting is absent.
 */
#include "brelvo_py/table.hpp"

#include <memory>
#include <string>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/util/overloaded.hpp"
#include "brelvo_py/errors.hpp"
#include "brelvo_py/to_json.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

namespace model = brelvo_core::model;

// The faults a spec lookup may drop: the key is missing or the object cannot be subscripted
// by a str. Anything else (an interrupt, memory exhaustion, a broken __getitem__) stays.
bool drop_lookup_fault() {
    // LookupError covers both KeyError and IndexError. A spec that is a list raises TypeError when
    // subscripted by "type", so parse_colspec reports it as a spec without a type.
    if (PyErr_ExceptionMatches(PyExc_LookupError) || PyErr_ExceptionMatches(PyExc_TypeError)) {
        PyErr_Clear();
        return true;
    }
    return false;
}

// The faults of converting a setting to a record that only mean "no setting": the
// converter's own BrelvoError. Interrupts and memory exhaustion pass through it unchanged.
bool drop_conversion_fault() {
    PyObject* type = errors::brelvo_error_type();
    if (type != nullptr && PyErr_ExceptionMatches(type)) {
        PyErr_Clear();
        return true;
    }
    return false;
}

// The faults of the unsigned conversion of "decimals" that mean "no decimals".
bool drop_number_fault() {
    if (PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_OverflowError)) {
        PyErr_Clear();
        return true;
    }
    return false;
}

// spec[key]; an empty Ref (error cleared) when the lookup failed with a droppable fault.
PyResult<Ref> lookup(PyObject* spec, const char* key) {
    auto name = new_str(key);
    if (!name) return py_err();
    // The general item lookup accepts other subscriptable objects than dicts. Callers test twice:
    // a failed result is a pending exception, an empty Ref is a missing key. A key whose value is
    // None counts as found.
    Ref value(PyObject_GetItem(spec, name->get()));
    if (value) return value;
    if (drop_lookup_fault()) return Ref();
    return py_err();
}

// A number or date column, with its optional format record: every fault of that record means
// no format.
template <class Kind, class Format>
PyResult<ColKind> with_optional_format(PyObject* spec) {
    Kind kind;
    auto value = lookup(spec, "format");
    if (!value) return py_err();
    if (*value) {
        auto tree = to_json_value(value->get());
        if (tree) {
            // A decoding fault is a plain C++ value with no Python exception behind it, so
            // ignoring it leaves nothing pending. A failed to_json_value does leave one, which has
            // to be cleared or passed on.
            auto format = brelvo_core::decode::from_tree<std::optional<Format>>(std::move(*tree));
            if (format) kind.format = std::move(*format);
        } else if (!drop_conversion_fault()) {
            return py_err();
        }
    }
    return ColKind{std::move(kind)};
}

}  // namespace

PyResult<ColKind> parse_colspec(PyObject* spec) {
    auto type = lookup(spec, "type");
    if (!type) return py_err();
    if (!*type) return errors::schema_violation("column spec needs a 'type'");
    auto text = to_text(type->get());
    if (!text) return py_err();
    const std::string_view name = *text;

    if (name == "string") return ColKind{ColKind::String{}};
    if (name == "boolean") return ColKind{ColKind::Boolean{}};
    if (name == "number") return with_optional_format<ColKind::Number, model::NumberFormat>(spec);
    if (name == "date") return with_optional_format<ColKind::Date, model::DateFormat>(spec);
    if (name == "percent") {
        ColKind::Percent kind;
        auto value = lookup(spec, "decimals");
        if (!value) return py_err();
        if (*value) {
            auto decimals = to_u32(value->get());
            if (decimals) kind.decimals = *decimals;
            else if (!drop_number_fault()) return py_err();
        }
        return ColKind{kind};
    }
    if (name == "currency") {
        auto value = lookup(spec, "currency");
        if (!value) return py_err();
        if (!*value) return errors::schema_violation("currency column needs a 'currency' spec");
        auto tree = to_json_value(value->get());
        // Nothing is dropped here, unlike the optional formats: a Currency kind exists only with a
        // decoded format, and cell_of copies it without a check.
        if (!tree) return py_err();
        auto format = brelvo_core::decode::from_tree<model::CurrencyFormat>(std::move(*tree));
        if (!format) return errors::schema_violation(format.error().text());
        return ColKind{ColKind::Currency{std::move(*format)}};
    }
    return errors::schema_violation("unknown column type " + brelvo_core::error::debug_quote(name));
}

PyResult<std::vector<ColKind>> collect_colspecs(PyObject* columns) {
    Ref iter(PyObject_GetIter(columns));
    if (!iter) return py_err();
    // Taken before the first item is read, so that the size compared later is the one the walk
    // began with.
    const ListWatch watch = ListWatch::of(columns, iter.get());
    std::vector<ColKind> kinds;
    while (true) {
        Ref spec(PyIter_Next(iter.get()));
        if (!spec) {
            // PyIter_Next returns null both at the end and on failure; only a pending exception
            // tells them apart.
            if (PyErr_Occurred()) return py_err();
            return kinds;
        }
        auto kind = parse_colspec(spec.get());
        if (!kind) return py_err();
        // Looking up a spec's keys may run Python code that changes `columns`. If the first of two
        // specs appends a third, the size was 2 and is now 3, and the walk ends with "expected
        // sequence of length 2, got 3".
        if (auto same = watch.unchanged(); !same) return py_err();
        kinds.push_back(std::move(*kind));
    }
}

ListWatch ListWatch::of(PyObject* iterable, PyObject* iter) {
    // The type of a list's own iterator, a static type of the interpreter, found once.
    static PyTypeObject* const list_iterator = [] {
        Ref empty(PyList_New(0));
        Ref it(empty ? PyObject_GetIter(empty.get()) : nullptr);
        // A failure is cleared and leaves null, which the test below takes as nothing to watch.
        if (!it) PyErr_Clear();
        return it ? Py_TYPE(it.get()) : nullptr;
    }();
    // The iterator's type is compared exactly: a list subclass with its own __iter__ returning
    // another iterator is not watched, one that inherits the list's iterator is.
    if (!PyList_Check(iterable) || list_iterator == nullptr || Py_TYPE(iter) != list_iterator) return {};
    return {iterable, PyList_Size(iterable)};
}

PyResult<void> ListWatch::unchanged() const {
    // A null list means an unwatched iterable, which passes. For a watched one only the length
    // counts, so replacing an item in place passes too.
    if (list == nullptr) return {};
    const Py_ssize_t now = PyList_Size(list);
    if (now != size) return errors::schema_violation(length_changed(size, now));
    return {};
}

PyResult<std::vector<Ref>> index_keys(std::size_t n) {
    // Made once for a whole walk rather than for each row; three columns give the keys 0, 1 and 2.
    std::vector<Ref> keys;
    keys.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        Ref key(PyLong_FromSsize_t(static_cast<Py_ssize_t>(i)));
        if (!key) return py_err();
        keys.push_back(std::move(key));
    }
    return keys;
}

PyResult<Ref> row_item(PyObject* row, Py_ssize_t i, const std::vector<Ref>& keys) {
    // Only exact lists and tuples take the direct route, as a subclass may define its own
    // __getitem__. The item is lent by the row, and the Ref holds it while it converts, even if
    // the row drops it.
    if (PyList_CheckExact(row)) {
        PyObject* item = PyList_GetItem(row, i);  // IndexError when the row is short
        if (item == nullptr) return py_err();
        return Ref::borrowed(item);
    }
    if (PyTuple_CheckExact(row)) {
        PyObject* item = PyTuple_GetItem(row, i);
        if (item == nullptr) return py_err();
        return Ref::borrowed(item);
    }
    // `keys` must hold more than `i` entries, which is not checked here. A dict row is asked for
    // the keys 0, 1 and so on, not for its values in order.
    Ref item(PyObject_GetItem(row, keys[static_cast<std::size_t>(i)].get()));
    if (!item) return py_err();
    return item;
}

PyResult<model::Cell> cell_of(const ColKind& kind, PyObject* value) {
    // None is a blank cell whatever the column kind, so it never reaches a conversion that would
    // refuse it.
    if (value == Py_None) return model::Cell{model::Cell::Blank{}};
    // The visitor names each alternative of ColKind::v, so a kind added there does not compile
    // until it has a case here.
    return std::visit(
        brelvo_core::Overloaded{
            [&](const ColKind::String&) -> PyResult<model::Cell> {
                auto text = to_text(value);
                if (!text) return py_err();
                return model::Cell{model::Cell::String{std::move(*text), nullptr}};
            },
            [&](const ColKind::Boolean&) -> PyResult<model::Cell> {
                auto b = to_bool(value);
                if (!b) return py_err();
                return model::Cell{model::Cell::Boolean{*b, nullptr}};
            },
            [&](const ColKind::Number& k) -> PyResult<model::Cell> {
                auto d = to_double(value);
                if (!d) return py_err();
                // The cell gets its own copy of the format, because the kind is used again for the
                // following rows.
                return model::Cell{model::Cell::Number{
                    *d, k.format ? std::make_unique<model::NumberFormat>(*k.format) : nullptr, nullptr}};
            },
            [&](const ColKind::Currency& k) -> PyResult<model::Cell> {
                auto amount = to_i64(value);
                if (!amount) return py_err();
                return model::Cell{
                    model::Cell::Currency{*amount, std::make_unique<model::CurrencyFormat>(k.format), nullptr}};
            },
            [&](const ColKind::Percent& k) -> PyResult<model::Cell> {
                auto d = to_double(value);
                if (!d) return py_err();
                return model::Cell{model::Cell::Percent{*d, k.decimals, nullptr}};
            },
            [&](const ColKind::Date& k) -> PyResult<model::Cell> {
                auto make_format = [&] { return k.format ? std::make_unique<model::DateFormat>(*k.format) : nullptr; };
                // A str is kept as text without checking here that it reads as a date; other
                // values become a serial number.
                if (PyUnicode_Check(value)) {
                    std::string text;
                    if (utf8_into(value, text)) {
                        return model::Cell{model::Cell::Date{
                            model::DateValue{model::DateValue::Text{std::move(text)}}, make_format(), nullptr}};
                    }
                    PyErr_Clear();  // not taken as text: the serial conversion decides
                }
                auto d = to_double(value);
                if (!d) return py_err();
                return model::Cell{
                    model::Cell::Date{model::DateValue{model::DateValue::Serial{*d}}, make_format(), nullptr}};
            },
        },
        kind.v);
}

}  // namespace brelvo_py
