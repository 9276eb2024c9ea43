"""The written package as independent tools see it: ZIP layout and CRCs, well-formed parts."""
import io
import os
import shutil
import struct
import subprocess
import zipfile
import zlib

import pytest

from support.drivers import WRITE as DRIVER, write_outcome as write

pytestmark = pytest.mark.skipif(not os.path.exists(DRIVER), reason="driver not built")

FIXED = [
    "[Content_Types].xml",
    "_rels/.rels",
    "docProps/core.xml",
    "docProps/app.xml",
    "xl/workbook.xml",
    "xl/_rels/workbook.xml.rels",
    "xl/styles.xml",
]

RICH = {
    "locale": "de-DE",
    "sheets": [
        {
            "name": "Umsätze & Co",
            "columns": [{"width": 20, "style": {"fill": "#ffeeaa"}}, {"outlineLevel": 1}, {"width": 300}],
            "freeze": {"rows": 1},
            "outline": {"columnsCollapsed": True},
            "merges": ["A20:C20", "A20:C20"],
            "rows": [
                {"cells": [{"type": "string", "value": "Name <x>"}, {"type": "string", "value": "Wert"}]},
                *[
                    {
                        "cells": [
                            {"type": "string", "value": f"n{i}\u00e9\u2603"},
                            {"type": "number", "value": i * 1.5, "format": {"decimals": 2}},
                            {"type": "currency", "value": i * 1234, "currency": {"code": "EUR"}},
                            {"type": "percent", "value": i / 100, "decimals": 1},
                            {"type": "date", "value": "2024-02-%02d" % (1 + i % 29)},
                            {"type": "boolean", "value": i % 2 == 0},
                            {"type": "blank", "style": {"border": {"top": {"style": "thin", "color": "#ff0000"}}}},
                        ],
                        "outlineLevel": i % 3,
                        "height": 18.5 if i % 4 == 0 else None,
                    }
                    for i in range(1, 30)
                ],
                {"cells": [{"type": "string", "value": "Summe"}, {"type": "number", "value": 99}], "isTotal": True},
            ],
        },
        {"name": "Leer"},
        {"name": "'quoted\"", "rows": [{"cells": [{"type": "number", "value": 1e-7}]}]},
    ],
}


def members(data):
    z = zipfile.ZipFile(io.BytesIO(data))
    return z, z.infolist()


def test_member_order_and_stored_crcs():
    data, lints, err, rc = write(RICH, "--title", "Q1", "--company", "")
    assert rc == 0, err
    z, infos = members(data)
    assert [i.filename for i in infos] == FIXED + ["xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml"]
    assert z.testzip() is None
    for info in infos:
        assert info.compress_type == zipfile.ZIP_STORED
        assert info.date_time == (1980, 1, 1, 0, 0, 0)
        assert info.extra == b""
        assert info.comment == b""
        body = z.read(info)
        assert zlib.crc32(body) == info.CRC
        assert info.file_size == info.compress_size == len(body)
    # The end record counts every member, and nothing follows it.
    eocd = data[-22:]
    sig, _, _, n_disk, n_total, cd_size, cd_off, comment = struct.unpack("<IHHHHIIH", eocd)
    assert sig == 0x06054B50 and n_disk == n_total == len(infos) and comment == 0
    assert cd_off + cd_size == len(data) - 22


def test_every_part_is_well_formed_xml(tmp_path):
    xmllint = shutil.which("xmllint")
    if not xmllint:
        pytest.skip("xmllint missing")
    data, _, err, rc = write(RICH, "--title", "a<b", "--author", "&", "--subject", "\"'")
    assert rc == 0, err
    z, infos = members(data)
    for info in infos:
        body = z.read(info)
        assert body.startswith(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n')
        assert body.count(b"\n") == 1
        path = tmp_path / "part.xml"
        path.write_bytes(body)
        proc = subprocess.run([xmllint, "--noout", str(path)], capture_output=True)
        assert proc.returncode == 0, (info.filename, proc.stderr)


def test_deterministic_and_streaming_gives_the_same_bytes():
    a, lints_a, err, rc = write(RICH)
    assert rc == 0, err
    b, _, _, _ = write(RICH)
    s, lints_s, err_s, rc_s = write(RICH, "--stream")
    assert rc_s == 0, err_s
    assert a == b == s
    # Same lints, in the streaming order (rows first within a sheet).
    assert sorted(lints_a) == sorted(lints_s)
    assert lints_a == [
        "ClampedColumnWidth: column width 300 clamped to 255",
        "DroppedDuplicateMerge: duplicate merge A20:C20 dropped",
    ]


def test_twelve_sheets_numbered_in_order():
    wb = {"sheets": [{"name": f"S{i}", "rows": [{"cells": [{"type": "number", "value": i}]}]} for i in range(1, 13)]}
    data, _, err, rc = write(wb)
    assert rc == 0, err
    z, infos = members(data)
    assert [i.filename for i in infos][7:] == [f"xl/worksheets/sheet{i}.xml" for i in range(1, 13)]
    rels = z.read("xl/_rels/workbook.xml.rels").decode()
    assert 'Id="rId13" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles"' in rels


def test_sheet_of_several_chunks_checks_out():
    # Large enough that the sheet's body is stored as several pieces.
    rows = [{"cells": [{"type": "number", "value": i * 0.5}, {"type": "string", "value": f"r{i}"},
                       {"type": "boolean", "value": i % 3 == 0}]} for i in range(120000)]
    wb = {"sheets": [{"name": "Big", "rows": rows}]}
    data, _, err, rc = write(wb)
    assert rc == 0, err
    streamed, _, err, rc = write(wb, "--stream")
    assert rc == 0, err
    assert data == streamed
    z, infos = members(data)
    assert z.testzip() is None
    sheet = z.read("xl/worksheets/sheet1.xml")
    assert len(sheet) > 9 * 1024 * 1024
    assert zlib.crc32(sheet) == z.getinfo("xl/worksheets/sheet1.xml").CRC
    assert sheet.endswith(b'<row r="120000"><c r="A120000"><v>59999.5</v></c><c r="B120000" t="inlineStr"><is>'
                          b'<t xml:space="preserve">r119999</t></is></c><c r="C120000" t="b"><v>0</v></c></row>'
                          b'</sheetData></worksheet>')
