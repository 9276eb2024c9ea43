"""Hostile inputs: each ends in its exact error (or a defined result), never a crash or a hang.

The cases run in a child interpreter with a timeout, so that a crash or a hang fails the case it
happened in instead of killing the test runner. The child prints one line per case as it starts
and one with its outcome; the parent compares every outcome with the table.
"""
import collections.abc
import copy
import io
import json
import math
import os
import pickle
import subprocess
import sys
import threading
import time
import zipfile

import pytest

import brelvo
from support import child_env
from support.capped import run_capped

HERE = os.path.dirname(os.path.abspath(__file__))

SV = "SchemaViolation"
DEEP = 10 ** 5


# ---- helpers used by the cases ----------------------------------------------------------------

def book(cell=None, row=None, column=None, sheet=None):
    r = {"cells": [cell] if cell is not None else []}
    r.update(row or {})
    s = {"name": "S", "rows": [r]}
    if column is not None:
        s["columns"] = [column]
    s.update(sheet or {})
    return {"sheets": [s]}


def same_as(with_member, without_member):
    """A member that converts to null is the member left out: the packages are byte-identical."""
    return brelvo.write_full(with_member) == brelvo.write_full(without_member)


def sheet_xml(data):
    return zipfile.ZipFile(io.BytesIO(data)).read("xl/worksheets/sheet1.xml").decode()


def sheet_data(data):
    x = sheet_xml(data)
    return x[x.index("<sheetData>"):x.index("</sheetData>") + len("</sheetData>")]


def writer(name="S"):
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": name})
    return w


def table(columns, rows):
    w = writer()
    w.write_table(columns, rows)
    return sheet_data(w.finish()[0])


def rows_json(text):
    w = writer()
    w.write_rows_json(text)
    return sheet_data(w.finish()[0])


def nested_list(depth, leaf=None):
    x = leaf
    for _ in range(depth):
        x = [x]
    return x


def nested_dict(depth, leaf=None):
    x = leaf
    for _ in range(depth):
        x = {"a": x}
    return x


class Seq(collections.abc.Sequence):
    """A sequence that is not a list: converted through the length and item protocols."""

    def __init__(self, items, length=None):
        self.items = items
        self.length = length

    def __len__(self):
        return len(self.items) if self.length is None else self.length

    def __getitem__(self, i):
        return self.items[i]


def nested_seq(depth):
    x = None
    for _ in range(depth):
        x = Seq([x])
    return x


class Boom(Exception):
    pass


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


class Hostile(collections.abc.Sequence):
    """A sequence whose length or item access misbehaves as told."""

    def __init__(self, length=1, item=None):
        self._length = length
        self._item = item

    def __len__(self):
        if isinstance(self._length, BaseException):
            raise self._length
        return self._length

    def __getitem__(self, i):
        if isinstance(self._item, BaseException):
            raise self._item
        if i >= 1:
            raise IndexError("hostile index %d" % i)
        return self._item


class HostileMapping(collections.abc.Mapping):
    def __init__(self, keys=("a",), values=(1,), length=None, keys_error=None):
        self._keys = list(keys)
        self._values = list(values)
        self._length = length
        self._keys_error = keys_error

    def keys(self):
        if self._keys_error is not None:
            raise self._keys_error
        return self._keys

    def values(self):
        return self._values

    def __getitem__(self, key):
        raise KeyError(key)

    def __iter__(self):
        return iter(self._keys)

    def __len__(self):
        return len(self._keys) if self._length is None else self._length


class HostileSet(set):
    def __iter__(self):
        raise Boom("set iteration")


class Number:
    """__float__ and __index__ return or raise what they are given."""

    def __init__(self, as_float=None, as_index=None):
        self.as_float = as_float
        self.as_index = as_index

    def __float__(self):
        if isinstance(self.as_float, BaseException):
            raise self.as_float
        return self.as_float

    def __index__(self):
        if isinstance(self.as_index, BaseException):
            raise self.as_index
        return self.as_index


class Truthy:
    def __bool__(self):
        return True


class Spec:
    """A column spec whose item lookup raises."""

    def __init__(self, error):
        self.error = error

    def __getitem__(self, key):
        raise self.error


class Row:
    """A table row whose item lookup raises for one index."""

    def __init__(self, bad, error):
        self.bad = bad
        self.error = error

    def __getitem__(self, i):
        if i == self.bad:
            raise self.error
        return "v%d" % i


def failing_rows(good, error):
    for i in range(good):
        yield ["r%d" % i]
    raise error


def table_with_failing_rows():
    w = writer()
    try:
        w.write_table([{"type": "string"}], failing_rows(2, Boom("third row")))
    except Boom as e:
        return "Boom %s / %s" % (e, sheet_data(w.finish()[0]))


# ---- mutation while converting ----------------------------------------------------------------

class ClearsOnLength(collections.abc.Sequence):
    """Clears the list it sits in when its length is read."""

    def __init__(self, target):
        self.target = target

    def __len__(self):
        self.target.clear()
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def list_cleared_while_converted():
    rows = []
    rows.extend([ClearsOnLength(rows), {"cells": []}, {"cells": []}])
    return brelvo.write_rows({"rows": rows})


class GrowsOnLength(collections.abc.Sequence):
    def __init__(self, target, extra):
        self.target = target
        self.extra = extra

    def __len__(self):
        if self.extra:
            self.target.append(self.extra.pop())
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def list_grown_while_converted():
    cells = []
    cells.extend([{"type": "number", "value": 1}, {"type": "string", "value": "x", "style": GrowsOnLength(cells, [
        {"type": "number", "value": 3}])}])
    return sheet_data(brelvo.write_rows({"rows": [{"cells": cells}]}))


class ChangesDict(collections.abc.Sequence):
    """Deletes and adds keys of the dict it sits in when its length is read."""

    def __init__(self, target):
        self.target = target

    def __len__(self):
        self.target.pop("b", None)
        for i in range(50):
            self.target["k%d" % i] = i
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def dict_changed_while_converted():
    d = {"a": None, "b": 1, "c": 2}
    d["a"] = ChangesDict(d)
    try:
        brelvo.write_rows({"columns": [], "rows": [], "x": d})
    except brelvo.BrelvoError as e:
        return "BrelvoError %s" % e.message
    return "written"


class AppendsRow:
    def __init__(self, rows, up_to):
        self.rows = rows
        self.up_to = up_to

    def __float__(self):
        if len(self.rows) < self.up_to:
            self.rows.append([len(self.rows)])
        return 1.0


def refused_table(columns, rows):
    """The error of a table refused part way, and the rows written before it."""
    w = writer()
    try:
        w.write_table(columns, rows)
    except brelvo.BrelvoError as e:
        return "%s %s / %s" % (e.code, e.message, sheet_data(w.finish()[0]))
    return "written / " + sheet_data(w.finish()[0])


