"""The caller's str objects are left as they were: reading their text attaches nothing to them.

Every road that reads text is called with fresh strs of one kind of character (ASCII, and
characters of 2, 3 and 4 bytes in UTF-8) in every place a text can stand: cell values, keys,
sheet names, formats, options, JSON texts, arguments, and texts that only end up in an error
message. `sys.getsizeof` of each str, taken when it is made, must be the same after the call.
A child process shows the same with resident memory over 300,000 non-ASCII cell texts and a
large non-ASCII JSON text.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest

import brelvo
from support import ROOT

KINDS = {"ascii": "a", "2-byte": "\u00e9", "3-byte": "\u4e2d", "4-byte": "\U0001f600"}


class Texts:
    """Fresh strs of one kind of character, each remembered with its size when made."""

    def __init__(self, char):
        self.char = char
        self.made = []

    def __call__(self, stem="t", n=3):
        return self.keep("%s%s%d" % (stem, self.char * n, len(self.made)))

    def keep(self, text):
        self.made.append((text, sys.getsizeof(text)))
        return text

    def copy(self, text):
        """An equal str that is a new object."""
        return self.keep("".join(list(text)))

    def grown(self):
        return [(s[:30], before, sys.getsizeof(s)) for s, before in self.made if sys.getsizeof(s) != before]


def book(t):
    """A workbook with the kind's texts in every place the schema takes free text."""
    cells = [
        {"type": "string", "value": t(), t("key"): 1},
        {"type": "string", "value": t(n=200), "style": {"font": {"name": t()}}},
        {"type": "number", "value": 1.5, "format": {"raw": '0.0 "%s"' % t()}},
        {"type": "date", "value": t(), "format": {"raw": t()}},
        {"type": "currency", "value": 1250, "currency": {"code": "EUR"}},
        {"type": "string", "value": t.keep(Text(t()))},
    ]
    return {"schemaVersion": t(), "locale": t(), "sheets": [
        {"name": t(), "columns": [{"key": t(), "width": 10}], "rows": [{"cells": cells}, [cells[:2]]]}]}


class Book(dict):
    """A dict subclass: the workbook takes the converted road."""


class Text(str):
    """A str subclass."""


def options(t):
    return {"meta": {"title": t(), "author": t(), "subject": t(), "company": t()}, "password": t(), t("x"): 1}


def raises(call, error=brelvo.BrelvoError):
    with pytest.raises(error):
        call()


def road_write(t):
    brelvo.write(book(t))
    brelvo.write_full(book(t))


def road_write_converted(t):
    brelvo.write(Book(book(t)))
    brelvo.write_full(Book(book(t)))


def road_options(t):
    brelvo.write(book(t), options(t))
    brelvo.write_from_json(t.keep(json.dumps(book(t), ensure_ascii=False)), options(t))
    for w in (brelvo.create_writer({"locale": t(), "meta": {"title": t()}}), brelvo.WorkbookWriter(t(), options(t))):
        w.start_sheet({"name": t()})
        w.finish()


def road_write_from_json(t):
    brelvo.write_from_json(t.keep(json.dumps(book(t), ensure_ascii=False)))
    long_text = {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "string", "value": t(n=5000)}]}]}]}
    brelvo.write_from_json(t.keep(json.dumps(long_text, ensure_ascii=False)))
    brelvo.write_from_json(book(t))


def road_write_rows(t):
    rows = book(t)["sheets"][0]["rows"]
    brelvo.write_rows({"sheetName": t(), "locale": t(), "columns": [{"key": t()}], "rows": rows, t(): 1})
    brelvo.write_rows([t(), t(), [], rows])


def road_writer(t):
    w = brelvo.WorkbookWriter(locale=t())
    sheet = book(t)["sheets"][0]
    w.start_sheet(sheet)
    w.write_row(sheet["rows"][0])
    w.write_rows_json(t.keep(json.dumps(sheet["rows"], ensure_ascii=False)))
    columns = [{"type": "string"}, {"type": "date", "format": {"raw": t()}},
               {"type": "number", "format": {"raw": t()}},
               {"type": "currency", "currency": {"code": "EUR", "locale": t()}}]
    w.write_table(columns, [[t(), t(), 1, 5], (t(n=300), None, 2.5, 7), [t.keep(Text(t())), t.keep(Text(t())), 3, 9]])
    w.end_sheet()
    w.start_sheet(Book(name=t()))
    w.write_row(Book(cells=[{"type": "string", "value": t()}]))
    w.finish()


def road_parse(t):
    name = t()
    data = brelvo.write({"sheets": [{"name": "first"}, {"name": name, "rows": [
        {"cells": [{"type": "string", "value": t()}]}]}]})
    for fmt in ("json", "csv", "md", "markdown"):
        brelvo.parse(data, t.copy(fmt), t.copy(name))
    raises(lambda: brelvo.parse(data, t()))
    raises(lambda: brelvo.parse(data, "csv", t()))


