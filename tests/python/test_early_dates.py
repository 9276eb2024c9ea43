"""Date texts around the start of the 1900 date system keep their day through a round trip:
each day from 1900-01-01 gets its own serial, and earlier days stay text."""
import json

import pytest

import brelvo


@pytest.mark.parametrize(
    "text, read_back",
    [
        ("1899-12-30", "1899-12-30"),
        ("1899-12-31", "1899-12-31"),
        ("1900-01-01", "1900-01-01"),
        ("1900-02-28", "1900-02-28"),
        ("1900-03-01", "1900-03-01"),
    ],
)
def test_early_dates_round_trip(text, read_back):
    book = {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "date", "value": text}]}]}]}
    grid = json.loads(brelvo.parse(brelvo.write(book)))
    assert grid["sheets"][0]["rows"] == [[read_back]]
