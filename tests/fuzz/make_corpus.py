"""Writes the seed corpora of the fuzz targets into tests/fuzz/corpus/<target>/.

Run with Debian's interpreter (it has openpyxl and XlsxWriter):
    /usr/bin/python3 tests/fuzz/make_corpus.py [build-dir]
The build dir, when given and holding the _brelvo module, adds packages of our own writer.
Seeds are named by content hash, so reruns add nothing twice.
"""
import glob
import hashlib
import io
import json
import os
import re
import sys
import zipfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")


def put(target, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    d = os.path.join(CORPUS, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, hashlib.sha1(data).hexdigest()[:16]), "wb") as f:
        f.write(data)


# ---- Workbooks as JSON text ----
STYLE = {"font": {"bold": True, "italic": False, "size": 11.5, "color": "#FF0000", "name": "Arial"},
         "fill": "#00FF00", "align": {"horizontal": "center", "vertical": "middle", "wrap": True},
         "border": {"top": {"style": "thin", "color": "#000000"}, "bottom": {"style": "double"},
                    "left": {"style": "medium"}, "right": {"style": "thick", "color": "#123456"}}}
CELLS = [
    {"type": "string", "value": "héllo <&> \"q\"\ttab", "style": STYLE},
    {"type": "number", "value": 1234.5, "format": {"decimals": 2, "grouped": True, "negative": "red-parens"}},
    {"type": "number", "value": -7, "format": {"raw": "0.000;[Red]-0.000"}},
    {"type": "currency", "value": 123456, "currency": {"code": "EUR", "locale": "de-DE", "decimals": 2,
                                                      "negative": "parens", "symbol": True}},
    {"type": "currency", "value": -99, "currency": {"code": "JPY"}},
    {"type": "percent", "value": 0.125, "decimals": 1},
    {"type": "date", "value": 45000.5, "format": {"kind": "datetime"}},
    {"type": "date", "value": "2024-02-29", "format": {"kind": "month-year"}},
    {"type": "date", "value": "2024-02-29T12:30:00", "format": {"raw": "yyyy-mm-dd hh:mm"}},
    {"type": "boolean", "value": True},
    {"type": "blank", "style": {"fill": "#ABCDEF"}},
]
ROWS = [
    {"cells": CELLS},
    {"cells": CELLS[:3], "outlineLevel": 1, "height": 20.5},
    {"cells": [{"type": "number", "value": 1e300}, {"type": "number", "value": 5e-324}], "isTotal": True},
    {"cells": []},
]
FULL = {
    "schemaVersion": "1.0", "locale": "fr-FR",
    "sheets": [
        {"name": "Données", "columns": [{"key": "a", "width": 12.5, "outlineLevel": 2, "hidden": False, "style": STYLE},
                                        {"width": 500}, {"hidden": True}],
         "rows": ROWS, "merges": ["A1:B2", "C3:D4", "A1:B2"], "freeze": {"rows": 1, "cols": 2},
         "outline": {"columnsCollapsed": True}},
        {"name": "Empty"},
        {"name": "Z" * 31, "rows": [{"cells": [{"type": "string", "value": "x" * 300}]}]},
    ],
}
WORKBOOKS = [
    FULL,
    {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "number", "value": 1}]}]}]},
    {"sheets": [{"name": "A"}, {"name": "a"}]},
    {"sheets": []},
    {"sheets": [{"name": "bad/name"}]},
    {"sheets": [{"name": "S", "merges": ["A1:ZZ99999999"]}]},
    {"sheets": [{"name": "S", "freeze": {"rows": 4294967295}}]},
    {"sheets": [{"name": "S", "rows": [{"cells": [{"value": 1, "type": "number"}]}]}]},
    {"sheets": [{"name": "S", "rows": [{"cells": [{"type": "string", "value": "a", "style": {"fill": "red"}}]}]}]},
    {"sheets": [{"name": "S", "columns": [{"width": -1, "outlineLevel": 99}]}]},
]


def text_seeds():
    docs = [json.dumps(w, ensure_ascii=False) for w in WORKBOOKS]
    docs.append(json.dumps(FULL, indent=2))
    docs.append(json.dumps(FULL, ensure_ascii=True))
    # Workbook texts of the decoder tests.
    for path in ("decode_text_test.cpp", "cells_union_test.cpp"):
        src = open(os.path.join(ROOT, "tests", "core", path), encoding="utf-8").read()
        for m in re.findall(r'R"\((.*?)\)"', src, re.S):
            if '"sheets"' in m:
                docs.append(m)
    return docs


def row_seeds():
    docs = [json.dumps(ROWS), json.dumps([]), json.dumps([{"cells": CELLS}] * 3), "[{\"cells\":[{\"type\":\"x\"}]}]",
            "[{\"cells\":null}]", "[" * 10, "[{\"cells\":[]},]"]
    src = open(os.path.join(ROOT, "tests", "core", "cells_union_test.cpp"), encoding="utf-8").read()
    for m in re.findall(r'R"\((.*?)\)"', src, re.S)[:20]:
        docs.append("[{\"cells\":[" + m + "]}]")
    return docs


