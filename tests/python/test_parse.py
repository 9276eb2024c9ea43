"""`parse`: .xlsx bytes read back as JSON grid, typed JSON, CSV and Markdown.

Packages come from three places: small ones assembled here part by part (exact control over
the XML), ones that `brelvo` itself writes, and ones written by openpyxl and XlsxWriter, whose
values openpyxl reads as an independent oracle."""
import csv
import io
import json
import zipfile

import pytest

import brelvo
from support.books import WRITTEN, error_of
from support.dates import serial_text
from support.capped import run_capped
from support.packages import MIXED, inline, num, row, sheets_package

GRID = '{"sheets":[{"name":"Data","rows":[["Region",null,2.5],[true,"2024-01-31"]]},{"name":"Other","rows":[["x"]]}]}'
TYPED = ('{"schemaVersion":"1.0","sheets":[{"name":"Data","rows":['
         '{"cells":[{"type":"string","value":"Region"},{"type":"blank"},{"type":"number","value":2.5}]},'
         '{"cells":[{"type":"boolean","value":true},{"type":"date","value":"2024-01-31"}]}]},'
         '{"name":"Other","rows":[{"cells":[{"type":"string","value":"x"}]}]}]}')
CSV_DATA = "Region,,2.5\nTRUE,2024-01-31\n"
MD_DATA = "| Region |  | 2.5 |\n| --- | --- | --- |\n| TRUE | 2024-01-31 |  |\n"
EXPECTED = {"grid": GRID, "typed": TYPED, "csv": CSV_DATA, "md": MD_DATA,
            "csv_other": "x\n", "md_other": "| x |\n| --- |\n"}

CALLS = [
    ((), {}, "grid"),
    ((None, None), {}, "grid"),
    ((None, None, False), {}, "grid"),
    (("json",), {}, "grid"),
    ((), {"format": "json", "sheet": "no such sheet"}, "grid"),  # sheet is ignored for json
    ((), {"typed": True}, "typed"),
    (("json", None, True), {}, "typed"),
    ((), {"format": "json", "sheet": "Other", "typed": True}, "typed"),
    (("csv",), {}, "csv"),
    (("csv", None, True), {}, "csv"),  # typed is ignored for csv and md
    ((), {"format": "csv", "sheet": "Data"}, "csv"),
    (("csv", "Other"), {}, "csv_other"),
    (("md",), {}, "md"),
    (("markdown",), {}, "md"),
    (("md", "Other", True), {}, "md_other"),
    ((), {"sheet": "Other", "format": "markdown"}, "md_other"),
]


@pytest.mark.parametrize("args,kwargs,expected", CALLS)
def test_formats_and_options(args, kwargs, expected):
    out = brelvo.parse(MIXED, *args, **kwargs)
    assert type(out) is str
    assert out == EXPECTED[expected]


def test_bytes_subclass_is_accepted_and_deflated_members_read_the_same():
    class Payload(bytes):
        pass

    assert brelvo.parse(Payload(MIXED)) == GRID
    zipped = zipfile.ZipFile(io.BytesIO(MIXED))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for info in zipped.infolist():
            z.writestr(info.filename, zipped.read(info.filename))
    deflated = out.getvalue()
    assert {i.compress_type for i in zipfile.ZipFile(io.BytesIO(deflated)).infolist()} == {zipfile.ZIP_DEFLATED}
    for fmt in ("json", "csv", "md"):
        assert brelvo.parse(deflated, fmt) == brelvo.parse(MIXED, fmt)


EMPTY_BOOK = sheets_package([])
NAMED = sheets_package([("Data", row(inline("A1", "d"))), ("", row(inline("A1", "blank name"))),
                 ("Data", row(inline("A1", "second")))])