def table_rows_grown_while_written():
    rows = [[1]]
    rows.append([AppendsRow(rows, up_to=3)])
    return refused_table([{"type": "number"}], rows)


class ClearsRow:
    def __init__(self, row):
        self.row = row

    def __float__(self):
        self.row.clear()
        return 2.0


def table_row_cleared_while_read():
    row = []
    row.extend([ClearsRow(row), 5])
    w = writer()
    try:
        w.write_table([{"type": "number"}, {"type": "number"}], [[1, 1], row, [3, 3]])
    except IndexError as e:
        return "IndexError %s / %s" % (e, sheet_data(w.finish()[0]))


class AddsSpec(dict):
    def __init__(self, columns):
        super().__init__(type="string")
        self.columns = columns

    def __getitem__(self, key):
        if len(self.columns) < 3:
            self.columns.append({"type": "number"})
        return super().__getitem__(key)


def table_columns_grown_while_read():
    columns = []
    columns.append(AddsSpec(columns))
    return refused_table(columns, [["a", 1, 2]])


class OnLength(collections.abc.Sequence):
    """An empty sequence that calls `act` whenever its length is read."""

    def __init__(self, act):
        self.act = act

    def __len__(self):
        self.act()
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def dict_keys_moved_while_converted():
    # The first key is taken out and another put in at the end: the dict keeps its size.
    d = {}

    def move():
        first = next(iter(d))
        del d[first]
        d[first + "'"] = OnLength(move)

    d["a"] = OnLength(move)
    return brelvo.write_rows({"rows": [], "x": d})


def dict_changed_and_restored_while_converted():
    d = {"rows": [{"cells": [{"type": "number", "value": 1}]}]}
    d["x"] = OnLength(lambda: (d.update(extra=1), d.pop("extra")))
    return sheet_data(brelvo.write_rows(d))


def list_item_replaced_while_converted():
    # The list keeps its length.
    cells = [{"type": "number", "value": 1}, None]
    cells[0]["style"] = OnLength(lambda: cells.__setitem__(1, {"type": "number", "value": 2}))
    return sheet_data(brelvo.write_rows({"rows": [{"cells": cells}]}))


def table_row_grown_while_read():
    # Only as many items as there are columns are read from a row.
    row = []
    row.extend([AppendsRow(row, up_to=3), 5])
    return table([{"type": "number"}, {"type": "number"}], [row])


class Rows(list):
    pass


def table_rows_of_a_list_subclass_cleared():
    rows = Rows()
    rows.extend([[ClearsRow(rows)], [2]])
    return refused_table([{"type": "number"}], rows)


def column_letters(n):
    out = ""
    while n:
        n, r = divmod(n - 1, 26)
        out = chr(65 + r) + out
    return out


def million_cells():
    data = brelvo.write({"sheets": [{"name": "S", "rows": [{"cells": [{"type": "number", "value": 1}] * 10 ** 6}]}]})
    x = sheet_xml(data)
    return x.count("<c "), x[x.index("<dimension"):x.index("/>", x.index("<dimension")) + 2]


def million_table_cells():
    w = writer()
    w.write_table([{"type": "number"}] * 10 ** 6, [[1] * 10 ** 6])
    x = sheet_xml(w.finish()[0])
    return x.count("<c "), x[x.index("<dimension"):x.index("/>", x.index("<dimension")) + 2]


LONG_NAME = "x" * 10 ** 6
LONG_NAME_MESSAGE = 'sheet name "%s" exceeds 31 characters' % LONG_NAME


def deep_rows_json_keeps_the_writer():
    """A deep rows text fails; the writer stays usable after the failure."""
    w = brelvo.create_writer()
    w.start_sheet({"name": "S"})
    try:
        w.write_rows_json("[" * 100_000)
    except brelvo.BrelvoError as e:
        failed = [e.code, e.message]
    w.write_rows_json('[{"cells":[{"type":"number","value":1}]}]')
    return failed + [w.finish()[0].startswith(b"PK\x03\x04")]


def streamed_long_name():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": LONG_NAME})
    return w.finish()


def cell_text(value):
    return '{"sheets":[{"name":"S","rows":[{"cells":[{"type":"number","value":%s}]}]}]}' % value


def width_text(value):
    return '{"sheets":[{"name":"S","columns":[{"width":%s}]}]}' % value


def height_rows(value):
    return '[{"cells":[],"height":%s}]' % value


# A missing number is a blank cell, never a 0.
NAN_BLANK = '<sheetData><row r="1"><c r="A1"/></row></sheetData>'
NON_FINITE = [math.nan, math.inf, -math.inf]


