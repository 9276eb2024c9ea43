"""The type stubs match the runtime.

mypy (strict, with the project's configuration) accepts the examples and the typed uses of
tests/typing, whose refused uses each carry the error mypy must report; the same uses run, the
refused ones each raising. The stubs name the module's own functions with their parameters and
defaults, and each of a table of bad snippets gets its error.
"""
import ast
import inspect
import os
import subprocess
import sys

import brelvo
from support import ROOT

STUB = os.path.join(ROOT, "brelvo", "__init__.pyi")


def mypy(*args):
    return subprocess.run([sys.executable, "-m", "mypy", "--config-file", os.path.join(ROOT, "pyproject.toml"),
                           "--cache-dir", os.devnull, *args], cwd=ROOT, capture_output=True, text=True, timeout=600)


def test_examples_and_typed_uses_pass_the_checker():
    out = mypy("examples", "tests/typing", "brelvo")
    assert out.returncode == 0 and out.stdout.startswith("Success"), out.stdout + out.stderr


def test_typed_uses_run_as_typed():
    env = dict(os.environ, PYTHONPATH=ROOT)
    out = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "typing", "uses.py")], env=env,
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stdout + out.stderr


# Each snippet, checked on its own line, and the error code mypy must report there.
BAD = [
    ('brelvo.write(BOOK, {"password": 1})', "typeddict-item"),
    ('brelvo.write(BOOK, {"meta": {"titel": "T"}})', "typeddict-item"),
    ("brelvo.write(BOOK, types.MappingProxyType({}))", "arg-type"),
    ("brelvo.write(BOOK, {})[0].upper()", "attr-defined"),
    ("brelvo.parse(bytearray(DATA))", "arg-type"),
    ("brelvo.parse(memoryview(DATA))", "arg-type"),
    ('brelvo.parse(DATA, "xlsx")', "arg-type"),
    ('brelvo.create_writer({"locale": None})', "typeddict-item"),
    ("brelvo.WorkbookWriter().finish()[1][0].code", "attr-defined"),
    ('brelvo.write({"sheets": [{"name": "S", "rows": [{"cell": []}]}]})', "list-item"),
    ("class Writer(brelvo.WorkbookWriter): pass", "misc"),
]


def test_bad_uses_are_reported(tmp_path):
    lines = ["import types", "import brelvo", 'BOOK: brelvo.Workbook = {"sheets": [{"name": "S"}]}',
             "DATA = brelvo.write(BOOK)"]
    first = len(lines) + 1
    lines += [snippet for snippet, _ in BAD]
    path = tmp_path / "bad.py"
    path.write_text("\n".join(lines) + "\n")
    out = mypy(str(path))
    assert out.returncode == 1, out.stdout + out.stderr
    for i, (snippet, code) in enumerate(BAD):
        mark = "bad.py:%d: error: " % (first + i)
        reported = [line for line in out.stdout.splitlines() if mark in line]
        assert any(line.endswith("[%s]" % code) for line in reported), (snippet, out.stdout)


def stub_signatures():
    """(qualified name, [(parameter, default or None)]) of every function the stub declares."""
    tree = ast.parse(open(STUB).read())
    found = []

    def params(fn):
        args = fn.args.args
        defaults = [None] * (len(args) - len(fn.args.defaults)) + [ast.literal_eval(d) for d in fn.args.defaults]
        return [(a.arg, d) for a, d in zip(args, defaults) if a.arg != "self"]

    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            found.append((node.name, params(node)))
        if isinstance(node, ast.ClassDef) and node.name == "WorkbookWriter":
            found += [(node.name + "." + f.name, params(f)) for f in node.body if isinstance(f, ast.FunctionDef)]
    return found


def test_stub_signatures_are_the_modules():
    declared = stub_signatures()
    names = {name for name, _ in declared}
    methods = {m for m in vars(brelvo.WorkbookWriter) if not m.startswith("_")}
    assert names == set(brelvo.__all__) - {"WorkbookWriter", "BrelvoError"} | {"WorkbookWriter.__init__"} | {
        "WorkbookWriter." + m for m in methods}
    for name, params in declared:
        if name == "WorkbookWriter.__init__":
            runtime = inspect.signature(brelvo.WorkbookWriter)
        else:
            owner, _, attr = name.rpartition(".")
            runtime = inspect.signature(getattr(brelvo.WorkbookWriter if owner else brelvo, attr))
        actual = [(p.name, None if p.default is p.empty else p.default) for p in runtime.parameters.values()
                  if p.name != "self"]
        assert actual == params, name


def test_stub_names_exist_at_run_time():
    tree = ast.parse(open(STUB).read())
    stub_all = next(ast.literal_eval(n.value) for n in tree.body
                    if isinstance(n, ast.Assign) and n.targets[0].id == "__all__")
    assert stub_all == brelvo.__all__
    for name in brelvo.schema.__all__:
        assert hasattr(brelvo, name), name
