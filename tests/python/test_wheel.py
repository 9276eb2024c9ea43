"""`pip install .` builds one cp38-abi3 wheel offline that installs and imports in a venv."""
import glob
import os
import shutil
import subprocess
import sys

import pytest

from conftest import ROOT


@pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is needed to build the wheel")
def test_wheel_builds_installs_and_imports(tmp_path):
    # Without PYTHONPATH: the source tree's own metadata must not count as installed.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    wheels = tmp_path / "wheels"
    subprocess.run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps", "-q",
                    "-w", str(wheels), ROOT], check=True, timeout=600, env=env)
    built = glob.glob(str(wheels / "brelvo-*.whl"))
    assert len(built) == 1 and built[0].endswith("-cp38-abi3-linux_x86_64.whl"), built

    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True, timeout=120,
                   env=env)
    python = str(venv / "bin" / "python")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--no-deps", "-q", built[0]],
                   check=True, timeout=300, env=env)
    script = (
        "import os, brelvo\n"
        "here = os.path.dirname(brelvo.__file__)\n"
        "assert 'site-packages' in here, here\n"
        "assert {'py.typed', '__init__.pyi'} <= set(os.listdir(here))\n"
        "w = brelvo.create_writer()\n"
        "w.start_sheet({'name': 'S'})\n"
        "w.write_table([{'type': 'number'}], [[1]])\n"
        "assert w.finish()[0][:2] == b'PK'\n"
        "print('ok', brelvo.__all__[0])\n"
    )
    out = subprocess.run([python, "-c", script], cwd=str(tmp_path), env=env, capture_output=True, text=True,
                         timeout=120)
    assert out.stdout.strip() == "ok WorkbookWriter", out.stderr
