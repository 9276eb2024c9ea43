"""Workbooks from our writer opened by LibreOffice: they load without any prompt (no repair,
no warning) and export to CSV with the texts their number formats call for; the office's own
re-export keeps merges, the frozen header, outline levels, widths, hidden columns and styles.

Expected texts follow from the format codes under the en-US locale of the office profile.
Built-in format 14 is the locale's short date (M/D/YYYY in en-US), 22 its date and time
(M/D/YYYY H:MM) and 17 is MMM-YY."""
import io
import json
import xml.etree.ElementTree as ET
import zipfile

import pytest

from office.session import OfficeError
from office.support import READ, ROADS, WRITE, assert_office_values, convert, csv_rows, needs, read, write, write_by
from support import python_module

openpyxl = pytest.importorskip("openpyxl")
pytestmark = needs(WRITE)
needs_reader = needs(READ)


def s(v):
    return {"type": "string", "value": v}


def num(v, fmt=None):
    c = {"type": "number", "value": v}
    if fmt is not None:
        c["format"] = fmt
    return c


def cur(amount, **fmt):
    return {"type": "currency", "value": amount, "currency": fmt}


def pct(v, decimals=None):
    c = {"type": "percent", "value": v}
    if decimals is not None:
        c["decimals"] = decimals
    return c


def date(v, **fmt):
    c = {"type": "date", "value": v}
    if fmt:
        c["format"] = fmt
    return c


# (case id, cell, the text the office shows for it)
CELLS = [
    ("text", s("Region"), "Region"),
    ("text-comma", s("a,b"), "a,b"),
    ("text-quote", s('say "hi"'), 'say "hi"'),
    ("text-markup", s("a<b & 'c'"), "a<b & 'c'"),
    ("text-spaces", s(" padded "), " padded "),
    ("text-unicode", s("\u00e9\u2603\U0001F600"), "\u00e9\u2603\U0001F600"),
    ("text-newline", s("line1\nline2"), "line1\nline2"),
    ("text-empty", s(""), ""),
    ("general", num(1234.5), "1234.5"),
    ("general-negative", num(-0.25), "-0.25"),
    ("general-integral", num(42), "42"),
    ("grouped-default", num(1234.5, {}), "1,235"),
    ("decimals-2", num(1234.5, {"decimals": 2}), "1,234.50"),
    ("ungrouped", num(1234567.891, {"decimals": 2, "grouped": False}), "1234567.89"),
    ("parens", num(-1234.5, {"decimals": 1, "negative": "parens"}), "(1,234.5)"),
    ("parens-positive", num(1234.5, {"decimals": 1, "negative": "parens"}), "1,234.5"),
    ("red", num(-42, {"decimals": 0, "negative": "red"}), "-42"),
    ("red-parens", num(-3.14159, {"decimals": 2, "negative": "red-parens"}), "(3.14)"),
    ("minus", num(-2.26, {"decimals": 1, "negative": "minus"}), "-2.3"),
    ("raw", num(3.14159, {"raw": "0.000"}), "3.142"),
    ("raw-literal", num(12.34, {"raw": '0.0" kg"'}), "12.3 kg"),
    ("usd", cur(123456, code="USD"), "$1,234.56"),
    ("usd-negative", cur(-123456, code="USD"), "-$1,234.56"),
    ("eur-de", cur(-500, code="EUR", locale="de-DE"), "-5.00\u20ac"),
    ("eur-code", cur(-1200, code="EUR", symbol=False, negative="red"), "-EUR 12.00"),
    ("jpy-parens", cur(-1000, code="JPY", decimals=0, negative="parens"), "(\u00a51,000)"),
    ("gbp", cur(99, code="GBP"), "\u00a30.99"),
    ("chf", cur(123456, code="CHF"), "CHF1,234.56"),
    ("brl-pt", cur(1000, code="BRL", locale="pt-PT"), "10.00R$"),
    ("kwd-3", cur(12345, code="KWD", decimals=3), "KWD12.345"),
    ("percent", pct(0.256), "25.60%"),
    ("percent-0", pct(0.256, 0), "26%"),
    ("percent-1", pct(0.12345, 1), "12.3%"),
    ("percent-3", pct(0.123456, 3), "12.346%"),
    ("percent-negative", pct(-0.05), "-5.00%"),
    ("date-serial", date(45306), "1/15/2024"),
    ("date-text", date("2024-01-15"), "1/15/2024"),
    ("date-text-short", date("2024-1-5"), "1/5/2024"),
    ("date-1900", date("1900-03-01"), "3/1/1900"),
    ("datetime", date("2024-01-15T12:30", kind="datetime"), "1/15/2024 12:30"),
    ("month-year", date(45306, kind="month-year"), "Jan-24"),
    ("date-kind", date("2024-01-15", kind="date"), "1/15/2024"),
    ("date-raw", date("2024-01-15T08:05:09", raw="yyyy-mm-dd hh:mm:ss"), "2024-01-15 08:05:09"),
    ("date-raw-dots", date("2024-1-5", raw="dd.mm.yyyy"), "05.01.2024"),
    ("time-of-serial", date(45306.75, raw="hh:mm"), "18:00"),
    ("hours-past-23", date("2024-01-15T25:00", raw="yyyy-mm-dd hh:mm"), "2024-01-16 01:00"),
    ("seconds-fraction", date("2024-01-15T10:20:30.4", raw="hh:mm:ss"), "10:20:30"),
    ("not-a-date-slash", date("2024/01/15"), "2024/01/15"),
    ("not-a-date-month", date("2024-13-01"), "2024-13-01"),
    ("not-a-date-lower-t", date("2024-01-15t10:00"), "2024-01-15t10:00"),
    ("true", {"type": "boolean", "value": True}, "TRUE"),
    ("false", {"type": "boolean", "value": False}, "FALSE"),
    ("blank", {"type": "blank"}, ""),
]

