// The one decoder of the workbook schema, over any source (source.hpp) and either policy.
// `read(src, policy, out)` decodes the value at hand into `out` by the type of `out`:
//   - a record (a type with a Table, tables.hpp): its object form (members by key: a key
//     names a field or is refused as unknown, or skipped where the table says so; a key met
//     twice is a duplicate; the required fields are checked after the last member) or its
//     array form (fields by position: the leading fields the table requires, then the
//     source's fault for an element too many); any other value is of the wrong kind;
//   - an enumeration (a type with Variants): a string naming a variant, or the source's
//     one-member object form;
//   - a list (std::vector): an array whose elements are decoded in order;
//   - an optional member (std::optional, std::unique_ptr): null is not given;
//   - a scalar (text, boolean, f64, u32, i64, DateValue);
//   - a cell (cells.hpp).
// The first fault ends decoding; the policy decides whether it is composed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "brelvo_core/decode/names.hpp"
#include "brelvo_core/decode/source.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::decode {

// ---- Tables ----------------------------------------------------------------------------------

// Names in declared order, as the texts of messages and as the matchers of keys.
template <std::size_t N>
struct NameTable {
    std::array<std::string_view, N> texts;
    std::array<Name, N> names;

    constexpr explicit NameTable(const std::array<std::string_view, N>& t) : texts(t), names(names_of(t)) {}
};

// One field of a record: its key and the member it fills; a required field must be given
// (and a required record held behind a pointer refuses null).
template <auto Member, bool Required = false>
struct Field {
    std::string_view key;
    static constexpr auto member = Member;
    static constexpr bool required = Required;
};
inline constexpr bool kRequired = true;

// The table of record R: `expected` (the text of a value of the wrong kind) and `fields` (a
// tuple of Field, in declared order), with the defaults below where the record differs.
template <class R>
struct Table;

struct RecordDefaults {
    static constexpr std::size_t array_required = 0;  // leading elements its array form must hold
    static constexpr std::string_view length_text{};  // "struct Row with 4 elements": too few
    static constexpr bool skip_unknown = false;       // unknown keys are passed over, not refused
    static constexpr bool lengths_first = false;      // the array form's length is judged first
    static constexpr bool tagged = false;             // a cell body: "type" was the cell's tag
};

template <class R>
concept Record = requires { Table<R>::fields; };

// What a table's fields give: their count, names and the mask of required ones.
template <class R>
struct Layout {
    using Fields = std::remove_cvref_t<decltype(Table<R>::fields)>;
    static constexpr std::size_t count = std::tuple_size_v<Fields>;
    static constexpr NameTable<count> table{std::apply(
        [](const auto&... f) { return std::array<std::string_view, count>{f.key...}; }, Table<R>::fields)};
    static constexpr std::uint32_t required = [] {
        std::uint32_t mask = 0;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            ((mask |= std::tuple_element_t<I, Fields>::required ? std::uint32_t{1} << I : 0), ...);
        }(std::make_index_sequence<count>{});
        return mask;
    }();
};

// The names of enumeration E, in the order of its enumerators.
template <class E>
struct Variants;

template <class E>
concept Enumeration = std::is_enum_v<E> && requires { Variants<E>::table; };

// ---- The decoders, declared first so that each finds the others ----------------------------

struct TextSource;

template <class Src, class P>
bool read(Src& s, P& p, std::string& out);
template <class Src, class P>
bool read(Src& s, P& p, bool& out);
template <class Src, class P>
bool read(Src& s, P& p, double& out);
template <class Src, class P>
bool read(Src& s, P& p, std::uint32_t& out);
template <class Src, class P>
bool read(Src& s, P& p, std::int64_t& out);
template <class Src, class P>
bool read(Src& s, P& p, model::DateValue& out);
template <class Src, class P, Enumeration E>
bool read(Src& s, P& p, E& out);
template <class Src, class P, Record R>
bool read(Src& s, P& p, R& out);
template <class Src, class P, class T>
bool read(Src& s, P& p, std::vector<T>& out);
template <class Src, class P, class T>
bool read(Src& s, P& p, std::optional<T>& out);
template <class Src, class P, class T>
bool read(Src& s, P& p, std::unique_ptr<T>& out);
template <class Src, class P>
bool read(Src& s, P& p, model::Cell& out);
template <class P>
bool read(TextSource& s, P& p, model::Cell& out);

// ---- Scalars ---------------------------------------------------------------------------------

template <class Src, class P>
bool read(Src& s, P& p, std::string& out) {
    if (s.kind() != Kind::String) return s.refuse(p, "a string");
    return s.text(p, out);
}

