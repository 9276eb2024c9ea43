"""Writes the reader benchmark's input: 1,000,000 cells (100,000 rows of 10 columns) made
with XlsxWriter: numbers, shared strings, dates, booleans and a few blanks."""
import datetime
import sys

import xlsxwriter

path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/brelvo_read_bench.xlsx"
wb = xlsxwriter.Workbook(path, {"constant_memory": True})
ws = wb.add_worksheet("Data")
date = wb.add_format({"num_format": "yyyy-mm-dd"})
money = wb.add_format({"num_format": "#,##0.00;[Red]-#,##0.00"})
base = datetime.datetime(2024, 1, 1)
for r in range(100_000):
    ws.write_number(r, 0, r)
    ws.write_string(r, 1, f"region {r % 50}")
    ws.write_number(r, 2, r * 1.25 - 5000, money)
    ws.write_datetime(r, 3, base + datetime.timedelta(days=r % 3650), date)
    ws.write_boolean(r, 4, r % 3 == 0)
    ws.write_string(r, 5, f"item-{r}")
    ws.write_number(r, 6, (r * 7919) % 10007 / 7.0)
    if r % 4:
        ws.write_string(r, 7, "note, with \"quotes\"")
    ws.write_number(r, 8, -r)
    ws.write_number(r, 9, 0.5)
wb.close()
print(path)
