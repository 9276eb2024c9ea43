"""Repeated calls do not leak: references, Python allocations and resident memory stay bounded.

Every entry point and its error paths run a warm-up, then many more times; the growth over those
extra calls must stay below a small fixed budget. A leak of one result object, one partial
buffer or one reference to an argument per call grows linearly and shows up well above it.
The check of the interpreter's total reference count runs only where that count is meaningful
(a debug interpreter and a module built against it) and is skipped elsewhere.
"""
import array
import collections.abc
import gc
import io
import itertools
import json
import os
import sys
import tracemalloc
import zipfile

import pytest


import brelvo

PAGE = os.sysconf("SC_PAGE_SIZE")


# ---- inputs ---------------------------------------------------------------------------------

def cells(i):
    return [
        {"type": "string", "value": "text %d \u00e9" % i, "style": {"font": {"bold": i % 2 == 0}}},
        {"type": "number", "value": i * 1.25, "format": {"decimals": 2, "grouped": True}},
        {"type": "currency", "value": i * 100, "currency": {"code": "EUR"}},
        {"type": "percent", "value": i / 100, "decimals": 1},
        {"type": "date", "value": "2024-01-%02d" % (i % 28 + 1)},
        {"type": "boolean", "value": i % 3 == 0, "style": {"fill": "#FFEE00"}},
    ]


ROWS = [{"cells": cells(i), "outlineLevel": i % 3} for i in range(60)]
SHEET = {"name": "Data", "columns": [{"width": 300}, {"width": 12, "style": {"fill": "#00FF00"}}],
         "rows": ROWS, "merges": ["A1:B1", "A1:B1"], "freeze": {"rows": 1, "cols": 1}}
BOOK = {"locale": "de-DE", "sheets": [SHEET, {"name": "Second", "rows": ROWS[:5]}]}
BOOK_TEXT = json.dumps(BOOK)
OPTS = {"meta": {"title": "T", "author": "A", "subject": "S", "company": "C"}}
ROWS_INPUT = {"sheetName": "R", "locale": "fr-FR", "columns": [{"width": 9}], "rows": ROWS}
ROWS_JSON = json.dumps(ROWS[:20])
TABLE_COLUMNS = [{"type": "string"}, {"type": "number", "format": {"decimals": 1}},
                 {"type": "currency", "currency": {"code": "USD"}}, {"type": "percent", "decimals": 2},
                 {"type": "date", "format": {"kind": "datetime"}}, {"type": "boolean"}]
TABLE_ROWS = [("r%d" % i, i * 0.5, i * 10, i / 7, 45000 + i, i % 2 == 0) for i in range(60)]
PACKAGE = brelvo.write(BOOK)


def deflated(package):
    out = io.BytesIO()
    source = zipfile.ZipFile(io.BytesIO(package))
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in source.namelist():
            z.writestr(name, source.read(name))
    return out.getvalue()


DEFLATED = deflated(PACKAGE)
SHEET_MEMBER = zipfile.ZipFile(io.BytesIO(DEFLATED)).getinfo("xl/worksheets/sheet1.xml")
# The sheet's compressed data cut short inside an otherwise intact archive.
BROKEN_DEFLATE = bytearray(DEFLATED)
_start = SHEET_MEMBER.header_offset + 30 + len(SHEET_MEMBER.filename)
BROKEN_DEFLATE[_start + 10:_start + SHEET_MEMBER.compress_size] = b"\xff" * (SHEET_MEMBER.compress_size - 10)
BROKEN_DEFLATE = bytes(BROKEN_DEFLATE)

BAD_COLOUR_ROW = {"cells": [{"type": "string", "value": "x", "style": {"fill": "nope"}}]}
BAD_BOOK = {"sheets": [dict(SHEET, rows=ROWS + [BAD_COLOUR_ROW])]}
DEEP = []
node = DEEP
for _ in range(300):
    node.append([])
    node = node[0]
LOOP = []
LOOP.append(LOOP)


def stream_all():
    w = brelvo.WorkbookWriter("en-GB", OPTS)
    w.start_sheet({"name": "A", "columns": SHEET["columns"], "merges": ["C1:D2"], "freeze": {"rows": 2}})
    for row in ROWS[:10]:
        w.write_row(row)
    w.write_rows_json(ROWS_JSON)
    w.write_table(TABLE_COLUMNS, TABLE_ROWS)
    w.end_sheet()
    w.start_sheet(["B"])
    w.write_table(TABLE_COLUMNS, TABLE_ROWS[:5])
    return w.finish()