def non_finite_cases():
    cases = []
    for v in NON_FINITE:
        t = repr(v)
        string = {"type": "string", "value": "x"}
        cases += [
            ("width %s" % t, lambda v=v: same_as(book(column={"width": v}), book(column={})), ("ok", True)),
            ("height %s" % t, lambda v=v: same_as(book(row={"height": v}), book()), ("ok", True)),
            ("font size %s" % t, lambda v=v: same_as(book(dict(string, style={"font": {"size": v}})),
                                                     book(dict(string, style={"font": {}}))), ("ok", True)),
            ("outline level %s" % t, lambda v=v: same_as(book(row={"outlineLevel": v}), book()), ("ok", True)),
            ("freeze %s" % t, lambda v=v: same_as(book(sheet={"freeze": {"rows": v}}), book(sheet={"freeze": {}})),
             ("ok", True)),
            ("percent decimals %s" % t,
             lambda v=v: same_as(book({"type": "percent", "value": 0.5, "decimals": v}),
                                 book({"type": "percent", "value": 0.5})), ("ok", True)),
            ("number format decimals %s" % t,
             lambda v=v: same_as(book({"type": "number", "value": 1, "format": {"decimals": v}}),
                                 book({"type": "number", "value": 1, "format": {}})), ("ok", True)),
            ("currency decimals %s" % t,
             lambda v=v: same_as(book({"type": "currency", "value": 1, "currency": {"code": "EUR", "decimals": v}}),
                                 book({"type": "currency", "value": 1, "currency": {"code": "EUR"}})), ("ok", True)),
            ("number value %s" % t, lambda v=v: brelvo.write(book({"type": "number", "value": v})),
             ("BrelvoError", SV, "invalid type: null, expected f64")),
            ("percent value %s" % t, lambda v=v: brelvo.write(book({"type": "percent", "value": v})),
             ("BrelvoError", SV, "invalid type: null, expected f64")),
            ("date serial %s" % t, lambda v=v: brelvo.write(book({"type": "date", "value": v})),
             ("BrelvoError", SV, "data did not match any variant of untagged enum DateValue")),
            ("table number %s" % t, lambda v=v: table([{"type": "number"}], [[v]]), ("ok", NAN_BLANK)),
            ("table percent %s" % t, lambda v=v: table([{"type": "percent"}], [[v]]), ("ok", NAN_BLANK)),
            ("table date serial %s" % t, lambda v=v: table([{"type": "date"}], [[v]]), ("ok", NAN_BLANK)),
            ("table number by __float__ %s" % t, lambda v=v: table([{"type": "number"}], [[Number(v)]]),
             ("ok", NAN_BLANK)),
            ("table currency %s" % t,
             lambda v=v: table([{"type": "currency", "currency": {"code": "EUR"}}], [[v]]),
             ("TypeError", "'float' object cannot be interpreted as an integer")),
            ("table percent decimals %s" % t,
             lambda v=v: table([{"type": "percent", "decimals": v}], [[0.5]]) == table([{"type": "percent"}], [[0.5]]),
             ("ok", True)),
        ]
    # JSON text has no literal for them; the nearest texts fail where they stand.
    for text, message, column in [("NaN", "expected value", 66), ("Infinity", "expected value", 66),
                                  ("-Infinity", "invalid number", 67), ("1e999", "number out of range", 70),
                                  ("-1e999", "number out of range", 71), ("nan", "expected ident", 67)]:
        cases += [
            ("text number %s" % text, lambda text=text: brelvo.write_from_json(cell_text(text)),
             ("BrelvoError", "InvalidJson", "%s at line 1 column %d" % (message, column + 1))),
            ("text width %s" % text, lambda text=text: brelvo.write_from_json(width_text(text)),
             ("BrelvoError", "InvalidJson", "%s at line 1 column %d" % (message, column - 22))),
            ("rows_json height %s" % text, lambda text=text: rows_json(height_rows(text)),
             ("BrelvoError", SV, "%s at line 1 column %d" % (message, column - 43))),
        ]
    return cases


class NoQualname(type):
    def __getattribute__(cls, name):
        if name == "__qualname__":
            raise RuntimeError("no name")
        return type.__getattribute__(cls, name)


class Nameless(metaclass=NoQualname):
    pass


class CollidesWithMeta:
    """Hashes like "meta" and fails when compared, so looking "meta" up in the options fails."""

    def __hash__(self):
        return hash("meta")

    def __eq__(self, other):
        raise Boom("compared")


class LookupHooks(dict):
    def __getitem__(self, key):
        raise Boom("hook consulted")


class AddsToSet(collections.abc.Sequence):
    def __init__(self, target):
        self.target = target

    def __len__(self):
        self.target.add(len(self.target) + 100)
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def set_changed_while_converted():
    s = set()
    s.add(AddsToSet(s))
    return brelvo.write_rows({"rows": s})


class ItselfForever(collections.abc.Sequence):
    def __len__(self):
        return 1

    def __getitem__(self, i):
        if i:
            raise IndexError(i)
        return self


class WritesItself(collections.abc.Sequence):
    """Each conversion starts another write of the same object from a callback."""

    def __len__(self):
        brelvo.write(self)
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def reentrant_writes():
    try:
        brelvo.write(WritesItself())
    except brelvo.BrelvoError as e:
        # The nested writes share one depth budget, so the chain stops at the same bound.
        return e.message == "BrelvoError: " * 127 + "recursion limit exceeded"


class YieldsTheLock(collections.abc.Sequence):
    def __len__(self):
        time.sleep(0)  # lets another thread run while this call holds the writer
        return 0

    def __getitem__(self, i):
        raise IndexError(i)


def threads_share_one_writer():
    w = writer()
    done = {"ok": 0, "busy": 0, "other": []}

    def work():
        for _ in range(200):
            try:
                w.write_row({"cells": [{"type": "number", "value": 1, "style": YieldsTheLock()}]})
                done["ok"] += 1
            except RuntimeError as e:
                done["busy" if str(e) == "Already borrowed" else "other"] += 1
            except brelvo.BrelvoError as e:
                if e.message == "RuntimeError: Already borrowed":
                    done["busy"] += 1
                else:
                    done["other"].append(e.message)

    old = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)
    try:
        threads = [threading.Thread(target=work) for _ in range(4)]
        for th in threads:
            th.start()
        for th in threads:
            th.join()
    finally:
        sys.setswitchinterval(old)
    rows = json.loads(brelvo.parse(w.finish()[0]))["sheets"][0]["rows"]
    return len(rows) == done["ok"], done["ok"] + done["busy"], done["other"]


def copy_of_writer(how):
    w = writer()
    return how(w)


def with_patched_error(name, value):
    """Runs a failing write while BrelvoError has a hostile hook; the hook is removed afterwards."""
    had = name in vars(brelvo.BrelvoError)
    old = vars(brelvo.BrelvoError).get(name)
    setattr(brelvo.BrelvoError, name, value)
    try:
        return brelvo.write({"sheets": []})
    finally:
        if had:
            setattr(brelvo.BrelvoError, name, old)
        else:
            delattr(brelvo.BrelvoError, name)


def refuse_attribute(self, key, value):
    raise Boom("set " + key)


