// Typed tables: column specifications decoded once, then rows of bare values turned into
// cells by the kind of their column.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "brelvo_core/model.hpp"
#include "brelvo_py/binding.hpp"

namespace brelvo_py {

struct ColKind {
    struct String {};
    struct Boolean {};
    struct Number {
        std::optional<brelvo_core::model::NumberFormat> format;
    };
    struct Currency {
        brelvo_core::model::CurrencyFormat format;
    };
    struct Percent {
        std::optional<std::uint32_t> decimals;
    };
    struct Date {
        std::optional<brelvo_core::model::DateFormat> format;
    };
    std::variant<String, Boolean, Number, Currency, Percent, Date> v;
};

// One specification (borrowed): its "type" and the one setting that type reads.
PyResult<ColKind> parse_colspec(PyObject* spec);

// Iterates `columns` and parses each item; the first failure is raised.
PyResult<std::vector<ColKind>> collect_colspecs(PyObject* columns);

// Iterates `rows`, builds one Row of kinds.size() cells from each and hands it to `sink`
// (returning PyResult<void>). The first failure ends the walk.
template <class Sink>
PyResult<void> write_table_rows(const std::vector<ColKind>& kinds, PyObject* rows, Sink&& sink);

// The cell of one value for its column kind; conversion errors are raised unchanged.
PyResult<brelvo_core::model::Cell> cell_of(const ColKind& kind, PyObject* value);

// row[i] by the interpreter's item lookup (a fast path for lists and tuples); `keys` holds
// the int keys 0..n-1 for the generic path.
PyResult<Ref> row_item(PyObject* row, Py_ssize_t i, const std::vector<Ref>& keys);

PyResult<std::vector<Ref>> index_keys(std::size_t n);

// A list read by its own iterator is read as it stands, so a list that grows while its items
// are read (by their __float__, say) would be walked without end. Such a list is watched: once
// its length is not the one it had when the walk began, the walk is refused with the
// converter's fault of a changed length (BrelvoError SchemaViolation). Any other iterable is
// walked by its own iterator as it goes.
struct ListWatch {
    PyObject* list = nullptr;  // the list `iter` reads by the list's own iterator, or null
    Py_ssize_t size = 0;       // its length when the walk began

    static ListWatch of(PyObject* iterable, PyObject* iter);
    PyResult<void> unchanged() const;
};

template <class Sink>
PyResult<void> write_table_rows(const std::vector<ColKind>& kinds, PyObject* rows, Sink&& sink) {
    Ref iter(PyObject_GetIter(rows));
    if (!iter) return py_err();
    const ListWatch watch = ListWatch::of(rows, iter.get());
    auto keys = index_keys(kinds.size());
    if (!keys) return py_err();
    brelvo_core::model::Row row;
    while (true) {
        Ref item(PyIter_Next(iter.get()));
        if (!item) {
            if (PyErr_Occurred()) return py_err();
            return {};
        }
        row.cells.clear();
        row.cells.reserve(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            auto value = row_item(item.get(), static_cast<Py_ssize_t>(i), *keys);
            if (!value) return py_err();
            auto cell = cell_of(kinds[i], value->get());
            if (!cell) return py_err();
            row.cells.push_back(std::move(*cell));
        }
        // A row read from a list changed meanwhile is not written.
        if (auto same = watch.unchanged(); !same) return same;
        if (auto r = sink(static_cast<const brelvo_core::model::Row&>(row)); !r) return r;
    }
}

}  // namespace brelvo_py
