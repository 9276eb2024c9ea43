"""Conversion of Python objects into the workbook's JSON value tree."""
import collections.abc
import datetime
import decimal
import enum
import math

import pytest

import brelvo
from support.books import error_of, sheet_book, values


def describe(obj):
    """The decoder's description of the converted value ("integer `5`", "map", ...)."""
    e = error_of(brelvo.write_rows, {"rows": obj})
    prefix, suffix = "invalid type: ", ", expected a sequence"
    assert e.message.startswith(prefix) and e.message.endswith(suffix), e.message
    return e.message[len(prefix):-len(suffix)]


def conversion_error(obj):
    e = error_of(brelvo.write, {"sheets": [obj]})
    assert e.code == "SchemaViolation"
    return e.message


class Color(enum.IntEnum):
    RED = 3


class Seq(collections.abc.Sequence):
    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Growing(Seq):
    def __init__(self):
        super().__init__([])
        self.calls = 0

    def __len__(self):
        self.calls += 1
        return self.calls


class Map(collections.abc.Mapping):
    def __init__(self, d):
        self.d = d

    def __getitem__(self, k):
        return self.d[k]

    def __iter__(self):
        return iter(self.d)

    def __len__(self):
        return len(self.d)


class BadKeys(Map):
    def keys(self):
        raise ValueError("boom")


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no")


class RaisingLen(Seq):
    def __init__(self, exc):
        super().__init__([])
        self.exc = exc

    def __len__(self):
        raise self.exc


class S(str):
    pass


@pytest.mark.parametrize("obj, text", [
    (None, "null"),
    (True, "boolean `true`"),
    (False, "boolean `false`"),
    (0, "integer `0`"),
    (Color.RED, "integer `3`"),
    (2 ** 64 - 1, "integer `18446744073709551615`"),
    (-2 ** 63, "integer `-9223372036854775808`"),
    (-1, "integer `-1`"),
    (2.0, "floating point `2.0`"),
    (-0.5, "floating point `-0.5`"),
    (math.nan, "null"),
    (math.inf, "null"),
    (-math.inf, "null"),
    ({}, "map"),
    ({"a": 1}, "map"),
    (Map({"a": 1}), "map"),
    ("", 'string ""'),
    ("abc", 'string "abc"'),
    (S("sub"), 'string "sub"'),
])
def test_scalar_and_mapping_kinds(obj, text):
    assert describe(obj) == text


@pytest.mark.parametrize("obj", [[], (), set(), frozenset(), range(0), Seq([]), []])
def test_empty_sequences_are_arrays(obj):
    assert values(brelvo.write_rows({"rows": obj})) == []


@pytest.mark.parametrize("obj, first", [
    ([1, 2], "integer `1`"),
    ((1, 2), "integer `1`"),
    ({7}, "integer `7`"),
    (frozenset([7]), "integer `7`"),
    (range(5, 8), "integer `5`"),
    (Seq(["x"]), 'string "x"'),
])
def test_sequences_convert_item_by_item(obj, first):
    e = error_of(brelvo.write_rows, {"rows": obj})
    assert e.message == "invalid type: %s, expected struct Row" % first


def test_values_reach_the_cells():
    cells = ({"type": "number", "value": 2 ** 53}, {"type": "number", "value": 1.25},
             Map({"type": "string", "value": S("t")}), ("boolean", True), ["number", Color.RED])
    data = brelvo.write(sheet_book([cells]))
    assert values(data) == [[2 ** 53, 1.25, "t", True, 3]]
    e = error_of(brelvo.write, sheet_book([[{"type": "number", "value": math.nan}]]))
    assert e.message.startswith("invalid type: null")


def test_dict_members_keep_their_order():
    e = error_of(brelvo.write_rows, {"rows": [{"zz": 1, "cells": [], "aa": 2}]})
    assert e.message.startswith("unknown field `zz`")
    e = error_of(brelvo.write_rows, {"rows": [Map({"yy": 1, "bb": 2})]})
    assert e.message.startswith("unknown field `yy`")


