"""Python-level read benchmark: one 1,000,000-cell workbook read back several ways.

    PYTHONPATH=. /usr/bin/python3 bench/read_bench.py [REPEATS]

The workbook (100,000 rows of 10 columns: numbers, shared strings, dates, booleans, a few
blanks) is made once with XlsxWriter and cached in /tmp. Every way starts from the file's bytes
(or its path for openpyxl and pandas) and ends with all values in Python: `brelvo.parse` to each
of its output forms, openpyxl in read-only mode iterating every value, and pandas.read_excel
with the openpyxl engine. Each brelvo form runs REPEATS times (default 3) and the best time is
shown; the peers run once, being slow. "vs openpyxl" is how many times faster than openpyxl's
read-only mode a way is.
"""
import datetime
import io
import os
import sys
import time

ROWS = 100_000
COLS = 10
CELLS = ROWS * COLS
PATH = "/tmp/brelvo_read_bench_%d.xlsx" % CELLS


def make_workbook(path):
    import xlsxwriter

    tmp = path + ".part"
    wb = xlsxwriter.Workbook(tmp)
    ws = wb.add_worksheet("Data")
    day = wb.add_format({"num_format": "yyyy-mm-dd"})
    money = wb.add_format({"num_format": "#,##0.00"})
    base = datetime.datetime(2024, 1, 1)
    for r in range(ROWS):
        ws.write_number(r, 0, r)
        ws.write_string(r, 1, "region %d" % (r % 50))
        ws.write_number(r, 2, r * 1.25 - 5000, money)
        ws.write_datetime(r, 3, base + datetime.timedelta(days=r % 3650), day)
        ws.write_boolean(r, 4, r % 3 == 0)
        ws.write_string(r, 5, "item-%d" % r)
        ws.write_number(r, 6, (r * 7919) % 10007 / 7.0)
        if r % 4:
            ws.write_string(r, 7, 'note, with "quotes"')
        ws.write_number(r, 8, -r)
        ws.write_number(r, 9, 0.5)
    wb.close()
    os.replace(tmp, path)


def best_of(repeats, fn):
    best = None
    result = None
    for _ in range(repeats):
        start = time.perf_counter()
        result = fn()
        elapsed = time.perf_counter() - start
        best = elapsed if best is None else min(best, elapsed)
    return best, result


def openpyxl_read_only(path):
    import openpyxl

    wb = openpyxl.load_workbook(path, read_only=True)
    n = 0
    for ws in wb.worksheets:
        for row in ws.iter_rows(values_only=True):
            for _ in row:
                n += 1
    wb.close()
    return n


def pandas_read(path):
    import pandas

    frame = pandas.read_excel(path, engine="openpyxl", header=None)
    return frame.size


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    import brelvo

    if not os.path.exists(PATH):
        start = time.perf_counter()
        make_workbook(PATH)
        print("made %s in %.1f s" % (PATH, time.perf_counter() - start))
    with open(PATH, "rb") as f:
        data = f.read()
    print("input: %s, %d bytes, %d cells (%d rows x %d columns)" % (PATH, len(data), CELLS, ROWS, COLS))

    import json

    def read_alone():
        # An unknown format is refused only after the whole package has been read: the read
        # without any output text.
        try:
            brelvo.parse(data, "none")
        except brelvo.BrelvoError:
            return None

    ways = [
        ("brelvo read, no output", read_alone),
        ("brelvo.parse json grid", lambda: brelvo.parse(data)),
        ("brelvo.parse typed json", lambda: brelvo.parse(data, typed=True)),
        ("brelvo.parse csv", lambda: brelvo.parse(data, "csv")),
        ("brelvo.parse markdown", lambda: brelvo.parse(data, "md")),
        ("brelvo.parse + json.loads", lambda: json.loads(brelvo.parse(data))),
    ]
    results = []
    for name, fn in ways:
        seconds, out = best_of(repeats, fn)
        results.append((name, seconds, "%d chars" % len(out) if isinstance(out, str) else "objects" if out else "-"))

    seconds, n = best_of(1, lambda: openpyxl_read_only(PATH))
    results.append(("openpyxl read_only", seconds, "%d values" % n))
    base = seconds
    try:
        seconds, n = best_of(1, lambda: pandas_read(PATH))
        results.append(("pandas.read_excel openpyxl", seconds, "%d values" % n))
    except ImportError:
        results.append(("pandas.read_excel openpyxl", None, "pandas not installed"))

    print("%-28s %10s %14s %12s  %s" % ("way", "seconds", "cells/s", "vs openpyxl", "output"))
    for name, seconds, note in results:
        if seconds is None:
            print("%-28s %10s %14s %12s  %s" % (name, "-", "-", "-", note))
            continue
        print("%-28s %10.3f %14.0f %11.1fx  %s" % (name, seconds, CELLS / seconds, base / seconds, note))


if __name__ == "__main__":
    main()
