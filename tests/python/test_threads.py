"""Every call runs on the caller's thread and holds the interpreter lock from start to end.

Each case runs large calls in a child interpreter that
- keeps a second Python thread ticking whenever it can take the lock (the switch interval is
  so long that the lock only changes hands when its holder lets go of it): the ticks counted
  across a call are those it let happen while it ran;
- forbids the calling thread to start threads: a system-call filter ends the child at the first
  thread any call would start.
Neither check depends on timing: a call that never lets go of the lock gets no tick in, however
long it takes, and a thread started is caught at its creation.
"""
import json
import os
import platform
import signal
import subprocess
import sys

import pytest

from support import ROOT


# The system-call numbers the filter needs: (audit architecture, clone), per machine; clone3 is
# 435 on both.
ARCHES = {"x86_64": (0xC000003E, 56), "aarch64": (0xC00000B7, 220)}

CHILD = r'''
import ctypes, json, struct, sys, threading, time
import brelvo

AUDIT_ARCH, NR_CLONE = %(arch)r
NR_CLONE3 = 435
ROWS = 10000


def forbid_threads():
    """From here on a thread started by this thread ends the process (SIGSYS); clone3 is
    refused as unknown, so that thread creation takes clone, whose flags the filter reads."""
    def op(code, jt, jf, k):
        return struct.pack("HBBI", code, jt, jf, k)
    ld, jeq, jset, ret = 0x20, 0x15, 0x45, 0x06
    allow, kill, enosys = 0x7FFF0000, 0x80000000, 0x00050000 | 38
    prog = b"".join([
        op(ld, 0, 0, 4), op(jeq, 0, 7, AUDIT_ARCH),          # another architecture: allowed
        op(ld, 0, 0, 0), op(jeq, 0, 1, NR_CLONE3), op(ret, 0, 0, enosys),
        op(jeq, 0, 3, NR_CLONE),
        op(ld, 0, 0, 16), op(jset, 0, 1, 0x00010000),        # CLONE_THREAD in the flags
        op(ret, 0, 0, kill), op(ret, 0, 0, allow),
    ])
    class Prog(ctypes.Structure):
        _fields_ = [("len", ctypes.c_ushort), ("filter", ctypes.c_char_p)]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl.argtypes = [ctypes.c_int] + [ctypes.c_ulong] * 4
    program = Prog(len(prog) // 8, prog)
    if libc.prctl(38, 1, 0, 0, 0) != 0 or libc.prctl(22, 2, ctypes.addressof(program), 0, 0) != 0:
        raise OSError(ctypes.get_errno(), "no system-call filter")


def cells(i):
    return [{"type": "number", "value": i}, {"type": "string", "value": "item %%d" %% i},
            {"type": "number", "value": i * 1.25, "format": {"decimals": 2}},
            {"type": "currency", "value": i * 37 %% 100000, "currency": {"code": "USD"}},
            {"type": "percent", "value": (i %% 100) / 100.0}, {"type": "date", "value": "2024-03-%%02d" %% (i %% 28 + 1)},
            {"type": "boolean", "value": i %% 3 == 0}, {"type": "number", "value": i %% 1000},
            {"type": "string", "value": "note %%d" %% (i %% 50)}, {"type": "number", "value": i / 7.0}]


rows = [{"cells": cells(i)} for i in range(ROWS)]
book = {"sheets": [{"name": "Data", "rows": rows}]}
outlined = [{"outlineLevel": 1, "cells": r["cells"]} for r in rows]
text = json.dumps({"sheets": [{"name": "Data", "rows": outlined}]})
specs = [{"type": "number"}, {"type": "string"}, {"type": "number", "format": {"decimals": 2}},
         {"type": "currency", "currency": {"code": "USD"}}, {"type": "percent"}, {"type": "date"},
         {"type": "boolean"}, {"type": "number"}, {"type": "string"}, {"type": "number"}]
table = [[c["value"] for c in r["cells"]] for r in rows]
package = brelvo.write(book)


def streamed():
    w = brelvo.WorkbookWriter(opts={"password": "pw"})
    w.start_sheet({"name": "Data"})
    w.write_table(specs, table)
    w.write_rows_json(json.dumps(outlined))
    return w.finish()


CALLS = {
    "write": lambda: brelvo.write(book),
    "write_from_json (text)": lambda: brelvo.write_from_json(text),
    "write_full with a password": lambda: brelvo.write_full(book, {"password": "pw"}),
    "write_rows": lambda: brelvo.write_rows({"rows": rows}),
    "WorkbookWriter with a password": streamed,
    "parse": lambda: brelvo.parse(package),
    "parse (typed)": lambda: brelvo.parse(package, typed=True),
    "parse (csv)": lambda: brelvo.parse(package, "csv"),
    # Lets go of the lock until the ticker has run: the ticks show it.
    "sleep": lambda: let_go(),
}

ticks = 0
running = True


def tick():
    global ticks
    while running:
        ticks += 1
        time.sleep(0.0001)  # lets go of the lock for long enough that the caller takes it


def let_go():
    start = ticks
    while ticks == start:
        time.sleep(0.01)


sys.setswitchinterval(1000.0)
ticker = threading.Thread(target=tick)
ticker.start()
let_go()
forbid_threads()
if sys.argv[1] == "start a thread":
    threading.Thread(target=lambda: None).start()
    sys.exit("the thread was started")
result = {}
for name in sys.argv[1:]:
    let_go()  # the ticker runs, then waits for the lock
    before = ticks
    CALLS[name]()
    result[name] = ticks - before
running = False
time.sleep(0.01)
print(json.dumps(result))
'''

CALLS = ["write", "write_from_json (text)", "write_full with a password", "write_rows",
         "WorkbookWriter with a password", "parse", "parse (typed)", "parse (csv)"]


def run_child(*names):
    machine = platform.machine()
    if machine not in ARCHES:
        pytest.skip("no system-call filter numbers for " + machine)
    return subprocess.run([sys.executable, "-c", CHILD % {"arch": ARCHES[machine]}, *names], cwd="/tmp",
                          capture_output=True, text=True, timeout=600, env=dict(os.environ, PYTHONPATH=ROOT))


def test_calls_hold_the_lock_and_start_no_thread():
    proc = run_child(*CALLS, "sleep")
    assert proc.returncode == 0, proc.stderr[-2000:]
    ticks = json.loads(proc.stdout.strip().splitlines()[-1])
    # The sleep lets the ticker in: a call that let go of the lock would show it the same way.
    assert ticks.pop("sleep") > 0
    assert ticks == {name: 0 for name in CALLS}


def test_a_thread_started_is_caught():
    proc = run_child("start a thread")
    assert proc.returncode == -signal.SIGSYS, proc.stderr[-2000:]
