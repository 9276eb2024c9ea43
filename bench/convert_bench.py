"""Timing of the Python-object conversion alone, on the table of python_bench.py.

    PYTHONPATH=. /usr/bin/python3 bench/convert_bench.py [ROWS] [REPEATS]

The workbook is passed wrapped in a list: the whole list converts (every cell dict), then the
decoder refuses the outer list at its first item, so the time is the conversion plus the
release of the converted tree. The first call runs on memory fresh from the system (as a
single write in a new process does); the later calls reuse it.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import python_bench as pb  # noqa: E402

import brelvo  # noqa: E402


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 100_000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    rows = pb.raw_rows(n)
    book = {"sheets": [{"name": "Data", "rows": [{"cells": pb.cell_dicts(r)} for r in rows]}]}
    del rows
    times = []
    for _ in range(repeats + 1):
        start = time.perf_counter()
        try:
            brelvo.write([book])
        except brelvo.BrelvoError:
            pass
        times.append(time.perf_counter() - start)
    cells = n * pb.COLS
    print("%d rows x %d cells: conversion + release, first call %.3f s, best later call %.3f s (%.0f ns/cell)"
          % (n, pb.COLS, times[0], min(times[1:]), min(times[1:]) * 1e9 / cells))


if __name__ == "__main__":
    main()
