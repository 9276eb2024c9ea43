"""brelvo: write .xlsx workbooks from Python data, stream large sheets, encrypt, read back."""
from . import _brelvo
from ._brelvo import *  # noqa: F401,F403  (the names of _brelvo.__all__)

__all__ = list(_brelvo.__all__)


# The types of the documents and options (brelvo.Workbook, ...) live in brelvo.schema, which
# loads `typing`; only type checkers and annotating callers need them, so it is imported on the
# first use of it or of one of its names.
def _schema():
    __import__(__name__ + ".schema")  # a plain import binds brelvo.schema without asking __getattr__
    return globals()["schema"]


def __getattr__(name):
    if name == "schema":
        return _schema()
    if not name.startswith("__"):
        schema = _schema()
        if name in schema.__all__:
            value = getattr(schema, name)
            globals()[name] = value
            return value
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__():
    return sorted(set(globals()) | set(_schema().__all__))
