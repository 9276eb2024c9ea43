"""The streaming WorkbookWriter: lifecycle, row numbering, failures, exclusive borrowing."""
import collections.abc
import io
import json
import threading
import zipfile

import pytest

import brelvo
from support.books import error_of, load, values
from support.capped import run_capped

NUM = {"type": "number", "value": 1}


def sheet_xml(data, n=1):
    return zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet%d.xml" % n).decode()


def row_numbers(data, n=1):
    ws = load(data).worksheets[n - 1]
    return [row[0].row for row in ws.iter_rows() if row[0].value is not None]


def test_constructor_arguments():
    with pytest.raises(TypeError) as info:
        brelvo.WorkbookWriter(locale=5)
    assert "argument 'locale'" in str(info.value)
    with pytest.raises(TypeError) as info:
        brelvo.WorkbookWriter(opts=[])
    assert "argument 'opts'" in str(info.value)
    with pytest.raises(TypeError):
        brelvo.WorkbookWriter(None, {"meta": None})
    brelvo.WorkbookWriter(None, None)
    brelvo.WorkbookWriter("de-DE", {})


def test_rows_are_numbered_across_methods_and_restart_per_sheet():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "A"})
    w.write_row({"cells": [{"type": "number", "value": 1}]})
    w.write_rows_json(json.dumps([{"cells": [{"type": "number", "value": 2}]},
                                  {"cells": [{"type": "number", "value": 3}]}]))
    w.write_table([{"type": "number"}], [[4], (5,)])
    w.start_sheet(["B"])
    w.write_table([{"type": "number"}], [[6]])
    w.end_sheet()
    data, lints = w.finish()
    assert values(data, 0) == [[1], [2], [3], [4], [5]]
    assert values(data, 1) == [[6]]
    assert load(data).sheetnames == ["A", "B"]
    assert lints == []


def test_sheet_rows_are_decoded_but_never_written():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S", "rows": [{"cells": [NUM]}]})
    e = error_of(w.start_sheet, {"name": "T", "rows": [{}]})
    assert e.message == "missing field `cells`"
    w.write_row([[NUM]])  # the array form of a row; "S" is still open
    data, _ = w.finish()
    assert load(data).sheetnames == ["S"]
    assert values(data) == [[1]]


@pytest.mark.parametrize("sheet, message", [
    ({"name": "S", "extra": 1},
     "unknown field `extra`, expected one of `name`, `columns`, `rows`, `merges`, `freeze`, `outline`"),
    ([], "invalid length 0, expected struct Sheet with 6 elements"),
    ({"columns": []}, "missing field `name`"),
    ({"name": 5}, "invalid type: integer `5`, expected a string"),
])
def test_start_sheet_decoding_faults(sheet, message):
    e = error_of(brelvo.WorkbookWriter().start_sheet, sheet)
    assert (e.code, e.message) == ("SchemaViolation", message)


def test_start_sheet_wrong_kind():
    e = error_of(brelvo.WorkbookWriter().start_sheet, "S")
    assert e.message.endswith("expected struct Sheet")


def test_write_row_decoding_faults():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    assert error_of(w.write_row, 5).message == "invalid type: integer `5`, expected struct Row"
    assert error_of(w.write_row, []).message == "invalid length 0, expected struct Row with 4 elements"
    assert error_of(w.write_row, {"cells": [], "x": 1}).message == \
        "unknown field `x`, expected one of `cells`, `outlineLevel`, `height`, `isTotal`"
    assert error_of(w.write_row, {"cells": [b"x"]}).message == \
        "invalid type: byte array, expected any valid JSON value"
    w.write_row({"cells": [NUM]})
    assert values(w.finish()[0]) == [[1]]


def test_bad_colour_keeps_the_row_number():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    w.write_row({"cells": [NUM]})
    e = error_of(w.write_row, {"cells": [{"type": "number", "value": 9, "style": {"fill": "zz"}}]})
    assert e.code == "BadColor"
    w.write_row({"cells": [{"type": "number", "value": 2}]})
    data, _ = w.finish()
    assert row_numbers(data) == [1, 2]
    assert values(data) == [[1], [2]]