def create_writer_cycle():
    w = brelvo.create_writer({"locale": "en-US", "password": ""})
    w.start_sheet({"name": "A"})
    w.write_row(ROWS[0])
    return w.finish()


def writer_open():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "A"})
    w.write_rows_json(ROWS_JSON)
    return w


def dropped_unfinished():
    writer_open()  # released with its sheet open and rows rendered


def start_sheet_fault():
    writer_open().start_sheet({"name": "T", "rows": [{}]})


def write_row_bad_colour():
    writer_open().write_row(BAD_COLOUR_ROW)


def rows_json_bad_colour():
    writer_open().write_rows_json(json.dumps(ROWS[:20] + [BAD_COLOUR_ROW] + ROWS[:5]))


def rows_json_syntax():
    writer_open().write_rows_json(ROWS_JSON[:-3])


def table_short_row():
    writer_open().write_table(TABLE_COLUMNS, TABLE_ROWS[:20] + [("only",)])


def table_bad_value():
    writer_open().write_table(TABLE_COLUMNS, TABLE_ROWS[:20] + [("x", "not a number", 1, 1, 1, True)])


def table_bad_spec():
    writer_open().write_table(TABLE_COLUMNS + [{"type": "currency"}], TABLE_ROWS)


def end_sheet_bad_merge():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "A", "merges": ["A1:B"]})
    w.write_rows_json(ROWS_JSON)
    w.end_sheet()


def finish_twice():
    w = writer_open()
    w.finish()
    w.finish()


def finished_write_row():
    w = writer_open()
    w.finish()
    w.write_row(ROWS[0])


class CallsBackOnLength(collections.abc.Mapping):
    """A mapping whose length calls back into the writer that is converting it."""

    writer = None

    def __getitem__(self, key):
        raise KeyError(key)

    def __iter__(self):
        return iter(())

    def __len__(self):
        CallsBackOnLength.writer.write_row({"cells": []})
        return 0


def already_borrowed():
    CallsBackOnLength.writer = writer_open()
    try:
        # The inner call's RuntimeError reaches the outer one through the converter.
        CallsBackOnLength.writer.write_row(CallsBackOnLength())
    finally:
        CallsBackOnLength.writer = None


class CallsBack:
    def __float__(self):
        CallsBack.writer.write_row({"cells": []})
        return 1.0


def already_borrowed_table():
    CallsBack.writer = writer_open()
    try:
        CallsBack.writer.write_table([{"type": "number"}], [[1], [CallsBack()]])
    finally:
        CallsBack.writer = None


