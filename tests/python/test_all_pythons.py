"""The one abi3 build imports and works in every CPython 3.8+ on the machine."""
import glob
import os
import subprocess

import pytest

from support import ROOT

SCRIPT = os.path.join(ROOT, "tools", "smoke_all_pythons.sh")


def other_interpreters():
    return [p for p in glob.glob("/root/.pyenv/versions/3.*/bin/python3") if os.access(p, os.X_OK)]


def test_smoke_on_every_interpreter():
    if not other_interpreters():
        pytest.skip("no CPython versions under /root/.pyenv/versions")
    if not os.path.exists(os.path.join(ROOT, "brelvo", "_brelvo.abi3.so")):
        pytest.skip("brelvo/_brelvo.abi3.so not built")
    out = subprocess.run(["bash", SCRIPT], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stdout + out.stderr
    assert out.stdout.count("smoke ok: Python 3.") >= 2, out.stdout
    assert ", 0 failed" in out.stdout, out.stdout
