"""Workbooks for the module's tests, openpyxl's view of a written package and the module's
one error of a call."""
import io

import pytest

import brelvo


def sheet_book(rows, name="S", **sheet):
    """A one-sheet workbook whose rows are lists of cells."""
    s = {"name": name, "rows": [{"cells": cells} for cells in rows]}
    s.update(sheet)
    return {"sheets": [s]}


def load(data):
    openpyxl = pytest.importorskip("openpyxl")
    return openpyxl.load_workbook(io.BytesIO(data))


def values(data, sheet=0):
    wb = load(data)
    ws = wb.worksheets[sheet]
    return [[c.value for c in row] for row in ws.iter_rows()]


def error_of(fn, *args, **kwargs):
    with pytest.raises(brelvo.BrelvoError) as info:
        fn(*args, **kwargs)
    return info.value


# Two sheets of every kind of cell, formats, an empty row and an empty text.
WRITTEN = {"sheets": [
    {"name": "Values", "rows": [
        {"cells": [{"type": "string", "value": "name"}, {"type": "number", "value": 2.5},
                   {"type": "number", "value": -7, "format": {"decimals": 2, "grouped": True}},
                   {"type": "currency", "value": 12345, "currency": {"code": "EUR"}},
                   {"type": "percent", "value": 0.125, "decimals": 1},
                   {"type": "boolean", "value": True}, {"type": "blank"},
                   {"type": "string", "value": "tab\t<x> & \u00fcnicode \U0001f600, \"q\""}]},
        {"cells": [{"type": "date", "value": "2024-02-29"},
                   {"type": "date", "value": "2024-01-31T13:05:00", "format": {"kind": "datetime"}},
                   {"type": "date", "value": 45000.25},
                   {"type": "date", "value": "2024-03-01", "format": {"kind": "month-year"}},
                   {"type": "date", "value": 45000, "format": {"raw": "dd/mm/yyyy"}},
                   {"type": "boolean", "value": False}]},
        {"cells": []},
        {"cells": [{"type": "number", "value": 1e16}, {"type": "number", "value": 0.1}]},
    ]},
    {"name": "Second sheet", "rows": [{"cells": [{"type": "string", "value": ""}]}]},
]}