# (name, callable, the exception every call must raise or None)
CASES = [
    ("write", lambda: brelvo.write(BOOK, OPTS), None),
    ("write_full", lambda: brelvo.write_full(BOOK), None),
    ("write_from_json text", lambda: brelvo.write_from_json(BOOK_TEXT, OPTS), None),
    ("write_from_json value", lambda: brelvo.write_from_json(BOOK), None),
    ("write_rows", lambda: brelvo.write_rows(ROWS_INPUT, OPTS), None),
    ("write_rows list", lambda: brelvo.write_rows(["L", None, [], ROWS]), None),
    ("writer cycle", stream_all, None),
    ("create_writer cycle", create_writer_cycle, None),
    ("unfinished writer dropped", dropped_unfinished, None),
    ("parse json", lambda: brelvo.parse(PACKAGE), None),
    ("parse typed", lambda: brelvo.parse(PACKAGE, typed=True), None),
    ("parse csv", lambda: brelvo.parse(PACKAGE, "csv", "Data"), None),
    ("parse md", lambda: brelvo.parse(PACKAGE, "md"), None),
    ("parse markdown", lambda: brelvo.parse(PACKAGE, "markdown", "Second"), None),
    ("parse deflated", lambda: brelvo.parse(DEFLATED, typed=True), None),
    # error paths
    ("write empty workbook", lambda: brelvo.write({"sheets": []}), brelvo.BrelvoError),
    ("write bad colour", lambda: brelvo.write(BAD_BOOK), brelvo.BrelvoError),
    ("write unsupported type", lambda: brelvo.write({"sheets": [SHEET, {"name": object()}]}), brelvo.BrelvoError),
    ("write deep nesting", lambda: brelvo.write(DEEP), brelvo.BrelvoError),
    ("write self-containing", lambda: brelvo.write(LOOP), brelvo.BrelvoError),
    ("write surrogate", lambda: brelvo.write({"sheets": [SHEET, {"name": "\ud800"}]}), brelvo.BrelvoError),
    ("write opts not a dict", lambda: brelvo.write(BOOK, []), TypeError),
    ("write meta None", lambda: brelvo.write(BOOK, {"meta": None}), TypeError),
    ("write_full duplicate sheet", lambda: brelvo.write_full({"sheets": [SHEET, SHEET]}), brelvo.BrelvoError),
    ("write_from_json bad text", lambda: brelvo.write_from_json(BOOK_TEXT[:-2]), brelvo.BrelvoError),
    ("write_from_json bad value", lambda: brelvo.write_from_json({"sheets": [SHEET], "x": 1}), brelvo.BrelvoError),
    ("write_from_json bytes", lambda: brelvo.write_from_json(BOOK_TEXT.encode()), brelvo.BrelvoError),
    ("write_from_json password not str", lambda: brelvo.write_from_json(BOOK_TEXT, {"password": 1}), TypeError),
    ("write_rows bad row", lambda: brelvo.write_rows({"rows": ROWS + [{}]}), brelvo.BrelvoError),
    ("write_rows bad name", lambda: brelvo.write_rows({"sheetName": "a/b", "rows": ROWS}), brelvo.BrelvoError),
    ("write_rows missing argument", lambda: brelvo.write_rows(), TypeError),
    ("WorkbookWriter bad locale", lambda: brelvo.WorkbookWriter(5), TypeError),
    ("start_sheet fault", start_sheet_fault, brelvo.BrelvoError),
    ("write_row bad colour", write_row_bad_colour, brelvo.BrelvoError),
    ("write_rows_json bad colour", rows_json_bad_colour, brelvo.BrelvoError),
    ("write_rows_json syntax", rows_json_syntax, brelvo.BrelvoError),
    ("write_rows_json not str", lambda: writer_open().write_rows_json(b"[]"), TypeError),
    ("write_table short row", table_short_row, IndexError),
    ("write_table bad value", table_bad_value, TypeError),
    ("write_table bad spec", table_bad_spec, brelvo.BrelvoError),
    ("end_sheet bad merge", end_sheet_bad_merge, brelvo.BrelvoError),
    ("finish twice", finish_twice, brelvo.BrelvoError),
    ("finished write_row", finished_write_row, brelvo.BrelvoError),
    ("already borrowed in conversion", already_borrowed, brelvo.BrelvoError),
    ("already borrowed in write_table", already_borrowed_table, RuntimeError),
    ("parse truncated", lambda: brelvo.parse(PACKAGE[:-30]), brelvo.BrelvoError),
    ("parse broken deflate", lambda: brelvo.parse(BROKEN_DEFLATE), brelvo.BrelvoError),
    ("parse not xlsx", lambda: brelvo.parse(b"PK\x05\x06" + b"\0" * 18), brelvo.BrelvoError),
    ("parse unknown format", lambda: brelvo.parse(PACKAGE, "xml"), brelvo.BrelvoError),
    ("parse no such sheet", lambda: brelvo.parse(PACKAGE, "csv", "Nope"), brelvo.BrelvoError),
    ("parse bytearray", lambda: brelvo.parse(bytearray(PACKAGE)), TypeError),
    ("parse typed None", lambda: brelvo.parse(PACKAGE, typed=None), TypeError),
]

# Objects that every case reads, and the shared objects that reference counting in the module
# touches most (singletons, small ints, types, interned keys): one reference kept per call shows
# up in their counts whether or not the object itself is ever freed.
PROBES = [BOOK, SHEET, ROWS, ROWS[0], ROWS[0]["cells"][0], BOOK_TEXT, OPTS, OPTS["meta"], ROWS_INPUT,
          ROWS_JSON, TABLE_COLUMNS, TABLE_ROWS, TABLE_ROWS[0], PACKAGE, DEFLATED, BROKEN_DEFLATE, BAD_BOOK,
          DEEP, LOOP,
          brelvo.BrelvoError, brelvo.WorkbookWriter, brelvo._brelvo, CallsBackOnLength,
          None, True, False, Ellipsis, NotImplemented, "", (), b"",
          str, bytes, int, float, bool, list, tuple, dict, set, frozenset, type, object,
          Exception, TypeError, ValueError, IndexError, KeyError, RuntimeError, OverflowError,
          UnicodeEncodeError, RecursionError, MemoryError]
