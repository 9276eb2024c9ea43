"""Helpers shared by the Python test folders: `drivers` (the test-only C++ drivers),
`packages` (archives and workbook parts built by hand), `books` (workbooks and the module's
errors), `capped` (children under an address-space cap), `near_schema` and `hypo`
(hypothesis strategies and settings)."""
import os

import pytest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TESTS)


def child_env(**extra):
    """The environment of a child interpreter that imports the source tree's `brelvo` and
    these helpers."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join([ROOT, TESTS]), **extra)


def python_module():
    """The `brelvo` package when it can be imported (after `make`); the test is skipped where it
    cannot, as in a run of the drivers' tests alone."""
    try:
        import brelvo
    except ImportError as e:
        pytest.skip(f"brelvo is not importable: {e}")
    return brelvo
