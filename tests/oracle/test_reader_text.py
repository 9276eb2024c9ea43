"""Cell text as XML and the string type of ECMA-376 define it: literal line ends become LF (a
reference to CR stays CR), and "_xHHHH_" stands for the character U+HHHH, in shared strings and
inline strings, plain and in runs of rich text.

openpyxl and LibreOffice read the same bytes as oracles where they agree with the two
standards: openpyxl on every line end, but it leaves the escapes as written (in shared strings
it decodes only "_x005F_"); LibreOffice on most line ends (it joins a referenced CR LF into one
LF, and shows a tab as another character) and on the escapes of control characters, U+FFFF and
surrogate pairs, while it leaves the escapes of printable characters as written and takes three
digits as an escape too."""
import io
import json
import zipfile

from office.support import convert, needs
from support.drivers import READ, read_outcome as read
from support.packages import rewritten

pytestmark = needs(READ)

# (text as written in the part, the value read, the oracles that read the same)
CASES = [
    ("a\r\nb", "a\nb", {"openpyxl", "office"}),
    ("a\rb", "a\nb", {"openpyxl", "office"}),
    ("a\r\r\nb", "a\n\nb", {"openpyxl", "office"}),
    ("a&#13;b", "a\rb", {"openpyxl", "office"}),
    ("a&#13;&#10;b", "a\r\nb", {"openpyxl"}),
    ("a\r&#10;b", "a\n\nb", {"openpyxl", "office"}),
    ("a\tb\nc", "a\tb\nc", {"openpyxl"}),
    ("_x000D_", "\r", {"office"}),
    ("x_x000d_y", "x\ry", {"office"}),
    ("_x005F_x000D_", "_x000D_", {"office"}),
    ("_x0001__x001F_", "\x01\x1f", {"office"}),
    ("_x0000_", "\x00", {"office"}),
    ("_xFFFF_", "\uffff", {"office"}),
    ("_xD83D__xDE00_", "\U0001F600", {"office"}),
    ("a_x0041_b", "aAb", set()),
    ("_x00E9__x20ac_", "\u00e9\u20ac", set()),
    ("__x0041__", "_A_", set()),
    ("_xD800_", "\ufffd", set()),
    ("_xDE00__xD83D_", "\ufffd\ufffd", set()),
    ("_X000D_", "_X000D_", {"openpyxl", "office"}),
    ("_x004g_", "_x004g_", {"openpyxl", "office"}),
    ("_x000D", "_x000D", {"openpyxl", "office"}),
    ("_x00D_", "_x00D_", {"openpyxl"}),
]

# Where a text stands: a shared string, a run of a rich shared string, an inline string and a
# run of a rich inline string. The rich forms add a second run "|".
PLACES = ["shared", "shared run", "inline", "inline run"]

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
NS_R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def package(texts):
    """One sheet: row i holds texts[i] in each of the PLACES, column by column."""
    shared, rows = [], []
    for i, t in enumerate(texts):
        shared.append("<si><t>%s</t></si>" % t)
        shared.append("<si><r><t>%s</t></r><r><t>|</t></r></si>" % t)
        n = i + 1
        rows.append('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d" t="s"><v>%d</v></c>'
                    '<c r="C%d" t="inlineStr"><is><t>%s</t></is></c>'
                    '<c r="D%d" t="inlineStr"><is><r><t>%s</t></r><r><t>|</t></r></is></c></row>'
                    % (n, n, 2 * i, n, 2 * i + 1, n, t, n, t))
    parts = {
        "[Content_Types].xml":
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/sharedStrings.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml"/>'
            '</Types>',
        "_rels/.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % REL,
        "xl/workbook.xml": '<workbook %s %s><sheets><sheet name="T" sheetId="1" r:id="rId1"/></sheets></workbook>' % (NS, NS_R),
        "xl/_rels/workbook.xml.rels":
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%s/sharedStrings" Target="sharedStrings.xml"/></Relationships>' % (REL, REL),
        "xl/worksheets/sheet1.xml": "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (NS, "".join(rows)),
        "xl/sharedStrings.xml": "<sst %s>%s</sst>" % (NS, "".join(shared)),
    }
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, body in parts.items():
            z.writestr(name, body.encode("utf-8"))
    return out.getvalue()


