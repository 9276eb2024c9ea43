"""What our writer writes, our reader reads back: the same texts, numbers and booleans, amounts
in major units, dates as the reader's date texts. The reader's own differences hold: an empty
text reads back as an empty cell, and a format counts as a date only through its date and time
letters outside quotes and brackets."""
import math

import pytest

from office.support import READ, ROADS, WRITE, needs, read, write, write_by

pytestmark = needs(WRITE, READ)


def date(v, **fmt):
    c = {"type": "date", "value": v}
    if fmt:
        c["format"] = fmt
    return c


def num(v, **fmt):
    c = {"type": "number", "value": v}
    if fmt:
        c["format"] = fmt
    return c


# (case id, cell, grid value read back)
CELLS = [
    ("text", {"type": "string", "value": "Region"}, "Region"),
    ("text-markup", {"type": "string", "value": "a<b & \"c\" 'd'"}, "a<b & \"c\" 'd'"),
    ("text-controls", {"type": "string", "value": "tab\there\r\nline\u0001x"}, "tab\there\r\nline\u0001x"),
    ("text-spaces", {"type": "string", "value": "  both  "}, "  both  "),
    ("text-astral", {"type": "string", "value": "\U0001F600\u00e9"}, "\U0001F600\u00e9"),
    ("text-empty", {"type": "string", "value": ""}, None),
    ("number", num(2.5), 2.5),
    ("number-tiny", num(1e-7), 1e-7),
    ("number-large", num(123456789012345678), 123456789012345678.0),
    ("number-shortest", num(0.1 + 0.2), 0.1 + 0.2),
    ("number-negative-zero", num(-0.0), 0.0),
    ("number-grouped", num(1234.5, decimals=2), 1234.5),
    ("number-red", num(-5, negative="red"), -5.0),
    ("number-red-parens", num(-5, decimals=1, negative="red-parens"), -5.0),
    ("number-raw-quoted-days", num(5, raw='0.00 "days"'), 5.0),
    ("currency", {"type": "currency", "value": 12345, "currency": {"code": "USD"}}, 123.45),
    ("currency-0", {"type": "currency", "value": 12345, "currency": {"code": "JPY", "decimals": 0}}, 12345.0),
    ("currency-3", {"type": "currency", "value": 12345, "currency": {"code": "KWD", "decimals": 3}}, 12.345),
    ("currency-code-with-d", {"type": "currency", "value": -100, "currency": {"code": "AUD", "symbol": False, "negative": "red"}}, -1.0),
    ("percent", {"type": "percent", "value": 0.25}, 0.25),
    ("percent-1", {"type": "percent", "value": 0.125, "decimals": 1}, 0.125),
    ("date-serial", date(45306), "2024-01-15"),
    ("date-serial-time", date(45306.5), "2024-01-15T12:00:00"),
    ("date-text", date("2024-01-15"), "2024-01-15"),
    ("date-text-time", date("2024-01-15T12:30"), "2024-01-15T12:30:00"),
    ("date-text-seconds", date("2024-01-15T23:59:59"), "2024-01-15T23:59:59"),
    ("datetime", date("2024-01-15T06:07:08", kind="datetime"), "2024-01-15T06:07:08"),
    ("month-year", date("2024-02-01", kind="month-year"), "2024-02-01"),
    ("date-raw", date("2024-01-15", raw="dd/mm/yyyy"), "2024-01-15"),
    ("date-raw-time", date(45306.75, raw="hh:mm"), "2024-01-15T18:00:00"),
    ("date-raw-number", date(45306, raw="0.00"), 45306.0),
    ("date-1900-01-01", date("1900-01-01"), "1900-01-01"),
    ("date-1900-03-01", date("1900-03-01"), "1900-03-01"),
    ("date-1900-02-28", date("1900-02-28"), "1900-02-28"),
    ("date-1900-01-31", date("1900-01-31"), "1900-01-31"),
    ("date-epoch", date("1899-12-30"), "1899-12-30"),
    ("date-before-epoch", date("1899-12-29"), "1899-12-29"),
    ("date-year-1", date("0001-01-01"), "0001-01-01"),
    ("date-9999", date("9999-12-31"), "9999-12-31"),
    ("date-leap", date("2024-02-29"), "2024-02-29"),
    ("date-hours-past-23", date("2024-01-15T25:00"), "2024-01-16T01:00:00"),
    ("not-a-date", date("2024/01/15"), "2024/01/15"),
    ("not-a-date-time-missing", date("2024-01-15T"), "2024-01-15T"),
    ("true", {"type": "boolean", "value": True}, True),
    ("false", {"type": "boolean", "value": False}, False),
]