def road_errors(t):
    """Texts that are read only to be shown in a message, or beside a fault."""
    sheet = {"name": t(), "rows": [{"cells": [{"type": t(), "value": t()}]}]}
    raises(lambda: brelvo.write({"sheets": [sheet]}))
    raises(lambda: brelvo.write(Book(sheets=[sheet])))
    raises(lambda: brelvo.write({"sheets": [{"name": t(), t(): 1}]}))
    raises(lambda: brelvo.write({"sheets": [{"name": t.keep(t() + "/")}]}))
    raises(lambda: brelvo.write({"sheets": [{"name": t(), "rows": [{"cells": [
        {"type": "string", "value": "x", "style": {"fill": t()}}]}]}]}))
    unnamed = type("Unnamed", (), {})
    unnamed.__qualname__ = t()  # a type's own name grows as the class is made
    raises(lambda: brelvo.write({"sheets": [{"name": t(), "rows": [{"cells": [unnamed()]}]}]}))
    raises(lambda: brelvo.write_from_json(t.keep('{"sheets": [{"name": "%s", "%s": 1}]}' % (t(), t()))))
    raises(lambda: brelvo.write_from_json(t.keep('{"sheets": [{"name": "%s"' % t())))
    raises(lambda: brelvo.write(book(t), **{t(): 1}), TypeError)
    raises(lambda: brelvo.write(book(t), {"password": 1, "meta": {"title": t()}}), TypeError)
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": t()})
    raises(lambda: w.write_rows_json(t.keep('[{"cells": [], "%s": 1}]' % t())))
    raises(lambda: w.write_table([{"type": t()}], []))
    raises(lambda: w.write_table([{"type": "currency", "currency": {"code": "EUR", t(): 1}}], []))


ROADS = [road_write, road_write_converted, road_options, road_write_from_json, road_write_rows, road_writer,
         road_parse, road_errors]


@pytest.mark.parametrize("kind", list(KINDS))
@pytest.mark.parametrize("road", ROADS, ids=[r.__name__[5:] for r in ROADS])
def test_strs_keep_their_size(road, kind):
    t = Texts(KINDS[kind])
    road(t)
    assert len(t.made) > 5
    assert t.grown() == []


def test_the_texts_still_arrive_whole():
    """The texts read without the interpreter's cache are the texts given, on every road."""
    texts = ["a", "\u00e9" * 40, "\u4e2d" * 300, "\U0001f600\u00e9a\u4e2d", "x" * 1000, ""]
    cells = [{"type": "string", "value": s} for s in texts]
    expected = [[s for s in texts]]
    for data in (brelvo.write({"sheets": [{"name": "S", "rows": [{"cells": cells}]}]}),
                 brelvo.write(Book(sheets=[{"name": "S", "rows": [{"cells": cells}]}])),
                 brelvo.write_from_json(json.dumps({"sheets": [{"name": "S", "rows": [{"cells": cells}]}]},
                                                   ensure_ascii=False))):
        grid = json.loads(brelvo.parse(data))
        assert [[v if v is not None else "" for v in row] for row in grid["sheets"][0]["rows"]] == expected
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    w.write_table([{"type": "string"}] * len(texts), [texts])
    grid = json.loads(brelvo.parse(w.finish()[0]))
    assert [[v if v is not None else "" for v in row] for row in grid["sheets"][0]["rows"]] == expected


CHILD = textwrap.dedent("""
    import ctypes, gc, json
    import brelvo

    trim = ctypes.CDLL(None).malloc_trim

    def settle():
        # Freed memory goes back to the system, so that what stays is what is held.
        gc.collect()
        trim(0)
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * 4096

    def texts(seed, n):
        return ["%s%d\u00e9\u4e2d\U0001f600" % ("\u4e2d\u00e9a" * 50, seed * 1000000 + i) for i in range(n)]

    def book(values):
        return {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "string", "value": v}]} for v in values]}]}

    def growth(call, inputs):
        # Two calls of the same shape first, so that the allocators hold all they will use;
        # then the smallest growth of three calls, each with texts of its own.
        for item in inputs[:2]:
            call(item)
        grew = []
        for item in inputs[2:]:
            before = settle()
            call(item)
            grew.append(settle() - before)
        print(call.__name__, min(grew) >> 20)

    values = [texts(i, 60000) for i in range(5)]
    print("texts", sum(len(v.encode()) for v in values[0]) >> 20)
    growth(brelvo.write, [book(v) for v in values])
    del values
    jsons = [json.dumps(book(texts(10 + i, 60000)), ensure_ascii=False) for i in range(5)]
    print("json", len(jsons[0].encode()) >> 20)
    growth(brelvo.write_from_json, jsons)
""")


def test_resident_memory_does_not_keep_copies():
    """Writes of 60,000 cell texts of 157 characters each (about 18 MiB of UTF-8), and of JSON
    texts of about 20 MiB: once two calls of the same shape have run, a call grows the process
    by much less than half the UTF-8 size of its texts, where copies kept on the strs would add
    all of it to every call."""
    env = dict(os.environ, PYTHONPATH=ROOT)
    out = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=env, timeout=600)
    assert out.returncode == 0, out.stderr
    mib = dict((line.split()[0], int(line.split()[1])) for line in out.stdout.splitlines())
    assert mib["texts"] >= 15 and mib["json"] >= 15, out.stdout
    assert mib["write"] < mib["texts"] // 2, out.stdout
    assert mib["write_from_json"] < mib["json"] // 2, out.stdout