template <class Src, class P>
bool read(Src& s, P& p, bool& out) {
    if (s.kind() != Kind::Bool) return s.refuse(p, "a boolean");
    return s.boolean(p, out);
}

// Any number; an integer becomes the nearest double.
template <class Src, class P>
bool read(Src& s, P& p, double& out) {
    if (s.kind() != Kind::Number) return s.refuse(p, "f64");
    JsonNumber n;
    if (!s.number(p, n)) return false;
    out = n.to_f64();
    return true;
}

// An integer from 0 to 4294967295; a float, even a whole one, is of the wrong kind.
template <class Src, class P>
bool read(Src& s, P& p, std::uint32_t& out) {
    if (s.kind() != Kind::Number) return s.refuse(p, "u32");
    JsonNumber n;
    if (!s.number(p, n)) return false;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (n.kind == JsonNumber::Kind::UInt && n.u <= kMax) {
        out = static_cast<std::uint32_t>(n.u);
        return true;
    }
    if (n.kind == JsonNumber::Kind::Int && n.i >= 0 && static_cast<std::uint64_t>(n.i) <= kMax) {
        out = static_cast<std::uint32_t>(n.i);
        return true;
    }
    if (n.kind == JsonNumber::Kind::Float) return s.fault(p, [&] { return invalid_type(n.describe(), "u32"); });
    return s.fault(p, [&] { return invalid_value(n.describe(), "u32"); });
}

// An integer from -2^63 to 2^63 - 1 (a currency amount); a float is of the wrong kind.
template <class Src, class P>
bool read(Src& s, P& p, std::int64_t& out) {
    if (s.kind() != Kind::Number) return s.refuse(p, "i64");
    JsonNumber n;
    if (!s.number(p, n)) return false;
    switch (n.kind) {
        case JsonNumber::Kind::UInt:
            if (n.u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return s.fault(p, [&] { return invalid_value(n.describe(), "i64"); });
            out = static_cast<std::int64_t>(n.u);
            return true;
        case JsonNumber::Kind::Int: out = n.i; return true;
        case JsonNumber::Kind::Float: break;
    }
    return s.fault(p, [&] { return invalid_type(n.describe(), "i64"); });
}

// A number of any kind (tried first) is a serial, a text is a text.
template <class Src, class P>
bool read(Src& s, P& p, model::DateValue& out) {
    switch (s.kind()) {
        case Kind::Number: {
            JsonNumber n;
            if (!s.number(p, n)) return false;
            out.v = model::DateValue::Serial{n.to_f64()};
            return true;
        }
        case Kind::String: return s.text(p, out.v.template emplace<model::DateValue::Text>().value);
        default:
            return s.refuse_with(
                p, [](std::string_view) { return custom_data("data did not match any variant of untagged enum DateValue"); });
    }
}

// ---- Enumerations ----------------------------------------------------------------------------

// A string naming one of `table`'s names: its position in `slot`, or "unknown variant".
template <class Src, class P, std::size_t N>
bool read_name(Src& s, P& p, const NameTable<N>& table, int& slot) {
    std::string_view text;
    if (!s.name(p, table.names, slot, text)) return false;
    if (slot < 0) return s.fault(p, [&] { return unknown_variant(text, table.texts); });
    return true;
}

template <class Src, class P, Enumeration E>
bool read(Src& s, P& p, E& out) {
    constexpr auto& table = Variants<E>::table;
    int slot = -1;
    switch (s.kind()) {
        case Kind::String:
            if (!read_name(s, p, table, slot)) return false;
            break;
        case Kind::Object:
            if (!s.variant_object(p, table.names, table.texts, slot)) return false;
            break;
        default: return s.not_a_variant(p);
    }
    out = static_cast<E>(slot);
    return true;
}

// ---- Optional members and lists --------------------------------------------------------------

template <class Src, class P, class T>
bool read(Src& s, P& p, std::optional<T>& out) {
    if (s.kind() == Kind::Null) {
        out.reset();
        return s.null(p);
    }
    return read(s, p, out.emplace());
}

// An optional record held behind a pointer.
template <class Src, class P, class T>
bool read(Src& s, P& p, std::unique_ptr<T>& out) {
    if (s.kind() == Kind::Null) {
        out.reset();
        return s.null(p);
    }
    out = std::make_unique<T>();
    return read(s, p, *out);
}

template <class Src, class P, class T>
bool read(Src& s, P& p, std::vector<T>& out) {
    if (s.kind() != Kind::Array) return s.refuse(p, "a sequence");
    typename Src::Array items(s, Settle::List);
    if (!items.open(p)) return false;
    for (bool first = true;; first = false) {
        const int more = items.next(p);
        if (more < 0) return false;
        if (more == 0) {
            items.close();
            return true;
        }
        // Room is reserved once the list is known not to be empty: an empty list costs none.
        if (first) out.reserve(out.size() + items.size_hint());
        auto&& item = items.value();
        if (!read(item, p, out.emplace_back())) return items.failed_inside(p);
    }
}

// ---- Records ---------------------------------------------------------------------------------

template <class F, class Src, class P, class R>
bool read_field_of(Src& s, P& p, R& rec) {
    auto& slot = rec.*F::member;
    using T = std::remove_reference_t<decltype(slot)>;
    if constexpr (F::required && requires { typename T::element_type; }) {
        // A required record behind a pointer: null goes to the record, which refuses it.
        slot = std::make_unique<typename T::element_type>();
        return read(s, p, *slot);
    } else {
        return read(s, p, slot);
    }
}

// The field in position `slot`.
template <class R, class Src, class P>
bool read_field(std::size_t slot, Src& s, P& p, R& rec) {
    using Fields = typename Layout<R>::Fields;
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool ok = false;
        (void)((slot == I && ((ok = read_field_of<std::tuple_element_t<I, Fields>>(s, p, rec)), true)) || ...);
        return ok;
    }(std::make_index_sequence<Layout<R>::count>{});
}

