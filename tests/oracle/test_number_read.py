"""The one decimal reader and the reader's cell numbers, checked against Python's float() (the
nearest double, ties to even, infinity beyond the largest double and zero below the smallest)
over a large random sample of texts: texts of the grammar at every scale, exact halfway points
between neighbouring doubles and texts just off them, the edges of the double range, and
texts one byte away from the grammar."""
import math
import random
import re
import struct
import subprocess
from decimal import Decimal, localcontext

from hypothesis import given, strategies as st

from support.drivers import driver
from support.hypo import settings


DRIVER = driver("number_read_driver")
DECIMAL = re.compile(r"[+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?")
WORD = re.compile(r"[+-]?(inf|infinity|nan)", re.I)


def run(reading, texts):
    data = "".join(t + "\n" for t in texts).encode()
    out = subprocess.run([DRIVER, reading], input=data, capture_output=True, check=True).stdout.decode()
    return out.splitlines()


def bits(x):
    return struct.pack(">d", x).hex()


def expected(reading, text):
    if DECIMAL.fullmatch(text) or (reading == "cell" and WORD.fullmatch(text)):
        return bits(float(text))
    return "no"


def digits(rng, n):
    return "".join(rng.choice("0123456789") for _ in range(n))


def halfway(x):
    """The exact midpoint between x and the next double up, in full."""
    with localcontext() as ctx:
        ctx.prec = 1200
        return (Decimal(x) + Decimal(math.nextafter(x, math.inf))) / 2


def sample(n=20000, seed=20240615):
    rng = random.Random(seed)
    texts = ["0", "-0", "+0", ".0", "0.", "5.", ".5", "-.5", "5.e3", "1E3", "+2.5e-1", "00001", "1e0001",
             "1.7976931348623157e308", "1.7976931348623158e308", "1.7976931348623159e308", "-1.8e308",
             "2.2250738585072011e-308", "4.9406564584124654e-324", "2.4703282292062327e-324",
             "2.4703282292062328e-324", "1e400", "1e-400", "-1e-400", "0e99999999999999999999",
             "1e99999999999999999999", "1e-99999999999999999999", "0.000e99999999999",
             "123456789012345678901234567890e-400", "9007199254740993", "18446744073709551617",
             "1" + "0" * 400, "0." + "0" * 400 + "1e400", "1" * 800 + "e-1100",
             "inf", "-Infinity", "+nan", "NaN", "infinit", "nan(1)", "-", "+", ".", "e5", "1e", "1e+", "++1",
             " 1", "1 ", "1,000", "0x10", "1_000", "", "٣"]
    for _ in range(n):
        k = rng.random()
        if k < 0.35:
            t = rng.choice(["", "-", "+"]) + digits(rng, rng.randint(0, 25))
            if rng.random() < 0.7:
                t += "." + digits(rng, rng.randint(0, 25))
            if rng.random() < 0.6:
                t += rng.choice("eE") + rng.choice(["", "+", "-"]) + str(rng.randint(0, 10 ** rng.randint(0, 4)))
        elif k < 0.55:
            # Close to the ends of the double range.
            t = "%s%s.%se%d" % (rng.choice(["", "-"]), digits(rng, 1), digits(rng, rng.randint(0, 20)),
                                 rng.choice([rng.randint(300, 312), rng.randint(-330, -305)]))
        elif k < 0.75:
            x = abs(struct.unpack(">d", rng.getrandbits(64).to_bytes(8, "big"))[0])
            if rng.random() < 0.6:
                x = rng.random() * 10.0 ** rng.randint(-25, 25)
            if not math.isfinite(x) or not math.isfinite(math.nextafter(x, math.inf)):
                continue
            mid = halfway(x)
            nudge = Decimal(10) ** (mid.adjusted() - 40)
            texts += [format(mid, "e"), format(mid + nudge, "e"), format(mid - nudge, "e"), repr(x), "%.17g" % x]
            t = format(mid, "f") if abs(mid.adjusted()) < 40 else format(mid, "e")
        elif k < 0.9:
            # Few decimals, as cells mostly hold.
            t = "%s%d.%0*d" % (rng.choice(["", "-"]), rng.randrange(10 ** rng.randint(1, 12)), rng.randint(1, 6),
                               rng.randrange(10 ** 6))
        else:
            # One byte away from the grammar.
            base = rng.choice(["12.5", "-3e7", ".5", "inf", "1e-3", "7"])
            i = rng.randint(0, len(base))
            t = base[:i] + rng.choice("+-.eE xin_0") + base[i + rng.randint(0, 1):]
        texts.append(t)
    return texts


def check(reading, texts):
    got = run(reading, texts)
    assert len(got) == len(texts)
    for text, result in zip(texts, got):
        assert result == expected(reading, text), (reading, text[:80], result)


def test_both_readings_over_a_large_sample():
    texts = sample()
    for reading in ("decimal", "cell"):
        check(reading, texts)


def test_a_long_run_of_digits_leaves_the_doubles_the_way_its_value_does():
    # The first significant digit's power of ten decides, however many digits stand before the
    # exponent.
    texts = ["1" + "0" * 100000 + "e-100010", "1" + "0" * 100000 + "e-100400", "1" + "0" * 100000 + "e-99700",
             "0." + "0" * 100000 + "1e100300", "0." + "0" * 100000 + "1e100400", "-" + "9" * 100005 + "e-100500"]
    check("decimal", texts)


@settings(max_examples=300)
@given(st.lists(st.from_regex(DECIMAL, fullmatch=True) | st.text(alphabet="0123456789.eE+-infaty ", max_size=12),
                min_size=1, max_size=40))
def test_both_readings_over_hypothesis_texts(texts):
    texts = [t for t in texts if "\n" not in t and "\r" not in t]
    for reading in ("decimal", "cell"):
        check(reading, texts)