SCHEMA_ERRORS = [
    (MIXED, ("xml",), 'unknown parse format "xml"'),
    (MIXED, ("JSON",), 'unknown parse format "JSON"'),
    (MIXED, ("Markdown",), 'unknown parse format "Markdown"'),
    (MIXED, ("CSV",), 'unknown parse format "CSV"'),
    (MIXED, (" csv",), 'unknown parse format " csv"'),
    (MIXED, ("",), 'unknown parse format ""'),
    (MIXED, ('a"b\\c\n',), 'unknown parse format "a\\"b\\\\c\\n"'),
    (MIXED, ("csv", "data"), 'no sheet named "data"'),  # no case folding
    (MIXED, ("md", "Data "), 'no sheet named "Data "'),  # no trimming
    (MIXED, ("csv", ""), 'no sheet named ""'),
    (EMPTY_BOOK, ("csv",), "workbook has no sheets"),
    (EMPTY_BOOK, ("md",), "workbook has no sheets"),
    (EMPTY_BOOK, ("csv", "x"), 'no sheet named "x"'),
    (EMPTY_BOOK, ("markdown", "x"), 'no sheet named "x"'),
    (b"", (), "malformed OPC zip container"),
    (b"definitely not a zip archive", (), "malformed OPC zip container"),
    (b"definitely not a zip archive", ("xml",), "malformed OPC zip container"),  # read before format
    (MIXED[: len(MIXED) // 2], ("csv",), "malformed OPC zip container"),
]


@pytest.mark.parametrize("data,args,message", SCHEMA_ERRORS)
def test_error_texts(data, args, message):
    e = error_of(brelvo.parse, data, *args)
    assert e.code == "SchemaViolation"
    assert e.message == message
    assert str(e) == message


def test_reader_errors_of_valid_zips():
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("word/document.xml", "<document/>")
    for fmt in ("json", "nope"):
        e = error_of(brelvo.parse, out.getvalue(), fmt)
        assert (e.code, e.message) == ("SchemaViolation", "not an .xlsx (no xl/workbook.xml)")

    # A deflated member whose compressed bytes are garbage: the block type 3 does not exist.
    deflated = sheets_package([("S", row(num("A1", "1")))], deflate=True)
    z = zipfile.ZipFile(io.BytesIO(deflated))
    info = z.getinfo("xl/workbook.xml")
    start = info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
    broken = bytearray(deflated)
    broken[start] = 0x07  # final block, type 3
    e = error_of(brelvo.parse, bytes(broken))
    assert (e.code, e.message) == ("SchemaViolation", "malformed DEFLATE stream")

    # An encrypted workbook is a compound file, not a zip.
    locked = brelvo.write({"sheets": [{"name": "S", "rows": []}]}, {"password": "pw"})
    e = error_of(brelvo.parse, locked)
    assert (e.code, e.message) == ("SchemaViolation", "malformed OPC zip container")


def test_sheet_picking():
    assert brelvo.parse(NAMED, "csv") == "d\n"
    assert brelvo.parse(NAMED, "csv", "Data") == "d\n"  # the first of equal names wins
    assert brelvo.parse(NAMED, "csv", "") == "blank name\n"
    assert json.loads(brelvo.parse(NAMED, sheet="zzz"))["sheets"][2] == {"name": "Data", "rows": [["second"]]}
    assert brelvo.parse(EMPTY_BOOK) == '{"sheets":[]}'
    assert brelvo.parse(EMPTY_BOOK, typed=True) == '{"schemaVersion":"1.0","sheets":[]}'
    assert brelvo.parse(EMPTY_BOOK, "json", "x") == '{"sheets":[]}'


def test_argument_errors():
    def type_error(*args, **kwargs):
        with pytest.raises(TypeError) as info:
            brelvo.parse(*args, **kwargs)
        return str(info.value)

    assert type_error() == "parse() missing 1 required positional argument: 'data'"
    assert type_error(MIXED, None, None, False, 1) == "parse() takes from 1 to 4 positional arguments but 5 were given"
    assert type_error(MIXED, fmt="csv") == "parse() got an unexpected keyword argument 'fmt'"
    assert type_error(MIXED, data=MIXED) == "parse() got multiple values for argument 'data'"
    for value, name in [(bytearray(MIXED), "bytearray"), (memoryview(MIXED), "memoryview"),
                        ("text", "str"), (None, "NoneType"), (5, "int")]:
        text = type_error(value)
        assert text.startswith("argument 'data': ") and "'%s'" % name in text and "bytes" in text, text
    cases = [
        ((MIXED, 1), "argument 'format': ", "'int'"),
        ((MIXED, b"csv"), "argument 'format': ", "'bytes'"),
        ((MIXED, "json", 1), "argument 'sheet': ", "'int'"),  # converted even where json ignores it
        ((MIXED, "json", None, None), "argument 'typed': ", "'NoneType'"),
        ((MIXED, "csv", None, 1), "argument 'typed': ", "'int'"),  # converted even where csv ignores it
        ((MIXED, "json", None, "yes"), "argument 'typed': ", "'str'"),
        ((b"not a zip", None, None, 0), "argument 'typed': ", "'int'"),  # before the package is read
        ((bytearray(b"x"), 1, 2, 3), "argument 'data': ", "'bytearray'"),  # data is converted first
        ((MIXED, 1, 2, 3), "argument 'format': ", "'int'"),
    ]
    for args, prefix, type_name in cases:
        text = type_error(*args)
        assert text.startswith(prefix) and type_name in text, (args, text)


def test_signature_and_registration():
    import inspect

    assert str(inspect.signature(brelvo.parse)) == "(data, format=None, sheet=None, typed=False)"
    assert brelvo.parse.__doc__.startswith("Read an")
    names = brelvo._brelvo.__all__
    assert names.index("parse") == names.index("create_writer") + 1
    assert names.index("BrelvoError") == names.index("parse") + 1


# (value text in the sheet, JSON number text, CSV/Markdown text)
NUMBERS = [
    ("3", "3.0", "3"),
    ("-2", "-2.0", "-2"),
    ("-2.5", "-2.5", "-2.5"),
    ("0.1", "0.1", "0.1"),
    ("123456789012345678", "1.2345678901234568e+17", "123456789012345680"),
    ("1E16", "1e+16", "10000000000000000"),
    ("1e15", "1000000000000000.0", "1000000000000000"),
    ("1e21", "1e+21", "1000000000000000000000"),
    ("0.00001", "0.00001", "0.00001"),
    ("0.000001", "1e-6", "0.000001"),
    ("1e-7", "1e-7", "0.0000001"),
    ("0.0000025", "2.5e-6", "0.0000025"),
    (".5", "0.5", "0.5"),
    ("5.", "5.0", "5"),
    ("+12.34", "12.34", "12.34"),
    ("0", "0.0", "0"),
    ("-0", "-0.0", "-0"),
    ("1.7976931348623157e308", "1.7976931348623157e+308", "17976931348623157" + "0" * 292),
    ("5e-324", "5e-324", "0." + "0" * 323 + "5"),
    ("NaN", "null", "NaN"),
    ("1e999", "null", "inf"),
    ("-Infinity", "null", "-inf"),
]


def test_number_texts():
    data = sheets_package([("N", "".join(row(num("A1", v)) for v, _, _ in NUMBERS))])
    grid = brelvo.parse(data)
    assert grid == '{"sheets":[{"name":"N","rows":[%s]}]}' % ",".join("[%s]" % j for _, j, _ in NUMBERS)
    typed = json.loads(brelvo.parse(data, typed=True))
    assert [r["cells"] for r in typed["sheets"][0]["rows"]] == [
        [{"type": "number", "value": json.loads(j)}] for _, j, _ in NUMBERS]
    assert brelvo.parse(data, "csv") == "".join(c + "\n" for _, _, c in NUMBERS)
    md = brelvo.parse(data, "md").split("\n")
    assert md[0] == "| 3 |" and md[1] == "| --- |"
    assert md[2:-1] == ["| %s |" % c for _, _, c in NUMBERS[1:]]
    for (text, _, _), value in zip(NUMBERS, json.loads(grid)["sheets"][0]["rows"]):
        if value[0] is not None:
            assert value[0] == float(text)


def _around(x, steps=3):
    """x and its neighbouring doubles, `steps` on each side."""
    import math

    below, above, v = [], [], x
    for _ in range(steps):
        v = math.nextafter(v, -math.inf)
        below.append(v)
    v = x
    for _ in range(steps):
        v = math.nextafter(v, math.inf)
        above.append(v)
    return below[::-1] + [x] + above


# Whole doubles where the shortest round-trip digits and the exact binary digits part ways.
LARGE_WHOLE = [v for x in (2.0 ** 53, 2.0 ** 63, 2.0 ** 64, 1e21, 1e22) for v in _around(x)]
LARGE_WHOLE += [1.9999999991653392e19, 2.0 ** 60, 123456789012345678.0, 9e15, 1e16, 1e23]
LARGE_WHOLE += [-v for v in LARGE_WHOLE]


def shortest_positional(v):
    """Python's shortest repr digits laid out without an exponent or a ".0"."""
    import decimal

    text = format(decimal.Decimal(repr(v)), "f")
    return text[:-2] if text.endswith(".0") else text


def test_large_whole_numbers_print_shortest_digits():
    values = LARGE_WHOLE
    book = {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "number", "value": v}]} for v in values]}]}
    data = brelvo.write(book)
    table = brelvo.WorkbookWriter()
    table.start_sheet({"name": "S"})
    table.write_table([{"type": "number"}], [[v] for v in values])
    for written in (data, table.finish()[0]):
        sheet = zipfile.ZipFile(io.BytesIO(written)).read("xl/worksheets/sheet1.xml").decode()
        texts = [t.split("<")[0] for t in sheet.split("<v>")[1:]]
        # Whole values below 9e15 are integer digits, which are then also the shortest digits.
        assert texts == [shortest_positional(v) for v in values]
    plain = [shortest_positional(v) for v in values]
    assert brelvo.parse(data, "csv") == "".join(t + "\n" for t in plain)
    assert brelvo.parse(data, "md").split("\n")[2:-1] == ["| %s |" % t for t in plain[1:]]
    assert brelvo.parse(data) == '{"sheets":[{"name":"S","rows":[%s]}]}' % ",".join("[%r]" % v for v in values)
    for v in values:
        assert float(shortest_positional(v)) == v
        bad = {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "boolean", "value": v}]}]}]}
        assert error_of(brelvo.write, bad).message.startswith("invalid type: floating point `%r`, expected" % v)