@pytest.mark.parametrize("obj, message", [
    (2 ** 64, "JSON number out of range"),
    (2 ** 128 - 1, "JSON number out of range"),
    (-2 ** 63 - 1, "JSON number out of range"),
    (-2 ** 127, "JSON number out of range"),
    (b"x", "invalid type: byte array, expected any valid JSON value"),
    (datetime.date(2024, 1, 1), "unsupported type date"),
    (decimal.Decimal("1.5"), "unsupported type Decimal"),
    ((x for x in []), "unsupported type generator"),
    (object(), "unsupported type object"),
    (1j, "unsupported type complex"),
    (Growing, "expected sequence of length 1, got 2"),
    (BadKeys({"a": 1}), "ValueError: boom"),
    (RaisingLen(Unprintable()), "Unprintable: <exception str() failed>"),
])
def test_conversion_failures(obj, message):
    def fresh():
        return obj() if isinstance(obj, type) else obj
    assert conversion_error(fresh()) == message
    assert conversion_error([fresh()]) == message
    assert conversion_error({"k": fresh()}) == message


@pytest.mark.parametrize("obj, start", [
    (2 ** 128, "OverflowError: "),
    (2 ** 200, "OverflowError: "),
    (-2 ** 127 - 1, "OverflowError: "),
    ("\ud800", "UnicodeEncodeError: "),
    ({"\udfff": 1}, "UnicodeEncodeError: "),
    ({1: "a"}, "unexpected type: "),
    ({("t",): "a"}, "unexpected type: "),
    (bytearray(b"x"), "unexpected type: "),
])
def test_conversion_failure_prefixes(obj, start):
    message = conversion_error(obj)
    assert message.startswith(start), message


def test_failure_messages_name_the_type():
    assert "int" in conversion_error({1: "a"})
    assert "bytearray" in conversion_error(bytearray(b"x"))


def test_self_containing_and_deep_values_fail_cleanly():
    loop = []
    loop.append(loop)
    assert conversion_error(loop) == "recursion limit exceeded"
    d = {}
    d["d"] = d
    assert conversion_error(d) == "recursion limit exceeded"

    def nested(levels):
        v = 1
        for _ in range(levels):
            v = [v]
        return v

    # {"rows": ...} is one level itself: 126 more fit, 127 do not.
    assert error_of(brelvo.write_rows, {"rows": [nested(125)]}).message.startswith("invalid type: sequence")
    assert error_of(brelvo.write_rows, {"rows": nested(127)}).message == "recursion limit exceeded"
    assert conversion_error(nested(100000)) == "recursion limit exceeded"


def test_interrupts_and_memory_errors_are_not_swallowed():
    with pytest.raises(KeyboardInterrupt):
        brelvo.write({"sheets": [RaisingLen(KeyboardInterrupt())]})
    with pytest.raises(MemoryError):
        brelvo.write({"sheets": [RaisingLen(MemoryError())]})


def test_dict_mutated_during_conversion_does_not_crash():
    d = {}

    class Mutator(Seq):
        def __len__(self):
            d.clear()
            d.update({str(i): i for i in range(50)})
            return 0

    d.update({"a": Mutator([]), "b": 1})
    with pytest.raises(brelvo.BrelvoError):
        brelvo.write_rows({"rows": [d]})


class Liar(collections.abc.Sequence):
    """Claims to be huge; the items run out early."""

    def __len__(self):
        return 2 ** 62

    def __getitem__(self, i):
        if i >= 3:
            raise IndexError("no more")
        return i


class LiarMap(Map):
    def __len__(self):
        return 2 ** 62


def test_lying_lengths_fail_as_values_not_faults():
    assert conversion_error(Liar()) == "IndexError: no more"
    assert conversion_error(LiarMap({"a": 1})).startswith("IndexError: ")
