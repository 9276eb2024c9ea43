"""openpyxl, as an independent reader, reads back what `write` produces."""
import datetime
import io
import zipfile

import pytest

brelvo = pytest.importorskip("brelvo")
openpyxl = pytest.importorskip("openpyxl")

from support.books import load  # noqa: E402

STYLED = {"font": {"bold": True, "italic": True, "size": 14, "color": "#FF0000", "name": "Arial"},
          "fill": "#00FF00", "align": {"horizontal": "center", "vertical": "middle", "wrap": True},
          "border": {"top": {"style": "thin", "color": "#0000FF"}, "bottom": {"style": "double"},
                     "left": {"style": "medium"}, "right": {"style": "thick"}}}

BOOK = {"locale": "en-US", "sheets": [
    {
        "name": "Data",
        "columns": [{"width": 30, "style": {"font": {"bold": True}}},
                    {"width": 12.5, "outlineLevel": 1, "hidden": True}, {"width": 8}],
        "rows": [
            {"cells": [{"type": "string", "value": "Head", "style": STYLED},
                       {"type": "number", "value": 1234.5, "format": {"decimals": 2, "grouped": True}},
                       {"type": "currency", "value": 123456, "currency": {"code": "EUR"}}]},
            {"cells": [{"type": "percent", "value": 0.125, "decimals": 1},
                       {"type": "date", "value": "2024-02-29"},
                       {"type": "date", "value": 45000.25, "format": {"kind": "datetime"}}],
             "height": 30, "outlineLevel": 2},
            {"cells": [{"type": "boolean", "value": False}, {"type": "blank"},
                       {"type": "number", "value": -3, "format": {"negative": "parens"}}]},
            {"cells": [{"type": "date", "value": "2024-03-01", "format": {"kind": "month-year"}},
                       {"type": "number", "value": 5, "format": {"raw": "0.000"}},
                       {"type": "string", "value": "tab\tand <xml> & \u00fcnicode \U0001f600"}]},
        ],
        "merges": ["A5:C5", "D1:E2"],
        "freeze": {"rows": 1, "cols": 1},
        "outline": {"columnsCollapsed": True},
    },
    {"name": "Second", "rows": [{"cells": [{"type": "number", "value": 2 ** 53}]}]},
]}

OPTS = {"meta": {"title": "Title", "author": "Author", "subject": "Subject", "company": "Company"}}


@pytest.fixture(scope="module")
def wb():
    return load(brelvo.write(BOOK, OPTS))


def test_sheets_and_values(wb):
    assert wb.sheetnames == ["Data", "Second"]
    ws = wb["Data"]
    grid = [[c.value for c in row] for row in ws.iter_rows(max_col=3, max_row=4)]
    assert grid[0] == ["Head", 1234.5, 1234.56]
    assert grid[1] == [0.125, datetime.datetime(2024, 2, 29), datetime.datetime(2023, 3, 15, 6, 0)]
    assert grid[2] == [False, None, -3]
    assert grid[3] == [datetime.datetime(2024, 3, 1), 5, "tab\tand <xml> & \u00fcnicode \U0001f600"]
    assert wb["Second"]["A1"].value == 2 ** 53


def test_number_formats(wb):
    ws = wb["Data"]
    assert ws["B1"].number_format == "#,##0.00"
    assert "\u20ac" in ws["C1"].number_format and "0.00" in ws["C1"].number_format
    assert ws["A2"].number_format == "0.0%"
    assert ws["B2"].is_date and ws["C2"].is_date and ws["A4"].is_date
    assert "h" in ws["C2"].number_format
    assert ws["A4"].number_format == "mmm-yy"
    assert ws["C3"].number_format == "#,##0;(#,##0)"
    assert ws["B4"].number_format == "0.000"
    assert ws["A3"].number_format == "General"


def test_font_fill_border_alignment(wb):
    c = wb["Data"]["A1"]
    assert c.font.b and c.font.i and c.font.sz == 14 and c.font.name == "Arial"
    assert c.font.color.rgb == "FFFF0000"
    assert c.fill.fill_type == "solid" and c.fill.fgColor.rgb == "FF00FF00"
    assert (c.border.top.style, c.border.bottom.style, c.border.left.style, c.border.right.style) == \
        ("thin", "double", "medium", "thick")
    assert c.border.top.color.rgb == "FF0000FF"
    assert (c.alignment.horizontal, c.alignment.vertical, c.alignment.wrap_text) == ("center", "center", True)
    plain = wb["Data"]["B1"]
    assert not plain.font.b and plain.fill.fill_type is None
    # the column style reaches every cell of column A
    assert wb["Data"]["A2"].font.b and wb["Data"]["A3"].font.b


def test_merges_freeze_columns_rows(wb):
    ws = wb["Data"]
    assert sorted(str(r) for r in ws.merged_cells.ranges) == ["A5:C5", "D1:E2"]
    assert ws.freeze_panes == "B2"
    dims = ws.column_dimensions
    assert (dims["A"].width, dims["B"].width, dims["C"].width) == (30, 12.5, 8)
    assert dims["B"].outlineLevel == 1 and dims["B"].hidden and not dims["A"].hidden
    assert ws.row_dimensions[2].height == 30 and ws.row_dimensions[2].outlineLevel == 2
    xml = zipfile.ZipFile(io.BytesIO(brelvo.write(BOOK))).read("xl/worksheets/sheet1.xml").decode()
    assert "<outlinePr " in xml  # the outline settings of the sheet


def test_document_properties(wb):
    p = wb.properties
    assert (p.title, p.creator, p.subject) == ("Title", "Author", "Subject")
    app = zipfile.ZipFile(io.BytesIO(brelvo.write(BOOK, OPTS))).read("docProps/app.xml").decode()
    assert "<Company>Company</Company>" in app


def test_clamped_input_reads_back_repaired():
    book = {"sheets": [{"name": "S", "columns": [{"width": 300}],
                        "rows": [{"cells": [{"type": "number", "value": 1}], "outlineLevel": 9}],
                        "merges": ["A1:B1", "A1:B1"], "freeze": {"rows": 20000}}]}
    data, lints = brelvo.write_full(book)
    assert [l["code"] for l in lints] == ["ClampedFreeze", "ClampedColumnWidth", "ClampedOutlineLevel",
                                          "DroppedDuplicateMerge"]
    ws = load(data)["S"]
    assert ws.column_dimensions["A"].width == 255
    assert ws.row_dimensions[1].outlineLevel == 7
    assert [str(r) for r in ws.merged_cells.ranges] == ["A1:B1"]


def test_write_rows_and_streaming_read_back():
    data = brelvo.write_rows({"sheetName": "Rows", "columns": [{"width": 20}],
                              "rows": [{"cells": [{"type": "string", "value": "x"}]}]})
    ws = load(data)["Rows"]
    assert ws["A1"].value == "x" and ws.column_dimensions["A"].width == 20