def book():
    rows = [{"cells": [{"type": "string", "value": case}, cell, {"type": "string", "value": "end"}]}
            for case, cell, _ in CELLS]
    return {"sheets": [{"name": "Cells", "rows": rows},
                       {"name": "Shape", "rows": [
                           {"cells": [{"type": "blank"}, {"type": "number", "value": 1}, {"type": "blank"}]},
                           {"cells": []},
                           {"cells": [{"type": "string", "value": "x"}], "outlineLevel": 1, "height": 30},
                       ], "merges": ["A1:B1"], "freeze": {"rows": 1}}]}


@pytest.fixture(scope="module", params=ROADS)
def grid(request):
    return read(write_by(request.param, book()), "grid")


@pytest.mark.parametrize("index", range(len(CELLS)), ids=[c[0] for c in CELLS])
def test_cell_reads_back(grid, index):
    case, _, value = CELLS[index]
    row = grid["sheets"][0]["rows"][index]
    assert row == [case, value, "end"]
    if isinstance(value, float):
        assert math.copysign(1, row[1]) == math.copysign(1, value) or value == 0


def test_sheets_and_shape(grid):
    assert [s["name"] for s in grid["sheets"]] == ["Cells", "Shape"]
    assert len(grid["sheets"][0]["rows"]) == len(CELLS)
    assert grid["sheets"][1]["rows"] == [[None, 1.0, None], [], ["x"]]


def test_typed_kinds():
    data, _ = write({"sheets": [{"name": "S", "rows": [{"cells": [
        {"type": "string", "value": "a"}, {"type": "currency", "value": 5, "currency": {"code": "EUR"}},
        {"type": "date", "value": "2024-01-15"}, {"type": "boolean", "value": False}, {"type": "blank"},
        {"type": "percent", "value": 0.5}]}]}]})
    assert read(data, "typed") == {"schemaVersion": "1.0", "sheets": [{"name": "S", "rows": [{"cells": [
        {"type": "string", "value": "a"}, {"type": "number", "value": 0.05}, {"type": "date", "value": "2024-01-15"},
        {"type": "boolean", "value": False}, {"type": "blank"}, {"type": "number", "value": 0.5}]}]}]}


def test_csv_of_our_output():
    data, _ = write({"sheets": [{"name": "S", "rows": [
        {"cells": [{"type": "string", "value": "a,b"}, {"type": "number", "value": 1e16}, {"type": "date", "value": 45306.25}]},
        {"cells": [{"type": "string", "value": 'q"t'}, {"type": "boolean", "value": True}]},
    ]}]})
    assert read(data, "csv") == 'a,b'.join(['"', '"']) + ",10000000000000000,2024-01-15T06:00:00\n\"q\"\"t\",TRUE\n"


def test_the_last_day_of_1899_keeps_its_own_serial():
    # In the 1900 date system with its 29 February 1900, every day before March 1900 sits one
    # serial lower than the plain count from 1899-12-30; 1899-12-31 must not take the serial
    # of 1900-01-01.
    data, _ = write({"sheets": [{"name": "S", "rows": [{"cells": [date("1899-12-31"), date("1900-01-01")]}]}]})
    assert read(data, "grid")["sheets"][0]["rows"] == [["1899-12-31", "1900-01-01"]]
