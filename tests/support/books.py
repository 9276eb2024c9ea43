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
