"""Packages we did not write, read by our reader: LibreOffice's .xlsx of a CSV file, of our own
output and of a workbook of formulas it computed; openpyxl's and XlsxWriter's packages. Our
reader gives the values openpyxl reads from each (cached values for formulas), with dates as
the reader's texts, numbers as floats, no row padding and no rows without cell elements."""
import datetime
import io
import json
import os
import zipfile

import pytest

from office.session import CSV_IMPORT
from office.support import READ, WRITE, assert_office_values, convert, needs, our_grid, peer_grid, read, write

openpyxl = pytest.importorskip("openpyxl")
xlsxwriter = pytest.importorskip("xlsxwriter")
pytestmark = needs(READ)

CSV_TEXT = (
    "name,qty,price,when,stamp,flag,share,note\n"
    'widget,3,1.5,2024-01-15,2024-01-15 12:30:00,TRUE,25%,"a,b"\n'
    'gadget,-2,1234.5,1999-12-31,1900-03-01 06:00:00,FALSE,3.5%,"line1\nline2"\n'
    ",,,,,,,\n"
    '\u00fcn\u00ef \U0001F600,0,0.1,01/15/2024,,,,"say ""hi"""\n'
    "sparse,,,,,,,end\n"
    "big,1e20,-1.5e-7,123456789012345678,12:30:00,-0,,\n"
)

OUR_BOOK = {"sheets": [
    {"name": "Mixed", "rows": [
        {"cells": [{"type": "string", "value": "a&b"}, {"type": "number", "value": -2.5},
                   {"type": "currency", "value": 12345, "currency": {"code": "EUR", "locale": "de-DE"}},
                   {"type": "percent", "value": 0.125, "decimals": 1}, {"type": "boolean", "value": True}]},
        {"cells": [{"type": "date", "value": "2024-01-15"}, {"type": "date", "value": "2024-01-15T18:00", "format": {"kind": "datetime"}},
                   {"type": "date", "value": 45306, "format": {"raw": "dd/mm/yyyy"}}, {"type": "blank"},
                   {"type": "string", "value": "after blank"}]},
        {"cells": []},
        {"cells": [{"type": "number", "value": 1e-7}, {"type": "number", "value": 123456789012}]},
    ]},
    {"name": "R&D \u00e9", "rows": [{"cells": [{"type": "string", "value": "second"}]}]},
]}


def formulas_book():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Calc"
    ws.append([2, 3, "=A1*B1", '=A1&"x"', "=A1>B1", "=DATE(2024,1,15)", "=1/0"])
    ws["F1"].number_format = "yyyy-mm-dd"
    ws.append(["=SUM(A1:B1)", None, None, '=UPPER("abc")', "=AND(TRUE,TRUE)", "=F1+0.5"])
    ws["F2"].number_format = "yyyy-mm-dd hh:mm"
    b = io.BytesIO()
    wb.save(b)
    return b.getvalue()


def from_office(tmp, name, data, **kw):
    _, out, requests, _ = convert(tmp, data, xlsx=True, name=name, **kw)
    assert requests == []
    return out


def openpyxl_book():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Data"
    ws.append(["text", 1, 2.5, True, datetime.datetime(2024, 1, 15), datetime.datetime(2024, 1, 15, 12, 30, 15)])
    ws.append(["repeat", -0.125, 1e20, False, datetime.date(1900, 3, 1), "text"])
    ws["C5"] = "sparse"
    ws["H5"] = 7
    ws["A7"] = "\u00e9\u2603 <&>"
    ws["B7"] = "  spaced  "
    ws["C7"] = datetime.time(6, 0)
    other = wb.create_sheet("Zwei")
    other["B2"] = "only"
    b = io.BytesIO()
    wb.save(b)
    return b.getvalue()


