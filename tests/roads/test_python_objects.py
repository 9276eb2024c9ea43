"""A workbook of plain values is decoded in place, anything else is converted first: both roads
give the same file and lints, or the same error. A dict subclass at the top forces the
converted road, so each case is written both ways and compared. The same holds for the input
of write_rows and for the sheets and rows given to a streaming writer."""
import math

import pytest
from hypothesis import given, settings, strategies as st

import brelvo
from support.books import sheet_book
from support.near_schema import workbook as near_workbook


class Converted(dict):
    """Not a plain dict: the workbook takes the converted road."""


def outcome(fn, book):
    try:
        data, lints = fn(book)
        return ("ok", data, lints)
    except brelvo.BrelvoError as e:
        return ("error", e.code, e.message)


ROADS = [
    lambda b: brelvo.write_full(b),
    lambda b: (brelvo.write_from_json(b), None),
]


def assert_roads_agree(book):
    """The outcome of write_full."""
    results = []
    for road in ROADS:
        direct = outcome(road, book)
        converted = outcome(road, Converted(book) if isinstance(book, dict) else book)
        assert direct == converted
        results.append(direct)
    return results[0]


class ConvertedList(list):
    """Not a plain list: the value takes the converted road."""


class Lying(list):
    def __len__(self):
        return 99


def nested(depth):
    v = []
    for _ in range(depth - 1):
        v = [v]
    return v


def self_containing():
    v = []
    v.append(v)
    return v


CELLS = {
    "plain": [{"type": "string", "value": "x"}, {"type": "number", "value": 2.5, "format": {"decimals": 1}},
              {"type": "currency", "value": -150, "currency": {"code": "EUR", "locale": "de-DE"}},
              {"type": "percent", "value": 0.25, "decimals": 1}, {"type": "date", "value": "2024-02-29"},
              {"type": "date", "value": 45000.5, "format": {"kind": "datetime"}}, {"type": "boolean", "value": False},
              {"type": "blank", "style": {"font": {"bold": True}, "fill": "#FF0000", "border": {"top": {"style": "thin"}}}}],
    "tag equals value": [{"type": "string", "value": "string"}, {"value": "number", "type": "string"}],
    "array form": [["number", 1], ["string", "s"]],
    "enumeration as object": [{"type": "number", "value": 1, "format": {"negative": {"parens": None}}}],
    "unknown member": [{"type": "number", "value": 1, "note": {"a": [1, 2, None]}}],
    "unknown member unconvertible": [{"type": "number", "value": 1, "note": object()}],
    "unknown member set": [{"type": "number", "value": 1, "note": {1, 2}}],
    "unknown member self-containing": [{"type": "number", "value": 1, "note": self_containing()}],
    "unknown member 120 deep": [{"type": "number", "value": 1, "note": nested(120)}],
    "unknown member 121 deep": [{"type": "number", "value": 1, "note": nested(121)}],
    "nan value": [{"type": "number", "value": math.nan}],
    "inf size": [{"type": "blank", "style": {"font": {"size": math.inf}}}],
    "bool as number": [{"type": "number", "value": True}],
    "int 2**64-1": [{"type": "number", "value": 2**64 - 1}],
    "int 2**64": [{"type": "number", "value": 2**64}],
    "int -2**63-1": [{"type": "currency", "value": -2**63 - 1, "currency": {"code": "USD"}}],
    "huge int": [{"type": "number", "value": 10**40}],
    "lone surrogate value": [{"type": "string", "value": "a\udc80"}],
    "lone surrogate key": [{"type": "string", "value": "a", "\ud800": 1}],
    "non-str key": [{"type": "string", "value": "a", 1: 2}],
    "str subclass value": [{"type": "string", "value": type("S", (str,), {})("sub")}],
    "dict subclass cell": [Converted({"type": "string", "value": "sub"})],
    "lying list": [Lying([{"type": "string", "value": "x"}])],
    "missing value": [{"type": "number"}],
    "unknown tag": [{"type": "strng", "value": 1}],
    "tuple cells": ({"type": "string", "value": "t"},),
    "not a cell": [5],
}


@pytest.mark.parametrize("name", list(CELLS))
def test_cells_agree(name):
    cells = CELLS[name]
    book = {"sheets": [{"name": "S", "rows": [{"cells": cells}]}]}
    assert_roads_agree(book)


