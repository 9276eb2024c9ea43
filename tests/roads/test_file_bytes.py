"""The file bytes every writing function returns: one stored archive, byte for byte, whatever its
size and whichever road wrote it, plain or encrypted."""
import io
import json
import struct
import threading
import zipfile
import zlib

import pytest

import brelvo
from support.books import values


def text_cells(i, width):
    return [{"type": "string", "value": "row %d col %d %s" % (i, c, "x" * (i % 37))} for c in range(width)]


def book_of(rows, width, sheets=1):
    return {"sheets": [{"name": "S%d" % s, "rows": [{"cells": text_cells(i, width)} for i in range(rows)]}
                       for s in range(sheets)]}


# Small; one sheet over several 4 MiB chunks; many sheets.
BOOKS = {
    "small": book_of(3, 2),
    "big sheet": book_of(60000, 6),
    "many sheets": book_of(40, 3, sheets=150),
}


def stored_archive(members):
    """The stored archive of (name, data) members written the plain way: no extra fields, no
    comments, dated 1980-01-01 00:00."""
    local = bytearray()
    central = bytearray()
    for name, data in members:
        name = name.encode()
        crc = zlib.crc32(data)
        offset = len(local)
        local += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 0, 0, 0x21, crc, len(data), len(data), len(name), 0)
        local += name + data
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 0, 0, 0x21, crc, len(data), len(data),
                               len(name), 0, 0, 0, 0, 0, offset)
        central += name
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(members), len(members), len(central), len(local), 0)
    return bytes(local + central + end)


def members_of(data):
    with zipfile.ZipFile(io.BytesIO(data)) as z:
        assert z.testzip() is None
        return [(info.filename, z.read(info)) for info in z.infolist()]


def decrypt(data, password):
    msoffcrypto = pytest.importorskip("msoffcrypto")
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=password)
    out = io.BytesIO()
    office.decrypt(out)
    return out.getvalue()


def streamed(book, opts=None):
    w = brelvo.WorkbookWriter(opts=opts)
    for sheet in book["sheets"]:
        w.start_sheet({"name": sheet["name"]})
        for row in sheet["rows"]:
            w.write_row(row)
    data, lints = w.finish()
    assert lints == []
    return data


@pytest.mark.parametrize("name", sorted(BOOKS))
def test_every_road_returns_the_same_stored_archive(name):
    book = BOOKS[name]
    data = brelvo.write(book)
    assert isinstance(data, bytes)
    assert data == stored_archive(members_of(data))
    full, lints = brelvo.write_full(book)
    assert full == data and lints == []
    assert brelvo.write_from_json(json.dumps(book)) == data
    assert brelvo.write_from_json(book) == data
    assert streamed(book) == data
    if len(book["sheets"]) == 1:
        sheet = book["sheets"][0]
        # One sheet named as in the book: the same package.
        assert brelvo.write_rows({"sheetName": sheet["name"], "rows": sheet["rows"]}) == data


@pytest.mark.parametrize("name", ["small", "big sheet"])
def test_encrypted_file_holds_the_plain_archive(name):
    book = BOOKS[name]
    plain = brelvo.write(book)
    opts = {"password": "pw"}
    roads = [brelvo.write(book, opts), brelvo.write_full(book, opts)[0], brelvo.write_from_json(json.dumps(book), opts),
             streamed(book, opts)]
    for data in roads:
        assert data[:8] == b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"
        assert decrypt(data, "pw") == plain


def test_large_writes_on_several_threads_agree():
    # Calls from several Python threads at once, each holding the lock in turn, write the same
    # file as one call alone.
    book = BOOKS["big sheet"]
    want = brelvo.write(book)
    got = [None] * 4
    text = json.dumps(book)

    def run(i):
        got[i] = brelvo.write(book) if i % 2 == 0 else brelvo.write_from_json(text)

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(got))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert all(g == want for g in got)


def test_streaming_matches_one_shot():
    sheet = {"name": "S", "columns": [{"width": 12}]}
    rows = [{"cells": [{"type": "string", "value": "h"}, {"type": "number", "value": 2.5}]},
            {"cells": [{"type": "percent", "value": 0.5}], "height": 20}]
    w = brelvo.WorkbookWriter()
    w.start_sheet(sheet)
    for r in rows:
        w.write_row(r)
    streamed, _ = w.finish()
    one_shot = brelvo.write_rows({"sheetName": "S", "columns": sheet["columns"], "rows": rows})
    assert streamed == one_shot
    assert values(streamed) == [["h", 2.5], [0.5, None]]
