"""The types of brelvo's documents and options, for type checkers and for readers.

Each record of the workbook document, each option dict and each column specification of
`WorkbookWriter.write_table` is a TypedDict: a dict literal annotated with it is checked against
it, and a missing required key, an unknown key or a value of the wrong type is a type error. The
functions also take plain dicts, which pass unchecked. At run time they are ordinary dicts.
`docs/workbook.md` tells what every key means.
"""
from typing import Any, List, Literal, Mapping, Optional, Sequence, Tuple, TypedDict, Union

__all__ = [
    "Meta", "WriteOptions", "WriterOptions",
    "HAlign", "VAlign", "BorderStyle", "Negative", "DateKind",
    "Font", "Align", "BorderEdge", "Border", "CellStyle", "NumberFormat", "CurrencyFormat", "DateFormat",
    "StringCell", "NumberCell", "CurrencyCell", "PercentCell", "DateCell", "BooleanCell", "BlankCell", "Cell",
    "RowRecord", "RowItem", "Row", "Column", "Freeze", "Outline", "SheetRecord", "Sheet", "Workbook", "RowsInput",
    "PlainColumnSpec", "NumberColumnSpec", "DateColumnSpec", "PercentColumnSpec", "CurrencyColumnSpec",
    "ColumnSpec", "TableRow", "LintCode", "ErrorCode", "Lint", "ParseFormat",
]

# ---- Options -------------------------------------------------------------------------------


class Meta(TypedDict, total=False):
    title: str
    author: str
    subject: str
    company: str


class WriteOptions(TypedDict, total=False):
    meta: Meta
    password: str


class WriterOptions(WriteOptions, total=False):
    """The options of `create_writer`, which also reads the writer's locale from them."""

    locale: str


# ---- The workbook document -----------------------------------------------------------------
# A record's required keys stand in a base class of their own: `total=False` makes the others
# optional. An optional key may also hold None, which means the same as leaving it out.

HAlign = Literal["left", "center", "right"]
VAlign = Literal["top", "middle", "bottom"]
BorderStyle = Literal["thin", "medium", "thick", "double"]
Negative = Literal["red", "parens", "minus", "red-parens"]
DateKind = Literal["date", "datetime", "month-year"]


class Font(TypedDict, total=False):
    bold: Optional[bool]
    italic: Optional[bool]
    size: Optional[float]
    color: Optional[str]
    name: Optional[str]


class Align(TypedDict, total=False):
    horizontal: Optional[HAlign]
    vertical: Optional[VAlign]
    wrap: Optional[bool]


class BorderEdge(TypedDict, total=False):
    style: Optional[BorderStyle]
    color: Optional[str]


class Border(TypedDict, total=False):
    top: Optional[BorderEdge]
    bottom: Optional[BorderEdge]
    left: Optional[BorderEdge]
    right: Optional[BorderEdge]


class CellStyle(TypedDict, total=False):
    font: Optional[Font]
    fill: Optional[str]
    align: Optional[Align]
    border: Optional[Border]


class NumberFormat(TypedDict, total=False):
    decimals: Optional[int]
    grouped: Optional[bool]
    negative: Optional[Negative]
    raw: Optional[str]


class _CurrencyCode(TypedDict):
    code: str


class CurrencyFormat(_CurrencyCode, total=False):
    locale: Optional[str]
    decimals: Optional[int]
    negative: Optional[Negative]
    symbol: Optional[bool]


class DateFormat(TypedDict, total=False):
    kind: Optional[DateKind]
    raw: Optional[str]


class _StringCell(TypedDict):
    type: Literal["string"]
    value: str


class StringCell(_StringCell, total=False):
    style: Optional[CellStyle]


class _NumberCell(TypedDict):
    type: Literal["number"]
    value: float


class NumberCell(_NumberCell, total=False):
    format: Optional[NumberFormat]
    style: Optional[CellStyle]


class _CurrencyCell(TypedDict):
    type: Literal["currency"]
    value: int  # the amount in minor units: 1250 with 2 decimals is 12.50
    currency: CurrencyFormat


class CurrencyCell(_CurrencyCell, total=False):
    style: Optional[CellStyle]


class _PercentCell(TypedDict):
    type: Literal["percent"]
    value: float  # the fraction: 0.25 shows as 25%


