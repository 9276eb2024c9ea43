"""The streaming WorkbookWriter: lifecycle, row numbering, failures, exclusive borrowing."""
import collections.abc
import io
import json
import threading
import zipfile

import pytest

import brelvo
from support.books import error_of, load, values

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


def test_dropping_an_unfinished_writer():
    for _ in range(100):
        w = brelvo.WorkbookWriter()
        w.start_sheet({"name": "S"})
        w.write_table([{"type": "string"}], [["x"]] * 100)
        del w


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
