"""Hypothesis settings of the tests that draw their examples afresh each run."""
from hypothesis import settings as _settings


def settings(**kw):
    """Examples are drawn afresh each run; no example database is kept."""
    return _settings(database=None, **kw)
