"""A password turns the written package into an agile-encrypted file that a peer decrypts
back to exactly the bytes of the plain write, on both roads."""
import io

import msoffcrypto
import olefile
import pytest

from support.drivers import write_outcome as write

WORKBOOK = {
    "sheets": [
        {
            "name": "Data",
            "rows": [
                {"cells": [{"type": "string", "value": "a"}, {"type": "number", "value": 1.5}]},
                {"cells": [{"type": "currency", "value": 1234, "currency": {"code": "EUR"}}]},
            ],
        }
    ]
}


@pytest.mark.parametrize("road", [[], ["--stream"]], ids=["one-shot", "streaming"])
@pytest.mark.parametrize("password", ["x", "pässwörd 🔒"])
def test_peer_decrypts_to_the_plain_package(road, password):
    plain, _, err, _ = write(WORKBOOK, *road)
    assert err is None
    sealed, _, err, _ = write(WORKBOOK, *road, "--password", password)
    assert err is None
    assert olefile.isOleFile(io.BytesIO(sealed))
    office = msoffcrypto.OfficeFile(io.BytesIO(sealed))
    assert office.is_encrypted()
    office.load_key(password=password, verify_password=True)
    out = io.BytesIO()
    office.decrypt(out, verify_integrity=True)
    assert out.getvalue() == plain


def test_wrong_password_is_refused_and_empty_password_writes_plain():
    sealed, _, _, _ = write(WORKBOOK, "--password", "right")
    office = msoffcrypto.OfficeFile(io.BytesIO(sealed))
    with pytest.raises(Exception):
        office.load_key(password="wrong", verify_password=True)
    plain, _, _, _ = write(WORKBOOK)
    empty, _, _, _ = write(WORKBOOK, "--password", "")
    assert empty == plain
