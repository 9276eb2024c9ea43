"""Runs the package-writing test driver for the writer's oracle tests."""
import json
import os
import subprocess

BUILD = os.environ.get("BRELVO_BUILD", "build")
DRIVER = os.path.join(BUILD, "tests", "brelvo_write")


def write(workbook, *flags):
    """Returns (package bytes, lint lines, error line or None, exit code)."""
    text = workbook if isinstance(workbook, str) else json.dumps(workbook)
    proc = subprocess.run([DRIVER, *flags], input=text.encode("utf-8"), capture_output=True, check=False)
    lines = proc.stderr.decode("utf-8").splitlines()
    if proc.returncode != 0:
        return b"", [], lines[-1] if lines else "", proc.returncode
    return proc.stdout, lines, None, 0