STYLED = {
    "name": "Styled",
    "columns": [
        {"width": 24, "style": {"fill": "#ffff00"}},
        {"width": 10.5, "hidden": True},
        {"width": 8, "outlineLevel": 1},
        {"outlineLevel": 2},
        {"width": 30, "style": {"align": {"horizontal": "right"}}},
    ],
    "freeze": {"rows": 1, "cols": 1},
    "merges": ["A6:B6", "C6:E7"],
    "rows": [
        {"cells": [s("Key"), s("Hidden"), s("Level 1"), s("Level 2"), s("Right")], "height": 20},
        {"cells": [
            {"type": "string", "value": "bold", "style": {"font": {"bold": True, "color": "#ff0000"}}},
            {"type": "number", "value": 1.5, "style": {"font": {"italic": True, "size": 14, "name": "Arial"}}},
            {"type": "currency", "value": 250, "currency": {"code": "USD"},
             "style": {"border": {"bottom": {"style": "double", "color": "#0000ff"}}}},
            {"type": "percent", "value": 0.5, "decimals": 0, "style": {"fill": "#00ff00"}},
            {"type": "date", "value": "2024-03-01", "style": {"align": {"horizontal": "center", "vertical": "top", "wrap": True}}},
        ], "outlineLevel": 1},
        {"cells": [s("x"), num(2), num(3), num(4), num(5)], "outlineLevel": 2},
        {"cells": [s("Total"), num(3.5), cur(250, code="USD"), pct(0.5, 0), s("")], "isTotal": True},
        {"cells": []},
        {"cells": [s("merged"), {"type": "blank"}, s("block")]},
        {"cells": [s("after")]},
    ],
}

STYLED_CSV = [
    ["Key", "Hidden", "Level 1", "Level 2", "Right"],
    ["bold", "1.5", "$2.50", "50%", "3/1/2024"],
    ["x", "2", "3", "4", "5"],
    ["Total", "3.5", "$2.50", "50%", ""],
    ["", "", "", "", ""],
    ["merged", "", "block", "", ""],
    ["after", "", "", "", ""],
]


SPECIAL_NAME = "R&D 'Q1' <\u00e9> \U0001F600"


def workbook():
    rows = [{"cells": [s(case), cell]} for case, cell, _ in CELLS]
    return {"sheets": [{"name": "Cells", "columns": [{"width": 20}, {"width": 24}], "rows": rows}, STYLED,
                       {"name": SPECIAL_NAME, "rows": [{"cells": [s("third")]}]}]}


@pytest.fixture(scope="module", params=ROADS)
def exported(request, tmp_path_factory):
    data = write_by(request.param, workbook())
    tmp = tmp_path_factory.mktemp("writer-" + request.param)
    texts, office_xlsx, requests, info = convert(tmp, data, sheets=(1, 2), xlsx=True)
    return {"csv": [csv_rows(t) for t in texts], "raw": texts, "xlsx": office_xlsx, "requests": requests,
            "info": info, "package": data}


def test_no_lints():
    assert write(workbook())[1] == []


def test_opens_without_any_prompt(exported):
    assert exported["requests"] == []


