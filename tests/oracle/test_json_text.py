"""The compact JSON writer, checked against Python's json module and float parsing."""
import json
import math
import os
import struct
import subprocess
import tempfile

# Hypothesis keeps its caches outside the source tree.
os.environ.setdefault("HYPOTHESIS_STORAGE_DIRECTORY", os.path.join(tempfile.gettempdir(), "brelvo-hypothesis"))

from hypothesis import given, settings as _settings, strategies as st


def settings(**kw):
    """Examples are drawn afresh each run; no example database is kept."""
    return _settings(database=None, **kw)


DRIVER = os.path.join(os.environ.get("BRELVO_BUILD", "build"), "tests", "json_text_driver")


def run(mode, data: bytes) -> bytes:
    return subprocess.run([DRIVER, mode], input=data, capture_output=True, check=True).stdout


def bits(x: float) -> str:
    return struct.pack(">d", x).hex()


def expected_float_text(x: float) -> str:
    """The layout rule, built independently from Python's shortest repr digits."""
    sign = "-" if math.copysign(1.0, x) < 0 else ""
    x = abs(x)
    if x == 0:
        return sign + "0.0"
    mantissa, _, exp = f"{x!r}".partition("e") if "e" in repr(x) else (repr(x), "", "0")
    int_part, _, frac = mantissa.partition(".")
    digits = (int_part + frac).lstrip("0")
    # Decimal exponent of the first significant digit.
    if int_part.strip("0"):
        e = len(int_part.lstrip("0")) - 1 + int(exp)
    else:
        e = -(len(frac) - len(frac.lstrip("0")) + 1) + int(exp)
    digits = digits.rstrip("0") or "0"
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


finite = st.floats(allow_nan=False, allow_infinity=False)


@settings(max_examples=300)
@given(st.lists(finite, min_size=1, max_size=50))
def test_float_text_round_trips_and_follows_layout(values):
    out = run("float", "".join(bits(v) + "\n" for v in values).encode()).decode().splitlines()
    assert len(out) == len(values)
    for v, text in zip(values, out):
        assert float(text) == v and math.copysign(1, float(text)) == math.copysign(1, v)
        assert text == expected_float_text(v)
        assert json.loads(text) == v


def test_float_text_edge_values():
    values = [3.0, -2.0, 0.1, 1e16, 1e15, 0.00001, 0.000001, -0.0, 5e-324, 1.7976931348623157e308,
              123456789012345678.0, 2.5e-6, 1.5e17, 9.999999999999999e15, 1e-5 * 0.99999]
    out = run("float", "".join(bits(v) + "\n" for v in values).encode()).decode().splitlines()
    assert out[:9] == ["3.0", "-2.0", "0.1", "1e+16", "1000000000000000.0", "0.00001", "1e-6", "-0.0", "5e-324"]
    for v, text in zip(values, out):
        assert text == expected_float_text(v)


def encode(value) -> bytes:
    """Prefix form understood by the driver."""
    if value is None:
        return b"n"
    if value is True:
        return b"t"
    if value is False:
        return b"f"
    if isinstance(value, int):
        return (b"u%d;" % value) if value >= 0 else (b"i%d;" % value)
    if isinstance(value, float):
        return b"d" + bits(value).encode()
    if isinstance(value, str):
        raw = value.encode("utf-8")
        return b"s%d:" % len(raw) + raw
    if isinstance(value, list):
        return b"a%d;" % len(value) + b"".join(encode(v) for v in value)
    assert isinstance(value, tuple)  # object as a tuple of (key, value) pairs
    return b"o%d;" % len(value) + b"".join(encode(k) + encode(v) for k, v in value)


def to_python(value):
    if isinstance(value, tuple):
        return [(k, to_python(v)) for k, v in value]
    if isinstance(value, list):
        return [to_python(v) for v in value]
    return value


text_st = st.text(st.characters(blacklist_categories=("Cs",)), max_size=12)
scalars = st.none() | st.booleans() | st.integers(-(2**63), 2**64 - 1) | finite | text_st
trees = st.recursive(
    scalars,
    lambda kids: st.lists(kids, max_size=5) | st.lists(st.tuples(text_st, kids), max_size=5).map(tuple),
    max_leaves=40,
)


def normalize(value):
    """Objects parsed with object_pairs_hook=list as lists of pairs."""
    if isinstance(value, list):
        return [normalize(v) for v in value]
    if isinstance(value, tuple):
        return (value[0], normalize(value[1]))
    return value


@settings(max_examples=300)
@given(trees)
def test_tree_text_is_compact_json_python_reads_back(tree):
    out = run("tree", encode(tree)).decode("utf-8")
    parsed = json.loads(out, object_pairs_hook=lambda pairs: [tuple(p) for p in pairs])
    assert normalize(parsed) == normalize(to_python(tree))
    assert out == expected_text(tree)


def expected_text(value) -> str:
    """Python's compact dump, with the writer's own float layout."""
    if isinstance(value, float):
        return expected_float_text(value)
    if isinstance(value, list):
        return "[" + ",".join(expected_text(v) for v in value) + "]"
    if isinstance(value, tuple):
        return "{" + ",".join(expected_text(k) + ":" + expected_text(v) for k, v in value) + "}"
    return json.dumps(value, ensure_ascii=False)


def test_string_escapes_match_python_for_ascii_controls():
    s = "".join(chr(c) for c in range(0x20)) + '"\\/\x7féé€'
    out = run("tree", encode(s)).decode("utf-8")
    assert json.loads(out) == s
    assert out == ('"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r'
                   '\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018'
                   '\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\\"\\\\/\x7féé€"')
