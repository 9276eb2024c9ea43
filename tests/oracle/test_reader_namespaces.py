"""Packages whose parts bind SpreadsheetML (transitional or strict) and the relationship
namespaces to prefixes, to the default namespace on inner elements, or to odd names, read
back as the same workbook. Each is one written by XlsxWriter, openpyxl or our own writer,
rewritten part by part; openpyxl reads the rewritten bytes as the oracle, and LibreOffice the
strict ones, which openpyxl does not read. Parts bound to an older SpreadsheetML namespace by
default read as SpreadsheetML too."""
import datetime
import io
import re
import zipfile

import pytest
import xlsxwriter

from office.support import assert_office_values, convert, needs, read, write
from test_reader_peers import expected_from_openpyxl, openpyxl_book, ours, xlsxwriter_book
from support.drivers import READ
from support.packages import rewritten

pytestmark = needs(READ)

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
MAIN_STRICT = "http://purl.oclc.org/ooxml/spreadsheetml/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL_STRICT = "http://purl.oclc.org/ooxml/officeDocument/relationships"

# The parts the reader reads; the others (content types, root relationships, themes) keep
# their form, except for the strict namespaces, which every part gets.
READ_PARTS = re.compile(r"^xl/(workbook\.xml|_rels/workbook\.xml\.rels|sharedStrings\.xml|styles\.xml|worksheets/[^/]+\.xml)$")
TAG = re.compile(r"<[^>]*>")
UNPREFIXED = re.compile(r"^<(/?)([A-Za-z_][\w.\-]*)(?=[\s/>]|$)")


def in_tags(text, fn):
    """`text` with `fn` applied to each tag (text between tags is left alone)."""
    return TAG.sub(lambda m: fn(m.group(0)), text)


def walk(text, fn):
    """`text` with each element tag replaced by fn(tag, depth, kind), kind "start", "end" or
    "empty"; the root element has depth 0."""
    depth = 0

    def one(m):
        nonlocal depth
        t = m.group(0)
        if t.startswith(("<?", "<!")):
            return t
        if t.startswith("</"):
            depth -= 1
            return fn(t, depth, "end")
        if t.endswith("/>"):
            return fn(t, depth, "empty")
        depth += 1
        return fn(t, depth - 1, "start")

    return TAG.sub(one, text)


def with_prefix(tag, prefix):
    return UNPREFIXED.sub(lambda m: "<%s%s:%s" % (m.group(1), prefix, m.group(2)), tag)


def default_namespace(text):
    found = re.findall(r'\sxmlns="([^"]*)"', text)
    assert len(found) == 1, text[:300]
    return found[0]


def prefixed(text, prefix, at=lambda depth: True):
    """Every element whose depth `at` accepts is written with `prefix` for the part's default
    namespace; the default declaration stays only when some elements keep it."""
    uri = default_namespace(text)
    keep_default = not all(at(d) for d in range(64))
    decl = ' xmlns:%s="%s"' % (prefix, uri)
    text = text.replace(' xmlns="%s"' % uri, (' xmlns="%s"' % uri if keep_default else "") + decl, 1)
    return walk(text, lambda t, d, kind: with_prefix(t, prefix) if at(d) else t)


def default_inside(text, prefix):
    """The root element prefixed; the default namespace declared again on each of its children."""
    uri = default_namespace(text)
    text = text.replace(' xmlns="%s"' % uri, ' xmlns:%s="%s"' % (prefix, uri), 1)

    def fn(t, depth, kind):
        if depth == 0:
            return with_prefix(t, prefix)
        if depth == 1 and kind != "end":
            return UNPREFIXED.sub(lambda m: m.group(0) + ' xmlns="%s"' % uri, t, count=1)
        return t

    return walk(text, fn)


def relationships_as(text, prefix):
    """The relationships namespace, and the attributes in it, under another prefix."""
    return in_tags(text, lambda t: re.sub(r"(\s)r:(?=[A-Za-z])", r"\1%s:" % prefix, t).replace(" xmlns:r=", " xmlns:%s=" % prefix))


def strict(text):
    return in_tags(text, lambda t: t.replace(MAIN, MAIN_STRICT).replace(REL, REL_STRICT))


