"""Hostile packages through the read driver: decompression bombs, output amplification, and
damaged packages of peer writers. Each ends in a result or the reader's one error, never a
signal; zlib builds the deflated members."""
import io
import os
import zipfile
import zlib

import pytest

from reader_support import deflate_raw, package, raw_zip, read, workbook_parts

TOO_LARGE = "package exceeds the reader's size budget"
ERRORS = {
    "malformed DEFLATE stream",
    "malformed OPC zip container",
    "not an .xlsx (no xl/workbook.xml)",
    TOO_LARGE,
}


def zeros_deflated(size):
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = bytes(1 << 20)
    out = [c.compress(chunk) for _ in range(size >> 20)]
    out.append(c.flush())
    return b"".join(out)


def test_a_member_that_inflates_a_thousandfold_hits_the_budget():
    parts = workbook_parts([("S", "")])
    members = [{"name": n.encode(), "data": deflate_raw(b.encode()), "method": 8, "size": len(b.encode())} for n, b in parts.items()]
    members.append({"name": b"xl/media/padding.bin", "data": zeros_deflated(512 << 20), "method": 8, "size": 512 << 20})
    data = raw_zip(members)
    assert len(data) < 1 << 20
    assert read(data, "grid") == (1, "", TOO_LARGE)


def test_one_shared_string_named_by_many_cells_stops_at_the_output_budget():
    # The text is kept once however many cells name it; only the outputs multiply it.
    shared = "<sst><si><t>" + "x" * (1 << 20) + "</t></si></sst>"
    row = "<row>" + '<c t="s"><v>0</v></c>' * 1000 + "</row>"
    data = package(workbook_parts([("S", row * 100)], shared=shared))
    assert len(data) < 200_000
    for form in ("grid", "typed", "csv", "md"):
        assert read(data, form) == (1, "", TOO_LARGE), form


def test_a_few_far_cells_fill_their_gaps_until_the_cell_budget():
    row = '<row><c r="XFD1"><v>1</v></c></row>'
    data = package(workbook_parts([("S", row * 400)]))
    assert read(data, "csv") == (1, "", TOO_LARGE)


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
        assert err in ERRORS or (form in ("csv", "md") and err == "no such sheet"), err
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
    assert seen <= ERRORS | {"ok", "no such sheet"}
    assert "ok" in seen and len(seen) > 1


def test_random_bytes_after_a_local_header_signature():
    rng = __import__("random").Random(7)
    for _ in range(50):
        junk = b"PK\x03\x04" + bytes(rng.randrange(256) for _ in range(rng.randrange(200))) + b"PK\x05\x06" + bytes(18)
        assert outcome(junk, "grid") in ERRORS
