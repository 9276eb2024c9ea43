"""Random workbooks from our writer opened by LibreOffice: every one opens without a prompt, and
the office holds the cell values our reader reads back (dates as serials, booleans as 1 and 0).
Few examples, since each one is a document load. Dates start in March 1900: before that the
office counts serials without the 29 February 1900 that our reader and writer count."""
import os

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, Phase, given, settings, strategies as st  # noqa: E402

from office.support import READ, WRITE, assert_office_values, convert, needs, read, write  # noqa: E402

pytestmark = needs(WRITE, READ)

# Any text the JSON input can carry: controls, U+FFFE and astral characters included (the
# writer stores what XML cannot hold as escapes of the string type, which the office and our
# reader both decode).
TEXT = st.text(alphabet=st.characters(blacklist_categories=("Cs",)), max_size=12)
FINITE = st.floats(allow_nan=False, allow_infinity=False, width=64)
NUMBER_FORMAT = st.none() | st.fixed_dictionaries({}, optional={
    "decimals": st.integers(0, 6), "grouped": st.booleans(),
    "negative": st.sampled_from(["red", "parens", "minus", "red-parens"])})
CURRENCY = st.fixed_dictionaries({"code": st.sampled_from(["USD", "EUR", "JPY", "GBP", "CHF", "BRL", "XYZ"])}, optional={
    "decimals": st.integers(0, 4), "symbol": st.booleans(), "locale": st.sampled_from(["de-DE", "en-US", "pt-PT", ""]),
    "negative": st.sampled_from(["red", "parens", "minus", "red-parens"])})
DATE_TEXT = st.builds(
    lambda y, m, d, t: f"{y:04d}-{m:02d}-{d:02d}" + (f"T{t[0]:02d}:{t[1]:02d}:{t[2]:02d}" if t else ""),
    st.integers(1901, 2200), st.integers(1, 12), st.integers(1, 28),
    st.none() | st.tuples(st.integers(0, 23), st.integers(0, 59), st.integers(0, 59)))
DATE_FORMAT = st.none() | st.sampled_from([{"kind": "date"}, {"kind": "datetime"}, {"kind": "month-year"},
                                          {"raw": "yyyy-mm-dd hh:mm:ss"}, {"raw": "d.m.yy"}])


def with_opt(cell, key, value):
    if value is not None:
        cell[key] = value
    return cell


CELL = st.one_of(
    TEXT.map(lambda s: {"type": "string", "value": s}),
    st.tuples(FINITE | st.integers(-10**15, 10**15), NUMBER_FORMAT).map(
        lambda t: with_opt({"type": "number", "value": t[0]}, "format", t[1])),
    st.tuples(st.integers(-10**13, 10**13), CURRENCY).map(
        lambda t: {"type": "currency", "value": t[0], "currency": t[1]}),
    st.tuples(st.floats(-100, 100, allow_nan=False), st.none() | st.integers(0, 5)).map(
        lambda t: with_opt({"type": "percent", "value": t[0]}, "decimals", t[1])),
    st.tuples(DATE_TEXT | st.floats(61, 109574, allow_nan=False), DATE_FORMAT).map(
        lambda t: with_opt({"type": "date", "value": t[0]}, "format", t[1])),
    st.booleans().map(lambda b: {"type": "boolean", "value": b}),
    st.just({"type": "blank"}),
)
ROW = st.fixed_dictionaries({"cells": st.lists(CELL, max_size=6)}, optional={
    "outlineLevel": st.integers(0, 9), "height": st.floats(1, 200, allow_nan=False), "isTotal": st.booleans()})
SHEET = st.fixed_dictionaries({"rows": st.lists(ROW, max_size=6)}, optional={
    "columns": st.lists(st.fixed_dictionaries({}, optional={
        "width": st.floats(-5, 300, allow_nan=False), "hidden": st.booleans(), "outlineLevel": st.integers(0, 9),
        "style": st.just({"fill": "#dde1ff", "font": {"bold": True}})}), max_size=4),
    "freeze": st.fixed_dictionaries({}, optional={"rows": st.integers(0, 5), "cols": st.integers(0, 5)}),
    "merges": st.lists(st.sampled_from(["A1:B2", "C3:D3", "E1:E4"]), max_size=3, unique=True),
})


# No shrinking: every step of it would be another document load.
@settings(max_examples=15, deadline=None, database=None, phases=[Phase.explicit, Phase.generate],
          suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.lists(SHEET, min_size=1, max_size=3), st.booleans())
def test_random_workbooks_open_with_the_values_we_read(tmp_path, sheets, stream):
    wb = {"sheets": [dict(s, name=f"S{i}") for i, s in enumerate(sheets)]}
    data, _ = write(wb, *(["--stream"] if stream else []))
    n = len(os.listdir(tmp_path))
    _, _, requests, info = convert(tmp_path / f"x{n}", data)
    assert requests == []
    assert info["sheets"] == [s["name"] for s in wb["sheets"]]
    assert_office_values(info["values"], read(data, "typed"))
