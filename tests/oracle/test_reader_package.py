"""Containers and workbook structure: what the reader finds in a package, what it ignores,
and the fixed messages of damaged packages. The outputs are checked with Python's csv and
json modules."""
import csv
import io
import json
import struct
import zipfile

import pytest

from support.drivers import read_outcome as read
from support.packages import deflate_raw, package, raw_zip, workbook_parts

BAD_ZIP = "malformed OPC zip container"
BAD_DEFLATE = "malformed DEFLATE stream"
NOT_XLSX = "not an .xlsx (no xl/workbook.xml)"

SIMPLE = [("Sheet1", '<row><c t="inlineStr"><is><t>hello</t></is></c><c><v>2.5</v></c></row>')]
SIMPLE_GRID = {"sheets": [{"name": "Sheet1", "rows": [["hello", 2.5]]}]}


def grid(data):
    status, out, err = read(data, "grid")
    assert status == 0, err
    return json.loads(out)


def error_of(data, form="grid"):
    status, out, err = read(data, form)
    assert status == 1 and out == ""
    return err


def members_of(parts, deflate=False):
    out = []
    for name, body in parts.items():
        raw = body.encode("utf-8") if isinstance(body, str) else body
        out.append({"name": name.encode("utf-8"), "data": deflate_raw(raw) if deflate else raw, "method": 8 if deflate else 0, "size": len(raw)})
    return out


# ---- the container ----


def test_stored_and_deflated_packages_read_the_same():
    parts = workbook_parts(SIMPLE)
    assert grid(package(parts, zipfile.ZIP_STORED)) == SIMPLE_GRID
    assert grid(package(parts, zipfile.ZIP_DEFLATED)) == SIMPLE_GRID
    assert grid(raw_zip(members_of(parts, deflate=True))) == SIMPLE_GRID


def test_comments_after_the_end_record():
    members = members_of(workbook_parts(SIMPLE))
    assert grid(raw_zip(members, comment=b"a plain comment")) == SIMPLE_GRID
    # A comment holding the end record's signature (with nonsense fields after it) must not
    # be taken for the end record.
    fake = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 9, 9, 1234, 99999, 0) + b"tail"
    assert grid(raw_zip(members, comment=fake)) == SIMPLE_GRID
    assert grid(raw_zip(members, comment=b"PK\x05\x06")) == SIMPLE_GRID


@pytest.mark.parametrize(
    "data, message",
    [
        (b"PK" + b"\0" * 19, BAD_ZIP),
        (b"\0" * 22, BAD_ZIP),
        (b"not a zip at all, just some text of sufficient length", BAD_ZIP),
        (struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 0, 0, 0, 0, 0), NOT_XLSX),
        (raw_zip([{"name": b"xl/workbook.xml", "data": b"", "method": 8}]), BAD_DEFLATE),
        (raw_zip([{"name": b"xl/workbook.xml", "data": b"\xff\xff", "method": 8}]), BAD_DEFLATE),
        (raw_zip([{"name": b"word/document.xml", "data": b"<w/>"}]), NOT_XLSX),
        (raw_zip([{"name": b"xl/workbook.xml", "data": b"<workbook/>"}], count=2), BAD_ZIP),
    ],
    ids=["21 bytes", "22 zeros", "text", "empty archive", "empty deflate", "bad deflate", "docx", "count past directory"],
)
def test_damaged_containers(data, message):
    assert error_of(data) == message


def test_unsupported_method_anywhere_fails():
    members = members_of(workbook_parts(SIMPLE)) + [{"name": b"xl/media/image1.png", "data": b"BZh9", "method": 12}]
    assert error_of(raw_zip(members)) == BAD_ZIP
    assert error_of(raw_zip(members), "csv") == BAD_ZIP


def test_records_pointing_outside_the_buffer_fail():
    data = raw_zip(members_of(workbook_parts(SIMPLE)))
    end = len(data) - 22
    (cd_offset,) = struct.unpack_from("<I", data, end + 16)
    def patched(at, fmt, value):
        b = bytearray(data)
        struct.pack_into(fmt, b, at, value)
        return bytes(b)
    assert error_of(patched(end + 16, "<I", len(data))) == BAD_ZIP           # directory past the end
    assert error_of(patched(cd_offset, "<I", 0x12345678)) == BAD_ZIP         # directory signature
    assert error_of(patched(cd_offset + 42, "<I", len(data) - 10)) == BAD_ZIP  # local header past the end
    assert error_of(patched(cd_offset + 20, "<I", len(data))) == BAD_ZIP     # member past the end
    assert error_of(patched(0, "<I", 0)) == BAD_ZIP                          # local signature
    assert error_of(data[:end] + data[end:end + 20]) == BAD_ZIP              # end record cut


