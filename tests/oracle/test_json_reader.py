"""The JSON text reader, checked against Python's json module and float parsing."""
import json
import math
import random
import struct
import subprocess
from decimal import Decimal, localcontext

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


def json_number_texts(n=20000, seed=20240616):
    """Number texts of every class and scale: integers around the 64-bit bounds, few decimals,
    long fractions, exponents near both ends of the double range, and exact halfway points
    between neighbouring doubles."""
    rng = random.Random(seed)

    def digits(k):
        return "".join(rng.choice("0123456789") for _ in range(k))

    texts = ["0", "0.0", "-0.0", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
             "-9223372036854775809", "9007199254740993", "1.7976931348623157e308", "1.7976931348623158e308",
             "2.4703282292062328e-324", "2.4703282292062327e-324", "1e-400", "-1e-400", "0e99999",
             "1e-2147483648", "0e2147483648", "1" + "0" * 400 + "e-390"]
    for _ in range(n):
        sign = rng.choice(["", "-"])
        lead = rng.choice(["0", rng.choice("123456789") + digits(rng.randint(0, 25))])
        t = sign + lead
        k = rng.random()
        if k < 0.5:
            t += "." + digits(rng.randint(1, 25))
        if k > 0.3:
            t += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.choice([rng.randint(0, 30),
                                                                               rng.randint(280, 330)]))
        if k > 0.9:
            x = rng.random() * 10.0 ** rng.randint(-300, 300)
            with localcontext() as ctx:
                ctx.prec = 1200
                t = format((Decimal(x) + Decimal(math.nextafter(x, math.inf))) / 2, "e")
        texts.append(t)
    return texts


def test_many_numbers_read_like_python():
    texts = [t for t in json_number_texts() if math.isfinite(float(t))]
    status, body = read("[" + ",".join(texts) + "]")
    assert status == "ok", body
    got = json.loads(body)
    assert len(got) == len(texts)
    for text, value in zip(texts, got):
        assert same(json.loads(text), value), (text, value)


def test_numbers_beyond_the_doubles_are_out_of_range():
    texts = [t for t in json_number_texts(4000, seed=3) if math.isinf(float(t))]
    assert len(texts) > 100
    for text in texts:
        assert read(text) == ("err", "number out of range at line 1 column %d" % len(text)), text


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