# Blocks of 10,000 rows of ten numbers and a text, in sheets of 100 blocks, until the package
# passes sys.argv[2] bytes; written to sys.argv[1] by the streaming writer (stored members).
WRITE_LARGE = """
import sys
import brelvo
path, target = sys.argv[1], int(sys.argv[2])
cols = [{"type": "number"}] * 10 + [{"type": "string"}]
block = [[1.5, 2, 3.25, 4, 5, 6.75, 7, 8, 9, 10, "text %d" % i] for i in range(10000)]
w = brelvo.WorkbookWriter()
w.start_sheet({"name": "S0"})
w.write_table(cols, block)
blocks = target // len(w.finish()[0]) + 1
w = brelvo.WorkbookWriter()
for i in range(blocks):
    if i % 100 == 0:
        w.start_sheet({"name": "S%d" % (i // 100)})
    w.write_table(cols, block)
data = w.finish()[0]
with open(path, "wb") as f:
    f.write(data)
result = (len(data), blocks)
"""

# Reads the package back and compares its last sheet, at the end of the archive, with what was
# written.
READ_LARGE = """
import sys
import brelvo
with open(sys.argv[1], "rb") as f:
    data = f.read()
blocks = int(sys.argv[2])
text = brelvo.parse(data, "csv", "S%d" % ((blocks - 1) // 100))
block = "".join("1.5,2,3.25,4,5,6.75,7,8,9,10,text %d\\n" % i for i in range(10000))
result = (len(text), text == block * ((blocks - 1) % 100 + 1))
"""