def xlsxwriter_book(tmp, constant_memory=False):
    # Constant-memory mode writes inline strings, and only to a file.
    path = str(tmp / "xlsxwriter.xlsx")
    wb = xlsxwriter.Workbook(path, {"constant_memory": constant_memory, "tmpdir": str(tmp)})
    ws = wb.add_worksheet("Data")
    dfmt = wb.add_format({"num_format": "yyyy-mm-dd"})
    tfmt = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    money = wb.add_format({"num_format": '"$"#,##0.00'})
    ws.write_row(0, 0, ["name", "count", "when", "stamp", "ok", "money"])
    ws.write_row(1, 0, ["alpha", 10, None, None, True])
    ws.write_datetime(1, 2, datetime.datetime(2024, 1, 15), dfmt)
    ws.write_datetime(1, 3, datetime.datetime(2024, 1, 15, 6, 30), tfmt)
    ws.write_number(1, 5, 1234.5, money)
    ws.write_row(2, 0, ["alpha", -3.75, None, None, False])
    ws.write_formula(3, 1, "=SUM(B2:B3)", None, 6.25)
    ws.write_formula(3, 0, '="al"&"pha"', None, "alpha")
    ws.write_formula(3, 4, "=B2>0", None, True)
    ws.write_string(5, 3, "sparse")
    ws.write_number(9, 0, 0.1)
    wb.add_worksheet("Empty")
    wb.close()
    with open(path, "rb") as f:
        return f.read()


# (case id, builder of the package from a temporary directory, what its XML must hold)
CASES = [
    ("office-from-csv", lambda t: from_office(t, "in.csv", CSV_TEXT.encode(), import_filter=CSV_IMPORT),
     ['t="s"', 't="b"', "E+020", "E-007"]),
    ("office-from-ours", lambda t: from_office(t, "in.xlsx", write(OUR_BOOK)[0]), ['t="s"']),
    ("office-formulas", lambda t: from_office(t, "in.xlsx", formulas_book()), ["<f", 't="str"', 't="e"']),
    ("openpyxl", lambda t: openpyxl_book(), ['t="inlineStr"', 't="b"']),
    ("xlsxwriter", lambda t: xlsxwriter_book(t), ['t="s"', "<f>", 't="str"']),
    ("xlsxwriter-inline", lambda t: xlsxwriter_book(t, constant_memory=True), ['t="inlineStr"', "<f>"]),
]


@pytest.fixture(scope="module")
def packages(tmp_path_factory):
    out = {}
    for case, build, _ in CASES:
        if case == "office-from-ours" and not os.path.exists(WRITE):
            continue
        out[case] = build(tmp_path_factory.mktemp(case))
    return out


