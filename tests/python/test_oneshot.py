"""The one-shot functions: options, results, order of checks, write_rows inputs."""
import io
import zipfile

import pytest

import brelvo
from support.books import error_of, load, sheet_book, values

BOOK = sheet_book([[{"type": "string", "value": "a"}, {"type": "number", "value": 2}]])


def core_props(data):
    return zipfile.ZipFile(io.BytesIO(data)).read("docProps/core.xml").decode()


class DictSub(dict):
    def __getitem__(self, key):  # never consulted: the dict's own lookup is used
        raise AssertionError("hook called")


# ---- options -------------------------------------------------------------------------------

@pytest.mark.parametrize("opts", [None, {}, {"locale": "de-DE", "other": 1}, {"meta": {}}])
def test_options_without_effect(opts):
    assert brelvo.write(BOOK, opts) == brelvo.write(BOOK)


@pytest.mark.parametrize("opts, message_part", [
    ({"meta": None}, "NoneType"),
    ({"meta": []}, "list"),
    ({"meta": {"title": None}}, "NoneType"),
    ({"meta": {"title": "t", "author": 5}}, "int"),
    ({"meta": {"company": b"x"}}, "bytes"),
    ({"password": None}, "NoneType"),
    ({"password": 1}, "int"),
])
def test_option_type_errors(opts, message_part):
    for fn in (brelvo.write, brelvo.write_full, brelvo.write_from_json, brelvo.write_rows):
        with pytest.raises(TypeError) as info:
            fn(BOOK if fn is not brelvo.write_rows else {}, opts)
        assert message_part in str(info.value)
    with pytest.raises(TypeError):
        brelvo.WorkbookWriter(None, opts)
    with pytest.raises(TypeError):
        brelvo.create_writer(opts)


def test_first_bad_meta_key_is_reported():
    with pytest.raises(TypeError) as info:
        brelvo.write(BOOK, {"meta": {"title": 1, "author": None}, "password": None})
    assert "'int'" in str(info.value)


def test_lone_surrogate_in_options():
    with pytest.raises(UnicodeEncodeError):
        brelvo.write(BOOK, {"password": "\ud800"})


@pytest.mark.parametrize("bad", [[], "x", 5, ()])
def test_opts_not_a_dict_names_the_argument(bad):
    with pytest.raises(TypeError) as info:
        brelvo.write(BOOK, bad)
    assert "argument 'opts'" in str(info.value)
    with pytest.raises(TypeError) as info:
        brelvo.create_writer(bad)
    assert "argument 'opts'" in str(info.value)


def test_metadata_is_written_and_subclasses_accepted():
    opts = DictSub(meta=DictSub(title="T", author="A", subject="", company="C", extra=5))
    data = brelvo.write(BOOK, opts)
    props = load(data).properties
    assert props.title == "T" and props.creator == "A"
    xml = core_props(data)
    assert "<dc:subject></dc:subject>" in xml or "<dc:subject/>" in xml


def test_empty_password_writes_plain_package_and_password_encrypts():
    assert brelvo.write(BOOK, {"password": ""}) == brelvo.write(BOOK)
    data = brelvo.write(BOOK, {"password": "pw"})
    assert data[:8] == bytes.fromhex("d0cf11e0a1b11ae1")


# ---- write and write_full ------------------------------------------------------------------

def test_write_and_write_full_agree():
    book = sheet_book([], columns=[{"width": 300}])
    data = brelvo.write(book)
    full, lints = brelvo.write_full(book)
    assert full == data and brelvo.write(book) == data
    assert lints == [{"code": "ClampedColumnWidth", "message": "column width 300 clamped to 255"}]
    assert list(lints[0]) == ["code", "message"]
    assert brelvo.write_full(BOOK) == (brelvo.write(BOOK), [])


def test_write_errors():
    e = error_of(brelvo.write, {"sheets": []})
    assert (e.code, e.message) == ("EmptyWorkbook", "a workbook needs at least one sheet")
    e = error_of(brelvo.write, sheet_book([[{"type": "string", "value": "x", "style": {"fill": "nope"}}]]))
    assert e.code == "BadColor"
    e = error_of(brelvo.write, sheet_book([], merges=["A1:B"]))
    assert e.code == "BadCellRef"
    e = error_of(brelvo.write, {"sheets": [{"name": "S"}, {"name": "s"}]})
    assert e.code == "DuplicateSheetName" and e.message == 'duplicate sheet name "s"'
    e = error_of(brelvo.write, {"sheet": []})
    assert e.code == "SchemaViolation" and " at line" not in e.message


def test_write_ignores_locale_option():
    book = sheet_book([[{"type": "currency", "value": 1250, "currency": {"code": "EUR"}}]], )
    assert brelvo.write(book, {"locale": "de-DE"}) == brelvo.write(book)


def test_conversion_is_checked_before_options():
    e = error_of(brelvo.write, {"sheets": [b"x"]}, {"meta": None})
    assert e.message == "invalid type: byte array, expected any valid JSON value"
    error_of(brelvo.write_full, {"sheets": [b"x"]}, {"meta": None})
    with pytest.raises(TypeError):
        brelvo.write_from_json({"sheets": [b"x"]}, {"meta": None})
    with pytest.raises(TypeError):
        brelvo.write_from_json("not json", {"meta": None})


# ---- write_from_json -----------------------------------------------------------------------

