"""Workbook text and the same workbook as a tree decode alike: where the text gives a data
fault, the tree gives the same message without the position; a faultless text is a faultless
tree. Documents are drawn near the schema, with wrong kinds, unknown keys and bad lengths."""
import json
import re
import subprocess

from hypothesis import given, strategies as st

from support.drivers import driver
from support.hypo import settings
from support.near_schema import workbook


DRIVER = driver("decode_driver")
POSITION = re.compile(r" at line [1-9][0-9]* column [0-9]+\Z")


def decode(mode, text):
    out = subprocess.run([DRIVER, mode], input=text.encode("utf-8"), capture_output=True, check=True).stdout
    code, _, message = out.decode("utf-8").partition("\n")
    return code, message


@settings(max_examples=1500, deadline=None)
@given(workbook, st.sampled_from([None, 1]))
def test_text_and_tree_agree(doc, indent):
    text = json.dumps(doc, indent=indent)
    text_code, text_message = decode("text", text)
    tree_code, tree_message = decode("tree", text)
    if text_code == "ok":
        assert tree_code == "ok", tree_message
        return
    assert POSITION.search(text_message), text_message
    if text_code == "SchemaViolation":
        assert (tree_code, tree_message) == ("SchemaViolation", POSITION.sub("", text_message)), text
    else:
        # Syntax faults on well-formed text: only an enumeration of a wrong kind and an
        # array form with too many elements; the tree reports them as data faults.
        assert text_code == "InvalidJson"
        assert re.match(r"(expected value|trailing characters) at line", text_message), text_message
        assert tree_code == "SchemaViolation", tree_message