def sheet_xml(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return "".join(z.read(n).decode("utf-8") for n in z.namelist() if n.startswith("xl/worksheets/sheet"))


@pytest.mark.parametrize("case", [c[0] for c in CASES])
def test_reader_matches_openpyxl(packages, case):
    if case not in packages:
        pytest.skip("writer driver not built")
    data = packages[case]
    xml = sheet_xml(data)
    for marker in next(c[2] for c in CASES if c[0] == case):
        assert marker in xml, f"{case} no longer covers {marker}"
    assert our_grid(data) == peer_grid(data)


def test_office_csv_import_values(packages):
    # The values themselves, so that a fault shared by openpyxl and our reader still shows.
    rows = our_grid(packages["office-from-csv"])[0]["rows"]
    assert rows[1] == ["widget", 3.0, 1.5, "2024-01-15", "2024-01-15T12:30:00", True, 0.25, "a,b"]
    assert rows[2] == ["gadget", -2.0, 1234.5, "1999-12-31", "1900-03-01T06:00:00", False, 0.035, "line1\nline2"]
    assert rows[3] == ["\u00fcn\u00ef \U0001F600", 0.0, 0.1, "2024-01-15", None, None, None, 'say "hi"']
    assert rows[4] == ["sparse", None, None, None, None, None, None, "end"]
    # The office writes exponents with three digits and at most 15 significant digits.
    assert rows[5] == ["big", 1e20, -1.5e-7, 123456789012346000.0, "1899-12-30T12:30:00", 0.0]
    assert len(rows) == 6


def test_office_formulas_values(packages):
    rows = our_grid(packages["office-formulas"])[0]["rows"]
    assert rows == [
        [2.0, 3.0, 6.0, "2x", False, "2024-01-15", "#DIV/0!"],
        [5.0, None, None, "ABC", True, "2024-01-15T12:00:00"],
    ]


def test_office_resave_of_our_output(packages):
    if "office-from-ours" not in packages:
        pytest.skip("writer driver not built")
    sheets = our_grid(packages["office-from-ours"])
    assert [s["name"] for s in sheets] == ["Mixed", "R&D \u00e9"]
    assert sheets[0]["rows"] == [
        ["a&b", -2.5, 123.45, 0.125, True],
        ["2024-01-15", "2024-01-15T18:00:00", "2024-01-15", None, "after blank"],
        [1e-7, 123456789012.0],
    ]


def test_csv_output_of_an_office_file(packages):
    text = read(packages["office-from-csv"], "csv")
    lines = text.split("\n")
    assert lines[0] == "name,qty,price,when,stamp,flag,share,note"
    assert lines[1] == 'widget,3,1.5,2024-01-15,2024-01-15T12:30:00,TRUE,0.25,"a,b"'
    assert '"line1\nline2"' in text and '"say ""hi"""' in text


@pytest.mark.parametrize("case", [c[0] for c in CASES])
def test_python_parse_agrees_with_the_driver(packages, case):
    try:
        import brelvo
    except ImportError as e:
        pytest.skip(f"brelvo is not importable: {e}")
    if not hasattr(brelvo, "parse"):
        pytest.skip("this build of the module has no parse")
    if case not in packages:
        pytest.skip("writer driver not built")
    data = packages[case]
    assert json.loads(brelvo.parse(data)) == read(data, "grid")
    assert json.loads(brelvo.parse(data, "json", typed=True)) == read(data, "typed")
    assert brelvo.parse(data, "csv") == read(data, "csv")
    assert brelvo.parse(data, "md") == read(data, "md")


@pytest.mark.parametrize("case", [c[0] for c in CASES])
def test_typed_output_writes_back_to_the_same_values(packages, case):
    # Typed JSON is a workbook document: written by our writer and read again, it gives the
    # values read from the peer's package.
    if not os.path.exists(WRITE):
        pytest.skip("writer driver not built")
    if case not in packages:
        pytest.skip("writer driver not built")
    data = packages[case]
    typed = read(data, "typed")
    assert read(write(typed)[0], "grid") == read(data, "grid")


@pytest.mark.parametrize("case", [c[0] for c in CASES])
def test_reader_matches_the_office(tmp_path, packages, case):
    # A third reading of every package: the office's own cell values.
    if case not in packages:
        pytest.skip("writer driver not built")
    data = packages[case]
    _, _, requests, info = convert(tmp_path, data)
    assert requests == []
    assert_office_values(info["values"], read(data, "typed"), sparse=True)


def test_office_dates_before_march_1900(tmp_path):
    # The office counts serials from 1899-12-30 without a 29 February 1900, while the 1900
    # date system of spreadsheet files (which openpyxl and our reader follow) counts that day:
    # the office's own dates before March 1900 therefore read one day later than it shows them.
    csv_text = b"1900-01-01,1900-02-28,1900-03-01\n"
    texts, out, requests, info = convert(tmp_path, csv_text, xlsx=True, name="in.csv", import_filter=CSV_IMPORT)
    assert requests == [] and info["values"] == [[[2.0, 60.0, 61.0]]]
    assert "<v>2</v>" in sheet_xml(out) and "<v>60</v>" in sheet_xml(out)
    assert our_grid(out)[0]["rows"] == [["1900-01-02", "1900-02-29", "1900-03-01"]]
    assert peer_grid(out)[0]["rows"] == [["1900-01-02", "1900-02-28", "1900-03-01"]]