@pytest.mark.parametrize("index", range(len(CELLS)), ids=[c[0] for c in CELLS])
def test_cell_shows_its_formatted_text(exported, index):
    case, _, text = CELLS[index]
    assert exported["csv"][0][index] == [case, text]


def test_cell_sheet_has_one_line_per_row(exported):
    assert len(exported["csv"][0]) == len(CELLS)


def test_csv_quotes_only_where_needed(exported):
    lines = exported["raw"][0].split("\n")
    assert "text-comma,\"a,b\"" in lines
    assert 'text-quote,"say ""hi"""' in lines
    assert "text-spaces, padded " in lines
    assert "general,1234.5" in lines


def test_styled_sheet_values(exported):
    assert exported["csv"][1] == STYLED_CSV


def office_sheet(exported):
    wb = openpyxl.load_workbook(io.BytesIO(exported["xlsx"]))
    assert wb.sheetnames == ["Cells", "Styled", SPECIAL_NAME]
    return wb["Styled"]


def test_office_shows_the_frozen_header(exported):
    assert exported["info"]["frozen"] == [None, (1, 1), None]


def test_office_sheet_names(exported):
    assert exported["info"]["sheets"] == ["Cells", "Styled", SPECIAL_NAME]


def test_office_keeps_merges(exported):
    ws = office_sheet(exported)
    assert sorted(str(r) for r in ws.merged_cells.ranges) == ["A6:B6", "C6:E7"]


def test_office_keeps_columns(exported):
    ws = office_sheet(exported)
    dims = ws.column_dimensions
    assert dims["A"].width == pytest.approx(24, abs=0.75)
    assert dims["B"].hidden and not dims["A"].hidden and not dims["C"].hidden
    assert dims["C"].width == pytest.approx(8, abs=0.75)
    assert dims["E"].width == pytest.approx(30, abs=0.75)
    assert (dims["C"].outline_level, dims["D"].outline_level) == (1, 2)


def test_office_keeps_rows(exported):
    ws = office_sheet(exported)
    dims = ws.row_dimensions
    assert [dims[r].outline_level for r in (1, 2, 3, 4)] == [0, 1, 2, 0]
    assert dims[1].height == pytest.approx(20, abs=0.5)


def test_office_keeps_styles(exported):
    ws = office_sheet(exported)
    bold = ws["A2"]
    assert bold.font.b and bold.font.color.rgb.endswith("FF0000")
    assert ws["A2"].fill.fgColor.rgb.endswith("FFFF00")  # the column's fill under the cell's font
    italic = ws["B2"].font
    assert italic.i and italic.sz == 14 and italic.name == "Arial"
    assert ws["C2"].border.bottom.style == "double" and ws["C2"].border.bottom.color.rgb.endswith("0000FF")
    assert ws["D2"].fill.fgColor.rgb.endswith("00FF00")
    al = ws["E2"].alignment
    assert (al.horizontal, al.vertical, al.wrap_text) == ("center", "top", True)
    assert ws["E3"].alignment.horizontal == "right"
    total = ws["B4"]
    assert total.font.b and total.border.top.style == "thin"
    assert not ws["B3"].font.b


@pytest.mark.parametrize("damage", ["truncated", "content-types"])
def test_a_damaged_package_prompts_for_repair(tmp_path, damage):
    # The control for the prompt check above: the office offers a repair (approve or
    # disapprove) for a broken package and, refused, does not open it.
    data, _ = write(workbook())
    if damage == "truncated":
        data = data[: len(data) // 2]
    else:
        z = zipfile.ZipFile(io.BytesIO(data))
        start = z.getinfo("[Content_Types].xml").header_offset + 30 + len("[Content_Types].xml")
        data = data[:start + 40] + bytes([data[start + 40] ^ 1]) + data[start + 41:]
    with pytest.raises(OfficeError) as err:
        convert(tmp_path, data)
    assert "request offering Approve/Disapprove" in str(err.value)


TABLE_COLUMNS = [
    {"type": "string"},
    {"type": "number", "format": {"decimals": 2}},
    {"type": "currency", "currency": {"code": "EUR", "locale": "de-DE"}},
    {"type": "percent", "decimals": 1},
    {"type": "date"},
    {"type": "date", "format": {"kind": "datetime"}},
    {"type": "boolean"},
]
TABLE_ROWS = [
    ("apple", 1234.567, 199, 0.1234, "2024-01-15", "2024-01-15T09:30", True),
    (None, None, None, None, None, None, None),
    ("pear, ripe", -2, -5000, 1, 45306, 45306.25, False),
]
TABLE_CSV = [
    ["apple", "1,234.57", "1.99\u20ac", "12.3%", "1/15/2024", "1/15/2024 9:30", "TRUE"],
    ["", "", "", "", "", "", ""],
    ["pear, ripe", "-2.00", "-50.00\u20ac", "100.0%", "1/15/2024", "1/15/2024 6:00", "FALSE"],
]


def test_python_table_rows(tmp_path):
    brelvo = pytest.importorskip("brelvo")
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "Table", "columns": [{"width": 12}] * 7})
    w.write_table(TABLE_COLUMNS, TABLE_ROWS)
    data, lints = w.finish()
    assert lints == []
    texts, _, requests, _ = convert(tmp_path, data)
    assert requests == []
    assert csv_rows(texts[0]) == TABLE_CSV


