"""Property tests: arbitrary values never crash the interpreter and raise only documented errors."""
import json
import math

import pytest

import brelvo

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, given, settings  # noqa: E402
from hypothesis import strategies as st  # noqa: E402

SETTINGS = settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))

# Keys of the workbook vocabulary, so that decoding gets past the first member often.
KEYS = st.sampled_from(["sheets", "name", "rows", "cells", "type", "value", "style", "font", "fill",
                        "align", "border", "top", "format", "currency", "code", "decimals", "columns",
                        "width", "merges", "freeze", "outline", "outlineLevel", "height", "isTotal",
                        "locale", "sheetName", "bold", "color", "kind", "raw", "negative", "x"])
TAGS = st.sampled_from(["string", "number", "currency", "percent", "date", "boolean", "blank", "String"])

scalars = st.one_of(
    st.none(), st.booleans(),
    st.integers(min_value=-2 ** 140, max_value=2 ** 140),
    st.floats(allow_nan=True, allow_infinity=True),
    st.text(max_size=12),  # may hold lone surrogates
    TAGS,
    st.sampled_from(["#FF0000", "zz", "A1:B2", "A1:B", "2024-02-30", "2024-01-01", "thin", "center"]),
    st.binary(max_size=4),
)


def containers(children):
    return st.one_of(
        st.lists(children, max_size=5),
        st.lists(children, max_size=5).map(tuple),
        st.dictionaries(KEYS, children, max_size=6),
        st.dictionaries(st.one_of(KEYS, st.integers(0, 3)), children, max_size=3),
        st.frozensets(st.one_of(st.integers(-5, 5), st.text(max_size=3)), max_size=3),
    )


values = st.recursive(scalars, containers, max_leaves=40)

DOCUMENTED = (brelvo.BrelvoError, TypeError, ValueError, OverflowError, IndexError, KeyError,
              UnicodeEncodeError, RuntimeError)


def check_bytes(data):
    """A package, or (when a password was drawn) the compound file that encrypts one."""
    assert isinstance(data, bytes) and (data[:2] == b"PK" or data[:8] == b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1")


@SETTINGS
@given(values)
def test_write_raises_only_brelvo_error(value):
    try:
        check_bytes(brelvo.write(value))
    except brelvo.BrelvoError as e:
        assert isinstance(e.code, str) and str(e) == e.message


@SETTINGS
@given(st.lists(values, max_size=3))
def test_write_of_sheet_lists(sheets):
    try:
        data, lints = brelvo.write_full({"sheets": sheets})
        check_bytes(data)
        assert all(list(l) == ["code", "message"] for l in lints)
    except brelvo.BrelvoError:
        pass


@SETTINGS
@given(values, st.one_of(st.none(), st.dictionaries(st.sampled_from(["meta", "password", "locale"]), values)))
def test_write_rows_and_options(value, opts):
    try:
        check_bytes(brelvo.write_rows(value, opts))
    except (brelvo.BrelvoError, TypeError, UnicodeEncodeError):
        pass


@SETTINGS
@given(st.text(max_size=60))
def test_write_from_json_text(text):
    try:
        check_bytes(brelvo.write_from_json(text))
    except brelvo.BrelvoError as e:
        assert e.code in ("InvalidJson", "SchemaViolation", "EmptyWorkbook", "InvalidSheetName",
                          "DuplicateSheetName", "BadColor", "BadCellRef")


@SETTINGS
@given(values)
def test_write_from_json_of_dumped_values(value):
    try:
        text = json.dumps(value)
    except (TypeError, ValueError):
        return
    try:
        check_bytes(brelvo.write_from_json(text))
    except brelvo.BrelvoError:
        pass


table_values = st.one_of(scalars, st.lists(st.integers(), max_size=2))
specs = st.one_of(
    values,
    st.fixed_dictionaries({"type": TAGS}, optional={"format": values, "decimals": values, "currency": values}),
)


@SETTINGS
@given(st.lists(st.one_of(
    st.tuples(st.just("start_sheet"), values),
    st.tuples(st.just("write_row"), values),
    st.tuples(st.just("write_rows_json"), st.one_of(st.text(max_size=40), values.map(
        lambda v: json.dumps(v, default=str, allow_nan=True)))),
    st.tuples(st.just("write_table"), st.tuples(st.lists(specs, max_size=3),
                                                st.lists(st.lists(table_values, max_size=4), max_size=4))),
    st.tuples(st.just("end_sheet"), st.none()),
    st.tuples(st.just("finish"), st.none()),
), max_size=8))
def test_writer_method_sequences(calls):
    w = brelvo.WorkbookWriter()
    for name, arg in calls:
        method = getattr(w, name)
        try:
            if name in ("end_sheet", "finish"):
                result = method()
            elif name == "write_table":
                result = method(*arg)
            else:
                result = method(arg)
        except DOCUMENTED:
            continue
        if name == "finish":
            data, lints = result
            check_bytes(data)
        else:
            assert result is None
