"""Packages built by hand for the reader's tests: archives by zipfile or field by field,
workbook parts, raw DEFLATE streams and the reader's size budget."""
import io
import struct
import zipfile
from xml.sax.saxutils import escape, quoteattr

# The reader's fixed messages of packages it cannot read.
READ_ERRORS = {
    "malformed DEFLATE stream",
    "malformed OPC zip container",
    "not an .xlsx (no xl/workbook.xml)",
    "package exceeds the reader's size budget",
}

CONTENT_TYPES = (
    '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/></Types>'
)


def package(parts, compression=zipfile.ZIP_DEFLATED):
    """A ZIP archive of the given {name: text or bytes} members, in order."""
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", compression) as z:
        for name, body in parts.items():
            z.writestr(name, body.encode("utf-8") if isinstance(body, str) else body)
    return b.getvalue()


def workbook_parts(sheets, shared=None, styles=None, workbook_pr=""):
    """Minimal package parts: `sheets` is a list of (name, sheetData inner XML)."""
    wb = ['<workbook xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">', workbook_pr, "<sheets>"]
    rels = ["<Relationships>"]
    parts = {"[Content_Types].xml": CONTENT_TYPES}
    for i, (name, data) in enumerate(sheets, 1):
        wb.append(f'<sheet name="{name}" sheetId="{i}" r:id="rId{i}"/>')
        rels.append(f'<Relationship Id="rId{i}" Target="worksheets/sheet{i}.xml"/>')
        parts[f"xl/worksheets/sheet{i}.xml"] = f"<worksheet><sheetData>{data}</sheetData></worksheet>"
    wb.append("</sheets></workbook>")
    rels.append("</Relationships>")
    parts["xl/workbook.xml"] = "".join(wb)
    parts["xl/_rels/workbook.xml.rels"] = "".join(rels)
    if shared is not None:
        parts["xl/sharedStrings.xml"] = shared
    if styles is not None:
        parts["xl/styles.xml"] = styles
    return parts


def rewritten(data, change):
    """A deflated copy of the archive `data` in which each member's bytes are
    change(name, bytes)."""
    src = zipfile.ZipFile(io.BytesIO(data))
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name in src.namelist():
            z.writestr(name, change(name, src.read(name)))
    return out.getvalue()


def raw_zip(members, comment=b"", count=None):
    """A ZIP archive built field by field, for containers zipfile will not write.

    `members` holds dicts with `name` (bytes), `data` (the member bytes as stored), and
    optionally `method` (default 0), `crc`, `size` (declared uncompressed size) and
    `offset` (point the directory record at another member's local header, by index)."""
    import zlib as _zlib

    body, central, offsets, crcs = [], [], [], []
    at = 0
    for m in members:
        # A record aimed at another member's local header writes no local header of its own.
        name, data, method = m["name"], m["data"], m.get("method", 0)
        crc = m.get("crc")
        if crc is None:
            crc = crcs[m["offset"]] if "offset" in m else _zlib.crc32(data)
        crcs.append(crc)
        offsets.append(at)
        if "offset" in m:
            continue
        size = m.get("size", len(data))
        local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, len(data), size, len(name), 0) + name
        body += [local, data]
        at += len(local) + len(data)
    for i, m in enumerate(members):
        name, data, method = m["name"], m["data"], m.get("method", 0)
        crc = crcs[i]
        size = m.get("size", len(data))
        off = offsets[m.get("offset", i)]
        central.append(struct.pack(
            "<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, method, 0, 0x21, crc, len(data), size, len(name), 0, 0, 0, 0, 0, off
        ) + name)
    body, central = b"".join(body), b"".join(central)
    n = len(members) if count is None else count
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, n, n, len(central), len(body), len(comment))
    return body + central + end + comment


def deflate_raw(data, level=6):
    import zlib as _zlib

    c = _zlib.compressobj(level, _zlib.DEFLATED, -15)
    return c.compress(data) + c.flush()


def budget_of(data):
    """The decompressed bytes the reader allows a package of this size to yield."""
    return min(32 * 2**20 + 128 * len(data), 2048 * 2**20 + len(data))


def zero_members(count, declared):
    """A workbook and `count` deflated members of 1 MiB of zeros each, every one declaring
    `declared` bytes of content (its true size when None)."""
    zeros = deflate_raw(b"\0" * 2**20, 9)
    head = [{"name": n.encode(), "data": b.encode()} for n, b in workbook_parts([("S", "")]).items()]
    return raw_zip(head + [{"name": b"xl/media/z%05d.bin" % i, "data": zeros, "method": 8,
                            "size": 2**20 if declared is None else declared} for i in range(count)])


# ---- Packages of named sheets, part by part, with the styles of four cell formats ----

NS = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
NS_R = 'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'

# cellXfs: 0 plain, 1 built-in date 14, 2 custom date-time 164, 3 the red-negative code 165.
STYLES = (
    '<styleSheet %s><numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy-mm-dd hh:mm:ss"/>'
    '<numFmt numFmtId="165" formatCode="#,##0;[Red]-#,##0"/></numFmts>'
    '<cellXfs count="4"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>'
    '</cellXfs></styleSheet>' % NS
)


def sheets_package(sheets, shared=None, styles=STYLES, deflate=False):
    """A minimal package: `sheets` is a list of (name, sheetData inner XML)."""
    entries = {}
    wb = "".join('<sheet name=%s sheetId="%d" r:id="rId%d"/>' % (quoteattr(name), i + 1, i + 1)
                 for i, (name, _) in enumerate(sheets))
    entries["xl/workbook.xml"] = "<workbook %s %s><sheets>%s</sheets></workbook>" % (NS, NS_R, wb)
    rels = "".join('<Relationship Id="rId%d" Type="worksheet" Target="worksheets/sheet%d.xml"/>' % (i + 1, i + 1)
                   for i in range(len(sheets)))
    entries["xl/_rels/workbook.xml.rels"] = "<Relationships>%s</Relationships>" % rels
    for i, (_, data) in enumerate(sheets):
        entries["xl/worksheets/sheet%d.xml" % (i + 1)] = "<worksheet %s><sheetData>%s</sheetData></worksheet>" % (NS, data)
    if shared is not None:
        entries["xl/sharedStrings.xml"] = "<sst %s>%s</sst>" % (
            NS, "".join("<si><t>%s</t></si>" % escape(s, {"\r": "&#13;"}) for s in shared))
    if styles is not None:
        entries["xl/styles.xml"] = styles
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED) as z:
        for name, text in entries.items():
            z.writestr(name, text.encode("utf-8") if isinstance(text, str) else text)
    return out.getvalue()


def inline(ref, text):
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, escape(text))


def num(ref, value, style=None):
    s = "" if style is None else ' s="%d"' % style
    return '<c r="%s"%s><v>%s</v></c>' % (ref, s, value)


def row(*cells):
    return "<row>%s</row>" % "".join(cells)


# Sheet "Data": Region, a gap, 2.5 / TRUE, the date 2024-01-31; sheet "Other": x.
MIXED = sheets_package([
    ("Data", row(inline("A1", "Region"), num("C1", "2.5")) +
             row('<c r="A2" t="b"><v>1</v></c>', num("B2", "45322", style=1))),
    ("Other", row(inline("A1", "x"))),
])
