"""The core's folders are layers: a module includes only its own folder and the layers below it.

Data flows one way (records -> text -> archive -> encryption; bytes -> archive -> XML -> cells ->
text), so no include runs back up from a lower layer to a higher one.
"""
import os
import re

import pytest

from support import ROOT

CORE = os.path.join(ROOT, "src", "brelvo_core")

# What each place may include besides itself. "error" and "model" are the two top-level files.
ALLOWED = {
    "util": set(),
    "model": set(),
    "error": {"util"},
    "json": {"util", "error"},
    "decode": {"util", "error", "model", "json"},
    "encrypt": {"util", "error"},
    "parse": {"util", "error", "json"},
    "write": {"util", "error", "model", "json", "decode", "encrypt"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"brelvo_core/([^"]+)"', re.M)


def place_of(path):
    """The layer of a path below src/brelvo_core: its folder, or the top-level file's name."""
    return path.split("/")[0] if "/" in path else path.split(".")[0]


def modules():
    found = []
    for folder, _, files in os.walk(CORE):
        for name in files:
            if name.endswith((".hpp", ".cpp")):
                found.append(os.path.relpath(os.path.join(folder, name), CORE).replace(os.sep, "/"))
    return sorted(found)


def test_every_module_is_in_a_known_layer():
    assert {place_of(rel) for rel in modules()} == set(ALLOWED)


@pytest.mark.parametrize("rel", modules())
def test_includes_run_down_the_layers(rel):
    here = place_of(rel)
    with open(os.path.join(CORE, rel), encoding="utf-8") as f:
        included = INCLUDE.findall(f.read())
    upward = [inc for inc in included if place_of(inc) not in ALLOWED[here] | {here}]
    assert upward == [], "%s includes a higher layer: %s" % (rel, upward)
