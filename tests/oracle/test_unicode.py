"""Unicode helpers checked against Python's own Unicode data (str.lower, unicodedata)."""
import os
import subprocess
import unicodedata

from hypothesis import given, settings, strategies as st

DRIVER = os.path.join(os.environ.get("BRELVO_BUILD", "build"), "tests", "unicode_driver")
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
