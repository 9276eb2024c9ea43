// Helpers shared by the cell, enumeration and record decoder tests: JSON text turned into
// JsonValue inputs, and outcomes rendered as comparable text.
#pragma once

#include <string>
#include <string_view>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/json/text.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace cells_support {

using namespace brelvo_core;

// The value of a JSON text as a tree, as the members of a cell read from text hold it (a key
// repeated in an object is kept).
inline JsonValue tree(std::string_view json) {
    // A failed read does not abort the test. The fault comes back as a string value, so malformed
    // test input shows up as a readable mismatch in whichever expectation uses it.
    JsonReader r(json);
    Strict p;
    JsonValue v;
    if (!read_value(r, p, v)) return JsonValue("<<bad test input: " + p.fault.text() + ">>");
    return v;
}

// Each tag ends in a space so the fault text can follow it directly. With no default in the
// switch, a compiler can warn when a category is added.
inline std::string category_tag(DecodeCategory c) {
    switch (c) {
        case DecodeCategory::Data: return "[data] ";
        case DecodeCategory::Syntax: return "[syntax] ";
        case DecodeCategory::EndOfInput: return "[eof] ";
    }
    return "";
}

// "ok" or the fault's category and full text.
template <class T>
std::string fault_of(const Decoded<T>& r) {
    if (r) return "ok";
    return category_tag(r.error().category) + r.error().text();
}

// ---- Compact renderings of decoded records ("-" for not given) ----

inline std::string num(double d) {
    // Whole doubles keep a fraction in the expected outcomes, 3 giving `3.0`, which tells them
    // from integers printed through std::to_string.
    std::string out;
    number_text::push_json(out, d);
    return out;
}
inline std::string show_opt(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; }
inline std::string show_opt(const std::optional<double>& d) { return d ? num(*d) : "-"; }
inline std::string show_opt(const std::optional<std::uint32_t>& u) { return u ? std::to_string(*u) : "-"; }
// The quotes keep an empty string, shown as '', apart from an absent one, shown as a bare dash.
inline std::string show_opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; }
template <class E>
std::string show_enum(const std::optional<E>& e) {
    // Prints the enumerator's numeric value, so expected strings depend on the declaration order
    // in the model: `datetime` shows as #1 and `month-year` as #2. Reordering an enumeration
    // changes them.
    return e ? "#" + std::to_string(static_cast<int>(*e)) : "-";
}

// These declarations must come before show_rec. Inside a template, show(*r) finds this namespace's
// functions only if they are declared before the template's definition; argument-dependent lookup
// later adds just the namespaces associated with the argument, such as model.
std::string show(const model::Font& f);
std::string show(const model::Align& a);
std::string show(const model::BorderEdge& e);
std::string show(const model::Border& b);
std::string show(const model::CellStyle& s);
std::string show(const model::NumberFormat& f);
std::string show(const model::CurrencyFormat& f);
std::string show(const model::DateFormat& f);
template <class T>
std::string show_rec(const std::optional<T>& r);
template <class T>
std::string show(const std::optional<T>& r) {
    return show_rec(r);
}

inline std::string show(const model::Font& f) {
    return "font(" + show_opt(f.bold) + "," + show_opt(f.italic) + "," + show_opt(f.size) + "," + show_opt(f.color) +
           "," + show_opt(f.name) + ")";
}
inline std::string show(const model::Align& a) {
    return "align(" + show_enum(a.horizontal) + "," + show_enum(a.vertical) + "," + show_opt(a.wrap) + ")";
}
inline std::string show(const model::BorderEdge& e) { return "edge(" + show_enum(e.style) + "," + show_opt(e.color) + ")"; }
template <class T>
std::string show_rec(const std::optional<T>& r) {
    // An absent record is a single dash, while a present but empty one still prints its shell,
    // such as style(-,-,-,-) for `{}`. This is how expectations tell null from an empty object.
    return r ? show(*r) : "-";
}
inline std::string show(const model::Border& b) {
    return "border(" + show_rec(b.top) + "," + show_rec(b.bottom) + "," + show_rec(b.left) + "," + show_rec(b.right) + ")";
}
inline std::string show(const model::CellStyle& s) {
    return "style(" + show_rec(s.font) + "," + show_opt(s.fill) + "," + show_rec(s.align) + "," + show_rec(s.border) + ")";
}
inline std::string show(const model::NumberFormat& f) {
    return "numfmt(" + show_opt(f.decimals) + "," + show_opt(f.grouped) + "," + show_enum(f.negative) + "," +
           show_opt(f.raw) + ")";
}
inline std::string show(const model::CurrencyFormat& f) {
    return "curfmt('" + f.code + "'," + show_opt(f.locale) + "," + show_opt(f.decimals) + "," + show_enum(f.negative) +
           "," + show_opt(f.symbol) + ")";
}
inline std::string show(const model::DateFormat& f) { return "datefmt(" + show_enum(f.kind) + "," + show_opt(f.raw) + ")"; }
inline std::string show(const model::DateValue& d) {
    // A numeric string stays text: "45000" prints as text '45000', the number 45000 as serial
    // 45000.0.
    if (auto* s = std::get_if<model::DateValue::Serial>(&d.v)) return "serial " + num(s->value);
    return "text '" + std::get<model::DateValue::Text>(d.v).value + "'";
}
template <class T>
std::string show_box(const std::unique_ptr<T>& p) {
    return p ? show(*p) : "-";
}

inline std::string show(const model::Cell& cell) {
    using C = model::Cell;
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            // The style always prints last, so in `number 1.0 - -` the first dash is the format
            // and the second the style. The final branch takes whatever is left, so an added
            // alternative that has a style would print as blank until it gets a branch of its own.
            if constexpr (std::is_same_v<T, C::String>) return "string '" + c.value + "' " + show_box(c.style);
            else if constexpr (std::is_same_v<T, C::Number>)
                return "number " + num(c.value) + " " + show_box(c.format) + " " + show_box(c.style);
            else if constexpr (std::is_same_v<T, C::Currency>)
                return "currency " + std::to_string(c.value) + " " + show_box(c.currency) + " " + show_box(c.style);
            else if constexpr (std::is_same_v<T, C::Percent>)
                return "percent " + num(c.value) + " " + show_opt(c.decimals) + " " + show_box(c.style);
            else if constexpr (std::is_same_v<T, C::Date>)
                return "date " + show(c.value) + " " + show_box(c.format) + " " + show_box(c.style);
            else if constexpr (std::is_same_v<T, C::Boolean>)
                return std::string("boolean ") + (c.value ? "true" : "false") + " " + show_box(c.style);
            else return "blank " + show_box(c.style);
        },
        cell.v);
}

inline std::string show(const std::vector<model::Cell>& cells) {
    std::string out = "[";
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "; " : "") + show(cells[i]);
    return out + "]";
}

// The decoded value rendered by show(), or the fault.
template <class T>
std::string outcome(const Decoded<T>& r) {
    if (!r) return fault_of(r);
    // The order of the branches matters: bool and double must be caught before the final
    // std::to_string, which would give 1 for true and 2.500000 for 2.5.
    if constexpr (requires { show(*r); }) return show(*r);
    else if constexpr (std::is_same_v<T, std::string>) return "'" + *r + "'";
    else if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
    else if constexpr (std::is_same_v<T, double>) return num(*r);
    else return std::to_string(*r);
}

}  // namespace cells_support
