"""Hypothesis strategies for workbooks drawn near the schema: mostly the right kinds, now and
then a wrong kind, an unknown key, an array form or a bad length."""
from hypothesis import strategies as st

scalars = st.one_of(
    st.none(), st.booleans(), st.integers(min_value=-5, max_value=2**33), st.sampled_from([1.0, 2.5, -0.0, 1e16]),
    st.sampled_from(["", "x", "A1:B2", "#FF0000", "left", "middle", "thin", "Left", "EUR"]),
    st.just([]), st.just({}),
)


def record(fields, leading=0, max_extra=1):
    """A record in object form (some fields, sometimes an unknown key) or in array form; the
    first `leading` fields are nearly always given."""
    def build(draw):
        names = list(fields)
        chosen = draw(st.lists(st.sampled_from(names), unique=True, max_size=len(names)))
        if draw(st.integers(0, 19)):
            chosen = [n for n in names[:leading] if n not in chosen] + chosen
        obj = {name: draw(fields[name]) for name in draw(st.permutations(chosen))}
        if draw(st.integers(0, 39)) == 0:
            obj["bogus"] = draw(scalars)
        if draw(st.integers(0, 7)) == 0:
            n = draw(st.integers(0, len(names) + max_extra))
            if draw(st.integers(0, 19)):
                n = max(n, leading)
            return [draw(fields[names[i]]) if i < len(names) else draw(scalars) for i in range(n)]
        return obj
    return st.composite(lambda draw: build(draw))()


def maybe(strategy):
    """Mostly the member's own kind, now and then any scalar."""
    return st.integers(0, 29).flatmap(lambda k: scalars if k == 0 else strategy)


edge = record({"style": maybe(st.sampled_from(["thin", "double", {"thick": None}])), "color": maybe(st.just("000000"))})
style = record({
    "font": maybe(record({"bold": maybe(st.booleans()), "italic": maybe(st.booleans()), "size": maybe(st.just(11)),
                          "color": maybe(st.just("#FF0000")), "name": maybe(st.just("Arial"))})),
    "fill": maybe(st.just("00FF00")),
    "align": maybe(record({"horizontal": maybe(st.sampled_from(["left", "center", {"right": None}])),
                           "vertical": maybe(st.sampled_from(["top", "middle"])), "wrap": maybe(st.booleans())})),
    "border": maybe(record({"top": maybe(edge), "bottom": maybe(edge), "left": maybe(edge), "right": maybe(edge)})),
})
cell = st.one_of(
    st.just({"type": "string", "value": "x"}), st.just({"type": "number", "value": 1.5}), st.just({"type": "blank"}),
    st.just({"type": "currency", "value": 100, "currency": {"code": "EUR"}}), st.just(["boolean", True]),
    st.just({"type": "string"}), st.just({"type": "strng"}), st.just({"type": "number", "value": "1"}),
    st.builds(lambda s: {"type": "blank", "style": s}, style), scalars,
)
row = record({"cells": maybe(st.lists(cell, max_size=3)), "outlineLevel": maybe(st.just(2)),
              "height": maybe(st.just(15)), "isTotal": maybe(st.booleans())}, leading=1)
column = record({"key": maybe(st.just("a")), "width": maybe(st.just(10)), "outlineLevel": maybe(st.just(1)),
                 "hidden": maybe(st.booleans()), "style": maybe(style)})
sheet = record({
    "name": maybe(st.just("S")), "columns": maybe(st.lists(column, max_size=2)), "rows": maybe(st.lists(row, max_size=2)),
    "merges": maybe(st.lists(st.one_of(st.just("A1:B2"), scalars), max_size=2)),
    "freeze": maybe(record({"rows": maybe(st.just(1)), "cols": maybe(st.just(2))})),
    "outline": maybe(record({"columnsCollapsed": maybe(st.booleans())})),
}, leading=1)
workbook = record({"schemaVersion": maybe(st.just("1.0")), "locale": maybe(st.just("en-US")),
                   "sheets": maybe(st.lists(sheet, max_size=2))}, leading=3)
