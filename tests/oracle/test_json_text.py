"""The string rule of the JSON text form, checked against Python's json module. (Numbers are
checked with every other number layout in test_number_text.py.)"""
import json
import subprocess

from hypothesis import given, strategies as st

from support.drivers import driver
from support.hypo import settings


DRIVER = driver("json_text_driver")


def run(text: str) -> str:
    out = subprocess.run([DRIVER], input=text.encode("utf-8"), capture_output=True, check=True).stdout
    return out.decode("utf-8")


@settings(max_examples=300)
@given(st.text(st.characters(blacklist_categories=("Cs",)), max_size=40))
def test_string_literal_is_pythons_compact_dump(text):
    out = run(text)
    assert json.loads(out) == text
    assert out == json.dumps(text, ensure_ascii=False)


def test_string_escapes_match_python_for_ascii_controls():
    s = "".join(chr(c) for c in range(0x20)) + '"\\/\x7féé€'
    out = run(s)
    assert json.loads(out) == s
    assert out == ('"\\u0000\\u0001\\u0002\\u0003\\u0004\\u0005\\u0006\\u0007\\b\\t\\n\\u000b\\f\\r'
                   '\\u000e\\u000f\\u0010\\u0011\\u0012\\u0013\\u0014\\u0015\\u0016\\u0017\\u0018'
                   '\\u0019\\u001a\\u001b\\u001c\\u001d\\u001e\\u001f\\"\\\\/\x7féé€"')
