"""Unicode helpers checked against Python's own Unicode data (str.lower, unicodedata)."""
import subprocess
import unicodedata

from hypothesis import given, strategies as st

from support.drivers import driver
from support.hypo import settings


DRIVER = driver("unicode_driver")
CATEGORIES = ["Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No",
              "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So",
              "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn"]


def run(mode, data: bytes = b"") -> bytes:
    return subprocess.run([DRIVER, mode], input=data, capture_output=True, check=True).stdout


def test_category_and_lower_case_of_every_code_point():
    """Where both data versions assign a character, categories and lower-case mappings agree."""
    compared = 0
    for line in run("table").decode().splitlines():
        fields = line.split()
        cp, cat = int(fields[0], 16), CATEGORIES[int(fields[1])]
        ch = chr(cp)
        py_cat = unicodedata.category(ch)
        if py_cat == "Cn" or cat == "Cn":
            continue  # assigned in one version only
        compared += 1
        assert cat == py_cat, hex(cp)
        lower = "".join(chr(int(x, 16)) for x in fields[3:])
        assert lower == ch.lower(), hex(cp)
        if int(fields[2]):
            # Grapheme_Extend is Mn, Me, or a few listed others (Mc, Cf, Lo of joiners).
            assert py_cat in ("Mn", "Me", "Mc", "Cf", "Lm"), hex(cp)
        elif py_cat in ("Mn", "Me"):
            raise AssertionError(f"{cp:x}: every Mn and Me is Grapheme_Extend")
    assert compared > 140000


def test_debug_quoting_of_every_code_point():
    """A character is escaped exactly when it is non-printable or Grapheme_Extend (Mn, Me, and a
    few others the driver's own table lists)."""
    extend = {int(line.split()[0], 16) for line in run("table").decode().splitlines()
              if line.split()[2] == "1"}
    named = {0: "\\0", 9: "\\t", 10: "\\n", 13: "\\r", 0x22: '\\"', 0x5C: "\\\\"}
    for line in run("quote").decode("utf-8").split("\n")[:-1]:
        hex_cp, quoted = line.split(" ", 1)
        cp = int(hex_cp, 16)
        cat = unicodedata.category(chr(cp))
        if cp in named:
            expected = named[cp]
        elif cat == "Cn":
            if quoted == '"' + chr(cp) + '"':
                continue  # assigned only in the newer data
            expected = "\\u{%x}" % cp
        elif cp in extend or cat in ("Cc", "Cf", "Co", "Zl", "Zp") or (cat == "Zs" and cp != 0x20):
            expected = "\\u{%x}" % cp
        else:
            expected = chr(cp)
        assert quoted == '"' + expected + '"', hex_cp


greek = st.sampled_from("ΣσςΟΔΑΒabc'.\u0345\u0301 \u00ad") | st.characters(blacklist_categories=("Cs",))


@settings(max_examples=400)
@given(st.text(greek, max_size=12))
def test_lower_matches_python_with_final_sigma(text):
    if any(unicodedata.category(c) == "Cn" for c in text):
        return  # Python's data may be older than ours
    assert run("lower", text.encode()).decode() == text.lower()


@settings(max_examples=200)
@given(st.text(st.characters(blacklist_categories=("Cs",)), max_size=20))
def test_count_is_code_points(text):
    assert int(run("count", text.encode())) == len(text)


@settings(max_examples=400)
@given(st.binary(max_size=16))
def test_decoding_replaces_like_python(data):
    assert run("decode", data).decode() == data.decode("utf-8", "replace")
    assert int(run("count", data)) == len(data.decode("utf-8", "replace"))


def bytewise_replacement(data: bytes) -> str:
    """Each byte at which no valid sequence starts is one U+FFFD; valid sequences decode."""
    out, i = [], 0
    while i < len(data):
        for length in (1, 2, 3, 4):
            try:
                out.append(data[i:i + length].decode("utf-8"))
                i += length
                break
            except UnicodeDecodeError:
                continue
        else:
            out.append("\ufffd")
            i += 1
    return "".join(out)


@settings(max_examples=400)
@given(st.binary(max_size=16) | st.text(max_size=8).map(lambda t: t.encode("utf-8", "surrogatepass")))
def test_reader_and_password_replacement_like_python(data):
    # The reader's parts: one U+FFFD per maximal invalid subpart, Python's own "replace".
    assert run("reader", data).decode() == data.decode("utf-8", "replace")
    # A password: one U+FFFD per byte that starts no valid sequence, then UTF-16LE.
    assert run("password", data) == bytewise_replacement(data).encode("utf-16-le")
