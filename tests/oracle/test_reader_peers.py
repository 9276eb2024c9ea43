"""Packages written by openpyxl and XlsxWriter read back, by the read driver and by the
module's parse, with the values openpyxl reads from them. The deliberate differences: dates
come back as text, numbers as floats, rows are not padded to a common width and rows that hold
no cell element are not listed."""
import csv
import datetime
import io
import json
import math
import re
import zipfile

import openpyxl
import pytest
import xlsxwriter

from support import python_module
from support.dates import serial_text
from support.drivers import read_outcome as read


def openpyxl_sheets(data, value, empty_rows):
    """The sheets openpyxl reads from `data`, each value shown by `value`, each row without its
    trailing empty cells; rows left empty are kept (but those at the end) with `empty_rows`."""
    wb = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    sheets = []
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows(values_only=True):
            vals = [value(v) for v in row]
            while vals and vals[-1] is None:
                vals.pop()
            if vals or empty_rows:
                rows.append(vals)
        while rows and not rows[-1]:
            rows.pop()
        sheets.append({"name": ws.title, "rows": rows})
    return sheets


def expected_from_openpyxl(data):
    return {"sheets": openpyxl_sheets(data, grid_value, empty_rows=False)}


def grid_value(v):
    if isinstance(v, str):
        # openpyxl leaves the escapes of control characters (XlsxWriter writes U+0001 as
        # _x0001_) as written; ECMA-376 reads them as the characters.
        return re.sub(r"_x00([01][0-9A-Fa-f])_", lambda m: chr(int(m.group(1), 16)), v)
    if isinstance(v, datetime.datetime):
        return v.strftime("%Y-%m-%dT%H:%M:%S") if (v.hour, v.minute, v.second) != (0, 0, 0) else v.strftime("%Y-%m-%d")
    if isinstance(v, datetime.date):
        return v.strftime("%Y-%m-%d")
    if isinstance(v, bool) or v is None or isinstance(v, str):
        return v
    return float(v)


def ours(data):
    status, out, err = read(data, "grid")
    assert status == 0, err
    doc = json.loads(out)
    for s in doc["sheets"]:
        rows = []
        for r in s["rows"]:
            while r and r[-1] is None:
                r.pop()
            rows.append(r)
        s["rows"] = [r for r in rows if r]
    return doc


def xlsxwriter_book(options=None):
    b = io.BytesIO()
    wb = xlsxwriter.Workbook(b, dict({"in_memory": True}, **(options or {})))
    ws = wb.add_worksheet("Data")
    fmt_date = wb.add_format({"num_format": "yyyy-mm-dd"})
    fmt_dt = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    fmt_red = wb.add_format({"num_format": "#,##0.00;[Red]-#,##0.00"})
    fmt_cur = wb.add_format({"num_format": '"USD" #,##0.00'})
    fmt_pct = wb.add_format({"num_format": "0.0%"})
    ws.write_row(0, 0, ["Region", "Amount", "When", "Flag", "Note"])
    rows = [
        ["North", 1234.5, datetime.datetime(2024, 1, 31), True, "a,b"],
        ["South & East <x>", -17, datetime.datetime(2024, 2, 29, 13, 5, 0), False, 'say "hi"'],
        ["Ünïcødé €", 1e-7, datetime.datetime(1900, 3, 1), True, "line1\nline2"],
        ["  spaced  ", 123456789012345678, datetime.datetime(1999, 12, 31, 23, 59, 59), False, "x|y"],
    ]
    for r, row in enumerate(rows, 1):
        ws.write_string(r, 0, row[0])
        ws.write_number(r, 1, row[1], fmt_red if r % 2 else fmt_cur)
        ws.write_datetime(r, 2, row[2], fmt_dt if r % 2 == 0 else fmt_date)
        ws.write_boolean(r, 3, row[3])
        ws.write_string(r, 4, row[4])
    ws.write_number(6, 1, 0.125, fmt_pct)
    ws.write_number(7, 7, 42)  # a gap of empty columns before it
    ws.write_formula(8, 0, "=1+1", None, 2)
    second = wb.add_worksheet("Second sheet")
    for i in range(200):
        second.write_row(i, 0, [i, f"s{i % 7}", i * 0.5])
    wb.add_worksheet("Empty")
    extras = wb.add_worksheet("Extras")
    bold = wb.add_format({"bold": True})
    extras.write_rich_string(0, 0, "plain ", bold, "bold", " tail")
    extras.write_url(1, 0, "https://example.com/x?a=1&b=2", string="a link")
    extras.merge_range(2, 0, 2, 3, "merged", bold)
    extras.write_comment(0, 0, "a comment")
    extras.write_formula(3, 0, '="x"&"y"', None, "xy")
    extras.write_formula(3, 1, "=1/0", None, "#DIV/0!")
    extras.write_formula(3, 2, "=TRUE()", None, True)
    extras.write_array_formula(4, 0, 4, 0, "{=SUM(B1:B2)}", None, 7)
    extras.data_validation(5, 0, 5, 0, {"validate": "integer", "criteria": ">", "value": 0})
    extras.write(6, 0, "   ")
    extras.write(6, 1, "x\u0001y")
    extras.insert_image(8, 1, "dot.png", {"image_data": io.BytesIO(tiny_png())})
    chart = wb.add_chart({"type": "line"})
    chart.add_series({"values": "='Second sheet'!$A$1:$A$10"})
    extras.insert_chart(10, 3, chart)
    wb.close()
    return b.getvalue()


