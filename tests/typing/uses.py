"""Uses of the API as its stubs type them, run both by mypy and by the interpreter.

Every use in `accepted` and `plain` must pass the type checker and work at run time: `plain`
is code that builds its documents as ordinary dicts and lists, without annotations. Every use
in `refused` is refused at run time, and its line (or the line of the annotated value it uses)
carries the error the type checker must report for it: mypy runs with --warn-unused-ignores,
so a refusal the stubs let through fails the check.
"""
import json
import types
from typing import Any, Callable, Dict, List, Tuple

import brelvo

META: brelvo.Meta = {"title": "Report", "author": "A", "subject": "S", "company": "C"}
STYLE: brelvo.CellStyle = {"font": {"bold": True, "size": 12, "color": "#FFFFFF", "name": "Arial"},
                           "fill": "#305496", "align": {"horizontal": "center", "vertical": "middle", "wrap": None},
                           "border": {"bottom": {"style": "thin", "color": "000000"}}}
CELLS: List[brelvo.Cell] = [
    {"type": "string", "value": "text", "style": STYLE},
    {"type": "number", "value": 1.5, "format": {"decimals": 2, "grouped": False, "negative": "parens"}},
    {"type": "number", "value": 3, "format": {"raw": "0.000"}},
    {"type": "currency", "value": 1250, "currency": {"code": "EUR", "locale": "de-DE", "symbol": True}},
    {"type": "percent", "value": 0.25, "decimals": 1},
    {"type": "date", "value": "2024-03-31", "format": {"kind": "month-year"}},
    {"type": "date", "value": 45000.5, "format": None},
    {"type": "boolean", "value": True},
    {"type": "blank", "style": {"fill": "#FFEE00"}},
    ["string", "a cell as a list"],
]
SHEET: brelvo.SheetRecord = {
    "name": "Data",
    "columns": [{"key": "a", "width": 20, "outlineLevel": 1, "hidden": False, "style": STYLE}],
    "rows": [{"cells": CELLS, "outlineLevel": 1, "height": 20, "isTotal": None}, [CELLS[:2], 0, None, True]],
    "merges": ["A1:B1"],
    "freeze": {"rows": 1, "cols": 1},
    "outline": {"columnsCollapsed": False},
}
BOOK: brelvo.Workbook = {"schemaVersion": "1.0", "locale": "en-US", "sheets": [SHEET, ["Second"]]}
COLUMNS: List[brelvo.ColumnSpec] = [
    {"type": "string"}, {"type": "boolean"}, {"type": "number", "format": {"decimals": 1}},
    {"type": "currency", "currency": {"code": "USD"}}, {"type": "percent", "decimals": 2},
    {"type": "date", "format": {"kind": "datetime"}},
]


def accepted() -> None:
    data: bytes = brelvo.write(BOOK)
    data = brelvo.write(BOOK, None)
    data = brelvo.write(BOOK, {"meta": META, "password": "pw"})
    full: Tuple[bytes, List[brelvo.Lint]] = brelvo.write_full(BOOK, {"meta": {"title": "T"}})
    code: brelvo.LintCode = brelvo.write_full({"sheets": [{"name": "S", "columns": [{"width": 300}]}]})[1][0]["code"]
    assert code == "ClampedColumnWidth" and full[1] == []
    data = brelvo.write_from_json('{"sheets": [{"name": "S"}]}')
    data = brelvo.write_from_json(BOOK, {"password": ""})
    data = brelvo.write_rows({"sheetName": "R", "locale": "fr-FR", "columns": [{"width": 9}], "rows": [{"cells": CELLS}]})
    data = brelvo.write_rows(["R", None])

    for w in (brelvo.WorkbookWriter(), brelvo.WorkbookWriter("de-DE", {"meta": META}),
              brelvo.create_writer({"locale": "fr-FR", "password": "pw"})):
        w.start_sheet(SHEET)
        w.write_row({"cells": CELLS})
        w.write_row([CELLS])
        w.write_rows_json('[{"cells": [{"type": "number", "value": 1}]}]')
        w.write_table(COLUMNS, [["a", True, 1.5, 1250, 0.5, "2024-01-02"], ("b", None, 2, 10, 1, 45000)])
        w.write_table([{"type": "number"}], ({0: i} for i in range(3)))
        w.end_sheet()
        w.start_sheet(["Next"])
        out, lints = w.finish()
        assert len(out) > 0 and isinstance(lints, list)

    grid: str = brelvo.parse(data)
    grid = brelvo.parse(data, "csv", "R")
    grid = brelvo.parse(data, format="md", sheet=None, typed=False)
    grid = brelvo.parse(data, "json", typed=True)
    assert grid.startswith("{")
    try:
        brelvo.write({"sheets": []})
    except brelvo.BrelvoError as e:
        error: brelvo.ErrorCode = e.code
        assert error == "EmptyWorkbook" and e.message == "a workbook needs at least one sheet"