class PercentCell(_PercentCell, total=False):
    decimals: Optional[int]
    style: Optional[CellStyle]


class _DateCell(TypedDict):
    type: Literal["date"]
    value: Union[float, str]  # a serial, or a text such as "2024-03-31"


class DateCell(_DateCell, total=False):
    format: Optional[DateFormat]
    style: Optional[CellStyle]


class _BooleanCell(TypedDict):
    type: Literal["boolean"]
    value: bool


class BooleanCell(_BooleanCell, total=False):
    style: Optional[CellStyle]


class _BlankCell(TypedDict):
    type: Literal["blank"]


class BlankCell(_BlankCell, total=False):
    style: Optional[CellStyle]


# A cell may also be a list: its tag, then its members in declared order.
Cell = Union[StringCell, NumberCell, CurrencyCell, PercentCell, DateCell, BooleanCell, BlankCell,
             List[Any], Tuple[Any, ...]]


class _RowCells(TypedDict):
    cells: Sequence[Cell]


class RowRecord(_RowCells, total=False):
    outlineLevel: Optional[int]
    height: Optional[float]
    isTotal: Optional[bool]


# A row may also be a list: its cells, then outlineLevel, height and isTotal, the trailing ones
# left off.
RowItem = Union[Sequence[Cell], float, bool, None]
Row = Union[RowRecord, List[RowItem], Tuple[RowItem, ...]]


class Column(TypedDict, total=False):
    key: Optional[str]
    width: Optional[float]
    outlineLevel: Optional[int]
    hidden: Optional[bool]
    style: Optional[CellStyle]


class Freeze(TypedDict, total=False):
    rows: Optional[int]
    cols: Optional[int]


class Outline(TypedDict, total=False):
    columnsCollapsed: Optional[bool]


class _SheetName(TypedDict):
    name: str


class SheetRecord(_SheetName, total=False):
    columns: Sequence[Column]
    rows: Sequence[Row]
    merges: Sequence[str]
    freeze: Optional[Freeze]
    outline: Optional[Outline]


# A sheet may also be a list: its name, then columns, rows, merges, freeze and outline, the
# trailing ones left off.
Sheet = Union[SheetRecord, List[Any], Tuple[Any, ...]]


class _WorkbookSheets(TypedDict):
    sheets: Sequence[Sheet]


class Workbook(_WorkbookSheets, total=False):
    schemaVersion: Optional[str]
    locale: Optional[str]


class RowsInput(TypedDict, total=False):
    """The input of `write_rows` (or a list of two to four of these, in this order)."""

    sheetName: Optional[str]
    locale: Optional[str]
    columns: Sequence[Column]
    rows: Sequence[Row]


# ---- Column specifications of WorkbookWriter.write_table ------------------------------------


class PlainColumnSpec(TypedDict):
    type: Literal["string", "boolean"]


class _NumberColumn(TypedDict):
    type: Literal["number"]


class NumberColumnSpec(_NumberColumn, total=False):
    format: NumberFormat


class _DateColumn(TypedDict):
    type: Literal["date"]


class DateColumnSpec(_DateColumn, total=False):
    format: DateFormat


class _PercentColumn(TypedDict):
    type: Literal["percent"]


class PercentColumnSpec(_PercentColumn, total=False):
    decimals: int


class CurrencyColumnSpec(TypedDict):
    type: Literal["currency"]
    currency: CurrencyFormat


ColumnSpec = Union[PlainColumnSpec, NumberColumnSpec, DateColumnSpec, PercentColumnSpec, CurrencyColumnSpec]
# A row of bare values (str, int, float, bool or None), looked up as row[0], row[1], ...
TableRow = Union[Sequence[Any], Mapping[int, Any]]

# ---- Results and errors -----------------------------------------------------------

LintCode = Literal["ClampedColumnWidth", "ClampedOutlineLevel", "DroppedDuplicateMerge", "ClampedFreeze"]
ErrorCode = Literal["EmptyWorkbook", "DuplicateSheetName", "InvalidSheetName", "BadCellRef", "BadColor",
                    "InvalidJson", "SchemaViolation", "Encryption"]


class Lint(TypedDict):
    code: LintCode
    message: str


ParseFormat = Literal["json", "csv", "md", "markdown"]
