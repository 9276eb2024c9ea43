"""Columns and merged ranges past a sheet's grid (16384 columns, 1048576 rows) are refused on every
road; what lies on the grid's edge is written, and openpyxl reads it."""
import json

import pytest

import brelvo
from support.books import error_of, load

SV, REF = "SchemaViolation", "BadCellRef"
REVERSED = " is reversed; a range runs from its top-left to its bottom-right cell"
NUM = {"type": "number", "value": 1}


def columns(n):
    return [{"width": 9}] * n


def sheet(cols=0, merges=()):
    return {"name": "S", "columns": columns(cols), "merges": list(merges)}


def one_shot(s):
    return brelvo.write({"sheets": [dict(s, rows=[{"cells": [NUM]}])]})


def from_text(s):
    return brelvo.write_from_json(json.dumps({"sheets": [dict(s, rows=[{"cells": [NUM]}])]}))


def single(s):
    assert not s["merges"], "write_rows takes no merges"
    return brelvo.write_rows({"sheetName": "S", "columns": s["columns"], "rows": [{"cells": [NUM]}]})


def streamed(s):
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "First"})
    try:
        w.start_sheet(s)
    except brelvo.BrelvoError:
        # Refused at once: the sheet open before is still open and still written.
        w.write_row({"cells": [NUM]})
        data, _ = w.finish()
        assert load(data).sheetnames == ["First"]
        raise
    w.write_table([{"type": "number"}], [[1]])
    try:
        w.end_sheet()
    except brelvo.BrelvoError:
        # The sheet is lost when it closes; the writer goes on.
        w.start_sheet({"name": "Next"})
        assert load(w.finish()[0]).sheetnames == ["First", "Next"]
        raise
    return w.finish()[0]


ROADS = [one_shot, from_text, single, streamed]

REFUSED = [
    (sheet(cols=16385), SV, "column 16385 is beyond the last column of a sheet (16384)"),
    (sheet(cols=20000), SV, "column 16385 is beyond the last column of a sheet (16384)"),
    (sheet(merges=["A1:A1048577"]), REF, 'merge range "A1:A1048577" is beyond the last row of a sheet (1048576)'),
    (sheet(merges=["XFD1048576:XFE1048577"]), REF,
     'merge range "XFD1048576:XFE1048577" is beyond the last column of a sheet (XFD)'),
    (sheet(merges=["XFE1:XFE2"]), REF, 'merge range "XFE1:XFE2" is beyond the last column of a sheet (XFD)'),
    (sheet(merges=["B2:A1"]), REF, 'merge range "B2:A1"' + REVERSED),
    (sheet(merges=["A2:B1"]), REF, 'merge range "A2:B1"' + REVERSED),
    # Checked range by range, after the duplicates before them and before any overlap.
    (sheet(merges=["A1:B2", "A1:B2", "B2:A1"]), REF, 'merge range "B2:A1"' + REVERSED),
    (sheet(merges=["A1:B2", "B2:C3", "XFE1:XFE1"]), REF,
     'merge range "XFE1:XFE1" is beyond the last column of a sheet (XFD)'),
    (sheet(merges=["A1:B2", "B2:C3"]), REF, 'merge range "B2:C3" overlaps merge range "A1:B2"'),
]


@pytest.mark.parametrize("road, s, code, message", [
    pytest.param(road, *case, id="%s-%d" % (road.__name__, i))
    for i, case in enumerate(REFUSED) for road in ROADS if road is not single or not case[0]["merges"]])
def test_refused_on_every_road(road, s, code, message):
    e = error_of(road, s)
    assert (e.code, e.message) == (code, message)


@pytest.mark.parametrize("road", ROADS, ids=lambda r: r.__name__)
def test_the_edge_of_the_grid_is_written(road):
    # The last column, and a merge of the last four cells: openpyxl opens the file as it stands.
    data = road(sheet(cols=16384, merges=["XFC1048575:XFD1048576"] if road is not single else ()))
    ws = load(data).worksheets[-1]
    assert ws.column_dimensions["XFD"].width == 9
    if road is not single:
        assert [str(r) for r in ws.merged_cells.ranges] == ["XFC1048575:XFD1048576"]
    assert ws["A1"].value == 1