def tiny_png():
    import struct
    import zlib

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    return (
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0))
        + chunk(b"IDAT", zlib.compress(b"\x00\xff\x00\x00"))
        + chunk(b"IEND", b"")
    )


def openpyxl_book(date1904=False):
    wb = openpyxl.Workbook()
    if date1904:
        wb.epoch = openpyxl.utils.datetime.CALENDAR_MAC_1904
    ws = wb.active
    ws.title = "Sheet1"
    ws.append(["name", "value", "date", "ok"])
    ws.append(["alpha", 1, datetime.datetime(2024, 1, 1), True])
    ws.append(["beta", 2.5, datetime.datetime(2024, 1, 1, 18, 0), False])
    ws.append(["R&D \"quoted\"", -0.001, datetime.date(1970, 1, 1), None])
    ws["B6"] = "later row"
    ws["C6"] = datetime.datetime(1904, 1, 2) if date1904 else datetime.datetime(1900, 1, 1)
    ws["D6"].number_format = "#,##0;[Red]-#,##0"
    ws["D6"] = -5
    ws2 = wb.create_sheet("Zweite")
    ws2["A1"] = "only"
    b = io.BytesIO()
    wb.save(b)
    return b.getvalue()


@pytest.mark.parametrize(
    "data",
    [
        xlsxwriter_book(),
        xlsxwriter_book({"strings_to_numbers": False, "constant_memory": False}),
        openpyxl_book(),
        openpyxl_book(date1904=True),
    ],
    ids=["xlsxwriter", "xlsxwriter-options", "openpyxl", "openpyxl-1904"],
)
def test_peer_packages_read_back_as_openpyxl_reads_them(data):
    assert ours(data) == expected_from_openpyxl(data)


def test_negative_red_format_is_a_number_not_a_date():
    doc = ours(xlsxwriter_book())
    amounts = [row[1] for row in doc["sheets"][0]["rows"][1:5]]
    # XlsxWriter writes 16 significant digits.
    assert amounts == [1234.5, -17.0, 1e-7, 1.234567890123457e17]


def test_typed_json_round_trip_shape():
    status, out, err = read(xlsxwriter_book(), "typed")
    assert status == 0, err
    doc = json.loads(out)
    assert doc["schemaVersion"] == "1.0"
    assert [s["name"] for s in doc["sheets"]] == ["Data", "Second sheet", "Empty", "Extras"]
    first = doc["sheets"][0]["rows"][1]["cells"]
    assert first[0] == {"type": "string", "value": "North"}
    assert first[2] == {"type": "date", "value": "2024-01-31"}
    assert first[3] == {"type": "boolean", "value": True}
    assert doc["sheets"][2]["rows"] == []
    for s in doc["sheets"]:
        for r in s["rows"]:
            for c in r["cells"]:
                assert c["type"] in {"string", "number", "boolean", "date", "blank"}
                assert ("value" in c) == (c["type"] != "blank")
                if c["type"] == "number":
                    assert isinstance(c["value"], float) and math.isfinite(c["value"])


# ---- The same through the module's parse, with openpyxl's values as it gives them ----

def parse(*args):
    return python_module().parse(*args)


def oracle_text(value):
    """An openpyxl value as the reader shows it."""
    if isinstance(value, datetime.datetime):
        return serial_text((value - datetime.datetime(1899, 12, 30)).total_seconds() / 86400)
    return value


def oracle_rows(data):
    return openpyxl_sheets(data, oracle_text, empty_rows=True)


def reader_rows(data):
    sheets = json.loads(parse(data))["sheets"]
    for s in sheets:
        for r in s["rows"]:
            while r and r[-1] is None:
                r.pop()
    return sheets


