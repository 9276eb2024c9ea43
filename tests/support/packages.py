"""Packages built by hand for the reader's tests: archives by zipfile or field by field,
workbook parts, raw DEFLATE streams and the reader's size budget."""
import io
import struct
import zipfile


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
