"""Python-level write benchmark: one table of mixed cells written eleven ways.

    PYTHONPATH=. /usr/bin/python3 bench/python_bench.py [ROWS] [REPEATS] [WAYS]
    PYTHONPATH=. /usr/bin/python3 bench/python_bench.py --memory [ROWS]

Each way runs in a fresh interpreter, REPEATS times (default 3); the run of least processor
time is shown. WAYS (their positions in the table from 0, separated by commas) runs only
those. "seconds" is the wall time of the write itself (the data is prepared before the clock
starts), "cpu" its processor time, which other processes taking turns on the machine do not
change; each has its ratio to XlsxWriter's. "extra peak" is the peak resident memory of the
process above its size just before the write.

--memory runs only this library's ways, once each, over ROWS rows (default 1,000,000: 10^7
cells), and sets each way's extra peak beside the size of the file it wrote.
"""
import collections.abc
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

COLS = 10
WAYS = ["brelvo.write (dicts)", "brelvo.write_from_json (text)", "brelvo.WorkbookWriter.write_table",
        "XlsxWriter constant_memory", "openpyxl write_only", "brelvo.write_rows (dicts)",
        "brelvo.WorkbookWriter.write_rows_json", "brelvo.WorkbookWriter.write_row",
        "brelvo.write (dicts from json.loads)", "brelvo.write_rows (a Sequence of rows)",
        "brelvo.write_rows (rows as Mappings)"]
CHUNK = 1000  # rows per text given to write_rows_json
PEER = 3  # the way the others are compared with
OURS = [0, 1, 5, 2]


def raw_rows(n):
    """(id, name, amount, price in cents, share, day, flag, qty, note, ratio) per row."""
    return [(i, "item %d" % i, i * 1.25, i * 37 % 100000, (i % 100) / 100.0,
             "2024-%02d-%02d" % (i % 12 + 1, i % 28 + 1), i % 3 == 0, i % 1000, "note %d" % (i % 50),
             i / 7.0) for i in range(n)]


def cell_dicts(r):
    return [{"type": "number", "value": r[0]}, {"type": "string", "value": r[1]},
            {"type": "number", "value": r[2], "format": {"decimals": 2}},
            {"type": "currency", "value": r[3], "currency": {"code": "USD"}},
            {"type": "percent", "value": r[4]}, {"type": "date", "value": r[5]},
            {"type": "boolean", "value": r[6]}, {"type": "number", "value": r[7]},
            {"type": "string", "value": r[8]}, {"type": "number", "value": r[9]}]


TABLE_SPECS = [{"type": "number"}, {"type": "string"}, {"type": "number", "format": {"decimals": 2}},
               {"type": "currency", "currency": {"code": "USD"}}, {"type": "percent"}, {"type": "date"},
               {"type": "boolean"}, {"type": "number"}, {"type": "string"}, {"type": "number"}]


class RowSequence(collections.abc.Sequence):
    """Rows held by an object of the caller's that is a sequence but not a list."""

    def __init__(self, rows):
        self._rows = rows

    def __len__(self):
        return len(self._rows)

    def __getitem__(self, i):
        return self._rows[i]


def rss_now():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def reset_peak():
    """Lowers the process's resident high-water mark to its present size (Linux), so that the
    peak read after the write is the write's own, not that of building its input."""
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        pass


def peak_now():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024


