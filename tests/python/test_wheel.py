"""The pip route of the README, as written, in a copy of the source tree: offline, the route of
a venv made with --system-site-packages (building with Debian's setuptools and wheel) and the one
of a venv made without (building in pip's isolated environment from Debian's wheel files). Each
builds one cp38-abi3 wheel and installs it; the package imports from the venv's site-packages,
stubs included, and writes a file; and the build leaves nothing behind, in the tree or in the
temporary folder."""
import glob
import os
import re
import shutil
import subprocess

import pytest

from support import ROOT

DEBIAN_WHEELS = "/usr/share/python-wheels"

# The commands of each route, as the README gives them (the apt-get lines aside: tools/deps.sh
# installs those packages).
ROUTES = {
    "system-site-packages": ["/usr/bin/python3 -m venv --system-site-packages .venv",
                             ".venv/bin/pip install --no-build-isolation ."],
    "own-venv-offline": ["/usr/bin/python3 -m venv .venv",
                         ".venv/bin/pip install --no-index --find-links %s ." % DEBIAN_WHEELS],
}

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


def readme_commands():
    text = open(os.path.join(ROOT, "README.md"), encoding="utf-8").read()
    section = text.split("## Installing with pip", 1)[1]
    block = re.search(r"^```sh\n(.*?)^```", section, flags=re.S | re.M).group(1)
    return [line.strip() for line in block.splitlines() if line.strip() and not line.startswith("#")]


def copy_of_tree(dest):
    """The files git tracks, as they are in the working tree: the tree of a fresh clone."""
    listed = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, capture_output=True, check=True).stdout
    for rel in filter(None, listed.decode().split("\0")):
        if os.path.isfile(os.path.join(ROOT, rel)):
            os.makedirs(os.path.dirname(os.path.join(dest, rel)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, rel), os.path.join(dest, rel))
    return dest


def files_below(top):
    return sorted(os.path.relpath(os.path.join(folder, name), top)
                  for folder, dirs, names in os.walk(top) for name in dirs + names)


def environment(tmp):
    # Without PYTHONPATH: the source tree's own metadata must not count as installed.
    env = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    env["TMPDIR"] = tmp
    return env


pytestmark = [
    pytest.mark.skipif(shutil.which("cmake") is None, reason="cmake is needed to build the wheel"),
    pytest.mark.skipif(shutil.which("git") is None or not os.path.exists(os.path.join(ROOT, ".git")),
                       reason="the copy of the tree is made of the files git tracks"),
]


def test_the_routes_are_the_readmes():
    commands = readme_commands()
    for route in ROUTES.values():
        assert all(command in commands for command in route), (route, commands)


@pytest.mark.parametrize("route", sorted(ROUTES))
def test_pip_route(route, tmp_path):
    if route == "own-venv-offline" and not glob.glob(os.path.join(DEBIAN_WHEELS, "wheel-*.whl")):
        pytest.skip("Debian's python3-wheel-whl is needed to build offline without system packages")
    tree = copy_of_tree(str(tmp_path / "tree"))
    tmp = str(tmp_path / "tmp")
    os.mkdir(tmp)
    before = files_below(tree)
    for command in ROUTES[route]:
        subprocess.run(["bash", "-c", command], cwd=tree, env=environment(tmp), check=True, timeout=1200,
                       stdout=subprocess.DEVNULL)
    python = os.path.join(tree, ".venv", "bin", "python")
    out = subprocess.run([python, "-c", SCRIPT], cwd=tmp, env=environment(tmp), capture_output=True, text=True,
                         timeout=120)
    assert out.stdout.strip() == "ok WorkbookWriter", out.stdout + out.stderr
    after = [rel for rel in files_below(tree) if rel.split(os.sep)[0] != ".venv"]
    assert after == before, sorted(set(after) - set(before))
    assert os.listdir(tmp) == [], os.listdir(tmp)
    if route == "own-venv-offline":
        # The venv saw none of the system's packages: the build ran in pip's own environment.
        assert subprocess.run([python, "-c", "import openpyxl"], env=environment(tmp),
                              capture_output=True).returncode != 0
