"""Hostile packages end with the budget error, within a memory bound that each test asserts
on the reading process itself."""
import functools
import subprocess
import zlib

import pytest

from support.capped import run_capped
from support.drivers import READ
from support.packages import budget_of, deflate_raw, package, raw_zip, workbook_parts, zero_members

BUDGET = "package exceeds the reader's size budget"
MiB = 1024 * 1024


def sanitized():
    with open(READ, "rb") as f:
        return b"__asan_init" in f.read()


def run_isolated(data, form="grid", sheet=None, cap=None, seconds=120):
    """The read driver from a fresh interpreter, so the peak RSS is this one reader's own:
    (exit status, output length, error text, peak RSS). With `cap`, the driver runs under that
    address-space limit (ulimit -v); it must end within `seconds`."""
    if cap is not None and sanitized():
        pytest.skip("the sanitizer's shadow memory does not fit under an address-space cap")
    limit = "" if cap is None else f"preexec_fn=lambda:resource.setrlimit(resource.RLIMIT_AS,({cap},{cap})),"
    code = (
        "import os,resource,subprocess,sys;"
        "d=sys.stdin.buffer.read();"
        f"p=subprocess.run({[READ, form] + ([sheet] if sheet else [])!r},input=d,capture_output=True,{limit});"
        "sys.stdout.write(repr((p.returncode,len(p.stdout),p.stderr.decode().strip(),"
        "resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss*1024)))"
    )
    r = subprocess.run(["/usr/bin/python3", "-c", code], input=data, capture_output=True, check=True, timeout=seconds)
    return eval(r.stdout.decode())


def sheet_member(xml_bytes):
    parts = workbook_parts([("S", "")])
    del parts["xl/worksheets/sheet1.xml"]
    members = []
    for name, body in parts.items():
        members.append({"name": name.encode(), "data": body.encode()})
    members.append({"name": b"xl/worksheets/sheet1.xml", "data": deflate_raw(xml_bytes, 9), "method": 8, "size": len(xml_bytes)})
    return members


def test_deflate_bomb():
    bomb = b"<sheetData>" + b" " * (512 * MiB)
    members = sheet_member(bomb)
    data = raw_zip(members)
    assert len(data) < 1 * MiB
    status, out_len, err, rss = run_isolated(data)
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 300 * MiB


def test_declared_size_does_not_drive_reservations():
    members = sheet_member(b"<sheetData/>")
    members[-1]["size"] = 0xFFFFFFFF
    members = members * 1  # one honest record
    status, out_len, err, rss = run_isolated(raw_zip(members))
    assert status == 0 and rss < 100 * MiB


def test_many_directory_records_aimed_at_one_member():
    member = {"name": b"xl/media/big.bin", "data": deflate_raw(b"\0" * (4 * MiB), 9), "method": 8, "size": 0xFFFFFFFF}
    head = [{"name": n.encode(), "data": b.encode()} for n, b in workbook_parts([("S", "")]).items()]
    records = head + [member] + [dict(member, offset=len(head)) for _ in range(5000)]
    data = raw_zip(records)
    status, out_len, err, rss = run_isolated(data)
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 400 * MiB


def test_many_records_aimed_at_one_stored_member_are_charged_for_reading():
    member = {"name": b"xl/media/big.bin", "data": b"x" * (2 * MiB)}
    head = [{"name": n.encode(), "data": b.encode()} for n, b in workbook_parts([("S", "")]).items()]
    records = head + [member] + [dict(member, offset=len(head)) for _ in range(3000)]
    status, out_len, err, rss = run_isolated(raw_zip(records))
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 1200 * MiB


@pytest.mark.parametrize("form", ["grid", "typed", "csv", "md"])
def test_widest_column_on_every_row(form):
    # Reading stores one cell per row; writing the column gaps out runs into the budget.
    rows = b"".join(b'<row><c r="XFD%d"/></row>' % i for i in range(1, 200001))
    status, out_len, err, rss = run_isolated(raw_zip(sheet_member(b"<sheetData>" + rows + b"</sheetData>")), form)
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 300 * MiB


