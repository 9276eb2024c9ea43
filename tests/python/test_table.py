"""write_table: column specifications and the conversion of bare values."""
import datetime
import math

import pytest

import brelvo
from support.books import error_of, load, values


def table(columns, rows, sheet=None):
    w = brelvo.WorkbookWriter()
    w.start_sheet(sheet or {"name": "S"})
    w.write_table(columns, rows)
    return w.finish()[0]


def formats(data):
    ws = load(data).worksheets[0]
    return [[c.number_format for c in row] for row in ws.iter_rows()]


def test_kinds_and_values():
    cols = [{"type": "string"}, {"type": "boolean"}, {"type": "number"},
            {"type": "currency", "currency": {"code": "EUR"}}, {"type": "percent", "decimals": 1},
            {"type": "date"}]
    data = table(cols, [["a", True, 1.5, 1250, 0.25, "2024-01-31"],
                        [None, None, None, None, None, None],
                        ("b", False, 7, -5, 1, 45000.5)])
    rows = values(data)
    assert rows[0][:5] == ["a", True, 1.5, 12.5, 0.25]
    assert rows[0][5] == datetime.datetime(2024, 1, 31)
    assert rows[1] == [None] * 6
    assert rows[2][:5] == ["b", False, 7, -0.05, 1]
    assert rows[2][5] == datetime.datetime(2023, 3, 15, 12, 0)
    f = formats(data)
    assert f[0][4] == "0.0%"


def test_number_format_settings():
    cols = [{"type": "number"}, {"type": "number", "format": {}}, {"type": "number", "format": "x"},
            {"type": "number", "format": {"decimals": 2}}, {"type": "number", "format": None},
            {"type": "number", "format": {"bogus": 1}}]
    f = formats(table(cols, [[1234.5] * 6]))[0]
    assert f[0] == "General" and f[2] == "General" and f[4] == "General" and f[5] == "General"
    assert f[1] == "#,##0"
    assert f[3] == "#,##0.00"


@pytest.mark.parametrize("decimals", ["2", -1, 2 ** 40, None, 1.5])
def test_unusable_percent_decimals_are_ignored(decimals):
    assert formats(table([{"type": "percent", "decimals": decimals}], [[0.5]])) == \
        formats(table([{"type": "percent"}], [[0.5]]))


def test_date_format_faults_are_ignored():
    plain = formats(table([{"type": "date"}], [["2024-01-01"]]))
    assert formats(table([{"type": "date", "format": {"kind": "nope"}}], [["2024-01-01"]])) == plain
    assert formats(table([{"type": "date", "format": [1, 2, 3]}], [["2024-01-01"]])) == plain


@pytest.mark.parametrize("spec, message", [
    ({"type": "currency"}, "currency column needs a 'currency' spec"),
    ({"type": "currency", "currency": {}}, "missing field `code`"),
    ({"type": "currency", "currency": None}, "invalid type: null, expected struct CurrencyFormat"),
    ({"type": "currency", "currency": []}, "invalid length 0, expected struct CurrencyFormat with 5 elements"),
    ({"type": "currency", "currency": ["EUR", None, None, None, None, None]},
     "invalid length 6, expected fewer elements in array"),
    ({"type": "currency", "currency": {"code": 5}}, "invalid type: integer `5`, expected a string"),
    ({"type": "currency", "currency": {"code": "EUR", "x": 1}},
     "unknown field `x`, expected one of `code`, `locale`, `decimals`, `negative`, `symbol`"),
    ({"type": "currency", "currency": b"x"}, "invalid type: byte array, expected any valid JSON value"),
    ({"type": "String"}, 'unknown column type "String"'),
    ({"type": 'a"b'}, 'unknown column type "a\\"b"'),
    ({}, "column spec needs a 'type'"),
    ([], "column spec needs a 'type'"),
    (5, "column spec needs a 'type'"),
    ("type", "column spec needs a 'type'"),
])
def test_spec_faults(spec, message):
    w = brelvo.WorkbookWriter()
    e = error_of(w.write_table, [spec], [[1]])
    assert (e.code, e.message) == ("SchemaViolation", message)


def test_spec_type_not_a_str_is_a_type_error():
    with pytest.raises(TypeError):
        brelvo.WorkbookWriter().write_table([{"type": 1}], [])


class Spec:
    def __init__(self, exc):
        self.exc = exc

    def __getitem__(self, key):
        raise self.exc


@pytest.mark.parametrize("exc", [KeyboardInterrupt, MemoryError, ValueError])
def test_spec_lookup_never_swallows_other_errors(exc):
    with pytest.raises(exc):
        brelvo.WorkbookWriter().write_table([Spec(exc())], [])


class FormatSpec(dict):
    def __init__(self, kind, exc):
        super().__init__(type=kind)
        self.exc = exc

    def __getitem__(self, key):
        if key == "type":
            return dict.__getitem__(self, key)
        raise self.exc


@pytest.mark.parametrize("kind", ["number", "date", "percent", "currency"])
def test_setting_lookup_never_swallows_interrupts(kind):
    with pytest.raises(KeyboardInterrupt):
        brelvo.WorkbookWriter().write_table([FormatSpec(kind, KeyboardInterrupt())], [])
    if kind != "currency":  # a missing setting is just absent
        brelvo.WorkbookWriter().write_table([FormatSpec(kind, KeyError("x"))], [])