@pytest.mark.parametrize("meta", [
    {"title": "Quarterly <report> & \u00e9", "author": 'Ann "A" Lee', "subject": "Sales", "company": "Acme & Co"},
    {"title": "Only a title"},
    # Document properties are plain text, not of the escaped-string type: written as given.
    {"title": "T_x0041_ _x000D_", "company": "_x005F_"},
], ids=["all", "title", "underscore-sequences"])
def test_office_reads_document_properties(tmp_path, meta):
    flags = [x for k, v in meta.items() for x in ("--" + k, v)]
    data, _ = write({"sheets": [{"name": "S", "rows": []}]}, *flags)
    _, _, requests, info = convert(tmp_path, data)
    assert requests == []
    assert info["properties"] == {k: meta.get(k, "") for k in ("title", "author", "subject", "company")}


def wide_row(n):
    return {"cells": [num(i) for i in range(n)]}


# (case id, sheet, expected lint lines, CSV lines the office shows, frozen split)
SHAPES = [
    ("empty-sheet", {"name": "E"}, [], [""], None),
    ("columns-only", {"name": "C", "columns": [{"width": 5}, {"hidden": True}]}, [], [""], None),
    ("wide-row", {"name": "W", "rows": [wide_row(703)]}, [],
     [",".join(str(i) for i in range(703))], None),
    ("many-rows", {"name": "M", "rows": [{"cells": [num(i), s(f"r{i}")]} for i in range(3000)]}, [],
     [f"{i},r{i}" for i in range(3000)], None),
    ("repaired", {"name": "R", "columns": [{"width": 300}, {"width": -1, "outlineLevel": 9}],
                  "freeze": {"rows": 20000, "cols": 2}, "merges": ["A1:B2", "C3:D4", "A1:B2"],
                  "rows": [{"cells": [s("x"), s("y")], "outlineLevel": 12}]},
     ["ClampedFreeze: freeze split 20000 clamped to 16384",
      "ClampedColumnWidth: column width 300 clamped to 255",
      "ClampedColumnWidth: column width -1 clamped to 0",
      "ClampedOutlineLevel: outline level 9 clamped to 7",
      "ClampedOutlineLevel: outline level 12 clamped to 7",
      "DroppedDuplicateMerge: duplicate merge A1:B2 dropped"],
     ["x,y"], (2, 16384)),
]


@pytest.mark.parametrize("case, sheet, lints, lines, frozen", SHAPES, ids=[c[0] for c in SHAPES])
@pytest.mark.parametrize("road", ["one-shot", "stream"])
def test_office_opens_every_shape(tmp_path, road, case, sheet, lints, lines, frozen):
    data, got = write({"sheets": [sheet]}, *(["--stream"] if road == "stream" else []))
    if road == "one-shot":
        assert got == lints
    else:  # the streaming writer raises a row's lints with the row, the sheet's at its close
        assert sorted(got) == sorted(lints)
    texts, _, requests, info = convert(tmp_path, data)
    assert requests == []
    assert texts[0].split("\n")[:-1] == lines
    assert info["frozen"] == [frozen]


def test_office_collapsed_column_outline(tmp_path):
    data, _ = write({"sheets": [{"name": "O", "outline": {"columnsCollapsed": True},
                                 "columns": [{"width": 10}, {"outlineLevel": 1}, {"outlineLevel": 2}, {"width": 12}],
                                 "rows": [{"cells": [s("a"), s("b"), s("c"), s("d")]}]}]})
    texts, office_xlsx, requests, _ = convert(tmp_path, data, xlsx=True)
    assert requests == []
    assert texts[0] == "a,b,c,d\n"
    dims = openpyxl.load_workbook(io.BytesIO(office_xlsx))["O"].column_dimensions
    assert [(dims[c].hidden, dims[c].outline_level) for c in "ABCD"] == [(False, 0), (True, 1), (True, 2), (False, 0)]


