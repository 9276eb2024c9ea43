"""Damaged packages of a peer writer (deflated members) through the read driver, in every
output form: truncations, bit flips, junk after a record signature. Each ends in a result or
the reader's one error, never a signal. Budget attacks are in test_reader_hostile.py."""
import io
import random

import pytest

from support.drivers import read_outcome as read

TOO_LARGE = "package exceeds the reader's size budget"
ERRORS = {
    "malformed DEFLATE stream",
    "malformed OPC zip container",
    "not an .xlsx (no xl/workbook.xml)",
    TOO_LARGE,
}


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
    rng = random.Random(7)
    for _ in range(50):
        junk = b"PK\x03\x04" + bytes(rng.randrange(256) for _ in range(rng.randrange(200))) + b"PK\x05\x06" + bytes(18)
        assert outcome(junk, "grid") in ERRORS
