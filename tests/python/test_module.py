"""Module registration, signatures, argument matching and the exception type."""
import inspect
import subprocess
import sys
import textwrap

import pytest

import brelvo
from brelvo import _brelvo
from support import ROOT
from support.books import error_of

PUBLIC = ["WorkbookWriter", "write", "write_full", "write_from_json", "write_rows",
          "create_writer", "parse", "BrelvoError"]
# The reader adds `parse`; until then every other name keeps its place.
EXPECTED = [n for n in PUBLIC if n != "parse" or hasattr(_brelvo, "parse")]

SIGNATURES = {
    "write": "(workbook, opts=None)",
    "write_full": "(workbook, opts=None)",
    "write_from_json": "(input, opts=None)",
    "write_rows": "(input, opts=None)",
    "create_writer": "(opts=None)",
}


def test_all_lists_the_public_names_in_order():
    assert _brelvo.__all__ == EXPECTED
    assert brelvo.__all__ == EXPECTED
    for name in EXPECTED:
        assert getattr(_brelvo, name) is getattr(brelvo, name)


def test_function_signatures_and_module():
    for name, sig in SIGNATURES.items():
        fn = getattr(_brelvo, name)
        assert str(inspect.signature(fn)) == sig
        assert fn.__module__ == "brelvo._brelvo"
        assert fn.__self__ is _brelvo
        assert fn.__doc__.strip()
    assert str(inspect.signature(brelvo.write)) == "(workbook, opts=None)"
    assert _brelvo.__name__ == "brelvo._brelvo"


def test_class_and_method_signatures():
    W = brelvo.WorkbookWriter
    assert W.__module__ == "brelvo" and W.__name__ == "WorkbookWriter"
    assert W.__text_signature__ == "(locale=None, opts=None)"
    assert W.__doc__.startswith("A row-by-row streaming writer.")
    methods = {"start_sheet": "($self, sheet)", "write_row": "($self, row)",
               "write_rows_json": "($self, rows_json)", "write_table": "($self, columns, rows)",
               "end_sheet": "($self)", "finish": "($self)"}
    for name, sig in methods.items():
        assert getattr(W, name).__text_signature__ == sig
    assert W.end_sheet.__doc__ == "Close the open sheet (idempotent)."
    with pytest.raises(TypeError):
        class Sub(W):  # noqa: F841  the class is final
            pass
    w = W()
    with pytest.raises(AttributeError):
        w.extra = 1
    with pytest.raises(TypeError):
        import weakref
        weakref.ref(w)


def test_write_full_docstring():
    assert brelvo.write_full.__doc__.endswith(
        "One-shot returning `(bytes, [{code, message}, ...])`: the `.xlsx` plus the\n"
        "returned non-fatal lints.")
    assert brelvo.create_writer.__doc__.endswith(
        "Create a streaming writer for large sheets (module-level convenience).")


@pytest.mark.parametrize("call, message", [
    (lambda: brelvo.write(), "write() missing 1 required positional argument: 'workbook'"),
    (lambda: brelvo.write({}, None, 3), "write() takes from 1 to 2 positional arguments but 3 were given"),
    (lambda: brelvo.write({}, fmt=1), "write() got an unexpected keyword argument 'fmt'"),
    (lambda: brelvo.write({}, workbook={}), "write() got multiple values for argument 'workbook'"),
    (lambda: brelvo.create_writer(None, None), "create_writer() takes from 0 to 1 positional arguments but 2 were given"),
    (lambda: brelvo.write_rows(opts=None), "write_rows() missing 1 required positional argument: 'input'"),
    (lambda: brelvo.WorkbookWriter(1, 2, 3), "WorkbookWriter() takes from 0 to 2 positional arguments but 3 were given"),
    (lambda: brelvo.WorkbookWriter().write_table([]),
     "WorkbookWriter.write_table() missing 1 required positional argument: 'rows'"),
    (lambda: brelvo.WorkbookWriter().write_table(),
     "WorkbookWriter.write_table() missing 2 required positional arguments: 'columns' and 'rows'"),
    (lambda: brelvo.WorkbookWriter().start_sheet(sheets={}),
     "WorkbookWriter.start_sheet() got an unexpected keyword argument 'sheets'"),
])
def test_argument_errors(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_no_argument_methods_reject_arguments():
    w = brelvo.WorkbookWriter()
    with pytest.raises(TypeError):
        w.end_sheet(1)
    with pytest.raises(TypeError):
        w.finish(x=1)


def test_arguments_by_keyword():
    book = {"sheets": [{"name": "S"}]}
    assert brelvo.write(workbook=book, opts=None) == brelvo.write(book)
    assert brelvo.write_from_json(input=book) == brelvo.write(book)
    assert brelvo.write_rows(input={}) [:2] == b"PK"
    assert isinstance(brelvo.create_writer(opts=None), brelvo.WorkbookWriter)


def test_brelvo_error_type():
    E = brelvo.BrelvoError
    assert issubclass(E, Exception)
    assert E.__module__ == "brelvo" and E.__name__ == "BrelvoError" and E.__qualname__ == "BrelvoError"
    assert E.__doc__ == "Fatal validate/write fault. Carries `.code` (stable string) and `.message`."
    e1 = error_of(brelvo.write, {"sheets": []})
    e2 = error_of(brelvo.write, {"sheets": [{"name": "a/b"}]})
    assert type(e1) is E and type(e2) is E and type(e1) is brelvo.BrelvoError
    assert e1.code == "EmptyWorkbook" and e1.message == "a workbook needs at least one sheet"
    assert str(e1) == e1.message and e1.args == (e1.message,)
    assert e2.code == "InvalidSheetName"


def test_second_initialization_fails_and_first_module_keeps_working():
    script = textwrap.dedent("""
        import importlib, sys
        import brelvo._brelvo as first
        del sys.modules["brelvo._brelvo"]
        try:
            importlib.import_module("brelvo._brelvo")
        except ImportError as e:
            print("ImportError", "initialized once" in str(e))
        else:
            print("imported again")
        data = first.write({"sheets": [{"name": "S"}]})
        print(data[:2] == b"PK")
    """)
    out = subprocess.run([sys.executable, "-c", script], cwd=ROOT, capture_output=True, text=True,
                         env={"PYTHONPATH": ROOT}, timeout=60)
    assert out.stdout.split() == ["ImportError", "True", "True"], out.stderr
