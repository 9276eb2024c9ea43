"""The writer's XML escapes and styles part, checked by independent XML parsers."""
import io
import os
import re
import subprocess
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

BUILD = os.environ.get("BRELVO_BUILD", "build")


def run(driver, data=b"", *flags):
    path = os.path.join(BUILD, "tests", driver)
    if not os.path.exists(path):
        pytest.skip(f"{driver} not built")
    return subprocess.run([path, *flags], input=data, capture_output=True, check=True)


def expected_after_drop(text):
    keep = []
    for ch in text:
        o = ord(ch)
        if o < 0x20 and ch not in "\t\n\r":
            continue
        if o in (0xFFFE, 0xFFFF):
            continue
        keep.append(ch)
    return "".join(keep)


CASES = [
    "plain",
    "a<b & 'c' \"d\" >",
    "line1\nline2\r\nline3\rend",
    "\ttabbed\t",
    "ctl\x00\x01\x0b\x1f gone",
    "del\x7f é € 😀",
    "non\ufffe\uffffchars\ufffd",
    "  leading and trailing  ",
    "&amp; &#13; ]]>",
]


@pytest.mark.parametrize("text", CASES)
def test_escape_round_trips_through_a_parser(text):
    out = run("xml_escape_driver", text.encode("utf-8")).stdout
    root = ET.fromstring(out)
    want = expected_after_drop(text)
    assert root.get("a") == want
    assert (root.text or "") == want


def decode_xstring(text):
    """ECMA-376's escaped-string type as a reader decodes it: each `_xHHHH_`, left to right,
    is the character U+HHHH (so `_x005F_` is an underscore)."""
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


XSTRING_CASES = [
    ("_x000D_", "_x005F_x000D_"),
    ("a_x0041_b", "a_x005F_x0041_b"),
    ("_x005F_x000D_", "_x005F_x005F_x005F_x000D_"),
    ("_x00e9__x00E9_", "_x005F_x00e9__x005F_x00E9_"),
    ("_x004a_x0041_", "_x005F_x004a_x005F_x0041_"),
    # Not escapes of the type: left as they are.
    ("_X0041_ _x041_ _x00411_ _x00G1_ _x0041 x0041_ __ _", "_X0041_ _x041_ _x00411_ _x00G1_ _x0041 x0041_ __ _"),
    ("_x<041_", "_x<041_"),
    # Characters XML cannot carry are escapes of the type, four upper-case digits.
    ("a\x00b\x07c\x1f", "a_x0000_b_x0007_c_x001F_"),
    ("\x0b\x0c\ufffe\uffff", "_x000B__x000C__xFFFE__xFFFF_"),
    ("_x0001_\x01", "_x005F_x0001__x0001_"),
]


@pytest.mark.parametrize("text, stored", XSTRING_CASES)
def test_xstring_escape_of_underscores(text, stored):
    # `stored` is the text as an XML parser reads it from the part.
    root = ET.fromstring(run("xml_escape_driver", text.encode("utf-8"), "--xstring").stdout)
    assert root.get("a") == stored and root.text == stored
    assert decode_xstring(stored) == text
    # The plain escapes leave underscores alone (and drop what XML cannot carry).
    plain = ET.fromstring(run("xml_escape_driver", text.encode("utf-8")).stdout)
    assert plain.get("a") == expected_after_drop(text) and (plain.text or "") == expected_after_drop(text)


@settings(max_examples=300, deadline=None)
@given(st.text(alphabet="_xX0123456789aAfFgG<&\r\t\x01\x00\x1f\uffffé", max_size=40))
def test_xstring_escape_reads_back_as_given(text):
    # Nothing is dropped: what XML cannot carry is an escape of the type.
    root = ET.fromstring(run("xml_escape_driver", text.encode("utf-8"), "--xstring").stdout)
    assert decode_xstring(root.get("a")) == text
    assert decode_xstring(root.text or "") == text


def test_escape_round_trips_with_xmllint():
    text = "x\r\ny\tz\n<&>'\""
    out = run("xml_escape_driver", text.encode("utf-8")).stdout
    res = subprocess.run(["xmllint", "--noout", "-"], input=out, capture_output=True)
    assert res.returncode == 0, res.stderr


def minimal_package(styles_xml, cells):
    """A package with one sheet whose cells carry the given style indices."""
    ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    rows = "".join(
        f'<row r="{i + 1}"><c r="A{i + 1}" s="{xf}"><v>-1234.5</v></c></row>'
        for i, xf in enumerate(cells)
    )
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        z.writestr(
            "[Content_Types].xml",
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>'
            "</Types>",
        )
        z.writestr(
            "_rels/.rels",
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rel}/officeDocument" Target="xl/workbook.xml"/>'
            "</Relationships>",
        )
        z.writestr(
            "xl/workbook.xml",
            f'<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="{ns}" xmlns:r="{rel}">'
            '<sheets><sheet name="S" sheetId="1" r:id="rId1"/></sheets></workbook>',
        )
        z.writestr(
            "xl/_rels/workbook.xml.rels",
            '<?xml version="1.0" encoding="UTF-8"?>'
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            f'<Relationship Id="rId1" Type="{rel}/worksheet" Target="worksheets/sheet1.xml"/>'
            f'<Relationship Id="rId2" Type="{rel}/styles" Target="styles.xml"/>'
            "</Relationships>",
        )
        z.writestr(
            "xl/worksheets/sheet1.xml",
            f'<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="{ns}"><sheetData>{rows}</sheetData></worksheet>',
        )
        z.writestr("xl/styles.xml", styles_xml)
    return buf.getvalue()


def test_styles_part_reads_back_in_openpyxl():
    res = run("styles_driver")
    styles = res.stdout
    xfs = dict(line.split() for line in res.stderr.decode().splitlines())
    subprocess.run(["xmllint", "--noout", "-"], input=styles, check=True)
    names = ["bold", "fill", "boxed", "eur", "quoted", "number", "date"]
    wb = openpyxl.load_workbook(io.BytesIO(minimal_package(styles, [int(xfs[n]) for n in names])))
    ws = wb.active
    cell = {n: ws.cell(row=i + 1, column=1) for i, n in enumerate(names)}

    f = cell["bold"].font
    assert f.b and f.i and f.sz == 14.5 and f.name == 'A&B "Sans"'
    assert f.color.rgb == "FF1A2B3C"

    fill = cell["fill"].fill
    assert fill.fill_type == "solid" and fill.fgColor.rgb == "FFFF0000"
    assert cell["fill"].number_format == "0.00%"

    boxed = cell["boxed"]
    assert boxed.border.left.style == "thin" and boxed.border.left.color.rgb == "FF000000"
    assert boxed.border.top.style == "double" and boxed.border.top.color.rgb == "FF0000FF"
    assert boxed.border.right.style is None
    assert boxed.alignment.horizontal == "center" and boxed.alignment.vertical == "center"
    assert boxed.alignment.wrap_text
    assert boxed.number_format == "0.0%"

    assert cell["eur"].number_format == '#,##0.00"€";[Red]-#,##0.00"€"'
    assert cell["quoted"].number_format == '"A"\\""B"#,##0;("A"\\""B"#,##0)'
    assert cell["number"].number_format == "#,##0.000"
    assert cell["date"].number_format == "mm-dd-yy"
