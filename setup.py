"""Builds the extension module with the project's CMake build and ships it as one abi3 wheel."""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))
# setuptools' build folders (the CMake build among them) and the package metadata it writes go
# to a temporary folder, removed when the build ends: `pip install .` leaves the source tree as
# it found it.
WORK = tempfile.mkdtemp(prefix="brelvo-build-")
atexit.register(shutil.rmtree, WORK, True)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        # CMake's own variable, when set, limits the parallel jobs of the build.
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build_dir,
            "-DCMAKE_BUILD_TYPE=Release",
            "-DBRELVO_TESTS=OFF",
            "-DPython3_EXECUTABLE=" + sys.executable,
        ])
        subprocess.check_call(["cmake", "--build", build_dir, "--target", "_brelvo", "-j", jobs])
        target = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(build_dir, "src", "brelvo_py", "_brelvo.abi3.so"), target)


setup(
    ext_modules=[Extension("brelvo._brelvo", sources=[], py_limited_api=True)],
    cmdclass={"build_ext": CMakeBuild},
    options={"bdist_wheel": {"py_limited_api": "cp38"}, "build": {"build_base": os.path.join(WORK, "build")},
             "egg_info": {"egg_base": WORK}},
)
