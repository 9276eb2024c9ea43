"""The one abi3 build imports and works in every CPython 3.8+ on the machine."""
import os
import re
import subprocess

import pytest

from support import ROOT

SCRIPT = os.path.join(ROOT, "tools", "smoke_all_pythons.sh")


def test_smoke_on_every_interpreter():
    if not os.path.exists(os.path.join(ROOT, "brelvo", "_brelvo.abi3.so")):
        pytest.skip("brelvo/_brelvo.abi3.so not built")
    out = subprocess.run(["bash", SCRIPT], capture_output=True, text=True, timeout=300)
    # The script finds the interpreters (Debian's, and pyenv's under `pyenv root`) and counts them.
    ran = re.search(r"^(\d+) interpreters, (\d+) failed$", out.stdout, flags=re.M)
    assert ran and out.returncode == 0 and ran.group(2) == "0", out.stdout + out.stderr
    assert out.stdout.count("smoke ok: Python 3.") == int(ran.group(1)), out.stdout
    if int(ran.group(1)) < 2:
        pytest.skip("no CPython 3.8+ besides /usr/bin/python3 (none under `pyenv root`)")
