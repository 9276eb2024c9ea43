"""Set-up shared by every Python test folder: the source tree's `brelvo` and the helpers of
tests/support import from any of them, and hypothesis keeps its caches outside the tree."""
import os
import sys
import tempfile

TESTS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TESTS)
for path in (TESTS, ROOT):
    if path not in sys.path:
        sys.path.insert(0, path)

os.environ.setdefault("HYPOTHESIS_STORAGE_DIRECTORY", os.path.join(tempfile.gettempdir(), "brelvo-hypothesis"))
