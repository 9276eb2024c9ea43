"""Smoke test run by every CPython on the machine: import, the public names, one write."""
import io
import sys
import zipfile

import brelvo

EXPECTED = ["WorkbookWriter", "write", "write_full", "write_from_json", "write_rows",
            "create_writer", "parse", "BrelvoError"]


def main():
    names = list(brelvo._brelvo.__all__)
    assert names == [n for n in EXPECTED if n in names], names
    assert set(EXPECTED) - set(names) <= {"parse"}, names
    book = {"sheets": [{"name": "S", "rows": [{"cells": [
        {"type": "string", "value": "h\u00e9llo"},
        {"type": "number", "value": 1.5},
        {"type": "boolean", "value": True}]}]}]}
    data = brelvo.write(book)
    assert data[:2] == b"PK", data[:4]
    members = zipfile.ZipFile(io.BytesIO(data)).namelist()
    assert "xl/worksheets/sheet1.xml" in members, members
    assert brelvo.write_full(book)[0] == data
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "T"})
    w.write_row({"cells": [{"type": "number", "value": 2}]})
    w.write_table([{"type": "string"}], [["x"], [None]])
    out, lints = w.finish()
    assert out[:2] == b"PK" and lints == []
    try:
        brelvo.write({"sheets": []})
    except brelvo.BrelvoError as e:
        assert e.code == "EmptyWorkbook" and str(e) == e.message
    else:
        raise AssertionError("no error for an empty workbook")
    try:
        brelvo.write({"sheets": [b"x"]}, {"meta": None})
    except brelvo.BrelvoError:
        pass
    loop = []
    loop.append(loop)
    try:
        brelvo.write(loop)
    except brelvo.BrelvoError as e:
        assert e.message == "recursion limit exceeded", e.message
    # Reading a str's text leaves the str as it was, ASCII or not.
    texts = ["%s%d" % (c * 20, i) for i, c in enumerate(["a", "\u00e9", "\u4e2d", "\U0001f600"])]
    sizes = [sys.getsizeof(t) for t in texts]
    brelvo.write({"sheets": [{"name": "S", "rows": [{"cells": [{"type": "string", "value": t} for t in texts]}]}]})
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "T"})
    w.write_table([{"type": "string"}] * len(texts), [texts])
    w.finish()
    text = "".join(['{"sheets": [{"name": "', texts[2], '"}]}'])
    size = sys.getsizeof(text)
    brelvo.write_from_json(text)
    assert [sys.getsizeof(t) for t in texts] == sizes and sys.getsizeof(text) == size
    print("smoke ok: Python %d.%d.%d" % sys.version_info[:3])


if __name__ == "__main__":
    main()