@pytest.mark.parametrize("text, start", [
    ("", "EOF while parsing a value at line 1"),
    ("[] x", "trailing characters"),
    ('{"cells": []}', "invalid type: map, expected a sequence"),
    ("[[]]", "invalid length 0, expected struct Row with 4 elements"),
    ('[{"cells": [], "cells": []}]', "duplicate field `cells`"),
    ('[{"cells": [{"type": "string", "value": "x", "z": ' + "[" * 126 + "]" * 126 + "}]}]",
     "recursion limit exceeded"),
])
def test_write_rows_json_faults(text, start):
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    e = error_of(w.write_rows_json, text)
    assert e.code == "SchemaViolation" and e.message.startswith(start), e.message
    assert " at line " in e.message


def test_write_rows_json_is_all_or_nothing_for_decoding():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    error_of(w.write_rows_json, json.dumps([{"cells": [NUM]}, {}]))
    styled = {"cells": [{"type": "number", "value": 2, "style": {"fill": "bad"}}]}
    e = error_of(w.write_rows_json, json.dumps([{"cells": [NUM]}, styled, {"cells": [NUM]}]))
    assert e.code == "BadColor"
    assert values(w.finish()[0]) == [[1]]


def test_write_rows_json_argument_type():
    w = brelvo.WorkbookWriter()
    with pytest.raises(TypeError) as info:
        w.write_rows_json(b"[]")
    assert "argument 'rows_json'" in str(info.value)
    with pytest.raises(UnicodeEncodeError):
        w.write_rows_json("[\ud800]")
    assert w.write_rows_json("[]") is None
    assert w.write_rows_json(" [ ] ") is None


def test_end_sheet_is_idempotent():
    w = brelvo.WorkbookWriter()
    assert w.end_sheet() is None
    w.start_sheet({"name": "S"})
    assert w.end_sheet() is None
    assert w.end_sheet() is None
    data, _ = w.finish()
    assert load(data).sheetnames == ["S"]


def test_bad_merge_loses_the_sheet():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "Bad", "merges": ["A1:B"]})
    assert error_of(w.end_sheet).code == "BadCellRef"
    w.start_sheet({"name": "Bad2", "merges": ["A1:B"]})
    assert error_of(w.start_sheet, {"name": "Next"}).code == "BadCellRef"
    assert error_of(w.write_row, {"cells": [NUM]}).message.startswith("a row needs an open sheet")  # nothing open after the failed close
    w.start_sheet({"name": "Good"})
    w.start_sheet({"name": "Bad3", "merges": ["a1:b2"]})
    assert error_of(w.finish).code == "BadCellRef"
    assert error_of(w.finish).message == "writer already finished"


def test_finished_writer_refuses_everything_after_its_own_checks():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    w.finish()
    for call in (lambda: w.finish(), lambda: w.end_sheet(), lambda: w.start_sheet({"name": "T"}),
                 lambda: w.write_row({"cells": []}), lambda: w.write_rows_json("[]"),
                 lambda: w.write_table([{"type": "string"}], [])):
        e = error_of(call)
        assert (e.code, e.message) == ("SchemaViolation", "writer already finished")
    assert error_of(w.write_row, 5).message == "invalid type: integer `5`, expected struct Row"
    assert error_of(w.write_rows_json, "[").message.startswith("EOF while parsing")
    assert error_of(w.write_table, [{"type": "x"}], []).message == 'unknown column type "x"'
    with pytest.raises(TypeError):
        w.write_rows_json(1)


def test_lints_and_metadata_and_password():
    w = brelvo.WorkbookWriter(opts={"meta": {"title": "Streamed"}})
    w.start_sheet({"name": "S", "columns": [{"width": -1}], "freeze": {"rows": 20000}})
    w.write_row({"cells": [NUM], "outlineLevel": 9})
    data, lints = w.finish()
    assert [l["code"] for l in lints] == ["ClampedOutlineLevel", "ClampedFreeze", "ClampedColumnWidth"]
    assert load(data).properties.title == "Streamed"
    w = brelvo.WorkbookWriter(opts={"password": "pw"})
    w.start_sheet({"name": "S"})
    data, _ = w.finish()
    assert data[:8] == bytes.fromhex("d0cf11e0a1b11ae1")


class Reentrant(collections.abc.Mapping):
    def __init__(self, writer, call):
        self.writer, self.call, self.seen = writer, call, []

    def _hit(self):
        try:
            self.call(self.writer)
        except RuntimeError as e:
            self.seen.append(str(e))

    def __getitem__(self, k):
        return {"cells": [NUM]}[k]

    def __iter__(self):
        self._hit()
        return iter(["cells"])

    def __len__(self):
        return 1

    def keys(self):
        self._hit()
        return ["cells"]