def test_a_stored_package_above_1_gib_reads_back(tmp_path):
    path = str(tmp_path / "large.xlsx")
    (size, blocks), _ = run_capped(WRITE_LARGE, path, str(1100 * 10**6), cap=4096 << 20, seconds=120)
    assert size > 1 << 30
    (length, same), rss = run_capped(READ_LARGE, path, str(blocks), cap=3 * size, seconds=120)
    assert same and length > 0
    # The caller's bytes and the cells read from them (16 bytes each, against some 30 bytes of
    # XML); no copy of the members.
    assert rss < 1.7 * size


# (serial in a date-styled cell, style, date text)
DATES = [
    ("45292", 1, "2024-01-01"),
    ("45292.5", 1, "2024-01-01T12:00:00"),
    ("45292.75", 2, "2024-01-01T18:00:00"),
    ("45322.5451388889", 2, "2024-01-31T13:05:00"),
    ("61", 1, "1900-03-01"),
    ("1e-10", 1, "1899-12-30"),
    ("0.99999", 1, "1899-12-30T23:59:59"),
    ("0.999999", 1, "1899-12-30T24:00:00"),
    ("45292", 3, None),  # the d of a [Red] section formats nothing: a number
    ("45292", 0, None),  # no date format: a number
]


def test_dates_through_styles():
    data = sheets_package([("D", "".join(row(num("A1", v, s)) for v, s, _ in DATES))])
    grid = json.loads(brelvo.parse(data))["sheets"][0]["rows"]
    assert [r[0] for r in grid] == [t if t is not None else float(v) for v, _, t in DATES]
    typed = json.loads(brelvo.parse(data, typed=True))["sheets"][0]["rows"]
    assert [r["cells"][0]["type"] for r in typed] == ["date"] * (len(DATES) - 2) + ["number"] * 2
    assert brelvo.parse(data, "csv").splitlines()[0] == "2024-01-01"
    # A string cell in a date style stays text.
    data = sheets_package([("D", row('<c r="A1" s="1" t="str"><v>45292</v></c>'))])
    assert brelvo.parse(data) == '{"sheets":[{"name":"D","rows":[["45292"]]}]}'