def test_huge_column_letters_are_not_padded():
    rows = b"".join(b'<row><c r="%s1"><v>1</v></c></row>' % (b"Z" * 5000) for _ in range(200))
    status, out_len, err, rss = run_isolated(raw_zip(sheet_member(b"<sheetData>" + rows + b"</sheetData>")))
    assert status == 0 and err == ""
    assert rss < 100 * MiB


@pytest.mark.parametrize("form", ["grid", "typed", "csv", "md"])
def test_gigantic_shared_string_referenced_by_many_cells(form):
    shared = "<sst><si><t>" + "y" * (16 * MiB) + "</t></si></sst>"
    cells = "".join('<c t="s"><v>0</v></c>' for _ in range(50))
    rows = "".join(f"<row>{cells}</row>" for _ in range(4000))
    data = package(workbook_parts([("S", rows)], shared=shared))
    assert len(data) < 1 * MiB
    status, out_len, err, rss = run_isolated(data, form)
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 300 * MiB


def test_one_wide_row_does_not_widen_every_markdown_line_without_bound():
    rows = '<row><c r="XFD1"><v>1</v></c></row>' + "<row><c><v>2</v></c></row>" * 300000
    data = package(workbook_parts([("S", rows)]))
    status, out_len, err, rss = run_isolated(data, "md")
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 300 * MiB
    # The same sheet as CSV is small and fine.
    status, out_len, err, _ = run_isolated(data, "csv")
    assert status == 0 and err == ""


def test_entity_heavy_text_reads_in_linear_time():
    # Many "&" without a ";" nearby: each looks only at its own short run.
    text = "&ab" * 300000 + ";"
    data = package(workbook_parts([("S", f'<row><c t="inlineStr"><is><t>{text}</t></is></c></row>')]))
    status, out_len, err, rss = run_isolated(data, "csv")
    assert status == 0 and err == "" and out_len == len(text) + 1


def test_many_sheet_elements_naming_one_large_part():
    # Each reading of the part is charged, so the work stays proportional to the input.
    wb = "<workbook><sheets>" + '<sheet name="s" r:id="rId1"/>' * 100000 + "</sheets></workbook>"
    rels = '<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>'
    sheet = "<worksheet>" + " " * (8 * MiB) + "</worksheet>"
    data = package({"xl/workbook.xml": wb, "xl/_rels/workbook.xml.rels": rels, "xl/worksheets/sheet1.xml": sheet})
    status, out_len, err, rss = run_isolated(data)
    assert (status, out_len, err) == (1, 0, BUDGET)
    assert rss < 300 * MiB


# (name, members, declared size, address-space cap as a multiple of the budget or None for
# 4 GiB). The members together inflate to far more than the budget. Memory held for them must
# stay within the budget (capacity is what is charged, and buffers grow by bounded steps,
# unfilled, and are fitted when a member ends); a cap below that must give the budget error
# as well, never an allocation failure.
INFLATED_PAST_THE_BUDGET = [
    ("honest sizes", 4000, None, None),
    ("under-declared sizes", 4000, 1024, None),
    ("honest sizes, cap below the budget", 4000, None, 0.5),
    ("under-declared sizes, cap below the budget", 4000, 1024, 0.5),
    ("65,531 members of a 70 MB package", 65531, 1024, None),
]


@pytest.mark.parametrize("members, declared, cap", [c[1:] for c in INFLATED_PAST_THE_BUDGET],
                         ids=[c[0] for c in INFLATED_PAST_THE_BUDGET])
def test_members_inflated_past_the_budget(members, declared, cap):
    data = zero_members(members, declared)
    budget = budget_of(data)
    limit = 4096 * MiB if cap is None else int(cap * budget)
    status, out_len, err, rss = run_isolated(data, cap=limit, seconds=60)
    assert (status, out_len, err) == (1, 0, BUDGET)
    # The driver holds the input (its buffer may double while it reads) beside the members.
    assert rss < min(budget, limit) + 2 * len(data) + 32 * MiB