def variant_part(kind, name, text):
    if kind.startswith("strict"):
        text = strict(text)
    if not READ_PARTS.match(name):
        return text
    rels = name.endswith(".rels")
    if kind in ("x", "strict-x"):
        return prefixed(text, "pr" if rels else "x")
    if kind == "odd":
        # The main namespace bound to "r" in the workbook, the relationships to "x".
        if name == "xl/workbook.xml":
            return prefixed(relationships_as(text, "x"), "r")
        return prefixed(text, "rel" if rels else "s-1.\u00e9")
    if kind == "inner":
        return default_inside(text, "p")
    if kind == "mixed":
        return prefixed(text, "m", at=lambda depth: depth % 2 == 0)
    assert kind == "strict", kind
    return text


def rewrite(data, kind):
    return rewritten(data, lambda name, body: variant_part(kind, name, body.decode("utf-8")).encode("utf-8")
                     if name.endswith((".xml", ".rels")) else body)


OUR_BOOK = {"sheets": [
    {"name": "Ours", "rows": [
        {"cells": [{"type": "string", "value": "name"}, {"type": "number", "value": 2.5},
                   {"type": "date", "value": "2024-01-31"}, {"type": "boolean", "value": True},
                   {"type": "currency", "value": 12345, "currency": {"code": "EUR"}}]},
        {"cells": [{"type": "blank"}, {"type": "string", "value": "R&D <x>"}, {"type": "percent", "value": 0.25}]},
    ]},
    {"name": "Zwei", "rows": [{"cells": [{"type": "number", "value": -7}]}]},
]}

SOURCES = {"xlsxwriter": xlsxwriter_book, "openpyxl": openpyxl_book, "ours": lambda: write(OUR_BOOK)[0]}
PREFIXED = ["x", "odd", "inner", "mixed"]
STRICT = ["strict", "strict-x"]


@pytest.fixture(scope="module")
def sources():
    return {name: make() for name, make in SOURCES.items()}


def test_every_variant_rewrites_every_part_it_names(sources):
    # The rewriting is what the test claims: no read part keeps an unprefixed SpreadsheetML
    # element where the variant prefixes them all, and the strict ones name no transitional
    # namespace at all.
    data = rewrite(sources["xlsxwriter"], "x")
    z = zipfile.ZipFile(io.BytesIO(data))
    for name in z.namelist():
        if READ_PARTS.match(name):
            tags = [t for t in TAG.findall(z.read(name).decode()) if not t.startswith(("<?", "<!"))]
            assert tags and all(re.match(r"</?(x|pr):", t) for t in tags), name
    data = rewrite(sources["openpyxl"], "strict-x")
    z = zipfile.ZipFile(io.BytesIO(data))
    for name in z.namelist():
        assert b"schemas.openxmlformats.org/spreadsheetml" not in z.read(name), name
        assert b"schemas.openxmlformats.org/officeDocument/2006/relationships\"" not in z.read(name), name
    workbook = zipfile.ZipFile(io.BytesIO(rewrite(sources["ours"], "odd"))).read("xl/workbook.xml").decode()
    assert '<r:sheet name="Ours"' in workbook and ' x:id="rId' in workbook and ' r:id=' not in workbook


def reads_as_openpyxl_and_the_source(data, source):
    """Our reading of the rewritten `data` is openpyxl's and that of the package it came from,
    and holds cells."""
    got = ours(data)
    assert got == expected_from_openpyxl(data)
    assert got == ours(source)
    assert got["sheets"] and any(s["rows"] for s in got["sheets"])


@pytest.mark.parametrize("kind", PREFIXED)
@pytest.mark.parametrize("source", list(SOURCES))
def test_prefixed_parts_read_as_openpyxl_reads_them(sources, source, kind):
    reads_as_openpyxl_and_the_source(rewrite(sources[source], kind), sources[source])


@pytest.mark.parametrize("source", list(SOURCES))
def test_strict_parts_read_as_the_transitional_ones(sources, source):
    for kind in STRICT:
        assert ours(rewrite(sources[source], kind)) == ours(sources[source]), kind