TEXTS = ['q"b\\s\tn\nx\x01', "\u00e9\u20ac/", "", " padded ", "say \"hi\"", "a,b", "l1\nl2", "cr\rx",
         "a|b", "line1\nline2", "x\r\ny", "plain"]


def text_package():
    # Shared strings, since only they can hold an empty text (an empty inline string is an empty
    # cell). The control byte 0x01 is not XML text; the lenient reader keeps it all the same.
    cells = "".join(row('<c r="A1" t="s"><v>%d</v></c>' % i) for i in range(len(TEXTS)))
    return sheets_package([("T\"s\\", cells)], shared=TEXTS)


def test_text_escapes_and_quoting():
    data = text_package()
    grid = brelvo.parse(data)
    assert grid.startswith('{"sheets":[{"name":"T\\"s\\\\","rows":[["q\\"b\\\\s\\tn\\nx\\u0001"],["\u00e9\u20ac/"],[""],')
    assert json.loads(grid)["sheets"][0]["rows"] == [[t] for t in TEXTS]
    typed = json.loads(brelvo.parse(data, typed=True))["sheets"][0]["rows"]
    assert typed[2] == {"cells": [{"type": "string", "value": ""}]}

    text = brelvo.parse(data, "csv")
    assert text.split("\n")[:2] == ['"q""b\\s\tn', 'x\x01"']
    assert text.split("\n")[3:8] == ["", " padded ", '"say ""hi"""', '"a,b"', '"l1']
    assert list(csv.reader(io.StringIO(text, newline=""))) == [[t] if t else [] for t in TEXTS]

    md = brelvo.parse(data, "md").split("\n")
    assert md[0] == '| q"b\\s\tn x\x01 |'
    assert md[1] == "| --- |"
    assert md[2:] == ["| \u00e9\u20ac/ |", "|  |", "|  padded  |", '| say "hi" |', "| a,b |", "| l1 l2 |",
                      "| cr\rx |", "| a\\|b |", "| line1 line2 |", "| x\r y |", "| plain |", ""]


