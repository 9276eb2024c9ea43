"""The pip route of the README builds one cp38-abi3 wheel and installs it, offline, into a venv
made with --system-site-packages (building with Debian's setuptools and wheel) and into one made
without (building in pip's isolated environment from Debian's wheel files); in both the
package imports from the venv's site-packages, stubs included, and writes a file."""
import glob
import os
import shutil
import subprocess
import sys

import pytest

from support import ROOT

DEBIAN_WHEELS = "/usr/share/python-wheels"

# Run in a fresh directory, so that the source tree's package cannot be the one imported.
SCRIPT = (
    "import os, glob, brelvo\n"
    "here = os.path.dirname(brelvo.__file__)\n"
    "assert 'site-packages' in here, here\n"
    "assert {'py.typed', '__init__.pyi', 'schema.py'} <= set(os.listdir(here)), os.listdir(here)\n"
    "tags = [line for path in glob.glob(os.path.join(here, '..', 'brelvo-*.dist-info', 'WHEEL'))\n"
    "        for line in open(path).read().splitlines() if line.startswith('Tag: ')]\n"
    "assert tags == ['Tag: cp38-abi3-linux_x86_64'], tags\n"
    "w = brelvo.create_writer()\n"
    "w.start_sheet({'name': 'S'})\n"
    "w.write_table([{'type': 'number'}], [[1]])\n"
    "assert w.finish()[0][:2] == b'PK'\n"
    "print('ok', brelvo.__all__[0])\n"
)


def environment():
    # Without PYTHONPATH: the source tree's own metadata must not count as installed.
    return {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def make_venv(path, *flags):
    subprocess.run([sys.executable, "-m", "venv", *flags, str(path)], check=True, timeout=120, env=environment())
    return str(path / "bin" / "python")


def installed_and_working(python, tmp_path):
    out = subprocess.run([python, "-c", SCRIPT], cwd=str(tmp_path), env=environment(), capture_output=True,
                         text=True, timeout=120)
    assert out.stdout.strip() == "ok WorkbookWriter", out.stdout + out.stderr


pytestmark = pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is needed to build the wheel")


def test_pip_install_in_a_venv_with_system_site_packages(tmp_path):
    python = make_venv(tmp_path / "venv", "--system-site-packages")
    subprocess.run([python, "-m", "pip", "install", "--no-build-isolation", "--no-index", "-q", ROOT],
                   check=True, timeout=1200, env=environment())
    installed_and_working(python, tmp_path)


@pytest.mark.skipif(not glob.glob(os.path.join(DEBIAN_WHEELS, "wheel-*.whl")),
                    reason="Debian's python3-wheel-whl is needed to build offline without system packages")
def test_pip_install_in_a_venv_without_system_site_packages(tmp_path):
    python = make_venv(tmp_path / "venv")
    subprocess.run([python, "-m", "pip", "install", "--no-index", "--find-links", DEBIAN_WHEELS, "-q", ROOT],
                   check=True, timeout=1200, env=environment())
    installed_and_working(python, tmp_path)
    # The venv saw none of the system's packages: the build ran in pip's own environment.
    assert subprocess.run([python, "-c", "import openpyxl"], env=environment(), capture_output=True).returncode != 0
