"""The oracles the suite relies on are importable from this interpreter."""
import importlib

import pytest


@pytest.mark.parametrize("name", ["zipfile", "zlib", "openpyxl", "msoffcrypto", "olefile"])
def test_oracle_importable(name):
    importlib.import_module(name)
