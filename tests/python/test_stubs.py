"""The type stubs match the runtime.

mypy (strict, with the project's configuration) accepts the examples, the Python examples of
the documents and the typed uses of tests/typing, whose refused uses each carry the error mypy
must report; the same uses run, the refused ones each raising. Code that builds its documents as
plain dicts passes mypy with its default options as well as strict. The stubs name the module's
own functions with their parameters and defaults, and each of a table of bad snippets gets its
error.
"""
import ast
import inspect
import os
import subprocess
import sys

import pytest

import brelvo
from support import ROOT
from test_docs import DOCS, python_blocks, read

STUB = os.path.join(ROOT, "brelvo", "__init__.pyi")


def mypy(*args, config=os.path.join(ROOT, "pyproject.toml")):
    """mypy with the project's configuration, or with its defaults when `config` is the empty file."""
    return subprocess.run([sys.executable, "-m", "mypy", "--config-file", config, "--cache-dir", os.devnull, *args],
                          cwd=ROOT, capture_output=True, text=True, timeout=600)


def test_examples_and_typed_uses_pass_the_checker():
    out = mypy("examples", "tests/typing", "brelvo")
    assert out.returncode == 0 and out.stdout.startswith("Success"), out.stdout + out.stderr


@pytest.mark.parametrize("doc", DOCS)
def test_document_examples_pass_the_checker(doc, tmp_path):
    # The examples of a document run as one module (see test_docs), so they are checked as one.
    path = tmp_path / (os.path.basename(doc).replace(".", "_") + ".py")
    path.write_text("\n".join(python_blocks(read(doc))))
    out = mypy(str(path))
    assert out.returncode == 0 and out.stdout.startswith("Success"), out.stdout + out.stderr


# Ordinary code: documents and options built as plain dicts, in comprehensions or read from JSON,
# annotated with the built-in types (or not at all). Each must pass mypy with its defaults and run.
PLAIN = [
    'book: dict = {"sheets": [{"name": "S"}]}\nbrelvo.write(book)',
    'book: Dict[str, Any] = {"sheets": [{"name": "S"}]}\nbrelvo.write_full(book, {"meta": {"title": "T"}})',
    'rows = [{"cells": [{"type": "string", "value": n}, {"type": "number", "value": v}]} for n, v in DATA]\n'
    'brelvo.write({"sheets": [{"name": "S", "rows": rows}]})\n'
    'brelvo.write_rows({"sheetName": "S", "rows": rows})',
    'rows: list = [{"cells": [{"type": "string", "value": n}]} for n, _ in DATA]\n'
    'w = brelvo.create_writer()\nw.start_sheet({"name": "S", "rows": rows})\n'
    'for row in rows:\n    w.write_row(row)\nw.finish()',
    'specs = [{"type": t} for t in ("string", "number")]\n'
    'w = brelvo.WorkbookWriter()\nw.start_sheet({"name": "S"})\nw.write_table(specs, DATA)\nw.finish()',
    # Dicts of differing shapes in one list: the checker infers a list of `object`.
    'specs = [{"type": "string"}, {"type": "number", "format": {"decimals": 1}}]\n'
    'cells = [{"type": "string", "value": "a"}, {"type": "number", "value": 1, "format": {"decimals": 2}}]\n'
    'w = brelvo.WorkbookWriter()\nw.start_sheet({"name": "S"})\nw.write_table(specs, DATA)\n'
    'w.write_row({"cells": cells})\nw.write_row([cells, 1])\nw.finish()',
    'meta = {"title": "T", "author": "A"}\nbrelvo.write({"sheets": [{"name": "S"}]}, {"meta": meta})',
    'opts: brelvo.WriteOptions = {"password": "pw"}\nbrelvo.write({"sheets": [{"name": "S"}]}, opts)',
    'book = json.loads(\'{"sheets": [{"name": "S"}]}\')\nbrelvo.write_from_json(book, {"password": ""})',
]