@pytest.mark.parametrize("kind", STRICT)
@pytest.mark.parametrize("source", ["ours", "xlsxwriter-report"])
def test_strict_parts_read_as_the_office_reads_them(tmp_path, sources, source, kind):
    # Books without formulas (which the office computes afresh) and without dates before
    # March 1900 (which it counts differently).
    data = rewrite(sources[source] if source in sources else wide_book(300), kind)
    _, _, requests, info = convert(tmp_path, data)
    assert requests == []
    typed = read(data, "typed")
    assert info["sheets"] == [s["name"] for s in typed["sheets"]]
    assert_office_values(info["values"], typed, sparse=True)


def wide_book(rows=4253):
    """With 4,253 rows 68,048 cells in the shape of a producer's report: strings (shared), numbers in several
    formats, dates and booleans, with a header row."""
    out = io.BytesIO()
    wb = xlsxwriter.Workbook(out, {"in_memory": True})
    ws = wb.add_worksheet("Report")
    fmts = [wb.add_format({"num_format": f}) for f in ("yyyy-mm-dd", "#,##0.00", "0.0%", "hh:mm", "General")]
    ws.write_row(0, 0, ["col%d" % c for c in range(16)])
    base = datetime.datetime(2023, 1, 1)
    for r in range(1, rows):
        for c in range(16):
            k = (r + c) % 6
            if k == 0:
                ws.write_string(r, c, "item %d/%d" % (r % 97, c))
            elif k == 1:
                ws.write_number(r, c, r * 1.25 - c, fmts[1])
            elif k == 2:
                ws.write_datetime(r, c, base + datetime.timedelta(days=r % 400), fmts[0])
            elif k == 3:
                ws.write_boolean(r, c, r % 3 == 0)
            elif k == 4:
                ws.write_number(r, c, (r % 100) / 100, fmts[2])
            else:
                ws.write_number(r, c, r * 31 + c)
    wb.close()
    return out.getvalue()


def test_a_large_prefixed_workbook_is_read_whole():
    data = rewrite(wide_book(), "x")
    got = ours(data)
    assert [s["name"] for s in got["sheets"]] == ["Report"]
    assert sum(len(r) for r in got["sheets"][0]["rows"]) == 68048
    assert got == expected_from_openpyxl(data)


# ---- scoping, in hand-written parts of a package that openpyxl also reads ----

def base_package():
    import openpyxl

    wb = openpyxl.Workbook()
    wb.active.title = "S"
    wb.active["A1"] = "placeholder"
    out = io.BytesIO()
    wb.save(out)
    return out.getvalue()


def replaced(data, parts):
    return rewritten(data, lambda name, body: parts.get(name, body))


def cell(ref, value, prefix=""):
    p = prefix + ":" if prefix else ""
    return '<%sc r="%s"><%sv>%s</%sv></%sc>' % (p, ref, p, value, p, p)


SCOPES = [
    ("a prefix rebound on an inner element, restored after it",
     '<x:worksheet xmlns:x="%s"><x:sheetData><x:row r="1">%s</x:row>'
     '<x:row r="2" xmlns:x="urn:other">%s</x:row><x:row r="3">%s</x:row></x:sheetData></x:worksheet>'
     % (MAIN, cell("A1", 1, "x"), cell("A2", 2, "x"), cell("A3", 3, "x")), [[1.0], [3.0]]),
    ("bound to the main namespace only on the element that needs it",
     '<a:worksheet xmlns:a="%s"><a:sheetData><row xmlns="%s" r="1">%s</row>'
     '<b:row xmlns:b="%s" r="2">%s</b:row></a:sheetData></a:worksheet>'
     % (MAIN, MAIN, cell("A1", 1), MAIN, cell("A2", 2, "b")), [[1.0], [2.0]]),
    ("the default namespace undeclared with xmlns=\"\"",
     '<worksheet xmlns="%s"><sheetData><row r="1">%s</row><row r="2" xmlns="">%s</row><row r="3">%s</row>'
     '</sheetData></worksheet>' % (MAIN, cell("A1", 1), cell("A2", 2), cell("A3", 3)), [[1.0], [3.0]]),
    ("a declaration after the attributes, on the element it names",
     '<s:worksheet xmlns:s="%s"><s:sheetData><s:row r="1"><s:c r="B1" t="b" xmlns:s="%s"><s:v>1</s:v></s:c></s:row>'
     '</s:sheetData></s:worksheet>' % (MAIN, MAIN), [[None, True]]),
    ("cells of another namespace between the sheet's own",
     '<worksheet xmlns="%s" xmlns:o="urn:other"><sheetData><row r="1">%s<o:c r="B1"><o:v>9</o:v></o:c>%s</row>'
     '</sheetData></worksheet>' % (MAIN, cell("A1", 1), cell("C1", 3)), [[1.0, None, 3.0]]),
]


