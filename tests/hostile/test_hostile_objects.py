"""Hostile Python objects and texts through the module: deep and self-referencing containers,
numbers beyond 64 bits, non-finite floats, lone surrogates. Each call raises its one error
(or returns), and the interpreter survives."""
import pytest

import brelvo
from support.books import error_of, sheet_book


def nested_lists(depth):
    v = None
    for _ in range(depth):
        v = [v]
    return v


def nested_dicts(depth):
    root = cur = {}
    for _ in range(depth):
        cur["a"] = {}
        cur = cur["a"]
    return root


def one_value(value, kind="string"):
    return sheet_book([[{"type": kind, "value": value}]])


def self_list():
    v = []
    v.append(v)
    return v


def self_dict():
    d = {}
    d["sheets"] = d
    return d


CASES = [
    ("a million nested lists as a cell value", lambda: brelvo.write(one_value(nested_lists(1_000_000))), "SchemaViolation", "recursion limit exceeded"),
    ("200000 nested dicts as the workbook", lambda: brelvo.write(nested_dicts(200_000)), "SchemaViolation", "recursion limit exceeded"),
    ("a list holding itself", lambda: brelvo.write(one_value(self_list())), "SchemaViolation", "recursion limit exceeded"),
    ("a dict holding itself", lambda: brelvo.write(self_dict()), "SchemaViolation", "recursion limit exceeded"),
    ("a million open brackets of JSON text", lambda: brelvo.write_from_json("[" * 1_000_000), "SchemaViolation",
     "invalid type: sequence, expected a string at line 1 column 1"),
    ("deep JSON text in a cell", lambda: brelvo.write_from_json('{"sheets":[{"name":"S","rows":[{"cells":[{"type":"string","value":' + "[" * 1000 + "}]}]}]}"),
     "InvalidJson", "recursion limit exceeded at line 1 column 187"),
    ("an integer of 70 bits", lambda: brelvo.write(one_value(2**70, "number")), "SchemaViolation", "JSON number out of range"),
    ("an amount of -2**70", lambda: brelvo.write(one_value(-(2**70), "currency")), "SchemaViolation", "JSON number out of range"),
    ("NaN as a number", lambda: brelvo.write(one_value(float("nan"), "number")), "SchemaViolation", "invalid type: null, expected f64"),
    ("NaN in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"S","columns":[{"width":NaN}]}]}'), "InvalidJson",
     "expected value at line 1 column 44"),
    ("1e400 in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"S","columns":[{"width":1e400}]}]}'), "InvalidJson",
     "number out of range at line 1 column 48"),
    ("a lone surrogate in a cell", lambda: brelvo.write(one_value("\ud800")), "SchemaViolation",
     "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 0: surrogates not allowed"),
    ("a lone surrogate in a sheet name", lambda: brelvo.write({"sheets": [{"name": "\udfff"}]}), "SchemaViolation",
     "UnicodeEncodeError: 'utf-8' codec can't encode character '\\udfff' in position 0: surrogates not allowed"),
    ("a lone surrogate in a key", lambda: brelvo.write({"sheets\ud800": []}), "SchemaViolation",
     "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 6: surrogates not allowed"),
    ("a lone surrogate in JSON text", lambda: brelvo.write_from_json('{"sheets":[{"name":"\ud800"}]}'), "SchemaViolation",
     "UnicodeEncodeError: 'utf-8' codec can't encode character '\\ud800' in position 20: surrogates not allowed"),
]


@pytest.mark.parametrize("name,call,code,message", CASES, ids=[c[0] for c in CASES])
def test_each_hostile_input_raises_its_one_error(name, call, code, message):
    e = error_of(call)
    assert (e.code, e.message) == (code, message)


def test_infinite_width_is_null_and_so_absent():
    assert brelvo.write({"sheets": [{"name": "S", "columns": [{"width": float("inf")}]}]}).startswith(b"PK")


def test_deep_rows_json_in_the_streaming_writer():
    w = brelvo.create_writer()
    w.start_sheet({"name": "S"})
    e = error_of(w.write_rows_json, "[" * 100_000)
    assert (e.code, e.message) == ("SchemaViolation", "invalid type: sequence, expected variant identifier at line 1 column 4")
    # The writer stays usable after the failure.
    w.write_rows_json('[{"cells":[{"type":"number","value":1}]}]')
    data = w.finish()[0]
    assert data.startswith(b"PK\x03\x04")


needs_parse = pytest.mark.skipif(not hasattr(brelvo, "parse"), reason="parse is not in this build yet")


@needs_parse
@pytest.mark.parametrize(
    "data,kwargs,message",
    [
        (b"", {}, "malformed OPC zip container"),
        (b"PK\x05\x06" + bytes(18), {}, "not an .xlsx (no xl/workbook.xml)"),
        (b"\xff" * 1000, {"format": "xml"}, "malformed OPC zip container"),
        (None, {"format": "xml"}, 'unknown parse format "xml"'),
        (None, {"format": "csv", "sheet": "a\x00\"b"}, 'no sheet named "a\\0\\"b"'),
    ],
)
def test_parse_of_hostile_bytes_and_arguments(data, kwargs, message):
    if data is None:
        data = brelvo.write(sheet_book([[{"type": "number", "value": 1}]]))
    e = error_of(brelvo.parse, data, **kwargs)
    assert (e.code, e.message) == ("SchemaViolation", message)
