"""Every number layout of the system, checked against layouts built independently from Python's
shortest float repr, over a large random sample of doubles and hypothesis' own choices."""
import json
import math
import random
import struct
import subprocess

from hypothesis import given, strategies as st

from support.drivers import driver
from support.hypo import settings


DRIVER = driver("number_text_driver")
LAYOUTS = ["workbook", "plain", "json", "message", "font-size"]
INT64_MAX = 2**63 - 1


def run(layout, values):
    data = "".join(struct.pack(">d", v).hex() + "\n" for v in values).encode()
    out = subprocess.run([DRIVER, layout], input=data, capture_output=True, check=True).stdout.decode()
    return out.splitlines()


def shortest(x: float):
    """The shortest round-trip digits of a finite positive double, from its repr, without
    trailing zeros, and the power of ten of the first digit."""
    text = repr(x)
    mantissa, _, exp = text.partition("e")
    int_part, _, frac = mantissa.partition(".")
    digits = (int_part + frac).lstrip("0")
    if int_part.strip("0"):
        e = len(int_part.lstrip("0")) - 1 + int(exp or 0)
    else:
        e = -(len(frac) - len(frac.lstrip("0")) + 1) + int(exp or 0)
    return digits.rstrip("0"), e


def positional(x: float) -> str:
    digits, e = shortest(x)
    point = e + 1
    if point <= 0:
        return "0." + "0" * -point + digits
    if point < len(digits):
        return digits[:point] + "." + digits[point:]
    return digits + "0" * (point - len(digits))


def negative(x: float) -> bool:
    return math.copysign(1.0, x) < 0


def workbook_text(x: float) -> str:
    if not math.isfinite(x):
        return "0"
    if x == int(x) and abs(x) < 9e15:
        return str(int(x))
    return ("-" if x < 0 else "") + positional(abs(x))


def plain_text(x: float) -> str:
    if math.isnan(x):
        return "NaN"
    if math.isinf(x):
        return "-inf" if x < 0 else "inf"
    sign = "-" if negative(x) else ""
    return sign + ("0" if x == 0 else positional(abs(x)))


def json_text(x: float) -> str:
    if math.isnan(x):
        return "NaN"
    sign = "-" if negative(x) else ""
    x = abs(x)
    if math.isinf(x):
        return sign + "inf"
    if x == 0:
        return sign + "0.0"
    digits, e = shortest(x)
    n = len(digits)
    if -5 <= e <= 15:
        if e >= n - 1:
            body = digits + "0" * (e + 1 - n) + ".0"
        elif e < 0:
            body = "0." + "0" * (-e - 1) + digits
        else:
            body = digits[: e + 1] + "." + digits[e + 1 :]
    else:
        body = digits[0] + ("." + digits[1:] if n > 1 else "") + "e" + ("+" if e >= 0 else "-") + str(abs(e))
    return sign + body


def font_size_text(x: float) -> str:
    if math.isfinite(x) and x == int(x):
        return str(max(-INT64_MAX - 1, min(INT64_MAX, int(x))))
    return workbook_text(x)


EXPECTED = {"workbook": workbook_text, "plain": plain_text, "json": json_text, "message": json_text,
            "font-size": font_size_text}


def sample(n=40000, seed=20240614):
    """Random bit patterns, random magnitudes of every scale, few-decimal values (what cells
    mostly hold) and their neighbours, whole numbers around the layouts' bounds, and the
    special values."""
    rng = random.Random(seed)
    values = [0.0, -0.0, math.nan, math.inf, -math.inf, 5e-324, -5e-324, 2.2250738585072014e-308,
              1.7976931348623157e308, 9e15, -9e15, 8999999999999999.0, 1e15, 1e16, 1e-5, 1e-6, 9.999999999999999e-6,
              2.0**53, 2.0**63, -(2.0**63), 2.0**64, 1e21, 0.1, 1 / 3]
    for _ in range(n):
        values.append(struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0])
        values.append(rng.choice((-1, 1)) * rng.random() * 10.0 ** rng.randint(-25, 25))
        few = rng.randrange(10**rng.randint(1, 15)) / 10.0 ** rng.randint(0, 14) * rng.choice((-1, 1))
        values += [few, math.nextafter(few, math.inf), math.nextafter(few, -math.inf)]
        values.append(float(rng.randrange(-2**64, 2**64) >> rng.randint(0, 64)))
    return values


def check(layout, values):
    got = run(layout, values)
    assert len(got) == len(values)
    expected = EXPECTED[layout]
    for v, text in zip(values, got):
        assert text == expected(v), (layout, repr(v), text)


def test_every_layout_over_a_large_sample():
    values = sample()
    for layout in LAYOUTS:
        check(layout, values)


@settings(max_examples=150)
@given(st.lists(st.floats(allow_nan=True, allow_infinity=True), min_size=1, max_size=50))
def test_every_layout_over_hypothesis_floats(values):
    for layout in LAYOUTS:
        check(layout, values)


def test_texts_read_back():
    values = [v for v in sample(4000, seed=7) if math.isfinite(v)]
    for layout in ("workbook", "plain", "json"):
        for v, text in zip(values, run(layout, values)):
            back = float(text)
            assert back == v or (layout == "workbook" and v == 0), (layout, repr(v), text)
            if layout == "json":
                assert json.loads(text) == v


def test_edge_values():
    values = [3.0, -2.0, 0.1, 1e16, 1e15, 0.00001, 0.000001, -0.0, 5e-324, 1.7976931348623157e308,
              123456789012345678.0, 2.5e-6, 1.5e17, 9.999999999999999e15, 1e-5 * 0.99999]
    assert run("json", values)[:9] == ["3.0", "-2.0", "0.1", "1e+16", "1000000000000000.0", "0.00001", "1e-6", "-0.0",
                                       "5e-324"]
    assert run("plain", values)[:9] == ["3", "-2", "0.1", "10000000000000000", "1000000000000000", "0.00001",
                                        "0.000001", "-0", "0." + "0" * 323 + "5"]
    assert run("workbook", [math.nan, -0.0, 9e15, 1e-7, 45306.5]) == ["0", "0", "9000000000000000", "0.0000001",
                                                                    "45306.5"]
    assert run("font-size", [11.0, 10.5, 1e20]) == ["11", "10.5", "9223372036854775807"]
