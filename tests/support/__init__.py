"""Helpers shared by the Python test folders: `drivers` (the test-only C++ drivers),
`packages` (archives and workbook parts built by hand), `books` (workbooks and the module's
errors), `capped` (children under an address-space cap), `near_schema` and `hypo`
(hypothesis strategies and settings)."""
import os

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ROOT = os.path.dirname(TESTS)


def child_env(**extra):
    """The environment of a child interpreter that imports the source tree's `brelvo` and
    these helpers."""
    return dict(os.environ, PYTHONPATH=os.pathsep.join([ROOT, TESTS]), **extra)