def test_spec_faults_come_first_and_rows_are_untouched_when_finished():
    w = brelvo.WorkbookWriter()
    assert error_of(w.finish).code == "EmptyWorkbook"  # finished all the same
    touched = []

    def rows():
        touched.append(1)
        yield [1]

    assert error_of(w.write_table, [{"type": "x"}], rows()).message == 'unknown column type "x"'
    assert error_of(w.write_table, [{"type": "string"}], rows()).message == "writer already finished"
    assert touched == []


def test_iteration_errors_pass_unchanged():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    with pytest.raises(TypeError):
        w.write_table(5, [])
    with pytest.raises(TypeError):
        w.write_table([], 5)

    def gen():
        yield ["a"]
        yield ["b"]
        raise ValueError("stop")

    with pytest.raises(ValueError):
        w.write_table([{"type": "string"}], gen())
    assert values(w.finish()[0]) == [["a"], ["b"]]


@pytest.mark.parametrize("spec, value, exc", [
    ({"type": "string"}, 5, TypeError),
    ({"type": "boolean"}, 1, TypeError),
    ({"type": "number"}, "1", TypeError),
    ({"type": "percent"}, object(), TypeError),
    ({"type": "currency", "currency": {"code": "EUR"}}, 12.5, TypeError),
    ({"type": "currency", "currency": {"code": "EUR"}}, 2 ** 63, OverflowError),
    ({"type": "date"}, object(), TypeError),
    ({"type": "string"}, "\ud800", UnicodeEncodeError),
])
def test_value_conversion_errors_are_unchanged(spec, value, exc):
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    with pytest.raises(exc):
        w.write_table([spec], [["ok" if spec["type"] == "string" else None], [value]])
    data = w.finish()[0]
    assert len(values(data)) == 1


def test_row_shapes():
    cols = [{"type": "string"}, {"type": "string"}]
    assert values(table(cols, [{0: "a", 1: "b"}, "cd", ("e", "f", "ignored")])) == \
        [["a", "b"], ["c", "d"], ["e", "f"]]
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    with pytest.raises(IndexError):
        w.write_table(cols, [["a", "b"], ["short"]])
    with pytest.raises(KeyError):
        w.write_table(cols, [{0: "a"}])
    with pytest.raises(TypeError):
        w.write_table(cols, [5])
    assert values(w.finish()[0]) == [["a", "b"]]


def test_empty_columns_still_number_rows():
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S"})
    w.write_table([], [object(), object()])
    w.write_table([{"type": "number"}], [[3]])
    data = w.finish()[0]
    ws = load(data).worksheets[0]
    assert ws.cell(3, 1).value == 3


def test_no_open_sheet_converts_then_refuses():
    w = brelvo.WorkbookWriter()
    with pytest.raises(brelvo.BrelvoError, match="a row needs an open sheet"):
        w.write_table([{"type": "number"}], [[1]])
    with pytest.raises(TypeError):  # a row is converted before it meets the missing sheet
        w.write_table([{"type": "number"}], [["x"]])
    w.start_sheet({"name": "S"})
    w.write_table([{"type": "number"}], [[2]])
    assert values(w.finish()[0]) == [[2]]


def test_column_styles_apply_to_table_cells_and_blanks():
    sheet = {"name": "S", "columns": [{"style": {"font": {"bold": True}}}]}
    data = table([{"type": "string"}], [["x"], [None]], sheet)
    ws = load(data).worksheets[0]
    assert ws.cell(1, 1).font.b and ws.cell(2, 1).font.b
    w = brelvo.WorkbookWriter()
    w.start_sheet({"name": "S", "columns": [{"style": {"fill": "bad"}}]})
    assert error_of(w.write_table, [{"type": "string"}], [["x"]]).code == "BadColor"


def test_numeric_protocols():
    class F:
        def __float__(self):
            return 2.5

    class I:
        def __index__(self):
            return 7

    data = table([{"type": "number"}, {"type": "currency", "currency": {"code": "USD"}}, {"type": "number"}],
                 [[F(), I(), True]])
    assert values(data) == [[2.5, 0.07, 1]]


def test_missing_numbers_are_blank_cells():
    # A pandas-style missing value (NaN) and the infinities in a number, percent or date column
    # are written as None is: a blank cell with the column's style, never the number 0.
    class Missing(float):
        pass

    class ToFloat:
        def __float__(self):
            return math.nan

    sheet = {"name": "S", "columns": [{"style": {"font": {"bold": True}}}, {"style": {"fill": "#ffeeaa"}}]}
    cols = [{"type": "number", "format": {"decimals": 2}}, {"type": "percent", "decimals": 1},
            {"type": "date", "format": {"kind": "datetime"}}, {"type": "number"}]
    missing = [math.nan, math.inf, -math.inf, Missing("nan"), ToFloat()]
    rows = [[1.5, 0.25, 45000.5, 2]] + [[v] * 4 for v in missing] + [[-1.5, 0.5, 45001, 3]]
    data = table(cols, rows, sheet)
    blanks = [[1.5, 0.25, 45000.5, 2]] + [[None] * 4 for _ in missing] + [[-1.5, 0.5, 45001, 3]]
    assert data == table(cols, blanks, sheet)
    ws = load(data).worksheets[0]
    for r in range(2, 2 + len(missing)):
        assert [ws.cell(r, c).value for c in range(1, 5)] == [None] * 4
        assert ws.cell(r, 1).font.b and ws.cell(r, 2).fill.fgColor.rgb == "FFFFEEAA"
        assert ws.cell(r, 1).number_format == "General"
    assert [ws.cell(1, c).value for c in range(1, 5)] == [1.5, 0.25, datetime.datetime(2023, 3, 15, 12, 0), 2]