CASES = non_finite_cases() + [
    # ---- enormous counts and sizes
    ("outline level 2**32", lambda: brelvo.write(book(row={"outlineLevel": 2 ** 32})),
     ("BrelvoError", SV, "invalid value: integer `4294967296`, expected u32")),
    ("column outline level 2**32", lambda: brelvo.write(book(column={"outlineLevel": 2 ** 32})),
     ("BrelvoError", SV, "invalid value: integer `4294967296`, expected u32")),
    ("outline level 2**32-1", lambda: brelvo.write_full(book(row={"outlineLevel": 2 ** 32 - 1}))[1],
     ("ok", [{"code": "ClampedOutlineLevel", "message": "outline level 4294967295 clamped to 7"}])),
    ("outline level 2**64", lambda: brelvo.write(book(row={"outlineLevel": 2 ** 64})),
     ("BrelvoError", SV, "JSON number out of range")),
    ("outline level 2**200", lambda: brelvo.write(book(row={"outlineLevel": 2 ** 200})),
     ("BrelvoError", SV, "OverflowError: ...")),
    ("freeze 2**32", lambda: brelvo.write(book(sheet={"freeze": {"cols": 2 ** 32}})),
     ("BrelvoError", SV, "invalid value: integer `4294967296`, expected u32")),
    ("percent decimals 10**6", lambda: brelvo.write(book({"type": "percent", "value": 1, "decimals": 10 ** 6})),
     ("BrelvoError", SV, "decimals 1000000 exceeds the maximum of 30")),
    ("number decimals 10**6",
     lambda: brelvo.write(book({"type": "number", "value": 1, "format": {"decimals": 10 ** 6}})),
     ("BrelvoError", SV, "decimals 1000000 exceeds the maximum of 30")),
    ("currency decimals 10**6",
     lambda: brelvo.write(book({"type": "currency", "value": 1, "currency": {"code": "EUR", "decimals": 10 ** 6}})),
     ("BrelvoError", SV, "decimals 1000000 exceeds the maximum of 30")),
    ("table percent decimals 10**6", lambda: table([{"type": "percent", "decimals": 10 ** 6}], [[1]]),
     ("BrelvoError", SV, "decimals 1000000 exceeds the maximum of 30")),
    ("table percent decimals 2**32",
     lambda: table([{"type": "percent", "decimals": 2 ** 32}], [[1]]) == table([{"type": "percent"}], [[1]]),
     ("ok", True)),
    ("table currency 2**63", lambda: table([{"type": "currency", "currency": {"code": "EUR"}}], [[2 ** 63]]),
     ("OverflowError", "...")),
    ("currency 2**64-1", lambda: brelvo.write(book({"type": "currency", "value": 2 ** 64 - 1,
                                                    "currency": {"code": "EUR"}})),
     ("BrelvoError", SV, "invalid value: integer `18446744073709551615`, expected i64")),
    ("sheet name of 10**6 chars", lambda: brelvo.write({"sheets": [{"name": LONG_NAME}]}),
     ("BrelvoError", "InvalidSheetName", LONG_NAME_MESSAGE)),
    ("streamed sheet name of 10**6 chars", streamed_long_name,
     ("BrelvoError", "InvalidSheetName", LONG_NAME_MESSAGE)),
    ("a million cells in one row", million_cells,
     ("BrelvoError", SV, "row 1 has 1000000 cells; a sheet holds at most 16384 columns")),
    ("a million table columns", million_table_cells,
     ("BrelvoError", SV, "row 1 has 1000000 cells; a sheet holds at most 16384 columns")),
    ("a million column definitions", lambda: brelvo.write(book(sheet={"columns": [{}] * 10 ** 6})),
     ("BrelvoError", SV, "column 16385 is beyond the last column of a sheet (16384)")),
    ("a million streamed column definitions", lambda: writer().start_sheet({"name": "T", "columns": [{}] * 10 ** 6}),
     ("BrelvoError", SV, "column 16385 is beyond the last column of a sheet (16384)")),
    ("a merge past the last row", lambda: brelvo.write(book(sheet={"merges": ["A1:A4294967295"]})),
     ("BrelvoError", "BadCellRef", 'merge range "A1:A4294967295" is beyond the last row of a sheet (1048576)')),
    ("a merge past the last column", lambda: brelvo.write(book(sheet={"merges": ["ZZZ1:ZZZ1"]})),
     ("BrelvoError", "BadCellRef", 'merge range "ZZZ1:ZZZ1" is beyond the last column of a sheet (XFD)')),
    # ---- deep and self-referencing containers, numbers beyond 64 bits, non-finite floats and
    # lone surrogates, each in one place of a workbook
    ("a million nested lists as a cell value", lambda: brelvo.write(book({"type": "string", "value": nested_list(1_000_000)})),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("200000 nested dicts as the workbook", lambda: brelvo.write(nested_dict(200_000, leaf={})),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("a list holding itself", lambda: brelvo.write(book({"type": "string", "value": _loop_list()})),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("a dict holding itself", lambda: brelvo.write(_loop_dict(inside_a_list=False)),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("a million open brackets of JSON text", lambda: brelvo.write_from_json("[" * 1_000_000),
     ("BrelvoError", SV, "invalid type: sequence, expected a string at line 1 column 1")),
    ("deep JSON text in a cell", lambda: brelvo.write_from_json(
        '{"sheets":[{"name":"S","rows":[{"cells":[{"type":"string","value":' + "[" * 1000 + "}]}]}]}"),
     ("BrelvoError", "InvalidJson", "recursion limit exceeded at line 1 column 187")),
    ("an integer of 70 bits", lambda: brelvo.write(book({"type": "number", "value": 2**70})),
     ("BrelvoError", SV, "JSON number out of range")),
    ("an amount of -2**70", lambda: brelvo.write(book({"type": "currency", "value": -(2**70)})),
     ("BrelvoError", SV, "JSON number out of range")),
    ("NaN as a number", lambda: brelvo.write(book({"type": "number", "value": float("nan")})),
     ("BrelvoError", SV, "invalid type: null, expected f64")),
    ("NaN in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"S","columns":[{"width":NaN}]}]}'),
     ("BrelvoError", "InvalidJson", "expected value at line 1 column 44")),
    ("1e400 in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"S","columns":[{"width":1e400}]}]}'),
     ("BrelvoError", "InvalidJson", "number out of range at line 1 column 48")),
    ("a lone surrogate in a cell", lambda: brelvo.write(book({"type": "string", "value": "\ud800"})),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: "
                         "surrogates not allowed")),
    ("a lone surrogate in a sheet name", lambda: brelvo.write({"sheets": [{"name": "\udfff"}]}),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\udfff' in position 0: "
                         "surrogates not allowed")),
    ("a lone surrogate in a key", lambda: brelvo.write({"sheets\ud800": []}),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 6: "
                         "surrogates not allowed")),
    ("a lone surrogate in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"\ud800"}]}'),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 20: "
                         "surrogates not allowed")),
    ("an infinite width is null and so absent",
     lambda: brelvo.write({"sheets": [{"name": "S", "columns": [{"width": float("inf")}]}]}).startswith(b"PK"),
     ("ok", True)),
    ("deep rows text in a streaming writer, which stays usable", deep_rows_json_keeps_the_writer,
     ("ok", [SV, "invalid type: sequence, expected variant identifier at line 1 column 4", True])),
    # ---- deep nesting
    ("list 10**5 deep", lambda: brelvo.write(nested_list(DEEP)), ("BrelvoError", SV, "recursion limit exceeded")),
    ("dict 10**5 deep", lambda: brelvo.write(nested_dict(DEEP)), ("BrelvoError", SV, "recursion limit exceeded")),
    ("sequence 10**5 deep", lambda: brelvo.write(nested_seq(DEEP)), ("BrelvoError", SV, "recursion limit exceeded")),
    ("list 127 deep", lambda: brelvo.write(nested_list(127)),
     ("BrelvoError", SV, "invalid type: sequence, expected a string")),
    ("list 128 deep", lambda: brelvo.write(nested_list(128)), ("BrelvoError", SV, "recursion limit exceeded")),
    ("deep list in a cell", lambda: brelvo.write(book(nested_list(DEEP))),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("self-containing list", lambda: brelvo.write(_loop_list()),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("self-containing dict", lambda: brelvo.write(_loop_dict()), ("BrelvoError", SV, "recursion limit exceeded")),
    ("write_from_json deep value", lambda: brelvo.write_from_json(nested_list(DEEP)),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("write_rows deep", lambda: brelvo.write_rows({"rows": nested_list(DEEP)}),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("start_sheet deep", lambda: writer().start_sheet(nested_list(DEEP)),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("write_row deep", lambda: writer().write_row(nested_dict(DEEP)),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("write_table deep currency", lambda: table([{"type": "currency", "currency": nested_list(DEEP)}], []),
     ("BrelvoError", SV, "recursion limit exceeded")),
    ("write_table deep format", lambda: table([{"type": "number", "format": nested_list(DEEP)}], [[1]]),
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>')),
    ("JSON text 10**5 deep", lambda: brelvo.write_from_json("[" * DEEP),
     ("BrelvoError", SV, "invalid type: sequence, expected a string at line 1 column 1")),
    ("JSON text 10**5 deep in a cell",
     lambda: brelvo.write_from_json('{"sheets":[{"name":"S","rows":[{"cells":[{"value":' + "[" * DEEP),
     ("BrelvoError", "InvalidJson", "recursion limit exceeded at line 1 column 171")),
    ("rows_json 10**5 deep", lambda: rows_json('[{"cells":[{"value":' + "[" * DEEP),
     ("BrelvoError", SV, "recursion limit exceeded at line 1 column 144")),
    ("rows_json 127 deep", lambda: rows_json('[{"cells":[{"type":"number","value":1,"x":' + "[" * 123 +
                                             "]" * 123 + "}]}]"),
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>')),
    ("rows_json 128 deep", lambda: rows_json('[{"cells":[{"type":"number","value":1,"x":' + "[" * 124),
     ("BrelvoError", SV, "recursion limit exceeded at line 1 column 166")),
    # ---- bytes where text is expected, invalid UTF-8, lone surrogates
    ("write_from_json bytes with invalid UTF-8", lambda: brelvo.write_from_json(b'{"sheets":[{"name":"\xff"}]}'),
     ("BrelvoError", SV, "invalid type: byte array, expected any valid JSON value")),
    ("write_from_json bytearray", lambda: brelvo.write_from_json(bytearray(b"{}")),
     ("BrelvoError", SV, "unexpected type: 'bytearray' object cannot be converted to 'bytes'")),
    ("write_from_json surrogate-escaped bytes",
     lambda: brelvo.write_from_json(b'{"sheets":[{"name":"\xff"}]}'.decode("utf-8", "surrogateescape")),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\udcff' in position 20: "
                         "surrogates not allowed")),
    ("write_rows_json bytes", lambda: writer().write_rows_json(b"[\xff]"),
     ("TypeError", "argument 'rows_json': 'bytes' object cannot be converted to 'str'")),
    ("parse format bytes", lambda: brelvo.parse(b"", b"json"),
     ("TypeError", "argument 'format': 'bytes' object cannot be converted to 'str'")),
    ("parse sheet bytes", lambda: brelvo.parse(b"", None, b"S"),
     ("TypeError", "argument 'sheet': 'bytes' object cannot be converted to 'str'")),
    ("password bytes", lambda: brelvo.write(book(), {"password": b"pw"}),
     ("TypeError", "'bytes' object cannot be converted to 'str'")),
    ("locale bytes", lambda: brelvo.WorkbookWriter(b"en-US"),
     ("TypeError", "argument 'locale': 'bytes' object cannot be converted to 'str'")),
    ("table string column bytes", lambda: table([{"type": "string"}], [[b"x"]]),
     ("TypeError", "'bytes' object cannot be converted to 'str'")),
    ("surrogate in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"\ud800"}]}'),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 20: "
                         "surrogates not allowed")),
    ("surrogate sheet name", lambda: brelvo.write({"sheets": [{"name": "a\udfff"}]}),
     ("BrelvoError", SV, "UnicodeEncodeError: 'utf-8' codec can't encode character '\\udfff' in position 1: "
                         "surrogates not allowed")),
    ("surrogate key", lambda: brelvo.write({"sheets": [{"\ud800": 1}]}),
     ("BrelvoError", SV, "UnicodeEncodeError: ...")),
    ("surrogate in write_row", lambda: writer().write_row({"cells": [{"type": "string", "value": "\ud800"}]}),
     ("BrelvoError", SV, "UnicodeEncodeError: ...")),
    ("surrogate in rows_json", lambda: writer().write_rows_json('["\ud800"]'),
     ("UnicodeEncodeError", "'utf-8' codec can't encode character '\\ud800' in position 2: surrogates not allowed")),
    ("surrogate in table string", lambda: table([{"type": "string"}], [["\ud800"]]),
     ("UnicodeEncodeError", "...")),
    ("surrogate in table date", lambda: table([{"type": "date"}], [["\ud800"]]),
     ("TypeError", "must be real number, not str")),
    ("surrogate column type", lambda: table([{"type": "\ud800"}], []), ("UnicodeEncodeError", "...")),
    ("surrogate password", lambda: brelvo.write(book(), {"password": "\ud800"}), ("UnicodeEncodeError", "...")),
    ("surrogate title", lambda: brelvo.write(book(), {"meta": {"title": "\ud800"}}), ("UnicodeEncodeError", "...")),
    ("surrogate locale", lambda: brelvo.create_writer({"locale": "\ud800"}), ("UnicodeEncodeError", "...")),
    ("surrogate parse format", lambda: brelvo.parse(b"", "\ud800"), ("UnicodeEncodeError", "...")),
    ("escaped lone surrogate in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"\\ud800"}]}'),
     ("BrelvoError", "InvalidJson", "unexpected end of hex escape at line 1 column 27")),
    ("escaped trailing surrogate in rows_json",
     lambda: rows_json('[{"cells":[{"type":"string","value":"\\udc00"}]}]'),
     ("BrelvoError", SV, "lone leading surrogate in hex escape at line 1 column 43")),
    # ---- hostile protocol methods
    ("__len__ raises", lambda: brelvo.write_rows({"rows": Hostile(length=Boom("len"))}),
     ("BrelvoError", SV, "Boom: len")),
    ("__len__ negative", lambda: brelvo.write_rows({"rows": Hostile(length=-1)}),
     ("BrelvoError", SV, "ValueError: __len__() should return >= 0")),
    ("__len__ huge", lambda: brelvo.write_rows({"rows": Hostile(length=2 ** 70)}),
     ("BrelvoError", SV, "OverflowError: cannot fit 'int' into an index-sized integer")),
    ("__len__ not an int", lambda: brelvo.write_rows({"rows": Hostile(length=1.5)}),
     ("BrelvoError", SV, "TypeError: 'float' object cannot be interpreted as an integer")),
    ("__len__ longer than the items", lambda: brelvo.write_rows({"rows": Hostile(length=3, item={"cells": []})}),
     ("BrelvoError", SV, "IndexError: hostile index 1")),
    ("__len__ changes between readings", lambda: brelvo.write_rows({"rows": _growing()}),
     ("BrelvoError", SV, "expected sequence of length 0, got 1")),
    ("__getitem__ raises", lambda: brelvo.write_rows({"rows": Hostile(item=Boom("item"))}),
     ("BrelvoError", SV, "Boom: item")),
    ("__getitem__ raises an unprintable error", lambda: brelvo.write_rows({"rows": Hostile(item=Unprintable())}),
     ("BrelvoError", SV, "Unprintable: <exception str() failed>")),
    ("__getitem__ raises KeyboardInterrupt", lambda: brelvo.write_rows({"rows": Hostile(item=KeyboardInterrupt())}),
     ("KeyboardInterrupt", "")),
    ("__getitem__ raises SystemExit", lambda: brelvo.write_rows({"rows": Hostile(item=SystemExit(3))}),
     ("SystemExit", "3")),
    ("range beyond an index", lambda: brelvo.write_rows({"rows": range(2 ** 64)}),
     ("BrelvoError", SV, "OverflowError: ...")),
    ("mapping keys() raises", lambda: brelvo.write_rows(HostileMapping(keys_error=Boom("keys"))),
     ("BrelvoError", SV, "Boom: keys")),
    ("mapping longer than its keys", lambda: brelvo.write_rows(HostileMapping(keys=["sheetName"], values=["A"],
                                                                             length=2)),
     ("BrelvoError", SV, "IndexError: list index out of range")),
    ("mapping with more keys than values", lambda: brelvo.write_rows(HostileMapping(keys=["a", "b"], values=[1])),
     ("BrelvoError", SV, "IndexError: list index out of range")),
    ("mapping with an int key", lambda: brelvo.write_rows(HostileMapping(keys=[1], values=[1])),
     ("BrelvoError", SV, "unexpected type: 'int' object cannot be converted to 'str'")),
    ("set __iter__ raises", lambda: brelvo.write_rows({"rows": HostileSet([1])}),
     ("BrelvoError", SV, "Boom: set iteration")),
    ("table __float__ returns a str", lambda: table([{"type": "number"}], [[Number(as_float="1")]]),
     ("TypeError", "Number.__float__ returned non-float (type str)")),
    ("table __float__ raises", lambda: table([{"type": "percent"}], [[Number(as_float=Boom("float"))]]),
     ("Boom", "float")),
    ("table __index__ returns a str",
     lambda: table([{"type": "currency", "currency": {"code": "EUR"}}], [[Number(as_index="1")]]),
     ("TypeError", "__index__ returned non-int (type str)")),
    ("table __index__ huge",
     lambda: table([{"type": "currency", "currency": {"code": "EUR"}}], [[Number(as_index=2 ** 70)]]),
     ("OverflowError", "...")),
    ("table __index__ raises",
     lambda: table([{"type": "currency", "currency": {"code": "EUR"}}], [[Number(as_index=Boom("index"))]]),
     ("Boom", "index")),
    ("table __index__ amount", lambda: table([{"type": "currency", "currency": {"code": "EUR"}}],
                                             [[Number(as_index=1250)]]),
     ("ok", '<sheetData><row r="1"><c r="A1" s="1"><v>12.5</v></c></row></sheetData>')),
    ("table decimals __index__ overflows",
     lambda: table([{"type": "percent", "decimals": Number(as_index=2 ** 40)}], [[1]]) ==
     table([{"type": "percent"}], [[1]]), ("ok", True)),
    # Only the "no such setting" faults are dropped; another error of a caller's hook passes.
    ("table decimals __index__ raises",
     lambda: table([{"type": "percent", "decimals": Number(as_index=Boom("decimals"))}], [[1]]),
     ("Boom", "decimals")),
    ("table boolean with __bool__", lambda: table([{"type": "boolean"}], [[Truthy()]]),
     ("TypeError", "'Truthy' object cannot be converted to 'bool'")),
    ("table spec lookup raises KeyError", lambda: table([Spec(KeyError("type"))], []),
     ("BrelvoError", SV, "column spec needs a 'type'")),
    ("table spec lookup raises another error", lambda: table([Spec(Boom("spec"))], []), ("Boom", "spec")),
    ("table row lookup raises", lambda: table([{"type": "string"}] * 3, [Row(2, Boom("cell"))]),
     ("Boom", "cell")),
    ("table rows iterator raises", table_with_failing_rows,
     ("ok", 'Boom third row / <sheetData><row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">r0</t>'
            '</is></c></row><row r="2"><c r="A2" t="inlineStr"><is><t xml:space="preserve">r1</t></is></c></row></sheetData>')),
    ("table columns not iterable", lambda: table(5, []), ("TypeError", "'int' object is not iterable")),
    ("table rows not iterable", lambda: table([], 5), ("TypeError", "'int' object is not iterable")),
    # ---- mutation while converting or writing
    # A list or dict whose length changes while its items are read is refused: walked on, one
    # that grows at every item would never end (see RUNAWAY below).
    ("list cleared while converted", list_cleared_while_converted,
     ("BrelvoError", SV, "expected sequence of length 3, got 0")),
    ("list grown while converted", list_grown_while_converted,
     ("BrelvoError", SV, "expected sequence of length 2, got 3")),
    ("list item replaced while converted", list_item_replaced_while_converted,
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>2</v></c></row></sheetData>')),
    ("dict changed while converted", dict_changed_while_converted,
     ("ok", "BrelvoError RuntimeError: dictionary changed size during iteration")),
    ("dict keys moved while converted", dict_keys_moved_while_converted,
     ("BrelvoError", SV, "RuntimeError: dictionary keys changed during iteration")),
    ("dict changed and restored while converted", dict_changed_and_restored_while_converted,
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>')),
    ("table rows grown while written", table_rows_grown_while_written,
     ("ok", 'SchemaViolation expected sequence of length 2, got 3 / '
            '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>')),
    ("table row cleared while read", table_row_cleared_while_read,
     ("ok", 'IndexError list index out of range / <sheetData><row r="1"><c r="A1"><v>1</v></c>'
            '<c r="B1"><v>1</v></c></row></sheetData>')),
    ("table row grown while read", table_row_grown_while_read,
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c><c r="B1"><v>5</v></c></row></sheetData>')),
    ("table columns grown while read", table_columns_grown_while_read,
     ("ok", "SchemaViolation expected sequence of length 1, got 2 / <sheetData></sheetData>")),
    ("table rows of a list subclass cleared while written", table_rows_of_a_list_subclass_cleared,
     ("ok", "SchemaViolation expected sequence of length 2, got 0 / <sheetData></sheetData>")),
    ("table rows of a generator are read as it yields them",
     lambda: table([{"type": "number"}], (r for r in [[1], [2]])),
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c></row><row r="2"><c r="A2"><v>2</v></c></row></sheetData>')),
    # ---- odd objects and the writer object itself
    ("type without a qualified name", lambda: brelvo.write({"sheets": [Nameless()]}),
     ("BrelvoError", SV, "unsupported type unknown")),
    ("options lookup fails", lambda: brelvo.write(book(), {CollidesWithMeta(): 1}), ("Boom", "compared")),
    ("options dict hooks are not consulted", lambda: len(brelvo.write(book(), LookupHooks(meta=LookupHooks(title="T"))))
     > 0, ("ok", True)),
    ("set changed while converted", set_changed_while_converted,
     ("BrelvoError", SV, "RuntimeError: Set changed size during iteration")),
    ("sequence holding itself", lambda: brelvo.write(ItselfForever()), ("BrelvoError", SV, "recursion limit exceeded")),
    ("writes started from conversion callbacks", reentrant_writes, ("ok", True)),
    ("threads share one writer", threads_share_one_writer, ("ok", [True, 800, []])),
    ("unknown keyword holding a surrogate", lambda: brelvo.write(book(), **{"\ud800": 1}),
     ("TypeError", "write() got an unexpected keyword argument '\ud800'")),
    ("method on a foreign object", lambda: brelvo.WorkbookWriter.write_row(5, {}),
     ("TypeError", "descriptor 'write_row' for 'brelvo.WorkbookWriter' objects doesn't apply to a 'int' object")),
    ("subclassing the writer", lambda: type("Sub", (brelvo.WorkbookWriter,), {}),
     ("TypeError", "type 'brelvo.WorkbookWriter' is not an acceptable base type")),
    ("bare object.__new__ of the writer", lambda: object.__new__(brelvo.WorkbookWriter),
     ("TypeError", "object.__new__(brelvo.WorkbookWriter) is not safe, use brelvo.WorkbookWriter.__new__()")),
    ("copying a writer", lambda: copy_of_writer(copy.copy),
     ("TypeError", "cannot pickle 'brelvo.WorkbookWriter' object")),
    ("pickling a writer", lambda: copy_of_writer(pickle.dumps),
     ("TypeError", "cannot pickle 'brelvo.WorkbookWriter' object")),
    ("attribute on a writer", lambda: copy_of_writer(lambda w: setattr(w, "x", 1)),
     ("AttributeError", "'brelvo.WorkbookWriter' object has no attribute 'x' ...")),
    # ---- a caller's hooks on the exception type itself
    ("BrelvoError.__init__ raises", lambda: with_patched_error("__init__", lambda self, *a: 1 / 0),
     ("ZeroDivisionError", "division by zero")),
    ("BrelvoError.__new__ returns no exception",
     lambda: with_patched_error("__new__", staticmethod(lambda cls, *a: 5)),
     ("AttributeError", "'int' object has no attribute 'code' ...")),
    ("BrelvoError.__setattr__ raises", lambda: with_patched_error("__setattr__", refuse_attribute),
     ("Boom", "set code")),
    ("BrelvoError.code read-only", lambda: with_patched_error("code", property(lambda self: "x")),
     ("AttributeError", "...")),  # the interpreter's wording differs between versions
    ("BrelvoError after the hooks are gone", lambda: brelvo.write({"sheets": []}),
     ("BrelvoError", "EmptyWorkbook", "a workbook needs at least one sheet")),
]


def _loop_list():
    x = []
    x.append(x)
    return x


def _loop_dict(inside_a_list=True):
    x = {}
    x["sheets"] = [x] if inside_a_list else x
    return x


class _Growing(collections.abc.Sequence):
    def __init__(self):
        self.n = -1

    def __len__(self):
        self.n += 1
        return self.n

    def __getitem__(self, i):
        raise IndexError(i)


def _growing():
    return _Growing()


# ---- containers that grow at every item they are read at ---------------------------------------
# Each would be walked without end if its growth were followed: every case runs in a child of
# its own under an address-space cap and a time limit (RUNAWAY_CAP, RUNAWAY_SECONDS).

def growing_dict():
    d = {}

    def add():
        d["k%d" % len(d)] = OnLength(add)

    d["a"] = OnLength(add)
    return d


def growing_list():
    x = []

    def add():
        x.append(OnLength(add))

    add()
    return x


class AppendsRowForever:
    def __init__(self, rows):
        self.rows = rows

    def __float__(self):
        self.rows.append([AppendsRowForever(self.rows)])
        return 1.0


def growing_rows(rows):
    rows.append([AppendsRowForever(rows)])
    return rows


class AddsSpecForever(dict):
    def __init__(self, columns):
        super().__init__(type="string")  # a string column looks up its type alone
        self.columns = columns

    def __getitem__(self, key):
        self.columns.append(AddsSpecForever(self.columns))
        return super().__getitem__(key)


def growing_columns():
    columns = []
    columns.append(AddsSpecForever(columns))
    return columns


class LiveSet(set):
    """A set whose iterator reads it as it stands."""

    def __iter__(self):
        i = 0
        while i < len(self):
            i += 1
            yield OnLength(lambda: self.add(len(self)))


class LiveSequence(collections.abc.Sequence):
    """A sequence over a list that its items' conversion makes longer."""

    def __init__(self):
        self.items = growing_list()

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class LiveMapping(collections.abc.Mapping):
    """A mapping whose keys and values are lists that its values' conversion makes longer."""

    def __init__(self):
        self.k = []
        self.v = []
        self.add()

    def add(self):
        self.k.append("x%d" % len(self.k))
        self.v.append(OnLength(self.add))

    def keys(self):
        return self.k

    def values(self):
        return self.v

    def __getitem__(self, key):
        return self.v[self.k.index(key)]

    def __iter__(self):
        return iter(self.k)

    def __len__(self):
        return len(self.k)


def written(data):
    return data[:2] == b"PK"


GREW = ("BrelvoError", SV, "RuntimeError: dictionary changed size during iteration")
LIST_GREW = ("BrelvoError", SV, "expected sequence of length 1, got 3")  # read twice: appended twice
TABLE_GREW = ("BrelvoError", SV, "expected sequence of length 1, got 2")

RUNAWAY = [
    # A dict on every road that converts Python objects.
    ("write_rows, a dict", lambda: brelvo.write_rows({"rows": [], "x": growing_dict()}), GREW),
    ("write, a dict", lambda: brelvo.write({"sheets": [{"name": "S", "x": growing_dict()}]}), GREW),
    ("write_full, a dict", lambda: brelvo.write_full({"sheets": [{"name": "S", "x": growing_dict()}]}), GREW),
    ("write_from_json, a dict", lambda: brelvo.write_from_json({"sheets": [], "x": growing_dict()}), GREW),
    ("start_sheet, a dict", lambda: writer().start_sheet({"name": "T", "x": growing_dict()}), GREW),
    ("write_row, a dict", lambda: writer().write_row({"cells": [], "x": growing_dict()}), GREW),
    ("write_table currency spec, a dict",
     lambda: table([{"type": "currency", "currency": growing_dict()}], []), GREW),
    # A number format that cannot be converted is no format.
    ("write_table number format, a dict", lambda: table([{"type": "number", "format": growing_dict()}], [[1]]),
     ("ok", '<sheetData><row r="1"><c r="A1"><v>1</v></c></row></sheetData>')),
    # A list on the same roads.
    ("write_rows, a list", lambda: brelvo.write_rows({"rows": growing_list()}), LIST_GREW),
    ("write, a list", lambda: brelvo.write({"sheets": growing_list()}), LIST_GREW),
    ("start_sheet, a list", lambda: writer().start_sheet({"name": "T", "columns": growing_list()}), LIST_GREW),
    ("write_row, a list", lambda: writer().write_row({"cells": growing_list()}), LIST_GREW),
    ("write_table currency spec, a list", lambda: table([{"type": "currency", "currency": growing_list()}], []),
     LIST_GREW),
    # The rows and column specifications of a table.
    ("write_table rows", lambda: table([{"type": "number"}], growing_rows([])), TABLE_GREW),
    ("write_table rows of a list subclass", lambda: table([{"type": "number"}], growing_rows(Rows())), TABLE_GREW),
    ("write_table columns", lambda: table(growing_columns(), [["x"]]), TABLE_GREW),
    # A set read by its own iterator, a sequence and a mapping read by their lengths.
    ("a set whose iterator reads it live", lambda: brelvo.write_rows({"rows": LiveSet([0])}),
     ("BrelvoError", SV, "RuntimeError: Set changed size during iteration")),
    ("a sequence whose items make it longer", lambda: written(brelvo.write_rows({"x": LiveSequence()})),
     ("ok", True)),
    ("a mapping whose values make it longer", lambda: written(brelvo.write_rows(LiveMapping())), ("ok", True)),
]
RUNAWAY_CAP = 1 << 30  # bytes of address space of each child
RUNAWAY_SECONDS = 30

RUNAWAY_CHILD = """
import sys
sys.path.insert(0, %r)
import test_hostile
result = test_hostile.outcome(test_hostile.RUNAWAY[%d][1])
"""


@pytest.mark.parametrize("index", range(len(RUNAWAY)), ids=[c[0] for c in RUNAWAY])
def test_container_growing_while_read(index):
    got, _ = run_capped(RUNAWAY_CHILD % (HERE, index), cap=RUNAWAY_CAP, seconds=RUNAWAY_SECONDS)
    assert matches(RUNAWAY[index][2], list(got)), got


# ---- the child side ---------------------------------------------------------------------------

def outcome(fn):
    try:
        value = fn()
    except brelvo.BrelvoError as e:
        assert str(e) == e.message and e.args == (e.message,)
        return ("BrelvoError", e.code, e.message)
    except BaseException as e:  # noqa: B902 - interrupts and exits must come out unchanged too
        return (type(e).__name__, str(e))
    return ("ok", value)


def child_main():
    sys.setrecursionlimit(10 ** 6)  # the module's own bound must hold whatever the interpreter's is
    for name, fn, _ in CASES:
        print("START " + json.dumps(name), flush=True)
        result = outcome(fn)
        print("RESULT " + json.dumps([name, result]), flush=True)


# ---- the parent side --------------------------------------------------------------------------

@pytest.fixture(scope="module")
def results():
    code = "import sys; sys.path.insert(0, %r); import test_hostile; test_hostile.child_main()" % HERE
    proc = subprocess.run([sys.executable, "-c", code], cwd="/tmp", capture_output=True, text=True, timeout=240,
                          env=child_env())
    got = {}
    started = None
    for line in proc.stdout.splitlines():
        if line.startswith("START "):
            started = json.loads(line[6:])
        elif line.startswith("RESULT "):
            name, result = json.loads(line[7:])
            got[name] = result
            started = None
    return got, started, proc


def matches(expected, got):
    expected = json.loads(json.dumps(expected))  # tuples as lists, as the child sent them
    if isinstance(expected[-1], str) and expected[-1].endswith("..."):
        head = expected[-1][:-3].rstrip()
        return got[:-1] == expected[:-1] and isinstance(got[-1], str) and got[-1].startswith(head)
    return got == expected


@pytest.mark.parametrize("name, expected", [(c[0], c[2]) for c in CASES], ids=[c[0] for c in CASES])
def test_hostile_input(results, name, expected):
    got, started, proc = results
    if name not in got:
        pytest.fail("the child died (exit %s) in case %r: %s" % (proc.returncode, started, proc.stderr[-2000:]))
    assert matches(expected, got[name]), got[name]


def test_every_case_ran(results):
    got, started, proc = results
    assert started is None and proc.returncode == 0, (started, proc.returncode, proc.stderr[-2000:])
    assert sorted(got) == sorted(c[0] for c in CASES)


def test_unfinished_writers_at_interpreter_exit():
    # Writers still holding open sheets, rendered rows and a failed state when the process ends.
    code = """
import brelvo
keep = []
for i in range(3):
    w = brelvo.WorkbookWriter(opts={"password": "pw"})
    w.start_sheet({"name": "S%d" % i, "merges": ["A1:B"]})
    w.write_rows_json('[{"cells":[{"type":"number","value":1}]}]')
    w.write_table([{"type": "string"}], [["x"]] * 100)
    keep.append(w)
bad = brelvo.WorkbookWriter()
bad.start_sheet({"name": "T", "merges": ["A1:B"]})
try:
    bad.finish()
except brelvo.BrelvoError as e:
    print(e.code)
keep.append(bad)
keep.append(keep)
print("exiting")
"""
    proc = subprocess.run([sys.executable, "-c", code], cwd="/tmp", capture_output=True, text=True, timeout=60,
                          env=child_env())
    assert (proc.returncode, proc.stdout, proc.stderr) == (0, "BadCellRef\nexiting\n", "")