def test_write_from_json_text_and_value():
    import json
    assert brelvo.write_from_json(json.dumps(BOOK)) == brelvo.write(BOOK)
    assert brelvo.write_from_json(BOOK) == brelvo.write(BOOK)
    e = error_of(brelvo.write_from_json, "{")
    assert e.code == "InvalidJson" and " at line 1 column" in e.message
    e = error_of(brelvo.write_from_json, '{"sheets": 5}')
    assert e.code == "SchemaViolation" and " at line 1 column" in e.message
    e = error_of(brelvo.write_from_json, json.dumps(BOOK).encode())
    assert (e.code, e.message) == ("SchemaViolation", "invalid type: byte array, expected any valid JSON value")
    e = error_of(brelvo.write_from_json, '{"sheets": []}')
    assert e.code == "EmptyWorkbook"


def test_write_from_json_lone_surrogate_takes_the_value_road():
    e = error_of(brelvo.write_from_json, "\ud800")
    assert e.code == "SchemaViolation" and e.message.startswith("UnicodeEncodeError: ")


# ---- write_rows ----------------------------------------------------------------------------

def sheet_names(data):
    return load(data).sheetnames


def test_write_rows_inputs():
    assert sheet_names(brelvo.write_rows({})) == ["Sheet1"]
    assert sheet_names(brelvo.write_rows({"sheetName": None})) == ["Sheet1"]
    assert sheet_names(brelvo.write_rows(["Data", None])) == ["Data"]
    assert sheet_names(brelvo.write_rows(("Data", None, [], []))) == ["Data"]
    data = brelvo.write_rows({"sheetName": "R", "extra": [1, 2], "columns": [{"width": 20}],
                              "rows": [{"cells": [{"type": "number", "value": 7}]}]})
    assert values(data) == [[7]]


@pytest.mark.parametrize("inp, message", [
    ({"sheetName": 5}, "invalid type: integer `5`, expected a string"),
    ({"locale": True}, "invalid type: boolean `true`, expected a string"),
    ("x", 'invalid type: string "x", expected struct RowsInput'),
    (5, "invalid type: integer `5`, expected struct RowsInput"),
    (None, "invalid type: null, expected struct RowsInput"),
    (["a"], "invalid length 1, expected struct RowsInput with 4 elements"),
    ([], "invalid length 0, expected struct RowsInput with 4 elements"),
    (["a", None, [], [], 1], "invalid length 5, expected fewer elements in array"),
    ({"columns": None}, "invalid type: null, expected a sequence"),
    ({"rows": {}}, "invalid type: map, expected a sequence"),
    ({"rows": [{}]}, "missing field `cells`"),
])
def test_write_rows_decoding_faults(inp, message):
    e = error_of(brelvo.write_rows, inp)
    assert (e.code, e.message) == ("SchemaViolation", message)


def test_write_rows_rules_and_order():
    assert error_of(brelvo.write_rows, {"sheetName": "a/b"}).code == "InvalidSheetName"
    # decoding comes before the options
    error_of(brelvo.write_rows, {"sheetName": 5}, {"meta": None})
    with pytest.raises(TypeError):
        brelvo.write_rows({}, {"meta": None})


def test_write_rows_locale_from_input_not_opts():
    rows = [{"cells": [{"type": "currency", "value": 1250, "currency": {"code": "EUR"}}]}]
    de = brelvo.write_rows({"locale": "de-DE", "rows": rows})
    en = brelvo.write_rows({"rows": rows}, {"locale": "de-DE"})
    assert en == brelvo.write_rows({"rows": rows})
    assert de != en


# ---- create_writer -------------------------------------------------------------------------

def test_create_writer_locale():
    rows = '[{"cells": [{"type": "currency", "value": 1250, "currency": {"code": "EUR"}}]}]'

    def stream(w):
        w.start_sheet({"name": "S"})
        w.write_rows_json(rows)
        return w.finish()[0]

    de = stream(brelvo.create_writer({"locale": "de-DE"}))
    assert de == stream(brelvo.WorkbookWriter("de-DE"))
    assert stream(brelvo.create_writer()) == stream(brelvo.WorkbookWriter())
    assert stream(brelvo.WorkbookWriter(opts={"locale": "de-DE"})) == stream(brelvo.WorkbookWriter())
    with pytest.raises(TypeError):
        brelvo.create_writer({"locale": None})
    with pytest.raises(TypeError) as info:
        brelvo.create_writer({"locale": 1, "meta": None})
    assert "'int'" in str(info.value)  # the locale is read before the rest of the options
    with pytest.raises(TypeError) as info:
        brelvo.create_writer({"locale": "x", "meta": None})
    assert "'NoneType'" in str(info.value)
    with pytest.raises(TypeError) as info:
        brelvo.WorkbookWriter(5, [])
    assert "argument 'locale'" in str(info.value)
    with pytest.raises(TypeError) as info:
        brelvo.WorkbookWriter("x", {"meta": {"title": 1}, "locale": 5})
    assert "'int'" in str(info.value)


def test_password_output_decrypts_to_the_plain_package():
    msoffcrypto = pytest.importorskip("msoffcrypto")
    plain = brelvo.write(BOOK, {"meta": {"title": "T"}})
    for data in (brelvo.write(BOOK, {"meta": {"title": "T"}, "password": "s\u00e9cret"}),
                 brelvo.write_rows({"sheetName": "S", "rows": BOOK["sheets"][0]["rows"]},
                                   {"meta": {"title": "T"}, "password": "s\u00e9cret"})):
        office = msoffcrypto.OfficeFile(io.BytesIO(data))
        office.load_key(password="s\u00e9cret")
        out = io.BytesIO()
        office.decrypt(out)
        assert out.getvalue() == plain
    w = brelvo.WorkbookWriter(opts={"password": "pw"})
    w.start_sheet({"name": "S"})
    w.write_rows_json('[{"cells": [{"type": "string", "value": "a"}, {"type": "number", "value": 2}]}]')
    data, _ = w.finish()
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password="pw")
    out = io.BytesIO()
    office.decrypt(out)
    assert out.getvalue() == brelvo.write(BOOK)
