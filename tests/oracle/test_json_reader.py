"""The JSON text reader, checked against Python's json module and float parsing."""
import json
import math
import struct
import subprocess

import pytest
from hypothesis import given, strategies as st

from support.drivers import driver
from support.hypo import settings


DRIVER = driver("json_reader_driver")

U64_MAX = 2**64 - 1
I64_MIN = -(2**63)


def read(text: str):
    out = subprocess.run([DRIVER], input=text.encode("utf-8"), capture_output=True, check=True).stdout
    status, _, body = out.decode("utf-8").partition("\n")
    return status, body


def bits(x: float) -> str:
    return struct.pack(">d", x).hex()


def same(expected, got) -> bool:
    """`expected` as Python's json reads it; `got` as read back from the reader's output."""
    if isinstance(expected, bool) or expected is None:
        return type(got) is type(expected) and got == expected
    if isinstance(expected, int):
        if I64_MIN <= expected <= U64_MAX:
            return type(got) is int and got == expected
        return type(got) is float and bits(got) == bits(float(expected))
    if isinstance(expected, float):
        return type(got) is float and bits(got) == bits(expected)
    if isinstance(expected, str):
        return got == expected
    if isinstance(expected, list):
        return isinstance(got, list) and len(got) == len(expected) and all(same(a, b) for a, b in zip(expected, got))
    if isinstance(expected, dict):
        return (isinstance(got, dict) and list(got) == list(expected)
                and all(same(expected[k], got[k]) for k in expected))
    return False


json_values = st.recursive(
    st.none() | st.booleans() | st.integers(min_value=-(2**70), max_value=2**70)
    | st.floats(allow_nan=False, allow_infinity=False) | st.text(),
    lambda children: st.lists(children, max_size=5) | st.dictionaries(st.text(max_size=6), children, max_size=5),
    max_leaves=25,
)


@settings(max_examples=400, deadline=None)
@given(json_values, st.booleans(), st.sampled_from([None, 0, 2, "\t"]))
def test_valid_documents_read_like_python(value, ensure_ascii, indent):
    text = json.dumps(value, ensure_ascii=ensure_ascii, indent=indent)
    status, body = read(text)
    assert status == "ok", body
    assert same(json.loads(text), json.loads(body)), (text, body)


number_texts = st.from_regex(r"\A-?(0|[1-9][0-9]{0,25})(\.[0-9]{1,25})?([eE][+-]?[0-9]{1,3})?\Z")


@settings(max_examples=1500, deadline=None)
@given(number_texts)
def test_numbers_are_classified_and_correctly_rounded(text):
    status, body = read(text)
    is_integer = all(c not in text for c in ".eE")
    if is_integer and text != "-0" and I64_MIN <= int(text) <= U64_MAX:
        assert (status, body) == ("ok", str(int(text)))
        return
    expected = float(text)
    if math.isinf(expected):
        assert status == "err" and body.startswith("number out of range at line 1 column "), body
        return
    assert status == "ok", body
    got = json.loads(body)
    assert type(got) is float and bits(got) == bits(expected), (text, body)


@pytest.mark.parametrize("text", [
    "", "[1,]", "{\"a\":1,}", "[01]", "NaN", "Infinity", "-Infinity", "[1 2]", "{\"a\" 1}", "{1:2}",
    "\"\\x\"", "\"a\nb\"", "[", "{\"a\":", "tru", "nul", "1.", "-", "1e", "\ufeff{}", "[] []",
    "/* c */ 1", "'a'",
])
def test_documents_python_refuses_are_refused(text):
    with pytest.raises(ValueError):
        json.loads(text, parse_constant=lambda c: (_ for _ in ()).throw(ValueError(c)))
    status, body = read(text)
    assert status == "err", body
    assert " at line " in body


def test_nesting_budget():
    assert read("[" * 127 + "]" * 127)[0] == "ok"
    assert read("[" * 128 + "]" * 128) == ("err", "recursion limit exceeded at line 1 column 128")