# ---- Packages ----
def openpyxl_packages():
    import datetime
    import openpyxl
    from openpyxl.styles import Font, PatternFill
    out = []
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet A"
    ws.append(["text", 1, 2.5, True, None, datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 3, 4, 5)])
    ws.append(["=1+1", "é<&>", -1e-7, 1e20])
    ws["A1"].font = Font(bold=True)
    ws["B2"].fill = PatternFill("solid", fgColor="FFFF00")
    ws.merge_cells("A5:C6")
    ws.freeze_panes = "B2"
    ws2 = wb.create_sheet("Second")
    for r in range(20):
        ws2.append([f"r{r}c{c}" if c % 2 else r * c for c in range(8)])
    ws2.cell(row=30, column=30, value="far")
    b = io.BytesIO()
    wb.save(b)
    out.append(b.getvalue())
    wb = openpyxl.Workbook()
    b = io.BytesIO()
    wb.save(b)
    out.append(b.getvalue())
    return out


def xlsxwriter_packages():
    import datetime
    import xlsxwriter
    out = []
    for strings in (True, False):
        b = io.BytesIO()
        wb = xlsxwriter.Workbook(b, {"in_memory": True, "strings_to_numbers": False, "constant_memory": not strings})
        ws = wb.add_worksheet("Data")
        bold = wb.add_format({"bold": True, "num_format": "0.00%"})
        datef = wb.add_format({"num_format": "yyyy-mm-dd"})
        ws.write_row(0, 0, ["name", "value", "date", "flag"], bold)
        for r in range(1, 15):
            ws.write_string(r, 0, f"item {r} \u00e9\u4e2d")
            ws.write_number(r, 1, r * 1.5)
            ws.write_datetime(r, 2, datetime.datetime(2020, 1, r), datef)
            ws.write_boolean(r, 3, r % 2 == 0)
        ws.write_formula(16, 1, "=SUM(B2:B15)")
        wb.add_worksheet("Other").write(3, 5, "x")
        wb.close()
        out.append(b.getvalue())
    return out


def own_packages(build):
    sys.path.insert(0, os.path.join(build, "src", "brelvo_py"))
    try:
        import _brelvo
    except ImportError:
        return []
    return [_brelvo.write(w) for w in (WORKBOOKS[0], WORKBOOKS[1], WORKBOOKS[9])]


def members(pkg):
    with zipfile.ZipFile(io.BytesIO(pkg)) as z:
        return {i.filename: z.read(i) for i in z.infolist()}


def restored(pkg, compression):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression) as z:
        for name, body in members(pkg).items():
            z.writestr(name, body)
    return b.getvalue()


def prefixed(pkg, prefix=b"x"):
    """The package with every SpreadsheetML and relationship element of the parts the reader
    reads written with a prefix instead of the default namespace."""
    out = {}
    for name, body in members(pkg).items():
        if re.match(r"xl/(workbook\.xml|_rels/workbook\.xml\.rels|sharedStrings\.xml|styles\.xml|worksheets/)", name):
            body = re.sub(rb'\sxmlns="', rb" xmlns:" + prefix + rb'="', body, count=1)
            body = re.sub(rb"<(/?)([A-Za-z_][\w.\-]*)(?=[\s/>])", rb"<\1" + prefix + rb":\2", body)
        out[name] = body
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in out.items():
            z.writestr(name, body)
    return b.getvalue()


def raw_deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, wbits=-15):
    c = zlib.compressobj(level, zlib.DEFLATED, wbits, 9, strategy)
    return c.compress(data) + c.flush()


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else None
    for d in text_seeds():
        put("json_workbook", d)
        put("json_tree", d)
        put("write", d)
    for d in row_seeds():
        put("json_rows", d)
    pkgs = openpyxl_packages() + xlsxwriter_packages() + (own_packages(build) if build else [])
    pkgs.append(restored(pkgs[0], zipfile.ZIP_STORED))
    pkgs += [prefixed(pkgs[0]), prefixed(pkgs[len(pkgs) // 2], b"s-1")]
    for p in pkgs:
        put("read", p)
        put("unzip", p)
    put("unzip", b"PK\x05\x06" + b"\0" * 18)
    xml_parts = []
    for p in pkgs[:4]:
        for name, body in members(p).items():
            if name.endswith(".xml") or name.endswith(".rels"):
                xml_parts.append(body)
    xml_parts += [b"<a b='1' c=\"&lt;&#x41;&#66;&bogus;\"><![CDATA[x<y]]><!-- c --><?pi?><b/></a>",
                  b"<x:c r=\"A1\" t=\"s\"><x:v>0</x:v></x:c>", b"<<<>>>&&&", b"<a " + b"k=\"v\" " * 10 + b"/>",
                  b'<x:a xmlns:x="http://schemas.openxmlformats.org/spreadsheetml/2006/main" q:id="1" '
                  b'xmlns:q="http://purl.oclc.org/ooxml/officeDocument/relationships"><x:b xmlns:x="urn:o"><x:c/></x:b>'
                  b'<d xmlns=""/><x:t>a\r\nb\r&#13;_x000D__x005F_x0041_</x:t></x:a>']
    for body in xml_parts[:40]:
        put("xml", body[:60000])
    samples = [b"", b"a", b"abc" * 1000, bytes(range(256)) * 4, xml_parts[0], xml_parts[-5]]
    for s in samples:
        for level in (0, 1, 6, 9):
            put("inflate", raw_deflate(s, level))
        for strategy in (zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE):
            put("inflate", raw_deflate(s, 6, strategy))
    put("inflate", raw_deflate(b"x" * 70000, 9, wbits=-9))


if __name__ == "__main__":
    main()
