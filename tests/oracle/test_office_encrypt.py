"""Password-protected output opened by LibreOffice exactly as written: with the password it
shows the same cells as the unencrypted package; with a wrong password, or none, it asks for
one and does not open.

The office reads compound files of version 3 (512-byte sectors) only; the same two streams in
a version-4 container (4096-byte sectors) are refused before any password is asked for, which
tells a password request apart from a refusal of the container."""
import io
import json
import subprocess

import olefile
import pytest

from office import cfb
from office.session import OfficeError
from office.support import ENCRYPT, WRITE, convert, encrypt, needs, python_module, write

pytestmark = needs(WRITE, ENCRYPT)


def book(rows):
    return {"sheets": [
        {"name": "Data", "columns": [{"width": 14}, {"width": 12}], "freeze": {"rows": 1},
         "rows": [{"cells": [{"type": "string", "value": "Item"}, {"type": "string", "value": "Price"},
                             {"type": "string", "value": "When"}]}] + rows},
        {"name": "Notes", "rows": [{"cells": [{"type": "string", "value": "second sheet"}]}]},
    ]}


def item(i):
    return {"cells": [
        {"type": "string", "value": f"item {i}"},
        {"type": "currency", "value": 1999 + i, "currency": {"code": "USD"}},
        {"type": "date", "value": 45306 + i},
    ]}


def long_item(i):
    row = item(i)
    row["cells"][0]["value"] += " " + "abcdefghij" * 800
    return row


# (case id, rows, password)
CASES = [
    ("small", [item(1)], "secret"),
    ("three-segments", [item(i) for i in range(400)], "pässwörd \U0001F511"),
    ("long-password", [item(2)], "x" * 255),
    # About 16 MB: the FAT needs more sectors than the header and one DIFAT sector list.
    ("difat-chain", [long_item(i) for i in range(2000)], "secret"),
]


def plain_csv(tmp_path, data):
    texts, _, requests, _ = convert(tmp_path / "plain", data, sheets=(1, 2))
    assert requests == []
    return texts


@pytest.mark.parametrize("case, rows, password", CASES, ids=[c[0] for c in CASES])
def test_file_as_written_opens(tmp_path, case, rows, password):
    data, _ = write(book(rows))
    if case == "three-segments":
        assert len(data) > 2 * 4096
    expected = plain_csv(tmp_path, data)
    locked = encrypt(tmp_path, data, password)
    if case == "difat-chain":
        with olefile.OleFileIO(io.BytesIO(locked)) as ole:
            assert ole.num_difat_sectors >= 2
    texts, _, requests, info = convert(tmp_path / "locked", locked, sheets=(1, 2), password=password)
    assert requests == []
    assert texts == expected
    assert info["frozen"] == [(0, 1), None]


@pytest.mark.parametrize("password", ["Secret", "secret ", "", None], ids=["case", "space", "empty", "none"])
def test_wrong_or_missing_password_does_not_open(tmp_path, password):
    data, _ = write(book([item(1)]))
    locked = encrypt(tmp_path, data, "secret")
    with pytest.raises(OfficeError) as err:
        convert(tmp_path, locked, password=password)
    # The office asked for the password (and the handler declined): not a refusal of the file.
    assert "requests: ['password']" in str(err.value)


def test_version_4_container_is_refused_without_a_password_request(tmp_path):
    data, _ = write(book([item(1)]))
    written = encrypt(tmp_path, data, "secret")
    version4 = cfb.repack(written)
    with olefile.OleFileIO(io.BytesIO(written)) as ours, olefile.OleFileIO(io.BytesIO(version4)) as theirs:
        assert (ours.sector_size, theirs.sector_size) == (512, 4096)
        for name in ("EncryptionInfo", "EncryptedPackage"):
            assert theirs.openstream(name).read() == ours.openstream(name).read()
    for password in ("secret", None):
        with pytest.raises(OfficeError) as err:
            convert(tmp_path / str(password), version4, password=password)
        assert "requests: [" in str(err.value) and "'password'" not in str(err.value)


def test_a_plain_package_in_the_compound_file_is_refused(tmp_path):
    # The office must really decrypt: the package bytes themselves in place of the encrypted
    # stream do not open.
    data, _ = write(book([item(1)]))
    ole = olefile.OleFileIO(io.BytesIO(encrypt(tmp_path, data, "secret")))
    info = ole.openstream("EncryptionInfo").read()
    forged = cfb.build([("EncryptionInfo", info), ("EncryptedPackage", len(data).to_bytes(8, "little") + data)])
    with pytest.raises(OfficeError):
        convert(tmp_path, forged, password="secret")


def locked_by(road, workbook, password):
    if road == "driver":
        r = subprocess.run([WRITE, "--password", password], input=json.dumps(workbook).encode(),
                           capture_output=True, timeout=60)
        if r.returncode != 0 and b"not available" in r.stderr:
            pytest.skip("this build of the writer has no encryption: " + r.stderr.decode().strip())
        assert r.returncode == 0, r.stderr.decode()
        return r.stdout
    brelvo = python_module()
    if road == "python":
        return brelvo.write(workbook, {"password": password})
    w = brelvo.WorkbookWriter(None, {"password": password})
    for sheet in workbook["sheets"]:
        w.start_sheet({k: v for k, v in sheet.items() if k != "rows"})
        for row in sheet["rows"]:
            w.write_row(row)
    return w.finish()[0]


@pytest.mark.parametrize("road", ["driver", "python", "python-stream"])
def test_password_in_the_write_options_opens(tmp_path, road):
    workbook = book([item(1), item(2)])
    expected = plain_csv(tmp_path, write(workbook)[0])
    locked = locked_by(road, workbook, "s\u00e9cret")
    assert locked[:8] == b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
    texts, _, requests, _ = convert(tmp_path / "locked", locked, sheets=(1, 2), password="s\u00e9cret")
    assert requests == [] and texts == expected
    with pytest.raises(OfficeError) as err:
        convert(tmp_path / "wrong", locked, password="secret")
    assert "requests: ['password']" in str(err.value)
