"""Shared helpers of the office peer tests: the test drivers, the office session, CSV text."""
import csv
import datetime
import io
import os

import pytest

from office import session
# The drivers and their runs, as the office tests name them.
from support import python_module  # noqa: F401
from support.drivers import ENCRYPT, READ, WRITE, encrypt, needs, read, write  # noqa: F401


def office():
    """The session's office; skips only when no office is installed."""
    reason = session.available()
    if reason is not None:
        pytest.skip(reason)
    return session.instance()


def csv_rows(text):
    return list(csv.reader(io.StringIO(text, newline="")))


def convert(tmp_path, data, sheets=(1,), password=None, xlsx=False, name="in.xlsx", import_filter=None):
    """Opens the file bytes `data` in the office and exports it.

    Returns (CSV text per requested 1-based sheet, the office's own .xlsx bytes or None,
    the interaction requests seen while loading, what the office shows of the document: see
    session.Office.convert). Raises session.OfficeError when the file
    does not open."""
    os.makedirs(tmp_path, exist_ok=True)
    src = tmp_path / name
    src.write_bytes(data)
    outputs = [("csv", str(tmp_path / f"csv{n}"), n) for n in sheets]
    if xlsx:
        outputs.append(("xlsx", str(tmp_path / "office.xlsx"), 0))
    requests, info = office().convert(str(src), outputs, password=password, import_filter=import_filter)
    texts = []
    for n in sheets:
        files = os.listdir(tmp_path / f"csv{n}")
        assert len(files) == 1, files
        texts.append((tmp_path / f"csv{n}" / files[0]).read_text(encoding="utf-8"))
    out = (tmp_path / "office.xlsx").read_bytes() if xlsx else None
    return texts, out, requests, info


def peer_value(v):
    """openpyxl's value of a cell as our reader's grid shows it: dates as text, numbers as
    floats."""
    import datetime

    if isinstance(v, datetime.datetime):
        if (v.hour, v.minute, v.second, v.microsecond) == (0, 0, 0, 0):
            return v.strftime("%Y-%m-%d")
        return v.strftime("%Y-%m-%dT%H:%M:%S")
    if isinstance(v, datetime.date):
        return v.strftime("%Y-%m-%d")
    if isinstance(v, datetime.time):
        return "1899-12-30T" + v.strftime("%H:%M:%S")
    if v is None or isinstance(v, (bool, str)):
        return v
    return float(v)


def _trimmed(rows):
    # Our reader does not pad rows and lists only rows that have cell elements; openpyxl pads
    # to the sheet's width and fills gaps with empty rows. Both are compared without trailing
    # empty cells and without empty rows.
    out = []
    for row in rows:
        row = list(row)
        while row and row[-1] is None:
            row.pop()
        if row:
            out.append(row)
    return out


def peer_grid(data):
    """The sheets of `data` as openpyxl reads them (cached values of formulas)."""
    import openpyxl

    wb = openpyxl.load_workbook(io.BytesIO(data), data_only=True)
    return [{"name": ws.title, "rows": _trimmed([peer_value(v) for v in r] for r in ws.iter_rows(values_only=True))}
            for ws in wb.worksheets]


def our_grid(data):
    return [{"name": s["name"], "rows": _trimmed(s["rows"])} for s in read(data, "grid")["sheets"]]


def write_by(road, workbook):
    """Package bytes of `workbook` written on one road: "one-shot" and "stream" through the
    writer driver, "python" through brelvo.write, "python-stream" row by row through
    brelvo.WorkbookWriter."""
    if road == "one-shot":
        return write(workbook)[0]
    if road == "stream":
        return write(workbook, "--stream")[0]
    brelvo = python_module()
    if road == "python":
        return brelvo.write(workbook)
    if road == "python-stream":
        w = brelvo.WorkbookWriter(workbook.get("locale"))
        for sheet in workbook["sheets"]:
            w.start_sheet({k: v for k, v in sheet.items() if k != "rows"})
            for row in sheet.get("rows", []):
                w.write_row(row)
        data, lints = w.finish()
        assert lints == []
        return data
    raise ValueError(road)


ROADS = ["one-shot", "stream", "python", "python-stream"]


def as_office_value(cell):
    """A cell of our reader's typed output as the office holds it: dates as serials, booleans
    as 1 and 0, empty cells as ""."""
    kind, v = cell["type"], cell.get("value")
    if kind == "blank":
        return ""
    if kind == "boolean":
        return float(v)
    if kind == "date":
        # The reader's texts may say 24:00:00 for a serial just short of the next day.
        day, _, time_of_day = v.partition("T")
        days = (datetime.date.fromisoformat(day) - datetime.date(1899, 12, 30)).days
        h, m, sec = (int(x) for x in time_of_day.split(":")) if time_of_day else (0, 0, 0)
        return days + (h * 3600 + m * 60 + sec) / 86400
    return v


def assert_office_values(office_values, typed, sparse=False):
    """The office's cell values (per sheet, rows of its used area) equal our reader's typed
    output. Both are padded to one rectangle, so cells beyond the office's used area must be
    empty on our side and the other way round. With `sparse`, for files whose rows may skip numbers (our reader
    closes such gaps), both sides are compared without empty rows and trailing empty cells."""
    sheets = typed["sheets"]
    assert len(office_values) == len(sheets)
    for sheet, theirs in zip(sheets, office_values):
        ours = [[as_office_value(c) for c in r["cells"]] for r in sheet["rows"]]
        if sparse:
            theirs, ours = _trimmed_office(theirs), _trimmed_office(ours)
        else:
            width = max((len(r) for r in theirs + ours), default=0)
            height = max(len(theirs), len(ours))
            theirs, ours = ([r + [""] * (width - len(r)) for r in g] + [[""] * width] * (height - len(g))
                            for g in (theirs, ours))
        assert len(ours) == len(theirs), sheet["name"]
        for got, want in zip(theirs, ours):
            assert got == pytest.approx(want, abs=0.5 / 86400), (sheet["name"], got, want)


def _trimmed_office(rows):
    out = []
    for row in rows:
        row = list(row)
        while row and row[-1] == "":
            row.pop()
        if row:
            out.append(row)
    return out
