"""Random workbooks written by the driver and read back by openpyxl: every value survives."""
import io
import math
import os

import pytest

from support.drivers import WRITE as DRIVER, write_outcome as write

openpyxl = pytest.importorskip("openpyxl")
hypothesis = pytest.importorskip("hypothesis")
from hypothesis import given, settings, strategies as st  # noqa: E402

pytestmark = pytest.mark.skipif(not os.path.exists(DRIVER), reason="driver not built")

# Text an XML part can carry: no control characters but TAB, LF and CR, no surrogates, no
# U+FFFE / U+FFFF.
TEXT = st.text(
    alphabet=st.characters(blacklist_categories=("Cs",), blacklist_characters="\ufffe\uffff",
                           min_codepoint=0x20) | st.sampled_from("\t\n<>&'\""),
    max_size=20,
)
NUMBER = st.floats(allow_nan=False, allow_infinity=False) | st.integers(-10**15, 10**15)

CELL = st.one_of(
    TEXT.map(lambda s: ({"type": "string", "value": s}, s)),
    NUMBER.map(lambda v: ({"type": "number", "value": v}, v)),
    st.booleans().map(lambda b: ({"type": "boolean", "value": b}, b)),
    st.just(({"type": "blank"}, None)),
    st.floats(0, 1, allow_nan=False).map(lambda v: ({"type": "percent", "value": v}, v)),
    st.integers(-10**12, 10**12).map(lambda v: ({"type": "currency", "value": v, "currency": {"code": "USD"}}, v / 100)),
)

ROWS = st.lists(st.lists(CELL, max_size=8), max_size=12)


def same(got, want):
    if want is None:
        return got is None
    if isinstance(want, bool):
        return got is want
    if isinstance(want, (int, float)):
        return isinstance(got, (int, float)) and not isinstance(got, bool) and (
            got == want or math.isclose(got, want, rel_tol=0, abs_tol=0))
    return got == want


@settings(max_examples=60, deadline=None)
@given(ROWS, st.booleans())
def test_values_survive(rows, stream):
    wb = {"sheets": [{"name": "R", "rows": [{"cells": [c for c, _ in row]} for row in rows]}]}
    data, _, err, rc = write(wb, *(["--stream"] if stream else []))
    assert rc == 0, err
    ws = openpyxl.load_workbook(io.BytesIO(data))["R"]
    for r, row in enumerate(rows, start=1):
        for k, (_, want) in enumerate(row, start=1):
            got = ws.cell(row=r, column=k).value
            assert same(got, want), (r, k, got, want)