def test_openpyxl_written_package():
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Mixed"
    ws.append(["text", "\u00fcml\u00e4ut \U0001f600", 'quote " and , comma', "multi\nline"])
    ws.append([1, -2.5, 1e-7, 123456789012345678])
    ws.append([True, False, None, 0])
    ws.append([datetime.datetime(2024, 1, 31, 13, 5, 0), datetime.date(2024, 2, 29),
               datetime.datetime(1999, 12, 31, 23, 59, 59)])
    ws.append(["=SUM(A2:B2)", None, None, None, "far"])
    second = wb.create_sheet("Zweite & <Sheet>")
    for i in range(200):
        second.append([i, "row %d" % i, i * 0.5])
    out = io.BytesIO()
    wb.save(out)
    data = out.getvalue()
    assert zipfile.ZipFile(io.BytesIO(data)).getinfo("xl/workbook.xml").compress_type == zipfile.ZIP_DEFLATED
    expected = oracle_rows(data)
    assert reader_rows(data) == expected
    assert expected[0]["rows"][3] == ["2024-01-31T13:05:00", "2024-02-29", "1999-12-31T23:59:59"]
    # A formula without a cached value is an empty cell on both sides.
    assert expected[0]["rows"][4] == [None, None, None, None, "far"]

    lines = list(csv.reader(io.StringIO(parse(data, "csv", "Zweite & <Sheet>"), newline="")))
    assert lines[:3] == [["0", "row 0", "0"], ["1", "row 1", "0.5"], ["2", "row 2", "1"]]
    assert len(lines) == 200


@pytest.mark.parametrize("constant_memory", [False, True])
def test_xlsxwriter_written_package(constant_memory):
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out, {"in_memory": True, "constant_memory": constant_memory})
    date_fmt = wb.add_format({"num_format": "yyyy-mm-dd"})
    stamp_fmt = wb.add_format({"num_format": "yyyy-mm-dd hh:mm:ss"})
    bold = wb.add_format({"bold": True})
    ws = wb.add_worksheet("Peer")
    ws.write_string(0, 0, "head", bold)
    ws.write_string(0, 1, "\u00e9t\u00e9 \u20ac")
    ws.write_number(0, 2, 3.25)
    ws.write_number(0, 3, -1e20)
    ws.write_boolean(0, 4, True)
    ws.write_blank(0, 5, None, bold)
    ws.write_string(0, 6, "after blank")
    ws.write_datetime(1, 0, datetime.datetime(2024, 1, 31), date_fmt)
    ws.write_datetime(1, 1, datetime.datetime(2024, 1, 31, 13, 5, 0), stamp_fmt)
    ws.write_number(1, 2, 45292.5, stamp_fmt)
    ws.write_formula(1, 3, "=C1*2", None, 6.5)
    ws.write_formula(1, 4, '="a"&"b"', None, "ab")
    ws.write_url(1, 5, "https://example.org/", string="link")
    if not constant_memory:
        ws.write_rich_string(2, 0, "plain ", bold, "bold", " tail")
    else:
        ws.write_string(2, 0, "plain bold tail")
    for r in range(3, 300):
        ws.write_row(r, 0, [r, "s%d" % (r % 7), r / 8])
    wide = wb.add_worksheet("Wide")
    wide.write_row(0, 0, list(range(100)))
    wb.close()
    data = out.getvalue()
    expected = oracle_rows(data)
    assert reader_rows(data) == expected
    assert expected[0]["rows"][1][:3] == ["2024-01-31", "2024-01-31T13:05:00", "2024-01-01T12:00:00"]
    assert expected[0]["rows"][2] == ["plain bold tail"]
    assert parse(data, "csv", "Wide") == ",".join(map(str, range(100))) + "\n"
    md = parse(data, "md", "Peer").split("\n")
    assert md[0] == "| head | \u00e9t\u00e9 \u20ac | 3.25 | -100000000000000000000 | TRUE |  | after blank |"


def test_defined_differences_from_openpyxl():
    """Where the reader differs from openpyxl on purpose: a time-only format gives the date text of
    its serial (day 0 is 1899-12-30), not a time of day. Colour sections and quoted text in a
    format code are no date on either side."""
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out, {"in_memory": True})
    ws = wb.add_worksheet("S")
    ws.write_number(0, 0, 45292, wb.add_format({"num_format": "#,##0;[Red]-#,##0"}))
    ws.write_number(0, 1, 0.5, wb.add_format({"num_format": "hh:mm"}))
    ws.write_number(0, 2, 12.5, wb.add_format({"num_format": '"USD" 0.00'}))
    ws.write_number(0, 3, 12.5, wb.add_format({"num_format": "0.00"}))
    wb.close()
    data = out.getvalue()
    assert reader_rows(data)[0]["rows"] == [[45292.0, "1899-12-30T12:00:00", 12.5, 12.5]]
    oracle = oracle_rows(data)[0]["rows"][0]
    assert oracle[0] == 45292 and oracle[1] == datetime.time(12, 0) and oracle[2:] == [12.5, 12.5]