@pytest.mark.parametrize("sheet, want", [c[1:] for c in SCOPES], ids=[c[0] for c in SCOPES])
def test_scoping_of_declarations_as_openpyxl_reads_it(sheet, want):
    data = replaced(base_package(), {"xl/worksheets/sheet1.xml": sheet})
    assert ours(data) == expected_from_openpyxl(data)
    assert ours(data)["sheets"][0]["rows"] == want


def test_relationship_ids_by_namespace_as_openpyxl_reads_them():
    # Two sheets, each naming its part through another prefix of the relationships namespace,
    # declared on the sheet element itself.
    data = base_package()
    z = zipfile.ZipFile(io.BytesIO(data))
    sheet = z.read("xl/worksheets/sheet1.xml")
    wb = ('<w:workbook xmlns:w="%s"><w:sheets>'
          '<w:sheet xmlns:a="%s" name="One" sheetId="1" a:id="rId1"/>'
          '<w:sheet xmlns:b="%s" name="Two" sheetId="2" b:id="rId9"/>'
          '</w:sheets></w:workbook>' % (MAIN, REL, REL))
    rels = z.read("xl/_rels/workbook.xml.rels").decode().replace(
        "</Relationships>", '<Relationship Id="rId9" Type="%s/worksheet" Target="worksheets/sheet9.xml"/></Relationships>' % REL)
    types = z.read("[Content_Types].xml").decode().replace(
        "</Types>", '<Override PartName="/xl/worksheets/sheet9.xml" '
                    'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>')
    data = replaced(data, {"xl/workbook.xml": wb, "xl/_rels/workbook.xml.rels": rels, "[Content_Types].xml": types})
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as zz:
        for name in zipfile.ZipFile(io.BytesIO(data)).namelist():
            zz.writestr(name, zipfile.ZipFile(io.BytesIO(data)).read(name))
        zz.writestr("xl/worksheets/sheet9.xml", sheet.replace(b"placeholder", b"second"))
    data = out.getvalue()
    got = ours(data)
    assert got == expected_from_openpyxl(data)
    assert [s["name"] for s in got["sheets"]] == ["One", "Two"]
    assert got["sheets"][1]["rows"] == [["second"]]


# ---- an older SpreadsheetML namespace, bound as the default by pre-standard producers ----

OLDER = "http://schemas.microsoft.com/office/excel/2006/2"


def in_older_namespace(data, parts):
    """`data` with the main namespace replaced by the older one in the parts matching `parts`."""
    def change(name, body):
        if not re.match(parts, name):
            return body
        assert MAIN.encode() in body, name
        return body.replace(MAIN.encode(), OLDER.encode())

    return rewritten(data, change)


@pytest.mark.parametrize("parts", [r"xl/workbook\.xml$", r"xl/(workbook|styles)\.xml$"])
@pytest.mark.parametrize("source", list(SOURCES))
def test_a_workbook_in_an_older_namespace_reads_as_openpyxl_reads_it(sources, source, parts):
    reads_as_openpyxl_and_the_source(in_older_namespace(sources[source], parts), sources[source])


@pytest.mark.parametrize("source", list(SOURCES))
def test_every_part_in_an_older_namespace_reads_as_spreadsheetml(sources, source):
    # openpyxl lists the sheets of such a workbook (and reads no cells from sheets in that
    # namespace, nor from the shared strings of XlsxWriter); our reader takes each part's own
    # root namespace as its vocabulary, and so reads the same as from the standard namespace.
    data = in_older_namespace(sources[source], r"xl/(workbook|styles|sharedStrings|worksheets/[^/]+)\.xml$")
    got = ours(data)
    assert got == ours(sources[source])
    import openpyxl

    assert [s["name"] for s in got["sheets"]] == openpyxl.load_workbook(io.BytesIO(data)).sheetnames
