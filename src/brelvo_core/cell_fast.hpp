// The quick road for cells of the common shape. Almost every cell of a real workbook is an
// object whose members are all valid; for those, the general road (buffer the whole cell,
// then decode the buffered members) costs far more than the decoded result. The quick road
// decodes such a cell straight from its source and gives up, leaving the source as it found
// it, at anything unusual: an array form, an enumeration written as an object, a member of
// the wrong kind, a duplicate, a missing member, a syntax fault. The caller then decodes the
// cell on the general road, which yields the fault, its message and its position. So the
// quick road only ever returns what the general road would return, and never a fault.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::model {

// Both decode into `cell`, which is left holding an unspecified cell when they give up (so a
// list can decode straight into its next element).

// On JSON text: a cell object whose first member is "type". On success the reader stands
// after the cell's closing brace; otherwise its position and nesting budget are restored.
bool quick_cell_from_text(JsonReader& reader, Cell& cell);

// On a JsonValue: a cell object with "type" anywhere. The texts are moved out of the tree
// only on success; otherwise the tree is left untouched.
bool quick_cell_from_tree(JsonValue& value, Cell& cell);

}  // namespace brelvo_core::model

// ---- The member rules, over any source --------------------------------------------------
// A source is a small value type for which these free functions exist (found by argument-
// dependent lookup): shape(s); take_null(s); take_bool(s, bool&); take_number(s, JsonNumber&);
// take_text(s, std::string&); take_key(s, Names, int& slot) (a text value spelling one of the
// names); skip(s) (a member no variant declares); take_object(s, Names, member) calling
// member(slot, source) for each member in order. Every function returns false to give up.

namespace brelvo_core::model::quick {

// A name of the schema (at most 16 bytes), with its bytes also held as two zero-padded
// words, lowest byte first, so that it can be compared with the text a word at a time.
struct Name {
    std::string_view text;
    std::uint64_t lo = 0, hi = 0;            // the bytes
    std::uint64_t lo_mask = 0, hi_mask = 0;  // the bits the bytes occupy

    constexpr Name(const char* name) : text(name) {
        for (std::size_t i = 0; i < text.size() && i < 16; ++i) {
            const std::uint64_t byte = static_cast<unsigned char>(text[i]);
            (i < 8 ? lo : hi) |= byte << (8 * (i % 8));
            (i < 8 ? lo_mask : hi_mask) |= std::uint64_t{0xFF} << (8 * (i % 8));
        }
    }
};

using Names = std::span<const Name>;

// Names in declared order; the position is the field slot or the enumerator's value.
inline constexpr Name kTypeKey[] = {"type"};
inline constexpr Name kCellTags[] = {"string", "number", "currency", "percent", "date", "boolean", "blank"};
inline constexpr Name kHAlignNames[] = {"left", "center", "right"};
inline constexpr Name kVAlignNames[] = {"top", "middle", "bottom"};
inline constexpr Name kBorderStyleNames[] = {"thin", "medium", "thick", "double"};
inline constexpr Name kNegativeNames[] = {"red", "parens", "minus", "red-parens"};
inline constexpr Name kDateKindNames[] = {"date", "datetime", "month-year"};

inline constexpr Name kCellStyleKeys[] = {"font", "fill", "align", "border"};
inline constexpr Name kFontKeys[] = {"bold", "italic", "size", "color", "name"};
inline constexpr Name kAlignKeys[] = {"horizontal", "vertical", "wrap"};
inline constexpr Name kBorderKeys[] = {"top", "bottom", "left", "right"};
inline constexpr Name kBorderEdgeKeys[] = {"style", "color"};
inline constexpr Name kNumberFormatKeys[] = {"decimals", "grouped", "negative", "raw"};
inline constexpr Name kCurrencyFormatKeys[] = {"code", "locale", "decimals", "negative", "symbol"};
inline constexpr Name kDateFormatKeys[] = {"kind", "raw"};

// Names are a few bytes long: comparing them in line beats a call to memcmp.
inline bool same_bytes(const char* x, const char* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

inline bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

inline int index_of(Names names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i].text, name)) return static_cast<int>(i);
    return -1;
}

// What a value is, as far as the member rules care.
enum class Shape : std::uint8_t { Null, Bool, Number, Text, Object, Other };

// ---- Scalars ------------------------------------------------------------------------------

template <class Src>
bool req_text(Src s, std::string& out) {
    return shape(s) == Shape::Text && take_text(s, out);
}

template <class Src>
bool opt_text(Src s, std::optional<std::string>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    return k == Shape::Text && take_text(s, out.emplace());
}

template <class Src>
bool req_bool(Src s, bool& out) {
    return shape(s) == Shape::Bool && take_bool(s, out);
}

