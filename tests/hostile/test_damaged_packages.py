"""Damaged packages through the read driver and through the module's parse, in every output
form: truncations, bit flips, junk after a record signature, bytes that are no archive, parts
with references far past a sheet. Each ends in a result or the reader's one error, never a
signal. Budget attacks are in test_reader_hostile.py."""
import datetime
import io
import json
import os
import random
import subprocess
import sys
import zipfile
import zlib

import pytest

import brelvo
from support import child_env
from support.books import WRITTEN, error_of
from support.drivers import read_outcome as read
from support.packages import MIXED, READ_ERRORS, num, row, sheets_package

HERE = os.path.dirname(os.path.abspath(__file__))


def peer_package():
    import openpyxl

    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Peer"
    for r in range(10):
        ws.append([f"text {r}", r * 1.5, r % 2 == 0])
    b = io.BytesIO()
    wb.save(b)
    return b.getvalue()


def outcome(data, form):
    status, out, err = read(data, form)
    assert status in (0, 1), f"driver ended with status {status}: {err}"
    if status == 1:
        # The driver's own text when a damaged workbook part lists no sheet for CSV or Markdown.
        assert err in READ_ERRORS or (form in ("csv", "md") and err == "no such sheet"), err
        return err
    return "ok"


def test_every_truncation_of_a_deflated_peer_package_fails():
    data = peer_package()
    assert outcome(data, "grid") == "ok"
    cuts = sorted(set(range(0, len(data), max(1, len(data) // 150))) | set(range(len(data) - 30, len(data))))
    assert {outcome(data[:n], "grid") for n in cuts} == {"malformed OPC zip container"}


@pytest.mark.parametrize("form", ["grid", "typed", "csv", "md"])
def test_bit_flips_in_a_deflated_peer_package_end_in_a_result_or_an_error(form):
    data = peer_package()
    seen = set()
    step = max(1, len(data) // 200)
    for i in range(0, len(data), step):
        flipped = bytearray(data)
        flipped[i] ^= 1 << (i % 8)
        seen.add(outcome(bytes(flipped), form))
    assert seen <= READ_ERRORS | {"ok", "no such sheet"}
    assert "ok" in seen and len(seen) > 1


def test_random_bytes_after_a_local_header_signature():
    rng = random.Random(7)
    for _ in range(50):
        junk = b"PK\x03\x04" + bytes(rng.randrange(256) for _ in range(rng.randrange(200))) + b"PK\x05\x06" + bytes(18)
        assert outcome(junk, "grid") in READ_ERRORS


# ---- damaged packages into the module's parse ----

def check_hostile(data):
    for fmt in ("json", "csv", "md"):
        try:
            out = brelvo.parse(data, fmt, None, fmt == "json")
        except brelvo.BrelvoError as e:
            assert e.code == "SchemaViolation"
            assert e.message in READ_ERRORS or e.message == "workbook has no sheets", e.message
        else:
            assert type(out) is str


def hostile_seeds():
    openpyxl = pytest.importorskip("openpyxl")
    wb = openpyxl.Workbook()
    for i in range(20):
        wb.active.append([i, "t%d" % i, datetime.datetime(2024, 1, 1 + i % 28), i % 2 == 0])
    out = io.BytesIO()
    wb.save(out)
    return [out.getvalue(), brelvo.write(WRITTEN), MIXED]


def test_truncated_packages():
    for seed in hostile_seeds():
        for length in sorted(set(range(0, len(seed), max(1, len(seed) // 300))) | {len(seed) - 1, len(seed) - 22}):
            check_hostile(seed[:length])


def test_bit_flipped_packages():
    rng = random.Random(20261218)
    for seed in hostile_seeds():
        for _ in range(400):
            data = bytearray(seed)
            for _ in range(rng.choice((1, 1, 2, 8))):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            check_hostile(bytes(data))


def test_non_zip_and_odd_bytes():
    rng = random.Random(7)
    samples = [b"", b"PK", b"PK\x03\x04", b"PK\x05\x06" + b"\0" * 18, b"\0" * 4096, b"\xff" * 100,
               b"<?xml version='1.0'?><workbook/>", "\u00fcnicode".encode()]
    samples += [bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2000))) for _ in range(200)]
    samples += [b"PK\x03\x04" + bytes(rng.randrange(256) for _ in range(300)) for _ in range(100)]
    for data in samples:
        check_hostile(data)
        with pytest.raises(brelvo.BrelvoError):
            brelvo.parse(data)


def test_hostile_parts_stay_bounded():
    # Column references far beyond the widest sheet, huge shared-string indexes, unclosed tags.
    cells = (num("XFD1", "1") + num("XFE1", "2") + num("AAAAAAAAAAAAAAAAAAAA1", "3") +
             '<c r="A1" t="s"><v>99999999999999999999999</v></c><c r="B1" s="99999999999999999999"><v>1</v></c>')
    data = sheets_package([("H", row(cells) + "<row><c><v>1")])
    check_hostile(data)
    rows = json.loads(brelvo.parse(data))["sheets"][0]["rows"]
    assert len(rows) == 1 and rows[0][16383] == 1.0

    # A deflate bomb: a small member that inflates far beyond what its size justifies.
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = b"\0" * (1 << 20)
    body = b"".join(squeeze.compress(chunk) for _ in range(256)) + squeeze.flush()
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        z.writestr("xl/workbook.xml", "<workbook/>")
    plain = out.getvalue()
    name = b"xl/worksheets/sheet1.xml"
    local = (b"PK\x03\x04" + (20).to_bytes(2, "little") + b"\0\0" + (8).to_bytes(2, "little") + b"\0" * 8 +
             len(body).to_bytes(4, "little") + (256 << 20).to_bytes(4, "little") +
             len(name).to_bytes(2, "little") + b"\0\0" + name + body)
    # Put the bomb in front of the small archive and rebuild the directory by zipfile's own rules.
    z = zipfile.ZipFile(io.BytesIO(plain))
    out = io.BytesIO()
    out.write(local)
    entries = [(name, 0, 8, len(body), 256 << 20)]
    info = z.getinfo("xl/workbook.xml")
    raw = z.read("xl/workbook.xml")
    offset = out.tell()
    out.write(b"PK\x03\x04" + (20).to_bytes(2, "little") + b"\0" * 8 +
              (info.CRC).to_bytes(4, "little") + len(raw).to_bytes(4, "little") + len(raw).to_bytes(4, "little") +
              len(b"xl/workbook.xml").to_bytes(2, "little") + b"\0\0" + b"xl/workbook.xml" + raw)
    entries.append((b"xl/workbook.xml", offset, 0, len(raw), len(raw)))
    directory = out.tell()
    for n, off, method, csize, usize in entries:
        out.write(b"PK\x01\x02" + (20).to_bytes(2, "little") * 2 + b"\0\0" + method.to_bytes(2, "little") +
                  b"\0" * 8 + csize.to_bytes(4, "little") + usize.to_bytes(4, "little") +
                  len(n).to_bytes(2, "little") + b"\0" * 12 + off.to_bytes(4, "little") + n)
    size = out.tell() - directory
    out.write(b"PK\x05\x06" + b"\0" * 4 + len(entries).to_bytes(2, "little") * 2 + size.to_bytes(4, "little") +
              directory.to_bytes(4, "little") + b"\0\0")
    bomb = out.getvalue()
    assert len(bomb) < 1 << 20
    e = error_of(brelvo.parse, bomb)
    assert (e.code, e.message) == ("SchemaViolation", "package exceeds the reader's size budget")


# ---- damaged packages into the module's parse, in a child --------------------------------------------------------------

def parse_fuzz_main(seed, count):
    """Child side: damaged copies of written packages into parse; prints the outcome counts."""
    rng = random.Random(seed)
    rows = [{"cells": [{"type": "string", "value": "t%d" % i}, {"type": "number", "value": i / 3},
                       {"type": "date", "value": 45000 + i}, {"type": "boolean", "value": i % 2 == 0}]}
            for i in range(40)]
    plain = brelvo.write({"sheets": [{"name": "A", "rows": rows}, {"name": "B", "rows": rows[:3]}]})
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for info in zipfile.ZipFile(io.BytesIO(plain)).infolist():
            z.writestr(info.filename, zipfile.ZipFile(io.BytesIO(plain)).read(info.filename))
    deflated = out.getvalue()
    seen = {}
    for seed_bytes in (plain, deflated):
        damaged = [seed_bytes[:rng.randrange(len(seed_bytes))] for _ in range(count)]
        for _ in range(count):
            data = bytearray(seed_bytes)
            for _ in range(rng.choice((1, 2, 4, 16))):
                data[rng.randrange(len(data))] ^= 1 << rng.randrange(8)
            damaged.append(bytes(data))
        for data in damaged:
            for fmt, typed in (("json", False), ("json", True), ("csv", False), ("md", False)):
                try:
                    text = brelvo.parse(data, fmt, None, typed)
                    assert type(text) is str
                    key = "ok"
                except brelvo.BrelvoError as e:
                    assert e.code == "SchemaViolation", e.code
                    key = e.message if e.message in READ_ERRORS or e.message == "workbook has no sheets" else \
                        "UNEXPECTED " + e.message
                seen[key] = seen.get(key, 0) + 1
    print("COUNTS " + json.dumps(seen), flush=True)


def test_damaged_packages_into_parse():
    code = ("import sys; sys.path.insert(0, %r); import test_damaged_packages as t; t.parse_fuzz_main(20261218, 150)"
            % HERE)
    proc = subprocess.run([sys.executable, "-c", code], cwd="/tmp", capture_output=True, text=True, timeout=240,
                          env=child_env())
    assert proc.returncode == 0, proc.stderr[-2000:]
    counts = json.loads(proc.stdout.split("COUNTS ", 1)[1])
    assert not [k for k in counts if k.startswith("UNEXPECTED")], counts
    # Truncation loses the directory: most copies are refused as containers; flips inside the
    # data leave many readable.
    assert counts.get("malformed OPC zip container", 0) > 0 and counts.get("ok", 0) > 0, counts
    assert sum(counts.values()) == 2 * 2 * 150 * 4


XML = {"format": "xml"}  # the package is read before the format is looked at


@pytest.mark.parametrize("data, kwargs, message", [
    (b"", XML, "malformed OPC zip container"),
    (b"PK\x03\x04", XML, "malformed OPC zip container"),
    (b"PK\x05\x06" + b"\0" * 18, XML, "not an .xlsx (no xl/workbook.xml)"),
    (b"\xff" * 64, XML, "malformed OPC zip container"),
    (b"", {}, "malformed OPC zip container"),
    (b"PK\x05\x06" + bytes(18), {}, "not an .xlsx (no xl/workbook.xml)"),
    (b"\xff" * 1000, XML, "malformed OPC zip container"),
    (None, XML, 'unknown parse format "xml"'),
    (None, {"format": "csv", "sheet": "a\x00\"b"}, 'no sheet named "a\\0\\"b"'),
])
def test_damaged_package_messages(data, kwargs, message):
    if data is None:  # a sound package of one number
        data = brelvo.write({"sheets": [{"name": "S", "rows": [{"cells": [{"type": "number", "value": 1}]}]}]})
    e = error_of(brelvo.parse, data, **kwargs)
    assert (e.code, e.message) == ("SchemaViolation", message)


def test_truncated_written_package_is_refused_exactly():
    data = brelvo.write({"sheets": [{"name": "S"}]})
    for cut in (len(data) - 1, len(data) - 22, len(data) // 2, 4):
        with pytest.raises(brelvo.BrelvoError) as info:
            brelvo.parse(data[:cut])
        assert info.value.message == "malformed OPC zip container", cut