// The object form from an open cursor, through its closing brace.
template <class R, class Obj, class P>
bool read_members(Obj& obj, P& p, R& rec) {
    using T = Table<R>;
    using L = Layout<R>;
    std::uint32_t met = 0;
    for (;;) {
        int slot = -1;
        std::string_view key;
        const int more = obj.next(p, L::table.names, slot, key);
        if (more < 0) return false;
        if (more == 0) break;
        if (slot < 0) {
            if constexpr (T::tagged) {
                // The cell's tag has been read (and is passed over): "type" again is a repeat.
                if (same_name(key, "type")) return obj.fault(p, [] { return duplicate_field("type"); });
            }
            if constexpr (T::skip_unknown) {
                if (!obj.colon(p)) return false;
                auto&& value = obj.value();
                if (!value.skip(p)) return obj.failed_inside(p);
                continue;
            } else {
                return obj.fault(p, [&] { return unknown_field(key, L::table.texts); });
            }
        }
        const std::uint32_t bit = std::uint32_t{1} << slot;
        if (met & bit) return obj.fault(p, [&] { return duplicate_field(L::table.texts[static_cast<std::size_t>(slot)]); });
        met |= bit;
        if (!obj.colon(p)) return false;
        auto&& value = obj.value();
        if (!read_field(static_cast<std::size_t>(slot), value, p, rec)) return obj.failed_inside(p);
    }
    obj.close();
    for (std::size_t i = 0; i < L::count; ++i)
        if ((L::required >> i & 1u) && !(met >> i & 1u))
            return obj.fault_closed(p, [&] { return missing_field(L::table.texts[i]); });
    return true;
}

// The array form from an open cursor, through its closing bracket.
template <class R, class Arr, class P>
bool read_elements(Arr& arr, P& p, R& rec) {
    using T = Table<R>;
    using L = Layout<R>;
    if constexpr (T::lengths_first) {
        const std::size_t n = arr.size();
        if (n < T::array_required) return arr.fault(p, [&] { return invalid_length(n, T::length_text); });
        if (!arr.end_record(p, L::count)) return false;
    }
    std::size_t i = 0;
    for (; i < L::count; ++i) {
        const int more = arr.next(p);
        if (more < 0) return false;
        if (more == 0) break;
        auto&& value = arr.value();
        if (!read_field(i, value, p, rec)) return arr.failed_inside(p);
    }
    if (i < T::array_required) return arr.fault(p, [&] { return invalid_length(i, T::length_text); });
    return arr.end_record(p, L::count);
}

template <class Src, class P, Record R>
bool read(Src& s, P& p, R& out) {
    switch (s.kind()) {
        case Kind::Object: {
            typename Src::Object members(s);
            return members.open(p) && read_members(members, p, out);
        }
        case Kind::Array: {
            typename Src::Array elements(s, Settle::Record);
            return elements.open(p) && read_elements(elements, p, out);
        }
        default: return s.refuse(p, Table<R>::expected);
    }
}

}  // namespace brelvo_core::decode
