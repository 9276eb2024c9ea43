// Helpers shared by the cell, enumeration and single-record decoder tests: JSON text turned
// into BufferedValue or JsonValue inputs, and outcomes rendered as comparable text.
#pragma once

#include <string>
#include <string_view>

#include "brelvo_core/buffered.hpp"
#include "brelvo_core/json_reader.hpp"
#include "brelvo_core/json_value.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace cells_support {

using namespace brelvo_core;

// The value of a JSON text as a BufferedValue (texts may view `json`, which must outlive it).
inline BufferedValue buf(std::string_view json) {
    JsonReader r(json);
    auto v = buffer_from_text(r);
    // A fault becomes a Text value carrying its message, so a mistyped test input shows up in the
    // failed comparison instead of dereferencing an empty result.
    if (!v) return BufferedValue("<<bad test input: " + v.error().text() + ">>");
    return std::move(*v);
}

// Consumes `b`, moving list elements and map values into the tree. UInt, Int and Float stay
// separate kinds, which the decoders' messages depend on.
inline JsonValue to_tree(BufferedValue&& b) {
    switch (b.kind()) {
        case BufferedValue::Kind::Null: return JsonValue(JsonNull{});
        case BufferedValue::Kind::Bool: return JsonValue(b.as_bool());
        case BufferedValue::Kind::UInt: return JsonValue(b.as_uint());
        case BufferedValue::Kind::Int: return JsonValue(b.as_int());
        case BufferedValue::Kind::Float: return JsonValue(b.as_float());
        // Takes the text out of the buffered value, so `b` no longer holds it afterwards.
        case BufferedValue::Kind::Text: return JsonValue(b.take_text());
        case BufferedValue::Kind::List: {
            JsonArray a;
            for (auto& e : b.as_list()) a.push_back(to_tree(std::move(e)));
            return JsonValue(std::move(a));
        }
        case BufferedValue::Kind::Map: {
            JsonObject o;
            // Pairs are appended, not looked up, so order and repeated names survive and tests can
            // feed duplicates through a tree.
            for (auto& [k, v] : b.as_map()) o.emplace_back(k, to_tree(std::move(v)));
            return JsonValue(std::move(o));
        }
    }
    // Not reached for the kinds listed, as each of those cases returns.
    return JsonValue();
}

// The value of a JSON text as a tree (test inputs are shallow, so recursion is fine here).
inline JsonValue tree(std::string_view json) { return to_tree(buf(json)); }

// The opening bracket marks a fault in rendered text, and tests look for it in the first position.
// The trailing space separates the tag from the message.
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
    // The decoded value itself is not rendered here; outcome() does that.
    if (r) return "ok";
    return category_tag(r.error().category) + r.error().text();
}

// ---- Compact renderings of decoded records ("-" for not given) ----

inline std::string num(double d) {
    // Uses the library's own JSON number text, so a whole double keeps its fraction: 12 is shown
    // as "12.0" and cannot be mistaken for an integer.
    std::string out;
    number_text::push_json(out, d);
    return out;
}
// Three results are possible, so an explicit false stays distinct from a member that was not
// given.
inline std::string show_opt(const std::optional<bool>& b) { return b ? (*b ? "true" : "false") : "-"; }
inline std::string show_opt(const std::optional<double>& d) { return d ? num(*d) : "-"; }
inline std::string show_opt(const std::optional<std::uint32_t>& u) { return u ? std::to_string(*u) : "-"; }
// The quotes separate an empty text, shown as '', and the text '-' from "not given".
inline std::string show_opt(const std::optional<std::string>& s) { return s ? "'" + *s + "'" : "-"; }
// Shows the enumerator's number, not its name. Expected texts such as "#2" therefore depend on the
// order of the enumerators, and reordering an enumeration changes them.
template <class E>
std::string show_enum(const std::optional<E>& e) {
    return e ? "#" + std::to_string(static_cast<int>(*e)) : "-";
}

// These must be declared ahead of the templates below. A call to show() inside a template finds
// later functions only through the namespaces of its argument types, and the model types do not
// live in this namespace.
std::string show(const model::Font& f);
std::string show(const model::Align& a);
std::string show(const model::BorderEdge& e);
std::string show(const model::Border& b);
std::string show(const model::CellStyle& s);
std::string show(const model::NumberFormat& f);
std::string show(const model::CurrencyFormat& f);
std::string show(const model::DateFormat& f);
// Declared early for the same reason: the show() for optionals just below calls it.
template <class T>
std::string show_rec(const std::optional<T>& r);
// Lets outcome() render a decoded optional record, where null gives "-" and {} gives the record
// with its members not given.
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
    return r ? show(*r) : "-";
}
// The order is top, bottom, left, right. A border with a left edge alone reads
// border(-,-,edge(...),-).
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
// The code is a plain string and not an optional, so it is quoted directly and has no "-" form.
inline std::string show(const model::CurrencyFormat& f) {
    return "curfmt('" + f.code + "'," + show_opt(f.locale) + "," + show_opt(f.decimals) + "," + show_enum(f.negative) +
           "," + show_opt(f.symbol) + ")";
}
inline std::string show(const model::DateFormat& f) { return "datefmt(" + show_enum(f.kind) + "," + show_opt(f.raw) + ")"; }
// The leading word keeps the two forms apart: the number 45322 gives "serial 45322.0" and the
// string "45322" gives "text '45322'".
inline std::string show(const model::DateValue& d) {
    if (auto* s = std::get_if<model::DateValue::Serial>(&d.v)) return "serial " + num(s->value);
    return "text '" + std::get<model::DateValue::Text>(d.v).value + "'";
}
// A null pointer means the record was not given. An empty style object is still an object and
// shows as style(-,-,-,-).
template <class T>
std::string show_box(const std::unique_ptr<T>& p) {
    return p ? show(*p) : "-";
}

inline std::string show(const model::Cell& cell) {
    using C = model::Cell;
    // The currency amount goes through std::to_string and not num(), since a double could not hold
    // all digits of 9223372036854775807.
    return std::visit(
        [](const auto& c) -> std::string {
            using T = std::decay_t<decltype(c)>;
            // With `if constexpr` only the branch for the actual type is compiled, which is needed
            // because the alternatives have different members. The last branch takes whatever is
            // left, so a new alternative with a style would be shown as blank until it gets its
            // own branch.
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

// This text opens with "[" as faults do, so the first-character test used for single cells does
// not work on lists.
inline std::string show(const std::vector<model::Cell>& cells) {
    std::string out = "[";
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? "; " : "") + show(cells[i]);
    return out + "]";
}

// The decoded value rendered by show(), or the fault.
template <class T>
std::string outcome(const Decoded<T>& r) {
    if (!r) return fault_of(r);
    // The order of the branches matters: types with a show() come first, and bool is handled
    // before the final std::to_string, which would print 1 instead of true.
    if constexpr (requires { show(*r); }) return show(*r);
    else if constexpr (std::is_same_v<T, std::string>) return "'" + *r + "'";
    else if constexpr (std::is_same_v<T, bool>) return *r ? "true" : "false";
    else if constexpr (std::is_same_v<T, double>) return num(*r);
    else return std::to_string(*r);
}

}  // namespace cells_support
