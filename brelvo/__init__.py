"""brelvo: write .xlsx workbooks from Python data, stream large sheets, encrypt, read back."""
from . import _brelvo
from ._brelvo import *  # noqa: F401,F403  (the names of _brelvo.__all__)
from .schema import *  # noqa: F401,F403  (the types of the documents and options)

__all__ = list(_brelvo.__all__)