template <class Src>
bool opt_bool(Src s, std::optional<bool>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    return k == Shape::Bool && take_bool(s, out.emplace());
}

template <class Src>
bool req_f64(Src s, double& out) {
    JsonNumber n;
    if (shape(s) != Shape::Number || !take_number(s, n)) return false;
    out = n.to_f64();
    return true;
}

template <class Src>
bool opt_f64(Src s, std::optional<double>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    return k == Shape::Number && req_f64(s, out.emplace());
}

template <class Src>
bool opt_u32(Src s, std::optional<std::uint32_t>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    JsonNumber n;
    if (k != Shape::Number || !take_number(s, n)) return false;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (n.kind == JsonNumber::Kind::UInt && n.u <= kMax) {
        out = static_cast<std::uint32_t>(n.u);
        return true;
    }
    if (n.kind == JsonNumber::Kind::Int && n.i >= 0 && static_cast<std::uint64_t>(n.i) <= kMax) {
        out = static_cast<std::uint32_t>(n.i);
        return true;
    }
    return false;
}

template <class Src>
bool req_i64(Src s, std::int64_t& out) {
    JsonNumber n;
    if (shape(s) != Shape::Number || !take_number(s, n)) return false;
    if (n.kind == JsonNumber::Kind::UInt && n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(n.u);
        return true;
    }
    if (n.kind == JsonNumber::Kind::Int) {
        out = n.i;
        return true;
    }
    return false;
}

// An enumeration given by name; the object forms take the general road.
template <class E, class Src>
bool opt_enum(Src s, std::optional<E>& out, Names names) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    int i = -1;
    if (k != Shape::Text || !take_key(s, names, i) || i < 0) return false;
    out = static_cast<E>(i);
    return true;
}

// ---- Records ------------------------------------------------------------------------------

// A record in object form: field(slot, source) per member; unknown and repeated keys give up.
// `met` gets the bits of the slots present.
template <class Src, class Field>
bool record(Src s, Names keys, std::uint32_t& met, Field&& field) {
    if (shape(s) != Shape::Object) return false;
    return take_object(s, keys, [&](int slot, Src v) {
        if (slot < 0) return false;
        const std::uint32_t bit = std::uint32_t{1} << slot;
        if (met & bit) return false;
        met |= bit;
        return field(slot, v);
    });
}

template <class Src, class Field>
bool record(Src s, Names keys, Field&& field) {
    std::uint32_t met = 0;
    return record(s, keys, met, std::forward<Field>(field));
}

// An optional record member: null is not given, anything else is decoded in place.
template <class Src, class T, class Read>
bool opt_record(Src s, std::optional<T>& slot, Read read) {
    if (shape(s) == Shape::Null) return take_null(s);
    return read(s, slot.emplace());
}

// The same for the records a cell holds behind a pointer.
template <class Src, class T, class Read>
bool boxed_record(Src s, std::unique_ptr<T>& slot, Read read) {
    if (shape(s) == Shape::Null) return take_null(s);
    slot = std::make_unique<T>();
    return read(s, *slot);
}

template <class Src>
bool font(Src s, Font& f) {
    return record(s, kFontKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_bool(v, f.bold);
            case 1: return opt_bool(v, f.italic);
            case 2: return opt_f64(v, f.size);
            case 3: return opt_text(v, f.color);
            default: return opt_text(v, f.name);
        }
    });
}

template <class Src>
bool align(Src s, Align& a) {
    return record(s, kAlignKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_enum(v, a.horizontal, kHAlignNames);
            case 1: return opt_enum(v, a.vertical, kVAlignNames);
            default: return opt_bool(v, a.wrap);
        }
    });
}

template <class Src>
bool border_edge(Src s, BorderEdge& e) {
    return record(s, kBorderEdgeKeys, [&](int slot, Src v) {
        if (slot == 0) return opt_enum(v, e.style, kBorderStyleNames);
        return opt_text(v, e.color);
    });
}

template <class Src>
bool border(Src s, Border& b) {
    return record(s, kBorderKeys, [&](int slot, Src v) {
        std::optional<BorderEdge>* edges[] = {&b.top, &b.bottom, &b.left, &b.right};
        return opt_record(v, *edges[slot], border_edge<Src>);
    });
}

template <class Src>
bool cell_style(Src s, CellStyle& st) {
    return record(s, kCellStyleKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_record(v, st.font, font<Src>);
            case 1: return opt_text(v, st.fill);
            case 2: return opt_record(v, st.align, align<Src>);
            default: return opt_record(v, st.border, border<Src>);
        }
    });
}