def wanted(value):
    """The row a case gives: the value in each place, with the second run of the rich ones."""
    return [value, value + "|", value, value + "|"]


def test_our_reader():
    status, out, err = read(package([c[0] for c in CASES]), "grid")
    assert status == 0, err
    rows = json.loads(out)["sheets"][0]["rows"]
    assert rows == [wanted(value) for _, value, _ in CASES]


def test_openpyxl_reads_the_same_where_it_follows_the_standards():
    import openpyxl

    cases = [c for c in CASES if "openpyxl" in c[2]]
    wb = openpyxl.load_workbook(io.BytesIO(package([c[0] for c in cases])))
    rows = [list(r) for r in wb.active.iter_rows(values_only=True)]
    assert rows == [wanted(value) for _, value, _ in cases]


def test_the_office_reads_the_same_where_it_follows_the_standards(tmp_path):
    # The office holds rich text as paragraphs, so a CR in a run comes back as LF there.
    def as_office(row):
        return [v.replace("\r", "\n") if place.endswith("run") else v for v, place in zip(row, PLACES)]

    cases = [c for c in CASES if "office" in c[2]]
    _, _, requests, info = convert(tmp_path, package([c[0] for c in cases]))
    assert requests == []
    assert info["values"][0] == [as_office(wanted(value)) for _, value, _ in cases]


def test_a_cr_read_from_an_escape_reaches_the_text_outputs():
    # Excel writes a CR as _x000D_: CSV quotes the field, Markdown keeps the CR.
    data = package(["a_x000D__x000A_b"])
    assert read(data, "csv")[1] == '"a\r\nb","a\r\nb|","a\r\nb","a\r\nb|"\n'
    assert read(data, "md")[1].split("\n")[0] == "| a\r b | a\r b\\| | a\r b | a\r b\\| |"


# (the runs of one rich string, the value read, whether LibreOffice is an oracle): each run's
# escapes are decoded within it, while the string's UTF-16 code units are those of its runs
# joined, so a surrogate pair split between two runs is the one character it encodes.
# LibreOffice does not survive a lone surrogate, so those cases are ours alone.
SPLIT = [
    (["_xD83D_", "_xDE00_"], "\U0001F600", True),
    (["a_xD83D_", "_xDE00_b"], "a\U0001F600b", True),
    (["_xD83D_", "", "_xDE00_"], "\U0001F600", True),
    (["_xD83D_", "_xDE00__xD83D_", "_xDE00_"], "\U0001F600\U0001F600", True),
    (["_x00", "0D_"], "_x000D_", True),
    (["_x005F_", "x0001_"], "_x0001_", True),
    (["_xD83D_", "x"], "\ufffdx", False),
    (["_xD83D_", "_xD83D_", "_xDE00_"], "\ufffd\U0001F600", False),
    (["_xDE00_", "_xD83D_"], "\ufffd\ufffd", False),
]


def runs_package(strings):
    """Row i holds strings[i] (a list of runs) as a shared string and as an inline string."""
    data = package(["x"])
    shared, rows = [], []
    for i, runs in enumerate(strings):
        rich = "".join("<r><t>%s</t></r>" % r for r in runs)
        shared.append("<si>%s</si>" % rich)
        rows.append('<row r="%d"><c r="A%d" t="s"><v>%d</v></c><c r="B%d" t="inlineStr"><is>%s</is></c></row>'
                    % (i + 1, i + 1, i, i + 1, rich))
    parts = {"xl/worksheets/sheet1.xml": "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (NS, "".join(rows)),
             "xl/sharedStrings.xml": "<sst %s>%s</sst>" % (NS, "".join(shared))}
    return rewritten(data, lambda name, body: parts[name].encode() if name in parts else body)


def test_runs_join_their_code_units():
    status, out, err = read(runs_package([c[0] for c in SPLIT]), "grid")
    assert status == 0, err
    assert json.loads(out)["sheets"][0]["rows"] == [[value, value] for _, value, _ in SPLIT]


def test_the_office_joins_runs_the_same(tmp_path):
    cases = [c for c in SPLIT if c[2]]
    _, _, requests, info = convert(tmp_path, runs_package([c[0] for c in cases]))
    assert requests == []
    assert info["values"][0] == [[value, value] for _, value, _ in cases]
