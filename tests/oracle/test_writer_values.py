"""Written packages read back by openpyxl: values, dates in the 1900 system, styles, layout."""
import datetime
import io
import os

import pytest

from support.drivers import WRITE as DRIVER, write_outcome as write

openpyxl = pytest.importorskip("openpyxl")
pytestmark = pytest.mark.skipif(not os.path.exists(DRIVER), reason="driver not built")


def load(workbook, *flags):
    data, lints, err, rc = write(workbook, *flags)
    assert rc == 0, err
    return openpyxl.load_workbook(io.BytesIO(data)), lints


def cells(*cells):
    return {"sheets": [{"name": "S", "rows": [{"cells": list(cells)}]}]}


def test_values_read_back():
    wb, _ = load(cells(
        {"type": "string", "value": "a<b & 'c'"},
        {"type": "string", "value": "tab\there\nline"},
        {"type": "number", "value": 0.1},
        {"type": "number", "value": -2.5e-4},
        {"type": "number", "value": 1e16},
        {"type": "currency", "value": 12345, "currency": {"code": "USD"}},
        {"type": "currency", "value": 12345, "currency": {"code": "JPY", "decimals": 0}},
        {"type": "percent", "value": 0.25},
        {"type": "boolean", "value": True},
        {"type": "boolean", "value": False},
        {"type": "blank"},
        {"type": "string", "value": "\u00e9\u2603\U0001F600"},
    ))
    ws = wb["S"]
    got = [c.value for c in ws[1]]
    assert got == ["a<b & 'c'", "tab\there\nline", 0.1, -0.00025, 1e16, 123.45, 12345, 0.25, True, False, None,
                   "\u00e9\u2603\U0001F600"]
    assert ws["F1"].number_format == '"$"#,##0.00'
    assert ws["G1"].number_format == '"\u00a5"#,##0'
    assert ws["H1"].number_format == "0.00%"


@pytest.mark.parametrize("text,expected", [
    ("1900-01-01", datetime.datetime(1900, 1, 1)),
    ("1900-01-31", datetime.datetime(1900, 1, 31)),
    ("1900-02-28", datetime.datetime(1900, 2, 28)),
    ("1900-03-01", datetime.datetime(1900, 3, 1)),
    ("1970-01-01", datetime.datetime(1970, 1, 1)),
    ("2024-01-15", datetime.datetime(2024, 1, 15)),
    ("2024-02-29", datetime.datetime(2024, 2, 29)),
    ("2024-01-15T12:30", datetime.datetime(2024, 1, 15, 12, 30)),
    ("2024-01-15T06:00:30", datetime.datetime(2024, 1, 15, 6, 0, 30)),
])
def test_dates_in_the_1900_system(text, expected):
    wb, _ = load(cells({"type": "date", "value": text}))
    cell = wb["S"]["A1"]
    assert cell.is_date
    assert cell.value == expected


@pytest.mark.parametrize("text", ["2024-02-30", "2024-02-31", "2023-02-29", "2024-04-31", "2024/01/15",
                                  "2024-13-01", "2024-01-15T", "2024-01-15Tnan:00", "2024-01-15T10:inf", "soon"])
def test_non_dates_stay_text(text):
    wb, _ = load(cells({"type": "date", "value": text}))
    cell = wb["S"]["A1"]
    assert cell.value == text
    assert cell.number_format == "General"


def test_date_formats():
    wb, _ = load(cells(
        {"type": "date", "value": "2024-01-15"},
        {"type": "date", "value": 45306.5, "format": {"kind": "datetime"}},
        {"type": "date", "value": "2024-01-15", "format": {"kind": "month-year"}},
        {"type": "date", "value": "2024-01-15", "format": {"raw": "yyyy-mm-dd"}},
    ))
    ws = wb["S"]
    assert [c.number_format for c in ws[1]] == ["mm-dd-yy", "m/d/yy h:mm", "mmm-yy", "yyyy-mm-dd"]
    assert ws["B1"].value == datetime.datetime(2024, 1, 15, 12, 0)


def test_layout_styles_and_metadata():
    workbook = {
        "sheets": [{
            "name": "Layout",
            "columns": [{"width": 20}, {"hidden": True}, {"outlineLevel": 2}],
            "freeze": {"rows": 1, "cols": 2},
            "merges": ["A3:B4"],
            "rows": [
                {"cells": [{"type": "string", "value": "h", "style": {
                    "font": {"bold": True, "italic": True, "size": 14, "color": "#112233", "name": "Arial"},
                    "fill": "#00ff00",
                    "align": {"horizontal": "center", "vertical": "middle", "wrap": True},
                    "border": {"bottom": {"style": "double", "color": "#0000ff"}}}}],
                 "height": 30, "outlineLevel": 1},
                {"cells": [{"type": "number", "value": 5}], "isTotal": True},
            ],
        }],
    }
    data, lints, err, rc = write(workbook, "--title", "T", "--author", "Me", "--subject", "Sub", "--company", "Co")
    assert rc == 0, err
    wb = openpyxl.load_workbook(io.BytesIO(data))
    ws = wb["Layout"]
    assert ws.freeze_panes == "C2"
    assert ws.column_dimensions["A"].width == 20
    assert ws.column_dimensions["B"].hidden
    assert ws.column_dimensions["C"].outline_level == 2
    assert [str(r) for r in ws.merged_cells.ranges] == ["A3:B4"]
    assert ws.row_dimensions[1].height == 30
    assert ws.row_dimensions[1].outline_level == 1
    a1 = ws["A1"]
    assert a1.font.b and a1.font.i and a1.font.sz == 14 and a1.font.name == "Arial"
    assert a1.font.color.rgb == "FF112233"
    assert a1.fill.fgColor.rgb == "FF00FF00"
    assert a1.alignment.horizontal == "center" and a1.alignment.vertical == "center" and a1.alignment.wrap_text
    assert a1.border.bottom.style == "double" and a1.border.bottom.color.rgb == "FF0000FF"
    a2 = ws["A2"]
    assert a2.font.b and a2.border.top.style == "thin"
    assert wb.properties.title == "T" and wb.properties.creator == "Me" and wb.properties.subject == "Sub"


def test_streaming_road_reads_back_the_same():
    workbook = {"sheets": [{"name": "A", "rows": [{"cells": [{"type": "number", "value": i}]} for i in range(100)]},
                           {"name": "B", "rows": [{"cells": [{"type": "string", "value": "x"}]}]}]}
    one, _ = load(workbook)
    two, _ = load(workbook, "--stream")
    for name in ("A", "B"):
        assert [[c.value for c in r] for r in one[name].iter_rows()] == [[c.value for c in r] for r in two[name].iter_rows()]
    assert one.sheetnames == two.sheetnames == ["A", "B"]
