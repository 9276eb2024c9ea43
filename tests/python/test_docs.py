"""The documents tell what the module does: their Python examples run, and their tables of
formats, dates and colours are checked against the files the module writes.

The examples of each document run in order in one namespace, as a reader would type them.
Each table that follows a `<!-- checked: NAME -->` line is read row by row and checked by
the rule of its name, with Python's zipfile as the reader of the written package.
"""
import contextlib
import html
import io
import json
import os
import re
import zipfile

import pytest

import brelvo
from support import ROOT

DOCS = ["README.md", os.path.join("docs", "workbook.md")]
BUILT_IN = {9: "0%", 10: "0.00%"}  # the built-in formats a table names by their code


def read(name):
    with open(os.path.join(ROOT, name), encoding="utf-8") as f:
        return f.read()


def python_blocks(text):
    return re.findall(r"^```python\n(.*?)^```", text, flags=re.S | re.M)


@pytest.mark.parametrize("doc", DOCS)
def test_examples_run(doc):
    blocks = python_blocks(read(doc))
    assert blocks, doc
    namespace = {"__name__": "__doc_example__"}
    for i, block in enumerate(blocks):
        with contextlib.redirect_stdout(io.StringIO()):
            exec(compile(block, "%s, example %d" % (doc, i + 1), "exec"), namespace)


def table(name):
    """The rows of the table after the marker, each a list of cell texts without backquotes."""
    text = read(os.path.join("docs", "workbook.md"))
    marker = "<!-- checked: %s -->\n" % name
    assert marker in text, name
    lines = text.split(marker, 1)[1].splitlines()
    rows = []
    for line in lines[2:]:
        if not line.startswith("|"):
            break
        rows.append([cell.strip().strip("`") for cell in line.strip("|").split("|")])
    assert rows, name
    return rows


def package(cells, locale=None):
    book = {"sheets": [{"name": "S", "rows": [{"cells": cells}]}]}
    if locale:
        book["locale"] = locale
    with zipfile.ZipFile(io.BytesIO(brelvo.write(book))) as z:
        return z.read("xl/styles.xml").decode(), z.read("xl/worksheets/sheet1.xml").decode()


def format_of(styles, sheet):
    """The number format of the first cell: its built-in id or its custom code."""
    xf = int(re.search(r'<c r="A1"(?: s="(\d+)")?', sheet).group(1) or 0)
    xfs = re.search(r"<cellXfs[^>]*>(.*)</cellXfs>", styles).group(1)
    fmt = int(re.findall(r'<xf numFmtId="(\d+)"', xfs)[xf])
    codes = dict((int(i), html.unescape(c)) for i, c in re.findall(r'numFmtId="(\d+)" formatCode="([^"]*)"', styles))
    return codes.get(fmt, fmt)


def test_number_formats():
    for fmt, code in table("number-formats"):
        cell = {"type": "number", "value": 1, "format": json.loads(fmt)}
        assert format_of(*package([cell])) == code, fmt


def test_currency_formats():
    for currency, locale, code in table("currency-formats"):
        cell = {"type": "currency", "value": 1, "currency": json.loads(currency)}
        assert format_of(*package([cell], locale)) == code, currency


def test_percent_formats():
    for decimals, code in table("percent-formats"):
        got = format_of(*package([{"type": "percent", "value": 0.5, "decimals": int(decimals)}]))
        assert BUILT_IN.get(got, got) == code, decimals


def test_date_formats():
    for fmt, shown in table("date-formats"):
        cell = {"type": "date", "value": 45000}
        if fmt != "none":
            cell["format"] = json.loads(fmt)
        got = format_of(*package([cell]))
        expected = re.search(r"format (\d+)\)", shown)
        assert got == (int(expected.group(1)) if expected else shown.split("`")[-1].replace("the code ", "")), fmt


def test_date_texts():
    for text, written in table("date-texts"):
        _, sheet = package([{"type": "date", "value": text}])
        cell = re.search(r'<c r="A1".*?</c>', sheet).group(0)
        if written == "the text":
            assert 't="inlineStr"' in cell and ">%s</t>" % text in cell, text
        else:
            assert "<v>%s</v>" % written.replace("serial ", "") in cell, (text, cell)


def test_colours():
    for colour, verdict in table("colours"):
        cell = {"type": "string", "value": "x", "style": {"fill": colour}}
        if verdict == "accepted":
            styles, _ = package([cell])
            assert 'rgb="FF%s"' % colour.lstrip("#").upper() in styles, colour
        else:
            with pytest.raises(brelvo.BrelvoError) as e:
                package([cell])
            assert e.value.code == verdict, colour