PAIRS = [("North", 1200.5), ("South", 980.0)]


def plain() -> None:
    # Documents as ordinary code builds them: a literal in a variable, a Dict[str, Any], rows made
    # in a comprehension, options of plain dicts, a document read from JSON.
    book = {"sheets": [{"name": "Sales", "columns": [{"width": 18}], "freeze": {"rows": 1},
                        "rows": [{"cells": [{"type": "string", "value": "Region"}]}]}]}
    data: bytes = brelvo.write(book)
    loose: Dict[str, Any] = {"sheets": [{"name": "Loose"}]}
    data = brelvo.write(loose)
    rows = [{"cells": [{"type": "string", "value": n}, {"type": "number", "value": v}]} for n, v in PAIRS]
    sheets = [{"name": name, "rows": rows} for name in ("A", "B")]
    meta = {"title": "Report"}
    opts = {"meta": meta}
    secret = {"meta": meta, "password": "pw"}
    typed_opts: brelvo.WriteOptions = {"password": "pw"}
    data = brelvo.write({"sheets": [{"name": "S", "rows": rows}]})
    data = brelvo.write({"sheets": sheets}, {"meta": meta})
    data = brelvo.write(loose, typed_opts)
    data = brelvo.write(BOOK, secret)
    data = brelvo.write_full({"sheets": [{"name": "S", "rows": rows}]}, secret)[0]
    data = brelvo.write_from_json(json.loads('{"sheets": [{"name": "S"}]}'), {"meta": meta})
    data = brelvo.write_rows({"sheetName": "R", "columns": [{"width": w} for w in (10, 20)], "rows": rows})
    data = brelvo.write_rows(["R", None, [], rows], opts)
    specs = [{"type": kind} for kind in ("string", "number")]
    mixed_specs = [{"type": "string"}, {"type": "number", "format": {"decimals": 1}}]  # a list of object
    for w in (brelvo.WorkbookWriter(opts={"meta": meta}), brelvo.WorkbookWriter("de-DE", opts),
              brelvo.create_writer({"locale": "fr-FR", "meta": meta})):
        w.start_sheet({"name": "S", "columns": [{"width": 12}], "rows": rows})
        for row in rows:
            w.write_row(row)
        w.write_row([[{"type": "string", "value": n} for n, _ in PAIRS]])
        w.write_table(specs, PAIRS)
        w.write_table(mixed_specs, PAIRS)
        w.write_table([{"type": "currency", "currency": {"code": "EUR"}}], [[1250]])
        assert brelvo.parse(w.finish()[0], "csv").splitlines()[-1] == "12.5"
    assert brelvo.parse(data, "csv") == "North,1200.5\nSouth,980\n"


class Bytes(bytes):
    pass


