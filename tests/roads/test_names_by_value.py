"""Record keys, cell tags and enumeration names are known by the identity of the interpreter's
interned strs, which a dict written with literal keys and values holds, and otherwise by their
text: a workbook whose every str is a new object of the same text, or one read back by
json.loads, gives the same file and lints, or the same error."""
import json

import pytest

import brelvo

from test_python_objects import BOOKS, CELLS, outcome


def fresh(value, depth=20):
    """`value` with every str (keys included) a new object of the same text, some levels down
    (a value that holds itself is left as it is below them)."""
    if isinstance(value, str):
        return "".join(list(value)) if len(value) > 1 else value
    if depth == 0:
        return value
    if type(value) in (list, tuple):
        return type(value)(fresh(v, depth - 1) for v in value)
    if type(value) is dict:
        return {fresh(k, depth - 1): fresh(v, depth - 1) for k, v in value.items()}
    return value


def test_fresh_strs_are_other_objects():
    assert fresh({"type": "number"}).keys().__iter__().__next__() is not "type"  # noqa: F632
    assert fresh(["number"])[0] is not "number"  # noqa: F632


def roundtrips(book):
    try:
        return json.loads(json.dumps(book)) == book
    except (TypeError, ValueError):
        return False


@pytest.mark.parametrize("name", list(CELLS))
def test_cells_agree(name):
    book = {"sheets": [{"name": "Sheet", "rows": [{"cells": CELLS[name]}]}]}
    expected = outcome(brelvo.write_full, book)
    assert outcome(brelvo.write_full, fresh(book)) == expected
    if roundtrips(book):
        assert outcome(brelvo.write_full, json.loads(json.dumps(book))) == expected


@pytest.mark.parametrize("name", list(BOOKS))
def test_books_agree(name):
    book = BOOKS[name]
    assert outcome(brelvo.write_full, fresh(book)) == outcome(brelvo.write_full, book)


def test_enumeration_names_and_unknown_names():
    cells = [{"type": "number", "value": 1, "format": {"negative": "red-parens", "decimals": 2},
              "style": {"align": {"horizontal": "center", "vertical": "middle"},
                        "border": {"top": {"style": "thick"}}}},
             {"type": "date", "value": 45000, "format": {"kind": "month-year"}}]
    book = {"sheets": [{"name": "Sheet", "rows": [{"cells": cells}]}]}
    kind, data, _ = outcome(brelvo.write_full, book)
    assert kind == "ok"
    assert outcome(brelvo.write_full, fresh(book))[1] == data
    for bad in ({"negative": "Red"}, {"negatives": "red"}):
        wrong = {"sheets": [{"name": "Sheet", "rows": [{"cells": [{"type": "number", "value": 1, "format": bad}]}]}]}
        assert outcome(brelvo.write_full, fresh(wrong)) == outcome(brelvo.write_full, wrong)
        assert outcome(brelvo.write_full, wrong)[0] == "error"