BOOKS = {
    "row members": {"sheets": [{"name": "S", "rows": [{"outlineLevel": 9, "cells": [], "height": 20, "isTotal": True}]}]},
    "row array form": {"sheets": [{"name": "S", "rows": [[[{"type": "blank"}], 1]]}]},
    "row unknown member": {"sheets": [{"name": "S", "rows": [{"cells": [], "x": 1}]}]},
    "row without cells": {"sheets": [{"name": "S", "rows": [{"height": 3}]}]},
    "rows a tuple": {"sheets": [{"rows": ({"cells": []},), "name": "S"}]},
    "sheet members": {"locale": "de-DE", "sheets": [{
        "columns": [{"width": 300, "style": {"fill": "00FF00"}}], "merges": ["A1:B2", "A1:B2"],
        "freeze": {"rows": 1}, "outline": {"columnsCollapsed": True}, "name": "S",
        "rows": [{"cells": [{"type": "number", "value": 1}]}]}]},
    "sheet unconvertible member": {"sheets": [{"name": "S", "rows": [], "merges": [object()]}]},
    "sheet without rows": {"sheets": [{"name": "S"}]},
    "duplicate sheet names": {"sheets": [{"name": "S", "rows": []}, {"name": "s", "rows": []}]},
    "no sheets": {"sheets": []},
    "sheets missing": {"locale": "en-US"},
    "workbook unknown member": {"sheets": [], "x": 1},
    "sheets not a list": {"sheets": {"name": "S"}},
    "fault in a late row": sheet_book([[{"type": "string", "value": "ok"}]] * 50 + [[{"type": "number"}]]),
}


@pytest.mark.parametrize("name", list(BOOKS))
def test_books_agree(name):
    assert_roads_agree(BOOKS[name])


def test_plain_workbook_is_written():
    kind, data, lints = assert_roads_agree(BOOKS["sheet members"])
    assert kind == "ok" and data[:2] == b"PK" and lints


@settings(max_examples=600, deadline=None, database=None)
@given(near_workbook)
def test_near_schema_roads_agree(doc):
    assert_roads_agree(doc)


@settings(max_examples=200, deadline=None, database=None)
@given(st.recursive(st.none() | st.booleans() | st.integers() | st.floats() | st.text(max_size=3),
                    lambda inner: st.lists(inner, max_size=3) | st.dictionaries(st.text(max_size=5), inner, max_size=3),
                    max_leaves=20))
def test_arbitrary_cell_values_agree(value):
    assert_roads_agree({"sheets": [{"name": "S", "rows": [{"cells": [{"type": "string", "value": value},
                                                                      {"type": "date", "value": value}]}]}]})


def rows_outcome(inp):
    try:
        return ("ok", brelvo.write_rows(inp))
    except brelvo.BrelvoError as e:
        return ("error", e.code, e.message)


@pytest.mark.parametrize("name", list(CELLS))
def test_write_rows_cells_agree(name):
    inp = {"sheetName": "S", "rows": [{"cells": CELLS[name]}]}
    assert rows_outcome(inp) == rows_outcome(Converted(inp))


ROWS_INPUTS = {
    "empty": {},
    "all members": {"sheetName": "R", "locale": "de-DE", "columns": [{"width": 300}],
                    "rows": [{"cells": [{"type": "currency", "value": 1250, "currency": {"code": "EUR"}}]}]},
    "unknown members": {"x": [1, {"a": None}], "sheetName": "R", "y": 2**64 - 1},
    "unknown member unconvertible": {"sheetName": "R", "x": object()},
    "unknown member too large": {"sheetName": "R", "x": 2**64},
    "unknown member 126 deep": {"x": nested(126)},
    "unknown member 127 deep": {"x": nested(127)},
    "name not a str": {"sheetName": 5},
    "columns None": {"columns": None},
    "bad row": {"rows": [{"cells": [], "bogus": 1}]},
    "forbidden name": {"sheetName": "a/b"},
    "list of two": ["Data", None],
    "list of four": ("Data", "en-US", [], [[[["number", 1]]]]),
    "list of one": ["Data"],
    "list of five": ["Data", None, [], [], 1],
    "list of one bad": [5],
    "not a record": "x",
}


@pytest.mark.parametrize("name", list(ROWS_INPUTS))
def test_write_rows_inputs_agree(name):
    inp = ROWS_INPUTS[name]
    converted = Converted(inp) if isinstance(inp, dict) else ConvertedList(inp) if isinstance(inp, (list, tuple)) else inp
    assert rows_outcome(inp) == rows_outcome(converted)


def streamed(sheet, rows):
    """What a streaming writer gives for one sheet and its rows: each call's error, then the file."""
    w = brelvo.WorkbookWriter()
    seen = []
    for call, arg in [(w.start_sheet, sheet)] + [(w.write_row, row) for row in rows]:
        try:
            call(arg)
            seen.append("ok")
        except brelvo.BrelvoError as e:
            seen.append((e.code, e.message))
    try:
        seen.append(w.finish())
    except brelvo.BrelvoError as e:
        seen.append((e.code, e.message))
    return seen


@pytest.mark.parametrize("name", list(CELLS))
def test_streamed_cells_agree(name):
    row = {"cells": CELLS[name]}
    assert streamed({"name": "S"}, [row]) == streamed(Converted({"name": "S"}), [Converted(row)])


@pytest.mark.parametrize("name", ["row members", "row array form", "row unknown member", "row without cells",
                                  "sheet members", "sheet unconvertible member", "sheet without rows"])
def test_streamed_sheets_and_rows_agree(name):
    sheet = dict(BOOKS[name]["sheets"][0])
    rows = sheet.pop("rows", [])
    plain = streamed(dict(sheet, rows=rows[:1]), rows)
    converted = [Converted(r) if isinstance(r, dict) else ConvertedList(r) for r in rows]
    assert plain == streamed(Converted(sheet, rows=rows[:1]), converted)
