"""Sequences that are not lists and mappings that are not dicts are read item by item, through
their length, item and mapping protocols, where they stand inside plain dicts and lists; given
at the top of a dict subclass they are converted whole first and the tree is decoded. Both roads
give the same file and lints, or the same error, and call the objects' own methods as often
and in the same order."""
import collections.abc
import types

import pytest
from hypothesis import given, settings, strategies as st

import brelvo
from support.near_schema import workbook as near_workbook

from test_python_objects import BOOKS, CELLS, ROWS_INPUTS, Converted, outcome, rows_outcome, streamed


class Seq(collections.abc.Sequence):
    """A sequence over a list, noting each call of its protocol methods in `calls`."""

    def __init__(self, items, calls=None):
        self.items = list(items)
        self.calls = calls

    def __len__(self):
        if self.calls is not None:
            self.calls.append(("len", id(self)))
        return len(self.items)

    def __getitem__(self, i):
        if self.calls is not None:
            self.calls.append(("item", id(self), i))
        return self.items[i]


class Map(collections.abc.Mapping):
    """A mapping over a dict, noting each call of its protocol methods in `calls`."""

    def __init__(self, members, calls=None):
        self.members = dict(members)
        self.calls = calls

    def keys(self):
        if self.calls is not None:
            self.calls.append(("keys", id(self)))
        return list(self.members)

    def values(self):
        if self.calls is not None:
            self.calls.append(("values", id(self)))
        return list(self.members.values())

    def __getitem__(self, key):
        return self.members[key]

    def __iter__(self):
        return iter(self.members)

    def __len__(self):
        if self.calls is not None:
            self.calls.append(("len", id(self)))
        return len(self.members)


def deep(value, lists, dicts, depth=12):
    """`value` with its lists made by `lists` and its dicts by `dicts`, some levels down (a
    value that holds itself is left as it is below them)."""
    if depth == 0:
        return value
    if isinstance(value, (list, tuple)):
        return lists([deep(v, lists, dicts, depth - 1) for v in value])
    if type(value) is dict:
        return dicts({k: deep(v, lists, dicts, depth - 1) for k, v in value.items()})
    return value


# How a workbook's rows, cells and records are given: each way keeps the top a plain dict.
WAYS = {
    "rows a Sequence": lambda book: with_rows(book, lambda rows: Seq(rows)),
    "rows Mappings": lambda book: with_rows(book, lambda rows: [Map(r) if type(r) is dict else r for r in rows]),
    "rows mapping proxies": lambda book: with_rows(
        book, lambda rows: [types.MappingProxyType(r) if type(r) is dict else r for r in rows]),
    "cells a Sequence": lambda book: with_rows(
        book, lambda rows: [dict(r, cells=Seq(r["cells"])) if type(r) is dict and isinstance(r.get("cells"), list)
                            else r for r in rows]),
    "cells Mappings": lambda book: with_rows(
        book, lambda rows: [dict(r, cells=[Map(c) if type(c) is dict else c for c in r["cells"]])
                            if type(r) is dict and isinstance(r.get("cells"), list) else r for r in rows]),
    "sheets all Sequences and Mappings": lambda book: dict(book, sheets=deep(book["sheets"], Seq, Map))
    if isinstance(book.get("sheets"), list) else book,
}


def with_rows(book, make):
    """`book` with the rows of its first sheet replaced by make(rows)."""
    sheets = book.get("sheets")
    if not isinstance(sheets, list) or not sheets or type(sheets[0]) is not dict:
        return book
    rows = sheets[0].get("rows")
    if not isinstance(rows, (list, tuple)):
        return book
    return dict(book, sheets=[dict(sheets[0], rows=make(list(rows)))] + list(sheets[1:]))


def both_roads(book):
    """The outcome item by item (a plain dict at the top) and converted whole (a dict subclass)."""
    return outcome(brelvo.write_full, book), outcome(brelvo.write_full, Converted(book))


@pytest.mark.parametrize("way", list(WAYS))
@pytest.mark.parametrize("name", list(CELLS))
def test_cells_agree(way, name):
    book = WAYS[way]({"sheets": [{"name": "S", "rows": [{"cells": CELLS[name]}, {"cells": []}]}]})
    item_by_item, converted = both_roads(book)
    assert item_by_item == converted


@pytest.mark.parametrize("way", list(WAYS))
@pytest.mark.parametrize("name", list(BOOKS))
def test_books_agree(way, name):
    item_by_item, converted = both_roads(WAYS[way](BOOKS[name]))
    assert item_by_item == converted


def test_a_sequence_of_rows_writes_the_same_file_as_a_list():
    rows = [{"cells": [{"type": "number", "value": i}, {"type": "string", "value": "r%d" % i}]} for i in range(50)]
    as_list = brelvo.write_full({"sheets": [{"name": "S", "rows": rows}]})
    for way in WAYS.values():
        assert brelvo.write_full(way({"sheets": [{"name": "S", "rows": rows}]})) == as_list


