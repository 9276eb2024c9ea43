"""Mutated packages never crash the reader: every one ends in a result or in one of the
reader's fixed messages, in all four output forms. Run it against a sanitizer build for the
most value (BRELVO_BUILD pointing at an ASan/UBSan build directory)."""
import io
import random
import struct
import subprocess
import zipfile

import openpyxl
import xlsxwriter

from support.drivers import READ

MESSAGES = {
    "ok",
    "malformed DEFLATE stream",
    "malformed OPC zip container",
    "not an .xlsx (no xl/workbook.xml)",
    "package exceeds the reader's size budget",
}

TOKENS = [b"<", b">", b"/>", b"</", b"&", b"&#", b"&#x", b";", b"&amp;", b"]]>", b"<![CDATA[", b"<!--", b"-->", b'"', b"'",
          b"=", b' r="XFD1"', b' t="s"', b' t="b"', b' s="1"', b"<v>", b"</v>", b"<t>", b"</t>", b"<rPh>", b"<row>", b"</row>",
          b"<c>", b"</c>", b"\xff", b"\xc3", b"\xe2\x82", b"\x00", b"1e400", b"NaN", b"-", b"99999999999999999999"]


def seeds():
    out = []
    b = io.BytesIO()
    wb = xlsxwriter.Workbook(b, {"in_memory": True})
    ws = wb.add_worksheet("A & B")
    d = wb.add_format({"num_format": "yyyy-mm-dd hh:mm"})
    for r in range(6):
        ws.write_row(r, 0, [r, f"t{r}", r / 3, r % 2 == 0])
        ws.write_datetime(r, 4, __import__("datetime").datetime(2020, 1, 1 + r), d)
    wb.close()
    out.append(b.getvalue())
    w = openpyxl.Workbook()
    w.active.append(["x", 1, 2.5, True, None, "y"])
    w.create_sheet("Two")["C3"] = "z"
    b = io.BytesIO()
    w.save(b)
    out.append(b.getvalue())
    # Stored copies, so that byte mutations reach the XML itself.
    for data in list(out):
        src = zipfile.ZipFile(io.BytesIO(data))
        b = io.BytesIO()
        with zipfile.ZipFile(b, "w", zipfile.ZIP_STORED) as z:
            for info in src.infolist():
                z.writestr(info.filename, src.read(info.filename))
        out.append(b.getvalue())
    return out


def mutate(rnd, data):
    s = bytearray(data)
    for _ in range(rnd.choice([1, 2, 4, 16])):
        i = rnd.randrange(len(s))
        k = rnd.random()
        if k < 0.35:
            s[i] ^= 1 << rnd.randrange(8)
        elif k < 0.55:
            s[i : i + 1] = rnd.choice(TOKENS)
        elif k < 0.7:
            s[i:i] = rnd.choice(TOKENS)
        elif k < 0.85:
            del s[i : i + rnd.randrange(1, 64)]
        else:
            s[i:i] = bytes(s[rnd.randrange(len(s)) :][: rnd.randrange(1, 200)])
    return bytes(s)


def run_batch(packages):
    payload = b"".join(struct.pack("<I", len(p)) + p for p in packages)
    r = subprocess.run([READ, "--batch"], input=payload, capture_output=True)
    assert r.returncode == 0, r.stderr.decode()[-2000:]
    lines = r.stdout.decode().split("\n")[:-1]
    assert len(lines) == len(packages)
    return lines


def test_mutated_packages_end_in_a_result_or_a_fixed_message():
    rnd = random.Random(4242)
    base = seeds()
    packages = [mutate(rnd, rnd.choice(base)) for _ in range(3000)]
    lines = run_batch(packages)
    assert set(lines) <= MESSAGES
    assert lines.count("ok") > 300


def test_unmutated_seeds_read():
    assert run_batch(seeds()) == ["ok"] * 4


def test_mutated_parts_inside_a_sound_container():
    rnd = random.Random(777)
    members = []
    for data in seeds()[:2]:
        src = zipfile.ZipFile(io.BytesIO(data))
        members.append([(i.filename, src.read(i.filename)) for i in src.infolist()])
    packages = []
    for _ in range(2000):
        parts = rnd.choice(members)
        b = io.BytesIO()
        with zipfile.ZipFile(b, "w", rnd.choice([zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED])) as z:
            for name, body in parts:
                if name.startswith("xl/") and rnd.random() < 0.5:
                    body = mutate(rnd, body)
                z.writestr(name, body)
        packages.append(b.getvalue())
    lines = run_batch(packages)
    assert set(lines) <= MESSAGES
    assert lines.count("ok") > 1500