def run_one(way, n, out_path):
    rows = raw_rows(n)
    if way in (0, 1, 8):
        book = {"sheets": [{"name": "Data", "rows": [{"cells": cell_dicts(r)} for r in rows]}]}
        if way == 1:
            book = json.dumps(book)
        elif way == 8:
            book = json.loads(json.dumps(book))
        del rows
    elif way == 5:
        book = {"sheetName": "Data", "rows": [{"cells": cell_dicts(r)} for r in rows]}
        del rows
    elif way == 6:
        chunks = [json.dumps([{"cells": cell_dicts(r)} for r in rows[i:i + CHUNK]]) for i in range(0, n, CHUNK)]
        del rows
    elif way == 7:
        dict_rows = [{"cells": cell_dicts(r)} for r in rows]
        del rows
    elif way == 9:
        book = {"sheetName": "Data", "rows": RowSequence([{"cells": cell_dicts(r)} for r in rows])}
        del rows
    elif way == 10:
        import types
        book = {"sheetName": "Data", "rows": [types.MappingProxyType({"cells": cell_dicts(r)}) for r in rows]}
        del rows
    elif way == 3:
        import datetime
        import xlsxwriter
        days = {}
        for r in rows:
            if r[5] not in days:
                days[r[5]] = datetime.datetime.strptime(r[5], "%Y-%m-%d")
    elif way == 4:
        import datetime
        import openpyxl
        from openpyxl.cell import WriteOnlyCell  # noqa: F401
        days = {r[5]: datetime.datetime.strptime(r[5], "%Y-%m-%d") for r in rows}
    import brelvo
    before = rss_now()
    reset_peak()
    start = time.perf_counter()
    cpu_start = time.process_time()
    if way in (0, 8):
        data = brelvo.write(book)
    elif way == 1:
        data = brelvo.write_from_json(book)
    elif way in (5, 9, 10):
        data = brelvo.write_rows(book)
    elif way in (2, 6, 7):
        w = brelvo.WorkbookWriter()
        w.start_sheet({"name": "Data"})
        if way == 2:
            w.write_table(TABLE_SPECS, rows)
        elif way == 6:
            for chunk in chunks:
                w.write_rows_json(chunk)
        else:
            for row in dict_rows:
                w.write_row(row)
        data = w.finish()[0]
    elif way == 3:
        wb = xlsxwriter.Workbook(out_path, {"constant_memory": True})
        ws = wb.add_worksheet("Data")
        f2 = wb.add_format({"num_format": "0.00"})
        fcur = wb.add_format({"num_format": '"$"#,##0.00'})
        fpct = wb.add_format({"num_format": "0%"})
        fdate = wb.add_format({"num_format": "mm-dd-yy"})
        for i, r in enumerate(rows):
            ws.write_number(i, 0, r[0])
            ws.write_string(i, 1, r[1])
            ws.write_number(i, 2, r[2], f2)
            ws.write_number(i, 3, r[3] / 100.0, fcur)
            ws.write_number(i, 4, r[4], fpct)
            ws.write_datetime(i, 5, days[r[5]], fdate)
            ws.write_boolean(i, 6, r[6])
            ws.write_number(i, 7, r[7])
            ws.write_string(i, 8, r[8])
            ws.write_number(i, 9, r[9])
        wb.close()
        data = None
    else:
        from openpyxl.cell import WriteOnlyCell
        wb = openpyxl.Workbook(write_only=True)
        ws = wb.create_sheet("Data")
        for r in rows:
            cur = WriteOnlyCell(ws, r[3] / 100.0)
            cur.number_format = '"$"#,##0.00'
            pct = WriteOnlyCell(ws, r[4])
            pct.number_format = "0%"
            day = WriteOnlyCell(ws, days[r[5]])
            day.number_format = "mm-dd-yy"
            ws.append([r[0], r[1], r[2], cur, pct, day, r[6], r[7], r[8], r[9]])
        wb.save(out_path)
        data = None
    if data is not None:
        with open(out_path, "wb") as f:
            f.write(data)
    seconds = time.perf_counter() - start
    cpu = time.process_time() - cpu_start
    peak = peak_now()
    print(json.dumps({"seconds": seconds, "cpu": cpu, "extra_peak": max(0, peak - before),
                      "size": os.path.getsize(out_path)}))


def measure(ways, n, repeats):
    """The best run of each way, None for a way that failed."""
    results = {}
    with tempfile.TemporaryDirectory() as tmp:
        for way in ways:
            out = os.path.join(tmp, "w%d.xlsx" % way)
            best = None
            for _ in range(repeats):
                proc = subprocess.run([sys.executable, os.path.abspath(__file__), str(n), "--one", str(way), out],
                                      capture_output=True, text=True)
                if proc.returncode != 0:
                    print("%s failed:\n%s" % (WAYS[way], proc.stderr), file=sys.stderr)
                    best = None
                    break
                run = json.loads(proc.stdout.strip().splitlines()[-1])
                if best is None or run["cpu"] < best["cpu"]:
                    best = run
            results[way] = best
    return results


def memory(n):
    results = measure(OURS, n, 1)
    print("%d rows x %d cells = %d cells, each way once" % (n, COLS, n * COLS))
    print("%-40s %9s %11s %10s %s" % ("way", "seconds", "extra peak", "file", "peak/file"))
    for way in OURS:
        r = results[way]
        if r is None:
            print("%-40s failed" % WAYS[way])
            continue
        print("%-40s %9.3f %8.2f GB %7.1f MB %8.2fx" % (
            WAYS[way], r["seconds"], r["extra_peak"] / 1e9, r["size"] / 1e6, r["extra_peak"] / r["size"]))


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--memory":
        memory(int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000)
        return
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    if len(sys.argv) > 3 and sys.argv[2] == "--one":
        run_one(int(sys.argv[3]), n, sys.argv[4])
        return
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    ways = [int(w) for w in sys.argv[3].split(",")] if len(sys.argv) > 3 else range(len(WAYS))
    results = measure(ways, n, repeats)
    cells = n * COLS
    base = results.get(PEER)
    print("%d rows x %d cells = %d cells" % (n, COLS, cells))
    print("%-40s %9s %7s %9s %7s %14s %11s %10s" % ("way", "seconds", "vs Xlsx", "cpu", "vs Xlsx", "cells/s (cpu)",
                                                   "extra peak", "file"))
    for way in ways:
        name = WAYS[way]
        r = results[way]
        if r is None:
            print("%-40s failed" % name)
            continue
        wall = "%.1fx" % (base["seconds"] / r["seconds"]) if base else "-"
        cpu = "%.1fx" % (base["cpu"] / r["cpu"]) if base else "-"
        print("%-40s %9.3f %7s %9.3f %7s %14.0f %8.1f MB %7.1f MB" % (
            name, r["seconds"], wall, r["cpu"], cpu, cells / r["cpu"], r["extra_peak"] / 2 ** 20, r["size"] / 2 ** 20))


if __name__ == "__main__":
    main()