def test_checksums_and_declared_sizes_are_not_tested():
    members = members_of(workbook_parts(SIMPLE), deflate=True)
    for m in members:
        m["crc"] = 0x12345678
        m["size"] = 7
    assert grid(raw_zip(members)) == SIMPLE_GRID


def test_first_of_duplicate_names_wins():
    parts = workbook_parts([("First", "")])
    members = members_of(parts)
    second = workbook_parts([("Second", "")])["xl/workbook.xml"].encode()
    members.append({"name": b"xl/workbook.xml", "data": second})
    assert [s["name"] for s in grid(raw_zip(members))["sheets"]] == ["First"]


def test_invalid_utf8_member_name_gets_replacement_character():
    parts = workbook_parts([("S", "")])
    parts["xl/_rels/workbook.xml.rels"] = '<Relationships><Relationship Id="rId1" Target="worksheets/s\ufffd.xml"/></Relationships>'
    members = members_of(parts)
    members.append({"name": b"xl/worksheets/s\xff.xml", "data": b"<sheetData><row><c><v>9</v></c></row></sheetData>"})
    assert grid(raw_zip(members))["sheets"][0]["rows"] == [[9.0]]


def test_directory_member_and_empty_stored_member():
    members = [{"name": b"xl/", "data": b""}] + members_of(workbook_parts(SIMPLE))
    assert grid(raw_zip(members)) == SIMPLE_GRID


# ---- the workbook structure ----


def test_workbook_without_other_parts_lists_sheets_without_rows():
    wb = '<workbook><sheets><sheet name="R&amp;D" sheetId="1" r:id="rId1"/><sheet name="NoId" sheetId="2"/></sheets></workbook>'
    assert grid(package({"xl/workbook.xml": wb})) == {"sheets": [{"name": "R&D", "rows": []}]}


def test_relationship_targets():
    wb = "<workbook><sheets>" + "".join(f'<sheet name="s{i}" r:id="r{i}"/>' for i in range(1, 6)) + "</sheets></workbook>"
    rels = (
        "<Relationships>"
        '<Relationship Id="r1" Target="worksheets/nothing.xml"/>'
        '<Relationship Id="r1" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="r2" Target="/xl/worksheets/sheet2.xml"/>'
        '<Relationship Id="r3" Target="../sheet3.xml"/>'
        '<Relationship Id="r4" Type="x"/>'
        "</Relationships>"
    )
    cell = lambda v: f"<sheetData><row><c><v>{v}</v></c></row></sheetData>"
    data = package(
        {
            "xl/workbook.xml": wb,
            "xl/_rels/workbook.xml.rels": rels,
            "xl/worksheets/sheet1.xml": cell(1),
            "xl/worksheets/sheet2.xml": cell(2),
            "sheet3.xml": cell(3),
        }
    )
    assert [s["rows"] for s in grid(data)["sheets"]] == [[[1.0]], [[2.0]], [], [], []]


def test_shared_strings():
    shared = (
        "<sst><si><t>a</t></si><si/><si><r><t>b</t></r><r><t>c</t></r></si>"
        '<si><t>kanji</t><rPh sb="0" eb="1"><t>kana</t></rPh></si>'
        "<si><t><![CDATA[<raw & text>]]></t></si>"
        "<si><t xml:space=\"preserve\"> x &amp; y </t></si></sst>"
    )
    cells = "".join(f'<c t="s"><v>{i}</v></c>' for i in range(7))
    data = package(workbook_parts([("S", f"<row>{cells}</row>")], shared=shared))
    assert grid(data)["sheets"][0]["rows"] == [["a", "", "bc", "kanji", "<raw & text>", " x & y ", None]]