template <class Src>
bool number_format(Src s, NumberFormat& f) {
    return record(s, kNumberFormatKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_u32(v, f.decimals);
            case 1: return opt_bool(v, f.grouped);
            case 2: return opt_enum(v, f.negative, kNegativeNames);
            default: return opt_text(v, f.raw);
        }
    });
}

template <class Src>
bool currency_format(Src s, CurrencyFormat& f) {
    std::uint32_t met = 0;
    const bool ok = record(s, kCurrencyFormatKeys, met, [&](int slot, Src v) {
        switch (slot) {
            case 0: return req_text(v, f.code);
            case 1: return opt_text(v, f.locale);
            case 2: return opt_u32(v, f.decimals);
            case 3: return opt_enum(v, f.negative, kNegativeNames);
            default: return opt_bool(v, f.symbol);
        }
    });
    return ok && (met & 1u);  // "code" is required
}

template <class Src>
bool date_format(Src s, DateFormat& f) {
    return record(s, kDateFormatKeys, [&](int slot, Src v) {
        if (slot == 0) return opt_enum(v, f.kind, kDateKindNames);
        return opt_text(v, f.raw);
    });
}

template <class Src>
bool date_value(Src s, DateValue& out) {
    const Shape k = shape(s);
    if (k == Shape::Number) return req_f64(s, out.v.template emplace<DateValue::Serial>().value);
    return k == Shape::Text && take_text(s, out.v.template emplace<DateValue::Text>().value);
}

template <class Src>
bool style_member(Src s, std::unique_ptr<CellStyle>& slot) {
    return boxed_record(s, slot, cell_style<Src>);
}

// ---- Cell bodies --------------------------------------------------------------------------

// Per variant: its member keys in declared order, the members the object form requires, and
// the decoding of one member by slot.
template <class Alt>
struct Body;

inline constexpr Name kValueStyle[] = {"value", "style"};
inline constexpr Name kNumberKeys[] = {"value", "format", "style"};
inline constexpr Name kCurrencyKeys[] = {"value", "currency", "style"};
inline constexpr Name kPercentKeys[] = {"value", "decimals", "style"};
inline constexpr Name kStyleOnly[] = {"style"};

template <>
struct Body<Cell::String> {
    static constexpr Names keys{kValueStyle};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::String& c, int slot, Src v) {
        return slot == 0 ? req_text(v, c.value) : style_member(v, c.style);
    }
};

template <>
struct Body<Cell::Number> {
    static constexpr Names keys{kNumberKeys};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Number& c, int slot, Src v) {
        switch (slot) {
            case 0: return req_f64(v, c.value);
            case 1: return boxed_record(v, c.format, number_format<Src>);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Currency> {
    static constexpr Names keys{kCurrencyKeys};
    static constexpr std::uint32_t required = 3;
    template <class Src>
    static bool member(Cell::Currency& c, int slot, Src v) {
        switch (slot) {
            case 0: return req_i64(v, c.value);
            case 1:
                // Required: null is refused.
                if (shape(v) != Shape::Object) return false;
                c.currency = std::make_unique<CurrencyFormat>();
                return currency_format(v, *c.currency);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Percent> {
    static constexpr Names keys{kPercentKeys};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Percent& c, int slot, Src v) {
        switch (slot) {
            case 0: return req_f64(v, c.value);
            case 1: return opt_u32(v, c.decimals);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Date> {
    static constexpr Names keys{kNumberKeys};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Date& c, int slot, Src v) {
        switch (slot) {
            case 0: return date_value(v, c.value);
            case 1: return boxed_record(v, c.format, date_format<Src>);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Boolean> {
    static constexpr Names keys{kValueStyle};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Boolean& c, int slot, Src v) {
        return slot == 0 ? req_bool(v, c.value) : style_member(v, c.style);
    }
};

template <>
struct Body<Cell::Blank> {
    static constexpr Names keys{kStyleOnly};
    static constexpr std::uint32_t required = 0;
    template <class Src>
    static bool member(Cell::Blank& c, int, Src v) {
        return style_member(v, c.style);
    }
};

// One member of a cell other than its tag, by its slot among the variant's keys. A repeated
// member gives up.
template <class Alt, class Src>
bool body_slot(Alt& c, std::uint32_t& met, int slot, Src v) {
    const std::uint32_t bit = std::uint32_t{1} << slot;
    if (met & bit) return false;
    met |= bit;
    return Body<Alt>::member(c, slot, v);
}

// The same by key. Keys no variant declares are skipped; a second "type" gives up.
template <class Alt, class Src>
bool body_member(Alt& c, std::uint32_t& met, std::string_view key, Src v) {
    const int slot = index_of(Body<Alt>::keys, key);
    if (slot < 0) return !same_name(key, "type") && skip(v);
    return body_slot(c, met, slot, v);
}

}  // namespace brelvo_core::model::quick
