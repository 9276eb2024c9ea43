"""Exports three workbooks into the folder given on the command line:

- report.xlsx            a styled workbook: typed cells, number formats, merges, a frozen header
                         and an outline of grouped rows and columns;
- large.xlsx             a large sheet streamed row by row through WorkbookWriter.write_table;
- report-protected.xlsx  the report again, encrypted under a password.

Usage: python examples/export.py OUT_DIR
The password comes from the environment variable BRELVO_EXAMPLE_PASSWORD; when it is not
set, the default password "example-password" is used (an empty one writes the file
unencrypted), and the output says which.
"""
import os
import sys
from typing import List, Tuple

import brelvo

DEFAULT_PASSWORD = "example-password"

HEADER: brelvo.CellStyle = {"font": {"bold": True, "color": "#FFFFFF"}, "fill": "#305496",
          "align": {"horizontal": "center", "vertical": "middle"},
          "border": {"bottom": {"style": "medium", "color": "#1F3864"}}}


def report() -> brelvo.Workbook:
    regions = [("North", [("Widgets", 1200, 1999, 0.12, "2024-01-31"), ("Gadgets", 80, 24950, 0.31, "2024-02-15")]),
               ("South", [("Widgets", 950, 2099, 0.08, "2024-03-01"), ("Gizmos", 15, 99900, -0.05, "2024-03-20")])]
    rows: List[brelvo.Row] = [
        {"cells": [{"type": "string", "value": "Quarterly sales", "style": {"font": {"bold": True, "size": 16}}}],
         "height": 28},
        {"cells": [{"type": "string", "value": h, "style": HEADER}
                   for h in ("Region", "Product", "Units", "Unit price", "Margin", "Shipped", "Active")]},
    ]
    for region, items in regions:
        rows.append({"cells": [{"type": "string", "value": region, "style": {"font": {"bold": True}}}]})
        for product, units, cents, margin, shipped in items:
            rows.append({"outlineLevel": 1, "cells": [
                {"type": "blank"},
                {"type": "string", "value": product},
                {"type": "number", "value": units, "format": {"grouped": True}},
                {"type": "currency", "value": cents, "currency": {"code": "EUR"}},
                {"type": "percent", "value": margin, "decimals": 1},
                {"type": "date", "value": shipped, "format": {"kind": "date"}},
                {"type": "boolean", "value": units > 50},
            ]})
    rows.append({"isTotal": True, "cells": [
        {"type": "string", "value": "Total"}, {"type": "blank"},
        {"type": "number", "value": sum(i[1] for _, items in regions for i in items),
         "format": {"grouped": True}}]})
    return {
        "schemaVersion": "1.0",
        "locale": "en-US",
        "sheets": [{
            "name": "Sales",
            "columns": [{"width": 14}, {"width": 18}, {"width": 10}, {"width": 14},
                        {"width": 10, "outlineLevel": 1}, {"width": 14, "outlineLevel": 1}, {"width": 9}],
            "rows": rows,
            "merges": ["A1:G1"],
            "freeze": {"rows": 2, "cols": 1},
            "outline": {"columnsCollapsed": False},
        }],
    }


def large(path: str, count: int = 100_000) -> Tuple[int, int, List[brelvo.Lint]]:
    w = brelvo.WorkbookWriter(opts={"meta": {"title": "Large export"}})
    w.start_sheet({"name": "Events", "columns": [{"width": 10}, {"width": 24}, {"width": 12}, {"width": 12},
                                                  {"width": 8}],
                   "freeze": {"rows": 1}})
    w.write_row({"cells": [{"type": "string", "value": h, "style": HEADER}
                           for h in ("Id", "Name", "Amount", "Day", "Flag")]})
    columns: List[brelvo.ColumnSpec] = [{"type": "number"}, {"type": "string"}, {"type": "currency", "currency": {"code": "USD"}},
               {"type": "date"}, {"type": "boolean"}]
    w.write_table(columns, ((i, "event %d" % i, i * 37 % 100000, 45000 + i % 365, i % 3 == 0)
                            for i in range(count)))
    data, lints = w.finish()
    with open(path, "wb") as f:
        f.write(data)
    return len(data), count + 1, lints


def main(argv: List[str]) -> int:
    if len(argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    meta: brelvo.Meta = {"title": "Quarterly sales", "author": "brelvo example", "company": "Example Ltd"}

    data, lints = brelvo.write_full(report(), {"meta": meta})
    path = os.path.join(out, "report.xlsx")
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s: %d bytes, %d lints" % (path, len(data), len(lints)))

    path = os.path.join(out, "large.xlsx")
    size, rows, lints = large(path)
    print("wrote %s: %d bytes, %d rows streamed, %d lints" % (path, size, rows, len(lints)))

    path = os.path.join(out, "report-protected.xlsx")
    password = os.environ.get("BRELVO_EXAMPLE_PASSWORD")
    if password is None:
        password = DEFAULT_PASSWORD
        how = 'encrypted under the default password "%s" (BRELVO_EXAMPLE_PASSWORD is not set)' % password
    elif password == "":
        how = "not encrypted, since BRELVO_EXAMPLE_PASSWORD is empty"
    else:
        how = "encrypted under the password from BRELVO_EXAMPLE_PASSWORD"
    try:
        data = brelvo.write(report(), {"meta": meta, "password": password})
    except brelvo.BrelvoError as e:
        print("could not write %s: %s (%s)" % (path, e.message, e.code), file=sys.stderr)
        return 1
    with open(path, "wb") as f:
        f.write(data)
    print("wrote %s: %d bytes, %s" % (path, len(data), how))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