def test_ragged_rows_and_gaps():
    data = sheets_package([("R", row(inline("A1", "a"), inline("B1", "b"), inline("C1", "c")) + row(inline("A2", "d")) +
                     "<row></row>" + row(inline("B4", "e")) + '<row r="9"/>' + row(num("E6", "1")))])
    assert json.loads(brelvo.parse(data))["sheets"][0]["rows"] == [
        ["a", "b", "c"], ["d"], [], [None, "e"], [None, None, None, None, 1.0]]
    assert brelvo.parse(data, "csv") == "a,b,c\nd\n\n,e\n,,,,1\n"
    assert brelvo.parse(data, "md") == (
        "| a | b | c |  |  |\n| --- | --- | --- | --- | --- |\n| d |  |  |  |  |\n|  |  |  |  |  |\n"
        "|  | e |  |  |  |\n|  |  |  |  | 1 |\n")
    typed = json.loads(brelvo.parse(data, typed=True))["sheets"][0]["rows"]
    assert typed[2] == {"cells": []}
    assert typed[3] == {"cells": [{"type": "blank"}, {"type": "string", "value": "e"}]}
    # A sheet without rows.
    data = sheets_package([("E", "")])
    assert brelvo.parse(data) == '{"sheets":[{"name":"E","rows":[]}]}'
    assert brelvo.parse(data, "csv") == "" and brelvo.parse(data, "md") == ""
    # Only empty rows: width 0.
    data = sheets_package([("Z", "<row></row><row></row>")])
    assert brelvo.parse(data, "md") == "|\n|\n|\n"


def test_shared_strings_booleans_and_errors():
    cells = ('<c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>2</v></c><c r="C1" t="s"><v>9</v></c>'
             '<c r="D1" t="b"><v>0</v></c><c r="E1" t="b"/><c r="F1" t="e"><v>#DIV/0!</v></c>'
             '<c r="G1"><f>SUM(A2:A3)</f><v>3</v></c><c r="H1" t="d"><v>2024-01-01</v></c>')
    data = sheets_package([("S", row(cells))], shared=["first", "", "third"])
    assert json.loads(brelvo.parse(data))["sheets"][0]["rows"] == [
        ["first", "third", None, False, False, "#DIV/0!", 3.0, "2024-01-01"]]
    assert brelvo.parse(data, "csv") == "first,third,,FALSE,FALSE,#DIV/0!,3,2024-01-01\n"


# ---- Round trip through the writer ----

WRITTEN_GRID = [
    ["name", 2.5, -7.0, 123.45, 0.125, True, None, "tab\t<x> & \u00fcnicode \U0001f600, \"q\""],
    ["2024-02-29", "2024-01-31T13:05:00", "2023-03-15T06:00:00", "2024-03-01", "2023-03-15", False],
    [],
    [1e16, 0.1],
]


def test_what_write_writes_parse_reads():
    data = brelvo.write(WRITTEN)
    grid = json.loads(brelvo.parse(data))
    assert [s["name"] for s in grid["sheets"]] == ["Values", "Second sheet"]
    assert grid["sheets"][0]["rows"] == WRITTEN_GRID
    # An empty string is written inline, and an empty inline string reads as an empty cell.
    assert grid["sheets"][1]["rows"] == [[None]]
    assert serial_text(45000.25) == WRITTEN_GRID[1][2]

    lines = list(csv.reader(io.StringIO(brelvo.parse(data, "csv"), newline="")))
    assert lines[0] == ["name", "2.5", "-7", "123.45", "0.125", "TRUE", "", WRITTEN_GRID[0][7]]
    assert lines[1] == WRITTEN_GRID[1][:5] + ["FALSE"]
    assert lines[2:] == [[], ["10000000000000000", "0.1"]]
    assert brelvo.parse(data, "csv", "Second sheet") == "\n"
    assert brelvo.parse(data, "md", "Second sheet") == "|  |\n| --- |\n"


def test_typed_json_writes_back_to_the_same_values():
    data = brelvo.write(WRITTEN)
    typed = brelvo.parse(data, typed=True)
    doc = json.loads(typed)
    assert doc["schemaVersion"] == "1.0"
    assert doc["sheets"][0]["rows"][1]["cells"][0] == {"type": "date", "value": "2024-02-29"}
    assert doc["sheets"][0]["rows"][0]["cells"][6] == {"type": "blank"}
    again = brelvo.write_from_json(typed)
    assert brelvo.parse(again, typed=True) == typed
    assert brelvo.parse(brelvo.write(doc), typed=True) == typed
    assert brelvo.parse(again) == brelvo.parse(data)