PROBES += [sys.intern(k) for k in ("code", "message", "type", "value", "format", "decimals", "currency",
                                    "meta", "title", "password", "locale", "cells", "name", "sheets")]
PROBES += list(range(-5, 257))


# Filled in place, so that reading the probes allocates nothing between the memory readings.
BEFORE = array.array("q", [0] * len(PROBES))
AFTER = array.array("q", [0] * len(PROBES))


def read_probes(out):
    for i, p in enumerate(PROBES):
        out[i] = sys.getrefcount(p)


def call(fn, expected):
    if expected is None:
        fn()
        return
    try:
        fn()
    except expected:
        return
    raise AssertionError("no %s raised" % expected.__name__)


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def total_refs():
    return sys.gettotalrefcount() if hasattr(sys, "gettotalrefcount") else None


def run_case(fn, expected, warm, n):
    """The growth per window of n calls after warm calls: (total references, traced bytes,
    resident bytes), each the smaller over two windows in a row, so that a one-time cache
    filling in either is not taken for a leak while a steady loss shows in both.

    Asserts on the spot that no probed object gained a reference per call. The counters are
    read so that no small int is held by this frame between the two readings of the probes."""
    for _ in itertools.repeat(None, warm):
        call(fn, expected)
    gc.collect()
    read_probes(BEFORE)
    readings = []
    for window in range(3):
        if window:
            for _ in itertools.repeat(None, n):
                call(fn, expected)
            gc.collect()
        readings.append((total_refs(), tracemalloc.get_traced_memory()[0], resident_bytes()))
    read_probes(AFTER)
    # Shared objects drift by a few references as the interpreter's own caches change; a reference
    # lost per call grows by about 2n.
    grown = [(repr(PROBES[i])[:40], AFTER[i] - BEFORE[i]) for i in range(len(PROBES))
             if AFTER[i] - BEFORE[i] >= max(4, n // 2)]
    assert grown == [], grown
    (r0, t0, m0), (r1, t1, m1), (r2, t2, m2) = readings
    refs = None if r0 is None else min(r1 - r0, r2 - r1)
    return refs, min(t1 - t0, t2 - t1), min(m1 - m0, m2 - m1)


# Budgets for the growth over N calls. The inputs are large enough that losing one result, one
# partial sheet or one error object per call exceeds them many times over.
N = 120
WARM = 30
TRACED_BUDGET = 16384  # well below one lost result or error object per call (120 x several hundred bytes)
RESIDENT_BUDGET = 1024 * 1024
REFS_BUDGET = 50


def total_refcount_usable():
    """The interpreter's total reference count sees the module's own increments only when the
    module was built against that (debug) interpreter's headers; a release build's inline
    counting is invisible to it and makes every balanced call look like growth."""
    if not hasattr(sys, "gettotalrefcount"):
        return False
    for _ in range(10):
        brelvo.WorkbookWriter()
    total = total_refs()
    for _ in range(100):
        brelvo.WorkbookWriter()
    return total_refs() - total < 10


@pytest.fixture(scope="module")
def traced():
    tracemalloc.start()
    yield
    tracemalloc.stop()


@pytest.mark.parametrize("name, fn, expected", CASES, ids=[c[0] for c in CASES])
def test_repeated_calls_stay_bounded(traced, name, fn, expected):
    refs, python_bytes, resident = run_case(fn, expected, WARM, N)
    assert python_bytes < TRACED_BUDGET, "%s: Python allocations grew by %d bytes" % (name, python_bytes)
    assert resident < RESIDENT_BUDGET, "%s: resident memory grew by %d bytes" % (name, resident)


def test_encrypted_write_stays_bounded(traced):
    # Few calls: each derives its key with 100000 hash rounds.
    opts = {"password": "secret"}
    _, python_bytes, resident = run_case(lambda: brelvo.write(BOOK, opts), None, 3, 12)
    assert python_bytes < TRACED_BUDGET and resident < RESIDENT_BUDGET, (python_bytes, resident)


def test_total_references_stay_bounded():
    if not total_refcount_usable():
        pytest.skip("sys.gettotalrefcount needs a debug interpreter and a module built against it")
    grown = [(name, refs) for name, fn, expected in CASES
             for refs in [run_case(fn, expected, WARM, N // 3)[0]] if refs >= REFS_BUDGET]
    assert grown == []
