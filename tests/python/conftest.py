import io
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

import brelvo  # noqa: E402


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
