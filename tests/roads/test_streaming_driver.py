"""The driver's one-shot writer and its streaming writer: the same bytes, the same lints (each
in its own order) and the same error, for large sheets with styles entering the table early,
late and throughout, for every lint and for the errors of a workbook."""
import io
import zipfile

import pytest

from support.drivers import write_outcome as write

ROWS = 40000


def base_row(i):
    return {"cells": [{"type": "number", "value": i}, {"type": "string", "value": f"item {i}"},
                      {"type": "currency", "value": i * 37 % 100000, "currency": {"code": "USD"}},
                      {"type": "percent", "value": (i % 100) / 100.0},
                      {"type": "date", "value": "2024-%02d-%02d" % (i % 12 + 1, i % 28 + 1)},
                      {"type": "boolean", "value": i % 3 == 0}]}


def book(change=None, columns=None):
    rows = [base_row(i) for i in range(ROWS)]
    if change:
        change(rows)
    sheet = {"name": "Data", "rows": rows}
    if columns:
        sheet["columns"] = columns
    return {"sheets": [sheet]}


def late_styles(rows):
    for i in (ROWS - 3, ROWS - 2, ROWS - 1):
        rows[i]["cells"][1]["style"] = {"fill": "#%06x" % (0x200000 + i)}


def styles_everywhere(rows):
    for i in range(777, ROWS, 4001):
        rows[i]["cells"][0]["style"] = {"font": {"bold": True, "color": "#%06x" % i}}
        rows[i]["cells"][3]["decimals"] = 3 + i % 5


def totals_and_lints(rows):
    for i in range(499, ROWS, 500):
        rows[i]["isTotal"] = True
    for i in range(13, ROWS, 1709):
        rows[i]["outlineLevel"] = 8 + i % 4


def column_styles(rows):
    for i in range(0, ROWS, 5003):
        rows[i]["cells"].append({"type": "number", "value": i, "format": {"decimals": 4}})


def late_bad_colour(rows):
    for i in range(13, ROWS, 1709):
        rows[i]["outlineLevel"] = 9
    rows[ROWS - 100]["cells"][2]["style"] = {"border": {"top": {"style": "thin", "color": "blue"}}}


CASES = [
    ("settled styles", book(), None),
    ("new styles in the last rows", book(late_styles), None),
    ("new styles throughout", book(styles_everywhere), None),
    ("total rows and lints", book(totals_and_lints), None),
    ("column styles", book(column_styles, [{"style": {"fill": "#ffee00"}}, {}, {"style": {"align": {"wrap": True}}},
                                           {}, {}, {}, {"style": {"font": {"italic": True}}}]), None),
    ("late bad colour", book(late_bad_colour), 'BadColor: invalid colour "blue"; expected #rrggbb hex'),
]


@pytest.mark.parametrize("name,workbook,error", CASES, ids=[c[0] for c in CASES])
def test_one_shot_matches_streaming(name, workbook, error):
    one, lints_one, err_one, rc_one = write(workbook)
    streamed, lints_streamed, err_streamed, rc_streamed = write(workbook, "--stream")
    assert (rc_one, err_one) == (rc_streamed, err_streamed)
    if error:
        assert rc_one == 1 and err_one == error
        return
    assert rc_one == 0, err_one
    assert one == streamed
    assert lints_one == lints_streamed
    z = zipfile.ZipFile(io.BytesIO(one))
    assert z.testzip() is None
    sheet = z.read("xl/worksheets/sheet1.xml")
    assert sheet.count(b"<row ") == ROWS


@pytest.mark.parametrize(
    "workbook,error",
    [
        ({"sheets": []}, "EmptyWorkbook: a workbook needs at least one sheet"),
        ({"sheets": [{"name": "A"}, {"name": "a"}]}, 'DuplicateSheetName: duplicate sheet name "a"'),
        ({"sheets": [{"name": "A", "merges": ["A1:B2", "B2:C3"]}]},
         'BadCellRef: merge range "B2:C3" overlaps merge range "A1:B2"'),
        ({"sheets": [{"name": "A", "merges": ["a1:b2"]}]}, 'BadCellRef: invalid merge range "a1:b2"'),
        ({"sheets": [{"name": "A", "rows": [{"cells": [{"type": "string", "value": "x", "style": {"fill": "red"}}]}]}]},
         'BadColor: invalid colour "red"; expected #rrggbb hex'),
        ("{", None),
    ],
)
def test_errors_on_both_roads(workbook, error):
    for flags in ([], ["--stream"]):
        data, lints, err, rc = write(workbook, *flags)
        assert rc == 1 and data == b""
        if error is None:
            assert err.startswith("InvalidJson: ")
        else:
            assert err == error


LINTS = {
    "sheets": [
        {
            "name": name,
            "freeze": {"rows": 20000, "cols": 17000},
            "columns": [{"width": -5}, {"width": 300.5, "outlineLevel": 8}],
            "merges": ["A1:B2", "a1:b2".upper(), "C3:D4"],
            "rows": [{"cells": [{"type": "number", "value": 1}], "outlineLevel": 9},
                     {"cells": [], "outlineLevel": 12}],
        }
        for name in ("One", "Two")
    ]
}


def test_every_lint_in_order_on_both_roads():
    header = [
        "ClampedFreeze: freeze split 20000 clamped to 16384",
        "ClampedFreeze: freeze split 17000 clamped to 16384",
        "ClampedColumnWidth: column width -5 clamped to 0",
        "ClampedColumnWidth: column width 300.5 clamped to 255",
        "ClampedOutlineLevel: outline level 8 clamped to 7",
    ]
    rows = ["ClampedOutlineLevel: outline level 9 clamped to 7", "ClampedOutlineLevel: outline level 12 clamped to 7"]
    merges = ["DroppedDuplicateMerge: duplicate merge A1:B2 dropped"]
    one, lints_one, err, rc = write(LINTS)
    assert rc == 0, err
    assert lints_one == (header + rows + merges) * 2
    two, lints_two, err, rc = write(LINTS, "--stream")
    assert rc == 0, err
    assert lints_two == (rows + header + merges) * 2
    assert one == two