@pytest.mark.parametrize("call", [
    lambda w: w.write_row({"cells": []}),
    lambda w: w.finish(),
    lambda w: w.end_sheet(),
    lambda w: w.start_sheet({"name": "X"}),
    lambda w: w.write_rows_json("[]"),
])
def test_reentrant_calls_are_refused(call):
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    row = Reentrant(w, call)
    w.write_row(row)
    assert row.seen and set(row.seen) == {"Already borrowed"}
    w.write_row({"cells": [NUM]})
    data, _ = w.finish()
    assert values(data) == [[1], [1]]


def test_reentrant_error_through_write_table_is_unchanged():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})

    def rows():
        yield [1]
        w.write_row({"cells": []})

    with pytest.raises(RuntimeError) as info:
        w.write_table([{"type": "number"}], rows())
    assert str(info.value) == "Already borrowed"
    assert values(w.finish()[0]) == [[1]]


def test_threads_share_one_writer_safely():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    errors = []

    def work():
        for _ in range(200):
            try:
                w.write_table([{"type": "number"}], [[1]] * 50)
            except RuntimeError as e:
                errors.append(str(e))

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    data, _ = w.finish()
    assert set(errors) <= {"Already borrowed"}
    assert len(values(data)) == 4 * 200 * 50 - 50 * len(errors)


# Writers left unfinished in each state, each holding some megabytes of rendered rows; a fresh
# child reports its resident memory above its start while they are held, once they are dropped,
# and after forty more were made and dropped one by one.
DROPPED = """
import os
import brelvo

PAGE = os.sysconf("SC_PAGE_SIZE")
ROWS = [("row %d" % i, i * 0.5, "x" * 60) for i in range(40000)]
COLUMNS = [{"type": "string"}, {"type": "number"}, {"type": "string"}]


def rss():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def unfinished(state):
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "A", "merges": ["A1:B2"]})
    w.write_table(COLUMNS, ROWS)
    if state == 1:
        w.end_sheet()
    elif state == 2:
        w.start_sheet({"name": "B"})
        w.write_table(COLUMNS, ROWS[:5000])
    elif state == 3:
        try:
            w.write_row({"cells": [{"type": "string", "value": "x", "style": {"fill": "bad"}}]})
        except brelvo.BrelvoError:
            pass
    return w


base = rss()
held = [unfinished(i % 4) for i in range(8)]
holding = rss() - base
del held
dropped = rss() - base
for i in range(40):
    unfinished(i % 4)
result = (holding, dropped, rss() - base)
"""


def test_dropping_an_unfinished_writer():
    # Dropping a writer in any state releases what it held: the memory goes back, and making
    # and dropping forty more does not add up. A leak of one writer's text per drop would.
    (holding, dropped, cycled), _ = run_capped(DROPPED, cap=2048 << 20, seconds=120)
    each = holding / 8
    assert each > 4 << 20, holding  # every writer holds its rows' text
    assert dropped < holding / 2, (holding, dropped)
    assert cycled - dropped < each, (holding, dropped, cycled)


@pytest.mark.parametrize("send", [
    lambda w: w.write_row({"cells": [NUM]}),
    lambda w: w.write_rows_json('[{"cells": []}]'),
    lambda w: w.write_table([{"type": "number"}], [[1]]),
])
def test_rows_without_an_open_sheet_are_refused_not_lost(send):
    message = ("SchemaViolation", "a row needs an open sheet; call start_sheet first")
    w = brelvo.WorkbookWriter()
    e = error_of(send, w)  # before the first sheet
    assert (e.code, e.message) == message
    w.start_sheet({"name": "S"})
    send(w)
    w.end_sheet()
    e = error_of(send, w)  # after the sheet was closed
    assert (e.code, e.message) == message
    data, _ = w.finish()
    assert load(data).sheetnames == ["S"]


# ---- a refused row leaves nothing behind ------------------------------------------------------

# Cells that register a new number format, fill, currency and percent format, and so a new
# cell format each (the second column's style is layered under the fill).
NEW = [{"type": "number", "value": 5, "format": {"decimals": 3}},
       {"type": "string", "value": "new", "style": {"fill": "#a1b2c3"}},
       {"type": "currency", "value": 700, "currency": {"code": "CHF"}},
       {"type": "percent", "value": 0.25, "decimals": 4}]
PLAIN_SHEET = {"name": "S", "columns": [{}, {"style": {"fill": "#0f0f0f"}}, {}, {}, {}]}
BAD_COLUMN_SHEET = {"name": "S", "columns": [{}, {"style": {"fill": "#0f0f0f"}}, {}, {}, {"style": {"fill": "nope"}}]}