def refused() -> List[Callable[[], object]]:
    data = Bytes(brelvo.write(BOOK))
    brelvo.parse(data)  # a bytes subclass is taken
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    # A plain dict passes the checker whatever it holds; a value annotated with a TypedDict is
    # checked where it is written, key by key.
    password_int: brelvo.WriteOptions = {"password": 1}  # type: ignore[typeddict-item]
    password_none: brelvo.WriteOptions = {"password": None}  # type: ignore[typeddict-item]
    meta_none: brelvo.WriteOptions = {"meta": None}  # type: ignore[typeddict-item]
    title_int: brelvo.WriteOptions = {"meta": {"title": 5}}  # type: ignore[typeddict-item]
    locale_none: brelvo.WriterOptions = {"locale": None}  # type: ignore[typeddict-item]
    name_int: brelvo.Workbook = {"sheets": [{"name": 5}]}  # type: ignore[typeddict-item]
    sheet_extra: brelvo.Workbook = {"sheets": [{"name": "S", "extra": 1}]}  # type: ignore[list-item]
    sheets_misspelt: brelvo.Workbook = {"sheet": [{"name": "S"}]}  # type: ignore[typeddict-item]
    columns_misspelt: brelvo.Workbook = {"sheets": [{"name": "S", "colums": []}]}  # type: ignore[list-item]
    value_misspelt: brelvo.Row = {"cells": [{"type": "number", "vaule": 1}]}  # type: ignore[list-item]
    value_str: brelvo.Row = {"cells": [{"type": "number", "value": "1"}]}  # type: ignore[list-item, misc]
    currency_missing: brelvo.Row = {"cells": [{"type": "currency", "value": 5}]}  # type: ignore[list-item, misc]
    date_none: brelvo.Row = {"cells": [{"type": "date", "value": None}]}  # type: ignore[list-item, misc]
    height_str: brelvo.Row = {"cells": [], "height": "20"}  # type: ignore[typeddict-item]
    sheet_name_int: brelvo.RowsInput = {"sheetName": 5}  # type: ignore[typeddict-item]
    type_unknown: List[brelvo.ColumnSpec] = [{"type": "String"}]  # type: ignore[list-item, misc]
    currency_spec_missing: List[brelvo.ColumnSpec] = [{"type": "currency"}]  # type: ignore[list-item, misc]
    currency_code_missing: List[brelvo.ColumnSpec] = [
        {"type": "currency", "currency": {}}]  # type: ignore[typeddict-item]
    return [
        lambda: brelvo.write(BOOK, types.MappingProxyType({"password": "pw"})),  # type: ignore[call-overload]
        lambda: brelvo.write(BOOK, password_int),
        lambda: brelvo.write(BOOK, password_none),
        lambda: brelvo.write(BOOK, meta_none),
        lambda: brelvo.write(BOOK, title_int),
        lambda: brelvo.create_writer(locale_none),
        lambda: brelvo.WorkbookWriter(locale=5),  # type: ignore[call-overload]
        lambda: brelvo.WorkbookWriter(opts=[]),  # type: ignore[call-overload]
        lambda: brelvo.parse(bytearray(data)),  # type: ignore[arg-type]
        lambda: brelvo.parse(memoryview(data)),  # type: ignore[arg-type]
        lambda: brelvo.parse(str(data)),  # type: ignore[arg-type]
        lambda: brelvo.parse(data, "xml"),  # type: ignore[arg-type]
        lambda: brelvo.parse(data, typed=None),  # type: ignore[arg-type]
        lambda: brelvo.parse(data, "csv", 1),  # type: ignore[arg-type]
        lambda: brelvo.write("S"),  # type: ignore[call-overload]
        lambda: brelvo.write_from_json(b'{"sheets": [{"name": "S"}]}'),  # type: ignore[call-overload]
        lambda: brelvo.write(name_int),
        lambda: brelvo.write(sheet_extra),
        lambda: brelvo.write(sheets_misspelt),
        lambda: brelvo.write(columns_misspelt),
        lambda: w.write_row(value_misspelt),
        lambda: w.write_row(value_str),
        lambda: w.write_row(currency_missing),
        lambda: w.write_row(date_none),
        lambda: w.write_row(height_str),
        lambda: brelvo.write_rows(sheet_name_int),
        lambda: w.start_sheet("S"),  # type: ignore[call-overload]
        lambda: w.write_row([{"type": "string", "value": "a"}]),  # type: ignore[list-item]
        lambda: w.write_rows_json(b"[]"),  # type: ignore[arg-type]
        lambda: w.write_table(type_unknown, []),
        lambda: w.write_table(currency_spec_missing, []),
        lambda: w.write_table(currency_code_missing, []),
    ]


def main() -> None:
    accepted()
    plain()
    for i, use in enumerate(refused()):
        try:
            use()
        except (TypeError, brelvo.BrelvoError):
            continue
        raise AssertionError("refused use %d ran" % i)
    print("ok")


if __name__ == "__main__":
    main()