FAULTS_INSIDE = {
    # A decoding fault early, a conversion fault later: the conversion fault is the one.
    "a bad cell, then an unconvertible value": [{"type": "nope"}, {"type": "string", "value": object()}],
    "a bad cell, then a value too large": [{"type": "number"}, {"type": "number", "value": 2**64}],
    "a bad cell, then a lone surrogate": [["string"], {"type": "string", "value": "\udc80"}],
    "a bad cell, then bytes in an unknown member": [5, {"type": "blank", "x": Seq([b"x"])}],
    "a bad cell only": [{"type": "number", "value": 1}, {"type": "number", "value": "x"}],
    "an unknown member holding a failing sequence": [{"type": "blank", "x": Seq([1], None)}, {"type": "nope"}],
    "a tag that is a sequence": [{"type": Seq(["number"]), "value": 1}],
    "a tag after an unconvertible member": [{"value": object(), "type": 5}],
    "a sequence as a tag's cell": [Seq(["number", 1, None, None, 9])],
    "a mapping with a key of another type": [Map({"type": "blank", 7: 1})],
    "a deep sequence as a value": [{"type": "string", "value": Seq([Seq([Seq([])])])}],
}


@pytest.mark.parametrize("way", list(WAYS))
@pytest.mark.parametrize("name", list(FAULTS_INSIDE))
def test_faults_inside_agree(way, name):
    book = WAYS[way]({"sheets": [{"name": "S", "rows": [{"cells": FAULTS_INSIDE[name]}]}]})
    item_by_item, converted = both_roads(book)
    assert item_by_item == converted


ROW_FAULTS = {
    # A member the record refuses, whose value does not convert: the conversion fault is the one.
    "an unknown member that does not convert": [{"cells": [], "bogus": object()}],
    "an element too many that does not convert": [[[], 1, 2.0, True, Seq([object()])]],
    "an unknown member, then a row that does not convert": [{"cells": [], "bogus": 1}, {"cells": [b"x"]}],
    "too few elements, then a row that does not convert": [[], [[object()]]],
}


@pytest.mark.parametrize("way", list(WAYS))
@pytest.mark.parametrize("name", list(ROW_FAULTS))
def test_row_faults_agree(way, name):
    item_by_item, converted = both_roads(WAYS[way]({"sheets": [{"name": "S", "rows": ROW_FAULTS[name]}]}))
    assert item_by_item == converted


@pytest.mark.parametrize("name", list(ROWS_INPUTS))
def test_write_rows_inputs_agree(name):
    inp = ROWS_INPUTS[name]
    if isinstance(inp, dict):
        given_as = Map(inp)
    elif isinstance(inp, (list, tuple)):
        given_as = Seq(inp)
    else:
        return
    # A mapping or a sequence at the top is read item by item; inside a list it is converted
    # with the list as a whole when the list is a subclass.
    assert rows_outcome(given_as) == rows_outcome(inp)


class Rows(list):
    """Not a plain list: the rows inside it are converted with it."""


@pytest.mark.parametrize("name", list(CELLS))
def test_streamed_rows_agree(name):
    row = {"cells": CELLS[name]}
    assert streamed({"name": "S"}, [Map(row), Seq([CELLS[name]])]) == streamed(Converted({"name": "S"}),
                                                                                [Converted(row), Rows([CELLS[name]])])


def calls_of(book_of):
    """The protocol calls of one write, in order, and its outcome."""
    calls = []
    result = outcome(brelvo.write_full, book_of(calls))
    return [c[0] for c in calls], result


CALLED = {
    "rows": lambda calls: {"sheets": [{"name": "S", "rows": Seq([Map({"cells": Seq([{"type": "number", "value": 1}],
                                                                                    calls)}, calls)], calls)}]},
    "a decoding fault among them": lambda calls: {"sheets": [{"name": "S", "rows": Seq(
        [Map({"cells": [{"type": "number"}]}, calls), Map({"cells": Seq([], calls)}, calls)], calls)}]},
    "a conversion fault after a decoding fault": lambda calls: {"sheets": [{"name": "S", "rows": Seq(
        [Map({"cells": [{"type": "nope"}]}, calls), Map({"cells": Seq([object()], calls)}, calls)], calls)}]},
    "an unknown member": lambda calls: {"sheets": [{"name": "S", "x": Seq([Map({}, calls)], calls), "rows": []}]},
}


@pytest.mark.parametrize("name", list(CALLED))
def test_protocol_calls_agree(name):
    book_of = CALLED[name]
    item_by_item = calls_of(book_of)
    converted = calls_of(lambda calls: Converted(book_of(calls)))
    assert item_by_item == converted


def wrap_randomly(value, draw):
    """`value` with some of its lists made sequences and some of its dicts mappings."""
    if isinstance(value, list):
        items = [wrap_randomly(v, draw) for v in value]
        return Seq(items) if draw(st.booleans()) else items
    if type(value) is dict:
        members = {k: wrap_randomly(v, draw) for k, v in value.items()}
        return Map(members) if draw(st.booleans()) else members
    return value


@settings(max_examples=400, deadline=None, database=None)
@given(near_workbook, st.data())
def test_near_schema_wrapped_roads_agree(doc, data):
    if type(doc) is not dict:
        return
    book = {k: wrap_randomly(v, data.draw) for k, v in doc.items()}
    item_by_item, converted = both_roads(book)
    assert item_by_item == converted
