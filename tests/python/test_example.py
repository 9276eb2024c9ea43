"""`make example` (examples/export.py) writes its three workbooks and says truthfully which
password protects the third: the one from BRELVO_EXAMPLE_PASSWORD, the default when that is not
set, or none when it is empty. msoffcrypto-tool decrypts the file with the password named, and
zipfile reads the plain ones."""
import io
import os
import subprocess
import sys
import zipfile

import pytest

from support import ROOT

EXAMPLE = os.path.join(ROOT, "examples", "export.py")


def run_example(out, password):
    env = {k: v for k, v in os.environ.items() if k != "BRELVO_EXAMPLE_PASSWORD"}
    env["PYTHONPATH"] = ROOT
    if password is not None:
        env["BRELVO_EXAMPLE_PASSWORD"] = password
    done = subprocess.run([sys.executable, EXAMPLE, str(out)], env=env, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return done.stdout.splitlines()


@pytest.mark.parametrize("password, said, key", [
    (None, 'encrypted under the default password "example-password" (BRELVO_EXAMPLE_PASSWORD is not set)',
     "example-password"),
    ("s3cret", "encrypted under the password from BRELVO_EXAMPLE_PASSWORD", "s3cret"),
    ("", "not encrypted, since BRELVO_EXAMPLE_PASSWORD is empty", None),
], ids=["unset", "set", "empty"])
def test_the_example_says_where_the_password_came_from(tmp_path, password, said, key):
    lines = run_example(tmp_path, password)
    assert len(lines) == 3 and lines[-1].endswith(" bytes, " + said), lines
    for name in ("report.xlsx", "large.xlsx"):
        assert zipfile.ZipFile(tmp_path / name).testzip() is None
    data = (tmp_path / "report-protected.xlsx").read_bytes()
    if key is None:
        assert zipfile.ZipFile(io.BytesIO(data)).testzip() is None
        return
    msoffcrypto = pytest.importorskip("msoffcrypto")
    office = msoffcrypto.OfficeFile(io.BytesIO(data))
    office.load_key(password=key)
    plain = io.BytesIO()
    office.decrypt(plain)
    assert zipfile.ZipFile(plain).read("xl/worksheets/sheet1.xml") == \
        zipfile.ZipFile(tmp_path / "report.xlsx").read("xl/worksheets/sheet1.xml")