def faulty(last, **row):
    """A row that raises an outline lint and brings new styles before its faulty last cell."""
    return dict({"cells": NEW + [last], "outlineLevel": 9}, **row)


class Raising(collections.abc.Mapping):
    """A cell whose reading fails half-way through its row."""

    def __getitem__(self, key):
        raise LookupError("no cell here")

    def __iter__(self):
        return iter(["type"])

    def __len__(self):
        return 1


ROW_FAULTS = [
    ("a cell's fill", PLAIN_SHEET, faulty({"type": "string", "value": "x", "style": {"fill": "red"}}),
     ("BadColor", 'invalid colour "red"; expected #rrggbb hex')),
    ("a font colour", PLAIN_SHEET, faulty({"type": "number", "value": 1, "style": {"font": {"color": "blue"}}}),
     ("BadColor", 'invalid colour "blue"; expected #rrggbb hex')),
    ("a border colour", PLAIN_SHEET,
     faulty({"type": "blank", "style": {"border": {"left": {"style": "thin", "color": "#12345"}}}}),
     ("BadColor", 'invalid colour "#12345"; expected #rrggbb hex')),
    ("a column's fill", BAD_COLUMN_SHEET, faulty({"type": "blank"}),
     ("BadColor", 'invalid colour "nope"; expected #rrggbb hex')),
    ("a total over a column's fill", BAD_COLUMN_SHEET, faulty({"type": "number", "value": 1}, isTotal=True),
     ("BadColor", 'invalid colour "nope"; expected #rrggbb hex')),
    ("too many decimals", PLAIN_SHEET, faulty({"type": "percent", "value": 0.5, "decimals": 31}),
     ("SchemaViolation", "decimals 31 exceeds the maximum of 30")),
    ("a row wider than a sheet", PLAIN_SHEET, {"cells": NEW + [{"type": "blank"}] * 16381, "outlineLevel": 9},
     ("SchemaViolation", "row 3 has 16385 cells; a sheet holds at most 16384 columns")),
    ("a cell that does not decode", PLAIN_SHEET, faulty({"type": "number", "value": "x"}),
     ("SchemaViolation", 'invalid type: string "x", expected f64')),
]
# Faults only a row of Python objects can have.
OBJECT_FAULTS = [
    ("a value with no JSON form", faulty({"type": "string", "value": object()}),
     ("SchemaViolation", "unsupported type object")),
    ("a cell whose reading raises", faulty(Raising()), ("SchemaViolation", "LookupError: no cell here")),
]

# Rows after the refused one: other new styles first, then those the refused row brought, and
# another outline lint. Had the refused row left its styles, these would number otherwise.
AFTER = [{"cells": [{"type": "number", "value": 6, "format": {"decimals": 1}},
                    {"type": "string", "value": "y", "style": {"fill": "#c3b2a1"}}]},
         {"cells": NEW},
         {"cells": [{"type": "number", "value": 8}], "outlineLevel": 8}]
BEFORE = [{"cells": [{"type": "number", "value": 1}, {"type": "string", "value": "a"}]},
          {"cells": [{"type": "number", "value": 2}]}]


def outcome(sheet, calls):
    """The package and lints of a writer given these calls after BEFORE, then AFTER; and the
    errors the calls raised."""
    w = brelvo.WorkbookWriter()
    w.start_sheet(sheet)
    for row in BEFORE:
        w.write_row(row)
    raised = []
    for call in calls:
        try:
            call(w)
        except Exception as e:  # noqa: BLE001 - each call's error is checked by the caller
            raised.append(e)
    w.write_rows_json(json.dumps(AFTER))
    data, lints = w.finish()
    return data, lints, raised


def check_raised(raised, expected, positioned=False):
    """One error was raised: the expected exception type, or the code and message of a
    BrelvoError (followed by the fault's position in a JSON text when `positioned`)."""
    assert len(raised) == 1, raised
    if isinstance(expected, tuple):
        assert isinstance(raised[0], brelvo.BrelvoError), raised[0]
        code, message = raised[0].code, raised[0].message
        if positioned:
            assert message.startswith(expected[1] + " at line 1 column "), message
            message = expected[1]
        assert (code, message) == expected
    else:
        assert isinstance(raised[0], expected), raised[0]


