// Builders for workbook records in the writer's tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brelvo_core/model.hpp"

namespace wtest {

namespace m = brelvo_core::model;

// A cell owns its style through a unique pointer, so two cells cannot share one box. Call this
// once per cell, and pass a copy of the style when it is needed again.
inline std::unique_ptr<m::CellStyle> boxed(m::CellStyle s) { return std::make_unique<m::CellStyle>(std::move(s)); }

inline m::Cell str(std::string v, std::unique_ptr<m::CellStyle> style = nullptr) {
    return m::Cell{m::Cell::String{std::move(v), std::move(style)}};
}
inline m::Cell num(double v, std::unique_ptr<m::NumberFormat> f = nullptr, std::unique_ptr<m::CellStyle> style = nullptr) {
    return m::Cell{m::Cell::Number{v, std::move(f), std::move(style)}};
}
// The amount counts the smaller unit of the currency: with `EUR` and no decimals given, 12345 is
// written as 123.45. The format record is made even when decimals and locale are left out, because
// the code itself is held there.
inline m::Cell cur(std::int64_t v, std::string code, std::optional<std::uint32_t> decimals = std::nullopt,
                   std::optional<std::string> locale = std::nullopt) {
    auto f = std::make_unique<m::CurrencyFormat>();
    f->code = std::move(code);
    f->decimals = decimals;
    f->locale = std::move(locale);
    return m::Cell{m::Cell::Currency{v, std::move(f), nullptr}};
}
inline m::Cell pct(double v, std::optional<std::uint32_t> decimals = std::nullopt) {
    return m::Cell{m::Cell::Percent{v, decimals, nullptr}};
}
inline m::Cell date_text(std::string v, std::unique_ptr<m::DateFormat> f = nullptr) {
    return m::Cell{m::Cell::Date{m::DateValue{m::DateValue::Text{std::move(v)}}, std::move(f), nullptr}};
}
inline m::Cell date_serial(double v, std::unique_ptr<m::DateFormat> f = nullptr) {
    return m::Cell{m::Cell::Date{m::DateValue{m::DateValue::Serial{v}}, std::move(f), nullptr}};
}
inline m::Cell boolean(bool v) { return m::Cell{m::Cell::Boolean{v, nullptr}}; }
inline m::Cell blank(std::unique_ptr<m::CellStyle> style = nullptr) { return m::Cell{m::Cell::Blank{std::move(style)}}; }

template <class... C>
m::Row row(C&&... cells) {
    // The fold pushes the cells from left to right, so the first argument lands in column A. A
    // named cell has to be passed with std::move, since its unique pointers rule out a copy. No
    // arguments give an empty row.
    m::Row r;
    (r.cells.push_back(std::forward<C>(cells)), ...);
    return r;
}

inline m::CellStyle fill(std::string colour) {
    m::CellStyle s;
    s.fill = std::move(colour);
    return s;
}

inline m::CellStyle bold(bool b = true) {
    m::CellStyle s;
    // The font must hold a value before its field is set, so `bold(false)` still gives a style
    // with a font record.
    s.font = m::Font{};
    s.font->bold = b;
    return s;
}

inline m::Sheet sheet(std::string name) {
    m::Sheet s;
    s.name = std::move(name);
    return s;
}

// A deep copy of a row (cells hold their rare records behind unique pointers).
inline m::Cell copy_cell(const m::Cell& c) {
    return std::visit(
        [](const auto& x) -> m::Cell {
            using T = std::decay_t<decltype(x)>;
            // A null style stays null; otherwise the copy gets a box of its own, which exactly one
            // branch below moves into the new cell.
            auto st = x.style ? std::make_unique<m::CellStyle>(*x.style) : nullptr;
            if constexpr (std::is_same_v<T, m::Cell::String>) {
                return m::Cell{T{x.value, std::move(st)}};
            } else if constexpr (std::is_same_v<T, m::Cell::Number>) {
                return m::Cell{T{x.value, x.format ? std::make_unique<m::NumberFormat>(*x.format) : nullptr, std::move(st)}};
            } else if constexpr (std::is_same_v<T, m::Cell::Currency>) {
                return m::Cell{T{x.value, x.currency ? std::make_unique<m::CurrencyFormat>(*x.currency) : nullptr, std::move(st)}};
            } else if constexpr (std::is_same_v<T, m::Cell::Percent>) {
                return m::Cell{T{x.value, x.decimals, std::move(st)}};
            } else if constexpr (std::is_same_v<T, m::Cell::Date>) {
                return m::Cell{T{x.value, x.format ? std::make_unique<m::DateFormat>(*x.format) : nullptr, std::move(st)}};
            } else if constexpr (std::is_same_v<T, m::Cell::Boolean>) {
                return m::Cell{T{x.value, std::move(st)}};
            } else {
                return m::Cell{T{std::move(st)}};
            }
        },
        c.v);
}

inline m::Row copy_row(const m::Row& r) {
    m::Row out;
    out.outlineLevel = r.outlineLevel;
    out.height = r.height;
    out.isTotal = r.isTotal;
    for (const auto& c : r.cells) out.cells.push_back(copy_cell(c));
    return out;
}

inline m::Sheet copy_sheet(const m::Sheet& s, bool with_rows = true) {
    // Without rows this is the header the streaming tests hand to `start_sheet`, with the rows
    // following through `write_row`. Fields are copied one by one, so a field added to the sheet
    // has to be added here too, or a streamed package would lack it and differ from the one-shot
    // one.
    m::Sheet out;
    out.name = s.name;
    out.columns = s.columns;
    out.merges = s.merges;
    out.freeze = s.freeze;
    out.outline = s.outline;
    if (with_rows)
        for (const auto& r : s.rows) out.rows.push_back(copy_row(r));
    return out;
}

}  // namespace wtest
