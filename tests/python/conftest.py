import ast
import io
import os
import resource
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
if ROOT not in sys.path:
    sys.path.insert(0, ROOT)

import brelvo  # noqa: E402


def sheet_book(rows, name="S", **sheet):
    """A one-sheet workbook whose rows are lists of cells."""
    s = {"name": name, "rows": [{"cells": cells} for cells in rows]}
    s.update(sheet)
    return {"sheets": [s]}


def load(data):
    openpyxl = pytest.importorskip("openpyxl")
    return openpyxl.load_workbook(io.BytesIO(data))


def values(data, sheet=0):
    wb = load(data)
    ws = wb.worksheets[sheet]
    return [[c.value for c in row] for row in ws.iter_rows()]


def error_of(fn, *args, **kwargs):
    with pytest.raises(brelvo.BrelvoError) as info:
        fn(*args, **kwargs)
    return info.value


def run_capped(code, *args, cap, seconds, data=b""):
    """Runs `code` in a fresh interpreter under an address-space cap (ulimit -v) and a time
    limit, with `data` on its standard input. The code leaves its outcome in `result`, a
    literal; returns (result, the child's peak RSS in bytes). The peak is the interpreter's own
    (VmHWM), not the rusage figure, which keeps the forked test runner's size across exec."""
    code += ("\nhwm = [l for l in open('/proc/self/status') if l.startswith('VmHWM:')][0]"
             "\nprint(repr((result, int(hwm.split()[1]) * 1024)))\n")
    proc = subprocess.run([sys.executable, "-c", code, *args], input=data, cwd="/tmp", capture_output=True,
                          timeout=seconds, env=dict(os.environ, PYTHONPATH=ROOT),
                          preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (cap, cap)))
    assert proc.returncode == 0, proc.stderr.decode()[-2000:]
    return ast.literal_eval(proc.stdout.decode().strip().splitlines()[-1])