# (workbook locale, currency record, amount in minor units, the text shown). The format codes
# keep their own separators, so the office's en-US profile shows "," grouping throughout.
LOCALES = [
    (None, {"code": "EUR"}, 123456, "\u20ac1,234.56"),
    ("fr-FR", {"code": "EUR"}, 123456, "1,234.56\u20ac"),
    ("fr-FR", {"code": "USD", "negative": "parens"}, -123456, "(1,234.56$)"),
    ("fr-FR", {"code": "EUR", "locale": "en-IE"}, 100, "1.00\u20ac"),
    ("fr-FR", {"code": "EUR", "locale": ""}, 100, "\u20ac1.00"),
    ("de-CH", {"code": "CHF", "decimals": 0}, 5, "5CHF"),
    ("sr-Latn-RS", {"code": "RSD"}, 100, "RSD1.00"),
    ("pt-BR", {"code": "BRL"}, 250, "R$2.50"),
]


@pytest.mark.parametrize("locale, fmt, amount, text", LOCALES, ids=[f"{l}-{f['code']}-{i}" for i, (l, f, _, _) in enumerate(LOCALES)])
def test_currency_under_workbook_locales(tmp_path, locale, fmt, amount, text):
    wb = {"sheets": [{"name": "S", "rows": [{"cells": [cur(amount, **fmt)]}]}]}
    if locale is not None:
        wb["locale"] = locale
    texts, _, requests, _ = convert(tmp_path, write(wb)[0])
    assert requests == []
    assert csv_rows(texts[0]) == [[text]]


@needs_reader
def test_office_and_our_reader_hold_the_same_values(exported):
    assert_office_values(exported["info"]["values"], read(exported["package"], "typed"))


def test_python_write_rows(tmp_path):
    brelvo = pytest.importorskip("brelvo")
    data = brelvo.write_rows({"sheetName": "Rows", "locale": "de-DE", "columns": [{"width": 30}, {"hidden": True}],
                              "rows": [{"cells": [s("Betrag"), cur(-123456, code="EUR")]},
                                       {"cells": [s("Datum"), date("2024-12-24")]}]})
    texts, _, requests, info = convert(tmp_path, data)
    assert requests == [] and info["sheets"] == ["Rows"]
    assert csv_rows(texts[0]) == [["Betrag", "-1,234.56\u20ac"], ["Datum", "12/24/2024"]]


# Texts holding `_xHHHH_`, which the escaped-string type of cell texts, sheet names, font names
# and format codes reads as the character U+HHHH.
XSTRING_TEXTS = ["_x000D_", "a_x0041_b", "_x005F_x000D_", "x_x00e9_y_x004A_", "_X0041_ and _x041_"]


def xstring_workbook():
    rows = [{"cells": [s(t)]} for t in XSTRING_TEXTS]
    rows += [{"cells": [date("_x0031_-01-01")]}, {"cells": [num(5, {"raw": '0" _x0041_"'})]}]
    # Read as escapes, "_x0041_" would be a second sheet named "A".
    return {"sheets": [{"name": "S_x0041_", "columns": [{"style": {"font": {"name": "F_x0041_"}}}], "rows": rows},
                       {"name": "_x0041_"}, {"name": "A"}]}


@pytest.mark.parametrize("road", ROADS)
def test_office_shows_underscore_sequences_as_given(tmp_path, road):
    data = write_by(road, xstring_workbook())
    texts, office_xlsx, requests, info = convert(tmp_path, data, xlsx=True)
    assert requests == []
    assert info["sheets"] == ["S_x0041_", "_x0041_", "A"]
    assert info["values"][0] == [[t] for t in XSTRING_TEXTS] + [["_x0031_-01-01"], [5.0]]
    assert csv_rows(texts[0])[-1] == ["5 _x0041_"]
    # The office's own package escapes sheet names, font names and format codes as ours does.
    ours, theirs = (openpyxl.load_workbook(io.BytesIO(d)) for d in (data, office_xlsx))
    assert ours.sheetnames == theirs.sheetnames == ["S_x005F_x0041_", "_x005F_x0041_", "A"]
    for wb in (ours, theirs):
        ws = wb.worksheets[0]
        assert ws["A1"].font.name == "F_x005F_x0041_"
        assert ws.cell(len(XSTRING_TEXTS) + 2, 1).number_format == '0" _x005F_x0041_"'
    # openpyxl decodes none of the escapes in inline strings: it shows the text as stored, an
    # underscore before each sequence written as its escape.
    stored = [c.value for c in ours.worksheets[0]["A"]][:len(XSTRING_TEXTS) + 1]
    assert stored == ["_x005F_x000D_", "a_x005F_x0041_b", "_x005F_x005F_x005F_x000D_",
                      "x_x005F_x00e9_y_x005F_x004A_", "_X0041_ and _x041_", "_x005F_x0031_-01-01"]