STYLES = (
    '<styleSheet><numFmts><numFmt numFmtId="164" formatCode="dd/mm/yyyy"/>'
    '<numFmt numFmtId="165" formatCode="#,##0;[Red]-#,##0"/>'
    '<numFmt numFmtId="166" formatCode="&quot;USD&quot; 0.00"/>'
    '<numFmt numFmtId="14" formatCode="0.00"/></numFmts>'
    '<cellStyleXfs><xf numFmtId="14"/></cellStyleXfs>'
    '<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/><xf/></cellXfs>'
    "</styleSheet>"
)


def test_date_flags_from_styles():
    cells = "".join(f'<c s="{i}"><v>45292</v></c>' for i in range(7))
    data = package(workbook_parts([("S", f"<row>{cells}</row>")], styles=STYLES))
    assert grid(data)["sheets"][0]["rows"] == [[45292.0, "2024-01-01", "2024-01-01", 45292.0, 45292.0, 45292.0, 45292.0]]


@pytest.mark.parametrize("flag, want", [("1", "2028-01-02"), ("true", "2028-01-02"), ("0", "2024-01-01"), ("false", "2024-01-01")])
def test_1904_date_system(flag, want):
    data = package(workbook_parts([("S", '<row><c s="1"><v>45292</v></c></row>')], styles=STYLES, workbook_pr=f'<workbookPr date1904="{flag}"/>'))
    assert grid(data)["sheets"][0]["rows"] == [[want]]


# ---- the outputs ----

TRICKY = [
    "plain",
    'say "hi"',
    "a,b",
    "line1\nline2",
    "cr\ronly",
    " padded ",
    "tab\there",
    "semi;colon",
    "é€",
    "",
    "pipe|pipe",
    "back\\slash",
]


def tricky_package():
    # A CR is written as a reference: a literal one is a line end, which XML reads as LF.
    shared = "<sst>" + "".join(
        f"<si><t>{t.replace('&', '&amp;').replace('<', '&lt;').replace(chr(13), '&#13;')}</t></si>" for t in TRICKY) + "</sst>"
    row1 = "".join(f'<c t="s"><v>{i}</v></c>' for i in range(len(TRICKY)))
    row2 = '<c><v>3</v></c><c><v>-2.5</v></c><c><v>1e16</v></c><c><v>1e-7</v></c><c t="b"><v>1</v></c><c r="H2" t="b"><v>0</v></c>'
    return package(workbook_parts([("T", f"<row>{row1}</row><row>{row2}</row><row></row>"), ("U", "")], shared=shared))


def test_csv_reads_back_with_the_csv_module():
    status, out, err = read(tricky_package(), "csv")
    assert status == 0, err
    assert out.endswith("\n")
    rows = list(csv.reader(io.StringIO(out, newline="")))
    assert rows[0] == TRICKY
    assert rows[1] == ["3", "-2.5", "10000000000000000", "0.0000001", "TRUE", "", "", "FALSE"]
    assert rows[2] == []
    assert len(rows) == 3


def test_csv_of_a_named_and_of_an_empty_sheet():
    status, out, _ = read(tricky_package(), "csv", "U")
    assert status == 0 and out == ""


def test_markdown_table():
    status, out, err = read(tricky_package(), "md")
    assert status == 0, err
    lines = out.split("\n")
    assert lines[-1] == "" and len(lines) == 5
    width = len(TRICKY)
    escaped = [t.replace("|", "\\|").replace("\n", " ") for t in TRICKY]
    assert lines[0] == "|" + "".join(f" {t} |" for t in escaped)
    assert lines[1] == "|" + " --- |" * width
    assert lines[2] == "| 3 | -2.5 | 10000000000000000 | 0.0000001 | TRUE |  |  | FALSE |" + "  |" * (width - 8)
    assert lines[3] == "|" + "  |" * width


def test_json_forms_load_with_the_json_module():
    for form in ("grid", "typed"):
        status, out, err = read(tricky_package(), form)
        assert status == 0, err
        doc = json.loads(out)
        assert [s["name"] for s in doc["sheets"]] == ["T", "U"]
    grid_doc = json.loads(read(tricky_package(), "grid")[1])
    assert grid_doc["sheets"][0]["rows"][0] == TRICKY
    assert grid_doc["sheets"][0]["rows"][1] == [3.0, -2.5, 1e16, 1e-7, True, None, None, False]
    assert '"rows":[["plain"' in read(tricky_package(), "grid")[1]
    assert "[3.0,-2.5,1e+16,1e-7,true,null,null,false]" in read(tricky_package(), "grid")[1]