def test_streamed_and_row_writes_read_back():
    w = brelvo.create_writer()
    w.start_sheet({"name": "Stream"})
    for i in range(50):
        w.write_row({"cells": [{"type": "number", "value": i}, {"type": "string", "value": "r%d" % i},
                               {"type": "date", "value": 45292 + i}]})
    data, _ = w.finish()
    rows = json.loads(brelvo.parse(data))["sheets"][0]["rows"]
    assert rows == [[float(i), "r%d" % i, serial_text(45292 + i)] for i in range(50)]

    data = brelvo.write_rows({"columns": [{"key": "a"}], "rows": [{"cells": [{"type": "boolean", "value": True}]}]})
    assert brelvo.parse(data, "csv", "Sheet1") == "TRUE\n"


# ---- Namespaces by any prefix, line ends and cell-text escapes ----

def test_prefixed_parts_through_parse():
    # Every part binds its namespace to a prefix of its own; the relationships namespace of
    # the workbook is under "q" and strict.
    x = 'xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
    parts = {
        "xl/workbook.xml": '<x:workbook %s xmlns:q="http://purl.oclc.org/ooxml/officeDocument/relationships">'
                           '<x:sheets><x:sheet name="P" sheetId="1" q:id="rId1"/></x:sheets></x:workbook>' % x,
        "xl/_rels/workbook.xml.rels": '<p:Relationships xmlns:p="http://schemas.openxmlformats.org/package/2006/relationships">'
                                      '<p:Relationship Id="rId1" Target="worksheets/sheet1.xml"/></p:Relationships>',
        "xl/sharedStrings.xml": '<s:sst xmlns:s="http://purl.oclc.org/ooxml/spreadsheetml/main">'
                                '<s:si><s:t>line_x000D__x000A_two</s:t></s:si><s:si><s:r><s:t>a\r\nb</s:t></s:r></s:si></s:sst>',
        "xl/styles.xml": '<y:styleSheet xmlns:y="http://schemas.openxmlformats.org/spreadsheetml/2006/main">'
                         '<y:cellXfs><y:xf numFmtId="0"/><y:xf numFmtId="14"/></y:cellXfs></y:styleSheet>',
        "xl/worksheets/sheet1.xml": '<x:worksheet %s><x:sheetData><x:row><x:c t="s"><x:v>0</x:v></x:c>'
                                    '<x:c t="s"><x:v>1</x:v></x:c><x:c s="1"><x:v>45292</x:v></x:c>'
                                    '<x:c t="inlineStr"><x:is><x:t>_x005F_x0041_&#13;</x:t></x:is></x:c></x:row>'
                                    '</x:sheetData></x:worksheet>' % x,
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name, text in parts.items():
            z.writestr(name, text)
    assert json.loads(brelvo.parse(out.getvalue())) == {
        "sheets": [{"name": "P", "rows": [["line\r\ntwo", "a\nb", "2024-01-01", "_x0041_\r"]]}]}


def test_sheet_names_of_the_escaped_string_type_read_as_given():
    # The writer escapes the underscore of a name that holds an escape-shaped sequence; the
    # reader decodes stored escapes in names as it does in cell text.
    names = ["Q_x0031_", "_x005F_", "a_x00", "plain"]
    data = brelvo.write({"sheets": [{"name": n, "rows": [{"cells": [{"type": "string", "value": n}]}]} for n in names]})
    grid = json.loads(brelvo.parse(data))
    assert [s["name"] for s in grid["sheets"]] == names
    assert [s["rows"] for s in grid["sheets"]] == [[[n]] for n in names]
    assert brelvo.parse(data, "csv", "Q_x0031_") == "Q_x0031_\n"
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("xl/workbook.xml", '<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/'
                   'relationships"><sheets><sheet name="Q_x0031_" r:id="rId1"/></sheets></workbook>')
        z.writestr("xl/_rels/workbook.xml.rels", '<Relationships><Relationship Id="rId1" '
                   'Target="worksheets/sheet1.xml"/></Relationships>')
        z.writestr("xl/worksheets/sheet1.xml", "<worksheet><sheetData/></worksheet>")
    assert json.loads(brelvo.parse(out.getvalue()))["sheets"][0]["name"] == "Q1"