PARSE_LENGTH = """
import sys
import brelvo
try:
    result = ("ok", len(brelvo.parse(sys.stdin.buffer.read())))
except BaseException as e:
    result = (type(e).__name__, getattr(e, "message", str(e)))
"""


# (name, declared member size or None for the true one, address-space cap as a multiple of the
# budget or None for 4 GiB): 4,000 deflated members of 1 MiB of zeros, far more than the budget.
CAPPED_READS = [
    ("honest sizes", None, None),
    ("under-declared sizes", 1024, None),
    ("under-declared sizes, cap below the budget", 1024, 0.5),
]


@pytest.mark.parametrize("declared, cap", [c[1:] for c in CAPPED_READS], ids=[c[0] for c in CAPPED_READS])
def test_inflated_past_the_budget_under_an_address_space_cap(declared, cap):
    data = zero_members(4000, declared)
    budget = budget_of(data)
    limit = 4096 << 20 if cap is None else int(cap * budget)
    result, rss = run_capped(PARSE_LENGTH, cap=limit, seconds=60, data=data)
    # Running out of memory on the way is the budget error too, never MemoryError.
    assert result == ("BrelvoError", "package exceeds the reader's size budget")
    # The interpreter and the caller's bytes beside members held within the budget.
    assert rss < min(budget, limit) + len(data) + (48 << 20)


# ---- floods of attributes, declarations and sheet elements, read by `brelvo.parse` in a child
# under an address-space cap and a time limit ----

PARSE_CHILD = r"""
import sys
import brelvo
data = sys.stdin.buffer.read()
try:
    result = ("ok", brelvo.parse(data))
except brelvo.BrelvoError as e:
    result = ("BrelvoError", e.code, e.message)
except MemoryError:
    result = ("MemoryError",)
"""


def parse_capped(data, cap=1536 * MiB, seconds=120):
    """(outcome, peak RSS) of `brelvo.parse(data)` in a child whose address space is capped at
    `cap`."""
    return run_capped(PARSE_CHILD, cap=cap, seconds=seconds, data=data)


NS_MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
WB_HEAD = ('<workbook xmlns="%s" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">'
           "<sheets>" % NS_MAIN).encode()
RELS_ONE = b'<Relationships><Relationship Id="rId1" Target="worksheets/sheet1.xml"/></Relationships>'