@pytest.mark.parametrize("sheet, row, expected", [c[1:] for c in ROW_FAULTS] + [
    (PLAIN_SHEET,) + c[1:] for c in OBJECT_FAULTS], ids=[c[0] for c in ROW_FAULTS + OBJECT_FAULTS])
def test_a_row_refused_by_write_row_leaves_nothing_behind(sheet, row, expected):
    data, lints, raised = outcome(sheet, [lambda w: w.write_row(row)])
    check_raised(raised, expected)
    assert (data, lints) == outcome(sheet, [])[:2]
    assert [r[0] for r in values(data)] == [1, 2, 6, 5, 8]  # the next row took the refused one's number
    assert [l["message"] for l in lints] == ["outline level 8 clamped to 7"]


OK_ROW = {"cells": [{"type": "number", "value": 3, "format": {"decimals": 2}}], "outlineLevel": 10}


@pytest.mark.parametrize("sheet, row, expected", [c[1:] for c in ROW_FAULTS], ids=[c[0] for c in ROW_FAULTS])
def test_a_row_refused_in_write_rows_json_leaves_nothing_behind(sheet, row, expected):
    # The rows before it stay; the rows after it are not written. A row that does not decode
    # fails the whole text before anything is written.
    text = json.dumps([OK_ROW, row, OK_ROW])
    data, lints, raised = outcome(sheet, [lambda w: w.write_rows_json(text)])
    undecoded = expected[1].startswith("invalid type")
    if undecoded:
        check_raised(raised, expected, positioned=True)
    else:
        check_raised(raised, (expected[0], expected[1].replace("row 3 ", "row 4 ")))
    kept = [] if undecoded else [OK_ROW]
    assert (data, lints) == outcome(sheet, [lambda w: w.write_rows_json(json.dumps(kept))])[:2]


class Boom(Exception):
    pass


def raising_after(rows):
    yield from rows
    raise Boom()


NUMBER_COLUMNS = [{"type": "number", "format": {"decimals": 3}}, {"type": "string"},
                  {"type": "currency", "currency": {"code": "CHF"}}, {"type": "percent", "decimals": 4}]
GOOD = (5, "new", 700, 0.25)

# (id, sheet, fifth column spec, rows of the call, the rows of it that stay, expected error)
TABLE_FAULTS = [
    ("a column's fill", BAD_COLUMN_SHEET, {"type": "number"}, [GOOD + (1,)], [],
     ("BadColor", 'invalid colour "nope"; expected #rrggbb hex')),
    ("too many decimals", PLAIN_SHEET, {"type": "percent", "decimals": 31}, [GOOD + (0.5,)], [],
     ("SchemaViolation", "decimals 31 exceeds the maximum of 30")),
    ("a value of the wrong kind", PLAIN_SHEET, {"type": "boolean"}, [GOOD + (True,), GOOD + (1,), GOOD + (False,)],
     [GOOD + (True,)], TypeError),
    ("a short row", PLAIN_SHEET, {"type": "boolean"}, [GOOD + (True,), GOOD], [GOOD + (True,)], IndexError),
    ("an amount beyond 64 bits", PLAIN_SHEET, {"type": "currency", "currency": {"code": "EUR"}},
     [GOOD + (1,), GOOD + (2 ** 64,)], [GOOD + (1,)], OverflowError),
    ("rows that raise", PLAIN_SHEET, {"type": "number"}, raising_after([GOOD + (1,)]), [GOOD + (1,)], Boom),
    ("an unknown column type", PLAIN_SHEET, {"type": "money"}, [GOOD + (1,)], None,
     ("SchemaViolation", 'unknown column type "money"')),
    ("a currency column without its format", PLAIN_SHEET, {"type": "currency"}, [GOOD + (1,)], None,
     ("SchemaViolation", "currency column needs a 'currency' spec")),
]


@pytest.mark.parametrize("sheet, spec, rows, kept, expected", [c[1:] for c in TABLE_FAULTS],
                         ids=[c[0] for c in TABLE_FAULTS])
def test_a_row_refused_in_write_table_leaves_nothing_behind(sheet, spec, rows, kept, expected):
    # The rows before it stay, the rest of the rows is not read; a faulty specification fails
    # before any row is.
    columns = NUMBER_COLUMNS + [spec]
    data, lints, raised = outcome(sheet, [lambda w: w.write_table(columns, rows)])
    check_raised(raised, expected)
    clean = [] if kept is None else [lambda w: w.write_table(columns, kept)]
    assert (data, lints) == outcome(sheet, clean)[:2]