# Characters XML cannot carry, in the places of the escaped-string type: each is written as its
# escape `_xHHHH_` rather than dropped. (text, as stored in the part)
UNCARRIED = [
    ("a\x00b\x07c", "a_x0000_b_x0007_c"),
    ("\x01\x08\x0b\x0c\x0e\x1f", "_x0001__x0008__x000B__x000C__x000E__x001F_"),
    ("x\ufffey\uffffz", "x_xFFFE_y_xFFFF_z"),
    ("\x1b[1mbold\x1b[0m", "_x001B_[1mbold_x001B_[0m"),
    ("_x0007_ \x07", "_x005F_x0007_ _x0007_"),
    ("<\x02&", "&lt;_x0002_&amp;"),
    ("\x00", "_x0000_"),
]
UNCARRIED_NAME = ("Q\x01\uffff", "Q_x0001__xFFFF_")
UNCARRIED_FONT = ("F\x02", "F_x0002_")
UNCARRIED_FORMAT = ('0" \x03"', '0&quot; _x0003_&quot;', '0" _x0003_"')


def uncarried_workbook():
    rows = [{"cells": [s(t)]} for t, _ in UNCARRIED] + [{"cells": [num(5, {"raw": UNCARRIED_FORMAT[0]})]}]
    return {"sheets": [{"name": UNCARRIED_NAME[0], "columns": [{"style": {"font": {"name": UNCARRIED_FONT[0]}}}],
                        "rows": rows}]}


@pytest.mark.parametrize("road", ROADS)
def test_characters_xml_cannot_carry_are_written_as_escapes(road):
    data = write_by(road, uncarried_workbook())
    z = zipfile.ZipFile(io.BytesIO(data))
    sheet = z.read("xl/worksheets/sheet1.xml").decode()
    for i, (_, stored) in enumerate(UNCARRIED, start=1):
        assert f'<c r="A{i}" s="1" t="inlineStr"><is><t xml:space="preserve">{stored}</t></is></c>' in sheet
    assert f'<sheet name="{UNCARRIED_NAME[1]}" sheetId="1" r:id="rId1"/>' in z.read("xl/workbook.xml").decode()
    styles = z.read("xl/styles.xml").decode()
    assert f'<name val="{UNCARRIED_FONT[1]}"/>' in styles
    assert f'<numFmt numFmtId="164" formatCode="{UNCARRIED_FORMAT[1]}"/>' in styles
    # Our reader decodes the escapes: the texts as given.
    grid = json.loads(python_module().parse(data))["sheets"]
    assert grid == [{"name": UNCARRIED_NAME[0], "rows": [[t] for t, _ in UNCARRIED] + [[5.0]]}]
    # openpyxl decodes no escape in inline strings and sheet names: it shows them as an XML
    # parser reads the part.
    wb = openpyxl.load_workbook(io.BytesIO(data))
    assert wb.sheetnames == [UNCARRIED_NAME[1]]
    ws = wb.worksheets[0]
    assert [c.value for c in ws["A"]] == [ET.fromstring(f"<t>{stored}</t>").text for _, stored in UNCARRIED] + [5]
    assert ws["A1"].font.name == UNCARRIED_FONT[1]
    assert ws.cell(len(UNCARRIED) + 1, 1).number_format == UNCARRIED_FORMAT[2]


@pytest.mark.parametrize("road", ROADS)
def test_office_shows_characters_xml_cannot_carry(tmp_path, road):
    texts, _, requests, info = convert(tmp_path, write_by(road, uncarried_workbook()))
    assert requests == []
    assert info["sheets"] == [UNCARRIED_NAME[0]]
    assert info["values"][0] == [[t] for t, _ in UNCARRIED] + [[5.0]]
    assert csv_rows(texts[0])[:len(UNCARRIED)] == [[t] for t, _ in UNCARRIED]
