"""Packages written by openpyxl and XlsxWriter read back with the values openpyxl reads from
them. The deliberate differences: dates come back as text, numbers as floats, rows are not
padded to a common width and rows that hold no cell element are not listed."""
import datetime
import io
import json
import math
import re

import openpyxl
import pytest
import xlsxwriter

from support.drivers import read_outcome as read


def expected_from_openpyxl(data):
    wb = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    sheets = []
    for ws in wb.worksheets:
        rows = []
        for row in ws.iter_rows(values_only=True):
            vals = [grid_value(v) for v in row]
            while vals and vals[-1] is None:
                vals.pop()
            if vals:
                rows.append(vals)
        sheets.append({"name": ws.title, "rows": rows})
    return {"sheets": sheets}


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
