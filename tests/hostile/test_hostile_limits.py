"""Workbooks sized against the archive's limits: many sheets on both writing roads.

Each case runs in its own child interpreter under an address-space cap (as `ulimit -v` sets it)
and a time limit, and reports its outcome and its peak resident memory, which the parent
checks against the case's bound.
"""
import pytest

from support.capped import run_capped

CAP = 4 << 30  # bytes of address space for each child
SECONDS = 30
MiB = 1 << 20
TOO_MANY = ["BrelvoError", "SchemaViolation", "package too large for a ZIP archive without ZIP64: more than 65535 members"]

CHILD = """
import io, json, zipfile
import brelvo

def names(n):
    return [{"name": "S%%d" %% i} for i in range(n)]

def members(data):
    return len(zipfile.ZipFile(io.BytesIO(data)).namelist())

def streamed(n, rows):
    w = brelvo.WorkbookWriter()
    for i in range(n):
        w.start_sheet({"name": "S%%d" %% i})
        rows(w, i)
    data = w.finish()[0]
    z = zipfile.ZipFile(io.BytesIO(data))
    return [len(z.namelist()), z.read("xl/worksheets/sheet%%d.xml" %% n).count(b"<row ")]

try:
    result = ["ok", (%(code)s)]
except brelvo.BrelvoError as e:
    result = ["BrelvoError", e.code, e.message]
except MemoryError:
    result = ["MemoryError"]
"""

# name, expression evaluated in the child, expected outcome, peak resident memory bound (MiB)
CASES = [
    # Every streamed sheet used to keep a 4 MiB reservation: MemoryError at sheet 1016 of these.
    ("20,000 one-row streaming sheets",
     'streamed(20000, lambda w, i: w.write_row({"cells": [{"type": "number", "value": i}]}))',
     ["ok", [20007, 1]], 200),
    ("65,528 streaming sheets of 5 table rows",
     'streamed(65528, lambda w, i: w.write_table([{"type": "number"}, {"type": "string"}], [[j, "x"] for j in range(5)]))',
     ["ok", [65535, 5]], 700),
    ("20,000 streaming sheets of 50 JSON rows",
     'streamed(20000, lambda w, i: w.write_rows_json(json.dumps([{"cells": [{"type": "number", "value": j}]}'
     ' for j in range(50)])))',
     ["ok", [20007, 50]], 500),
    # Names used to be compared with every earlier name: minutes before the refusal.
    ("65,528 sheets, as many as fit", "members(brelvo.write({'sheets': names(65528)}))", ["ok", 65535], 600),
    ("200,000 sheets", "brelvo.write({'sheets': names(200000)})", TOO_MANY, 300),
    ("200,000 sheets as JSON text", "brelvo.write_from_json(json.dumps({'sheets': names(200000)}))", TOO_MANY, 300),
    ("1,000,000 sheets", "brelvo.write_full({'sheets': names(1000000)})", TOO_MANY, 1200),
    # Too many sheets are refused before a fault of a sheet's own is looked for.
    ("200,000 sheets, the last a duplicate", "brelvo.write({'sheets': names(199999) + [{'name': 's7'}]})",
     TOO_MANY, 300),
    ("200,000 sheets, the last with a bad colour",
     "brelvo.write({'sheets': names(199999) + [{'name': 'x', 'rows': [{'cells': [{'type': 'blank', "
     "'style': {'fill': 'red'}}]}]}]})",
     TOO_MANY, 300),
]


@pytest.mark.parametrize("name, code, expected, peak_mib", CASES, ids=[c[0] for c in CASES])
def test_limit_case(name, code, expected, peak_mib):
    outcome, peak = run_capped(CHILD % {"code": code}, cap=CAP, seconds=SECONDS)
    assert outcome == expected
    assert peak < peak_mib * MiB, peak / MiB
