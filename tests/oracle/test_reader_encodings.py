"""Parts in UTF-16, which the package format allows beside UTF-8: workbooks written by
XlsxWriter, openpyxl and our own writer, their XML parts encoded again as UTF-16 (little- and
big-endian, each with its byte-order mark), read back as openpyxl and LibreOffice read them."""
import re

import pytest

from office.support import assert_office_values, convert, needs, read, write
from test_reader_namespaces import OUR_BOOK, reads_as_openpyxl_and_the_source
from test_reader_peers import openpyxl_book, xlsxwriter_book
from support.drivers import READ
from support.packages import rewritten

pytestmark = needs(READ)

SOURCES = {"xlsxwriter": xlsxwriter_book, "openpyxl": openpyxl_book, "ours": lambda: write(OUR_BOOK)[0]}
CODECS = ["utf-16-le", "utf-16-be"]


def in_utf16(data, codec, only=None):
    """`data` with its XML parts (those named in `only`, or all) in UTF-16 after a byte-order
    mark, their declarations saying so."""
    def change(name, body):
        if not name.endswith((".xml", ".rels")) or (only is not None and name not in only):
            return body
        text = re.sub(r'encoding="UTF-8"', 'encoding="UTF-16"', body.decode("utf-8"), flags=re.I)
        return ("\ufeff" + text).encode(codec)

    return rewritten(data, change)


@pytest.fixture(scope="module")
def sources():
    return {name: make() for name, make in SOURCES.items()}


@pytest.mark.parametrize("codec", CODECS)
@pytest.mark.parametrize("source", list(SOURCES))
def test_utf16_parts_read_as_openpyxl_reads_them(sources, source, codec):
    reads_as_openpyxl_and_the_source(in_utf16(sources[source], codec), sources[source])


@pytest.mark.parametrize("codec", CODECS)
def test_utf16_parts_read_as_the_office_reads_them(tmp_path, sources, codec):
    data = in_utf16(sources["ours"], codec)
    _, _, requests, info = convert(tmp_path, data)
    assert requests == []
    typed = read(data, "typed")
    assert info["sheets"] == [s["name"] for s in typed["sheets"]] == ["Ours", "Zwei"]
    assert_office_values(info["values"], typed)


@pytest.mark.parametrize("part", ["xl/workbook.xml", "xl/_rels/workbook.xml.rels", "xl/sharedStrings.xml",
                                  "xl/styles.xml", "xl/worksheets/sheet1.xml"])
def test_each_part_may_be_utf16_alone(sources, part):
    reads_as_openpyxl_and_the_source(in_utf16(sources["xlsxwriter"], "utf-16-le", only={part}), sources["xlsxwriter"])