def streamed_member(name, head, unit, count, tail):
    """A deflated member holding head + unit * count + tail, compressed piece by piece."""
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    chunk = unit * (1 << 16)
    body = [c.compress(head)]
    for _ in range(count // (1 << 16)):
        body.append(c.compress(chunk))
    body += [c.compress(unit * (count % (1 << 16))), c.compress(tail), c.flush()]
    size = len(head) + len(unit) * count + len(tail)
    return {"name": name, "data": b"".join(body), "method": 8, "size": size & 0xFFFFFFFF}


ONE_SHEET = WB_HEAD + b'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'
ONE_CELL_SHEET = b"<worksheet><sheetData><row><c><v>1</v></c></row></sheetData></worksheet>"


def flooded(name, head, unit, tail, pad=0, fill=0.9, extra=()):
    """A package of one sheet of one cell whose member `name` is instead head + `unit` as many
    times as `fill` of the budget lets through + tail, deflated; `pad` stored random bytes raise
    that budget, and `extra` members join the others."""
    total = pad + 64 * 1024
    count = int((min(32 * MiB + 128 * total, 2048 * MiB) - pad) * fill) // len(unit)
    members = [{"name": b"xl/_rels/workbook.xml.rels", "data": RELS_ONE}, {"name": b"xl/workbook.xml", "data": ONE_SHEET},
               {"name": b"xl/worksheets/sheet1.xml", "data": ONE_CELL_SHEET}, *extra]
    members = [m for m in members if m["name"] != name] + [streamed_member(name, head, unit, count, tail)]
    if pad:
        import random

        members.append({"name": b"xl/media/pad.bin", "data": random.Random(1).randbytes(pad)})
    return raw_zip(members)


def flood(where, unit, pad=0, fill=0.9):
    """A package whose sheet's `c` tag, or whose workbook's `sheet` tag, carries `unit` as many
    times as the budget lets through; `pad` stored random bytes raise that budget."""
    if where == "c":
        return flooded(b"xl/worksheets/sheet1.xml", b'<worksheet><sheetData><row><c r="A1"', unit,
                       b"><v>1</v></c></row></sheetData></worksheet>", pad, fill)
    return flooded(b"xl/workbook.xml", WB_HEAD + b'<sheet name="S" sheetId="1" r:id="rId1"', unit, b"/></sheets></workbook>",
                   pad, fill)


def many_declarations(count):
    """A sheet whose c tag declares `count` prefixes, each bound to the main namespace."""
    decls = b"".join(b' xmlns:p%x="%s"' % (i, NS_MAIN.encode()) for i in range(count))
    sheet = b'<worksheet><sheetData><row><c r="A1"' + decls + b"><v>1</v></c></row></sheetData></worksheet>"
    members = [{"name": b"xl/_rels/workbook.xml.rels", "data": RELS_ONE},
               {"name": b"xl/workbook.xml", "data": WB_HEAD + b'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'},
               {"name": b"xl/worksheets/sheet1.xml", "data": deflate_raw(sheet, 9), "method": 8, "size": len(sheet)}]
    return raw_zip(members)


def many_sheets(count):
    members = [{"name": b"xl/_rels/workbook.xml.rels", "data": RELS_ONE},
               streamed_member(b"xl/workbook.xml", WB_HEAD, b'<sheet name="s" r:id="rId1"/>', count, b"</sheets></workbook>"),
               {"name": b"xl/worksheets/sheet1.xml", "data": b"<worksheet><sheetData/></worksheet>"}]
    return raw_zip(members)


def nested_rebinding(depth):
    head = b'<worksheet xmlns="%s"><sheetData><row><c><v>1</v></c></row>' % NS_MAIN.encode()
    opening = b'<x:a xmlns:x="urn:o"><x:a xmlns:x="%s">' % NS_MAIN.encode()
    members = [{"name": b"xl/_rels/workbook.xml.rels", "data": RELS_ONE},
               {"name": b"xl/workbook.xml", "data": WB_HEAD + b'<sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>'},
               streamed_member(b"xl/worksheets/sheet1.xml", head + opening * depth, b"</x:a></x:a>", depth,
                               b"<row><c><v>2</v></c></row></sheetData></worksheet>")]
    return raw_zip(members)


ONE_CELL = '{"sheets":[{"name":"S","rows":[[1.0]]}]}'
# (case, package, outcome, peak bound). The bounds are about the budget's decompressed bytes
# (32 MiB + 128 bytes per package byte) plus the interpreter: the floods peak at about one
# budget, the sheet elements at the bytes and cells budgets together.
FLOODS = [
    ("one c tag, 7 million attributes (55 KB)", lambda: flood("c", b' a=""'), ("ok", ONE_CELL), 150 * MiB),
    ("one c tag, 36 million attributes (1.2 MB)", lambda: flood("c", b' a=""', pad=1_100_000),
     ("ok", ONE_CELL), 420 * MiB),
    ("one sheet tag, 36 million attributes (1.2 MB)", lambda: flood("sheet", b' a=""', pad=1_100_000),
     ("ok", ONE_CELL), 420 * MiB),
    ("one c tag, prefixed attributes of a kept name (55 KB)", lambda: flood("c", b' q:t="s"'), ("ok", ONE_CELL), 150 * MiB),
    ("one c tag, 500,000 prefixes declared", lambda: many_declarations(500_000), ("ok", ONE_CELL), 300 * MiB),
    ("1.25 million sheet elements (90 KB)", lambda: many_sheets(1_250_000), ("BrelvoError", "SchemaViolation", BUDGET),
     200 * MiB),
    ("200,000 nested elements rebinding a prefix", lambda: nested_rebinding(200_000),
     ("ok", '{"sheets":[{"name":"S","rows":[[1.0],[2.0]]}]}'), 150 * MiB),
]


@pytest.mark.parametrize("make, outcome, peak", [c[1:] for c in FLOODS], ids=[c[0] for c in FLOODS])
def test_floods_stay_within_the_budget(make, outcome, peak):
    data = make()
    got, rss = parse_capped(data)
    assert got == outcome
    assert rss < peak, rss / MiB


# ---- floods of what the reader builds from its input, each as many times as the budget of a
# 4.8 MB package lets its XML through: entries of shared strings (<si/> is 5 bytes of XML, its
# entry 16), row ends (</row>: 6 bytes, 8), cells (<c/>: 4, 16), nested scopes, decoded copies
# of a text (invalid UTF-8 takes three bytes for one, UTF-16 up to three for two, a line end or
# a reference is decoded into a copy, and the text is then the cell's), texts read again and
# again, date texts ----

PAD = 4_000_000  # stored random bytes: a 4.8 MB package, a budget of about 640 MiB
SHEET_HEAD = b"<worksheet><sheetData><row>"
SHEET_TAIL = b"</row></sheetData></worksheet>"
DATE_STYLES = {"name": b"xl/styles.xml", "data": b'<styleSheet><cellXfs><xf numFmtId="14"/></cellXfs></styleSheet>'}


def in_a_cell(unit, kind=b'<c t="str"><v>'):
    return flooded(b"xl/worksheets/sheet1.xml", SHEET_HEAD + kind, unit, b"</v></c>" + SHEET_TAIL, PAD)


def sheet_of(unit, extra=()):
    return flooded(b"xl/worksheets/sheet1.xml", SHEET_HEAD, unit, SHEET_TAIL, PAD, extra=extra)


def read_again(reads=8):
    """One long inline text, a quarter of the budget, in a sheet part named by many sheets."""
    n = (32 * MiB + 128 * (PAD + 64 * 1024) - PAD) // 4
    sheet = b'<worksheet><sheetData><row><c t="inlineStr"><is><t>' + b"x" * n + b"</t></is></c>" + SHEET_TAIL
    members = [{"name": b"xl/_rels/workbook.xml.rels", "data": RELS_ONE},
               {"name": b"xl/workbook.xml", "data": WB_HEAD + b'<sheet name="S" sheetId="1" r:id="rId1"/>' * reads + b"</sheets></workbook>"},
               {"name": b"xl/worksheets/sheet1.xml", "data": deflate_raw(sheet, 9), "method": 8, "size": len(sheet)},
               {"name": b"xl/media/pad.bin", "data": bytes(range(256)) * (PAD // 256)}]
    return raw_zip(members)


OPEN_REBINDING = b'<x:a xmlns:x="urn:o"><x:a xmlns:x="%s">' % NS_MAIN.encode()
STRUCTURE_FLOODS = [
    ("shared strings <si/>", lambda: flooded(b"xl/sharedStrings.xml", b"<sst>", b"<si/>", b"</sst>", PAD)),
    ("row ends </row>", lambda: flooded(b"xl/worksheets/sheet1.xml", b"<worksheet><sheetData>", b"</row>",
                                        b"</sheetData></worksheet>", PAD)),
    ("nested elements rebinding a prefix", lambda: flooded(b"xl/worksheets/sheet1.xml", b"<worksheet><sheetData>",
                                                           OPEN_REBINDING, b"</sheetData></worksheet>", PAD)),
    ("cells <c/>", lambda: sheet_of(b"<c/>")),
    ("inline strings", lambda: sheet_of(b'<c t="inlineStr"><is><t>x</t></is></c>')),
    ("date cells", lambda: sheet_of(b'<c s="0"><v>.5</v></c>', extra=[DATE_STYLES])),
    ("cell formats <xf/>", lambda: flooded(b"xl/styles.xml", b"<styleSheet><cellXfs>", b"<xf/>", b"</cellXfs></styleSheet>", PAD)),
    ("one shared string", lambda: flooded(b"xl/sharedStrings.xml", b"<sst><si><t>", b"x", b"</t></si></sst>", PAD)),
    ("one sheet name", lambda: flooded(b"xl/workbook.xml", WB_HEAD + b'<sheet r:id="rId1" name="', b"n",
                                       b'"/></sheets></workbook>', PAD)),
    ("invalid UTF-8 in a cell", lambda: in_a_cell(b"\xff")),
    ("a cell of a sheet in UTF-16", lambda: flooded(b"xl/worksheets/sheet1.xml", "\ufeff<worksheet><sheetData><row><c t=\"str\"><v>".encode("utf-16-le"),
                                                     "\u20ac".encode("utf-16-le"), "</v></c></row></sheetData></worksheet>".encode("utf-16-le"), PAD)),
    ("line ends in a cell", lambda: in_a_cell(b"\r")),
    ("references in a cell", lambda: in_a_cell(b"&amp;")),
    ("a long text read by eight sheets", read_again),
]
CAPS = [None, 1 << 30, 4 << 30]


@functools.lru_cache(maxsize=1)
def structure_flood(case):
    return dict(STRUCTURE_FLOODS)[case]()


@pytest.mark.parametrize("cap", CAPS, ids=["no cap", "1 GiB", "4 GiB"])
@pytest.mark.parametrize("case", [c[0] for c in STRUCTURE_FLOODS])
def test_floods_of_what_the_reader_builds_end_within_the_budget(case, cap):
    data = structure_flood(case)
    got, rss = parse_capped(data, cap=cap)
    assert got == ("BrelvoError", "SchemaViolation", BUDGET)
    # Everything held is paid from the bytes budget: the peak is that budget beside the
    # interpreter and the caller's bytes.
    assert rss < budget_of(data) + len(data) + 48 * MiB, rss / MiB


def wide_csv(rows):
    """A sheet of `rows` rows, each a cell in the last column holding one character beyond the
    BMP: its CSV is some 16 KB a row, and the interpreter's text of it four bytes a character."""
    cells = "".join('<row><c r="XFD%d" t="inlineStr"><is><t>\U0001F600</t></is></c></row>' % (i + 1) for i in range(rows))
    parts = workbook_parts([("S", cells)])
    members = [{"name": n.encode(), "data": deflate_raw(b.encode(), 9), "method": 8, "size": len(b.encode())} for n, b in parts.items()]
    # Stored random bytes raise the output budget to some 260 MB.
    return raw_zip(members + [{"name": b"xl/media/pad.bin", "data": bytes(range(256)) * (3 * MiB // 256)}])


CSV_CHILD = r"""
import sys
import brelvo
data = sys.stdin.buffer.read()
try:
    result = ("ok", len(brelvo.parse(data, "csv")))
except brelvo.BrelvoError as e:
    result = ("BrelvoError", e.code, e.message)
except MemoryError:
    result = ("MemoryError",)
"""


@pytest.mark.parametrize("cap, outcome", [(None, ("ok", 12000 * 16385)), (1 << 30, ("BrelvoError", "SchemaViolation", BUDGET))],
                         ids=["no cap", "1 GiB"])
def test_an_output_the_interpreter_cannot_hold_is_the_budget_error(cap, outcome):
    # The CSV text (200 MB) fits the output budget and the address space; the interpreter's
    # string of it (800 MB) does not fit beside it under the cap.
    got, _ = run_capped(CSV_CHILD, cap=cap, seconds=120, data=wide_csv(12000))
    assert got == outcome