@pytest.mark.parametrize("config", ["project", "defaults"])
def test_plain_dicts_pass_the_checker(config, tmp_path):
    head = ["import json", "from typing import Any, Dict", "import brelvo", 'DATA = [("North", 1.5), ("South", 2.0)]']
    lines = head + ["def use_%d() -> None:" % i + "".join("\n    " + line for line in snippet.splitlines())
                    for i, snippet in enumerate(PLAIN)]
    path = tmp_path / "plain.py"
    path.write_text("\n".join(lines) + "\n")
    if config == "project":
        # Strict mode wants the type arguments of a bare `dict` or `list`; nothing else.
        out = mypy(str(path))
        errors = [line for line in out.stdout.splitlines() if ": error: " in line]
        assert errors and all(line.endswith("[type-arg]") for line in errors), out.stdout + out.stderr
    else:
        empty = tmp_path / "defaults.ini"
        empty.write_text("[mypy]\n")
        out = mypy(str(path), config=str(empty))
        assert out.returncode == 0 and out.stdout.startswith("Success"), out.stdout + out.stderr
    namespace = {"__name__": "plain"}
    exec(compile(path.read_text(), str(path), "exec"), namespace)
    for i in range(len(PLAIN)):
        namespace["use_%d" % i]()


def test_typed_uses_run_as_typed():
    env = dict(os.environ, PYTHONPATH=ROOT)
    out = subprocess.run([sys.executable, os.path.join(ROOT, "tests", "typing", "uses.py")], env=env,
                         capture_output=True, text=True, timeout=300)
    assert out.returncode == 0 and out.stdout.strip() == "ok", out.stdout + out.stderr


# Each snippet, checked on its own line, and the error code mypy must report there.
# A plain dict literal passes whatever it holds: the TypedDicts check the values annotated with them.
BAD = [
    ('PASSWORD_INT: brelvo.WriteOptions = {"password": 1}', "typeddict-item"),
    ('TITLE_MISSPELT: brelvo.WriteOptions = {"meta": {"titel": "T"}}', "typeddict-item"),
    ('SHEETS_MISSPELT: brelvo.Workbook = {"sheet": [{"name": "S"}]}', "typeddict-item"),
    ('COLUMNS_MISSPELT: brelvo.Workbook = {"sheets": [{"name": "S", "colums": []}]}', "list-item"),
    ('VALUE_MISSPELT: brelvo.Row = {"cells": [{"type": "string", "valu": "x"}]}', "list-item"),
    ("brelvo.write(BOOK, types.MappingProxyType({}))", "call-overload"),
    ('brelvo.write("S")', "call-overload"),
    ('brelvo.WorkbookWriter().write_row([{"type": "string", "value": "a"}])', "list-item"),
    ("brelvo.write(BOOK, {})[0].upper()", "attr-defined"),
    ("brelvo.parse(bytearray(DATA))", "arg-type"),
    ("brelvo.parse(memoryview(DATA))", "arg-type"),
    ('brelvo.parse(DATA, "xlsx")', "arg-type"),
    ('LOCALE_NONE: brelvo.WriterOptions = {"locale": None}', "typeddict-item"),
    ("brelvo.WorkbookWriter().finish()[1][0].code", "attr-defined"),
    ('CELLS_MISSPELT: brelvo.Workbook = {"sheets": [{"name": "S", "rows": [{"cell": []}]}]}', "list-item"),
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


def test_the_types_load_on_first_use():
    # `import brelvo` alone leaves brelvo.schema (and its typing machinery) unloaded; each of its
    # names, and the module itself, is reachable from brelvo once asked for.
    probe = (
        "import sys, brelvo\n"
        "assert 'brelvo.schema' not in sys.modules\n"
        "from brelvo import Workbook\n"
        "import brelvo.schema as schema\n"
        "assert brelvo.schema is schema and Workbook is schema.Workbook\n"
        "assert all(getattr(brelvo, n) is getattr(schema, n) for n in schema.__all__)\n"
        "assert set(schema.__all__) <= set(dir(brelvo))\n"
        "try:\n"
        "    brelvo.no_such_name\n"
        "except AttributeError as e:\n"
        "    assert str(e) == \"module 'brelvo' has no attribute 'no_such_name'\"\n"
        "else:\n"
        "    raise AssertionError\n"
    )
    subprocess.run([sys.executable, "-c", probe], cwd=ROOT, check=True, timeout=60,
                   env={**os.environ, "PYTHONPATH": ROOT})
