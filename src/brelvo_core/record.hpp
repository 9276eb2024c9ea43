// The record rules shared by the JSON text and JsonValue sources: one description per record
// (its declared keys, required fields and array-form lengths), one driver per source that
// applies the object and array forms, and the per-source readers of scalars and lists.
//
// A record's member decoding is written once as `field(src, slot, record)` and the drivers
// call it with the source at hand, so key matching, duplicate and unknown keys, required
// fields and array lengths behave alike everywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brelvo_core/buffered.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"

namespace brelvo_core::record {

struct RecordInfo {
    std::string_view expected;               // "struct Row": the record given as a wrong kind
    std::span<const std::string_view> keys;  // declared order
    std::uint32_t required = 0;              // bit i: field i is required in object form
    std::size_t array_required = 0;          // leading elements the array form must hold
    std::string_view length_text;            // "struct Row with 4 elements" (array too short)
};

// The slot of `key`, or -1 when it names no field.
inline int match_key(const RecordInfo& info, std::string_view key) {
    for (std::size_t i = 0; i < info.keys.size(); ++i) {
        if (info.keys[i] == key) return static_cast<int>(i);
    }
    return -1;
}

inline std::unexpected<DecodeError> failed(DecodeError e) { return std::unexpected(std::move(e)); }

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"..\"",
// "sequence", "map".
std::string describe(const JsonValue& value);

// Stores a decoded value in its slot, or passes the fault on.
template <class T, class U>
Decoded<void> store(T& slot, Decoded<U>&& got) {
    if (!got) return failed(std::move(got.error()));
    slot = std::move(*got);
    return {};
}

// ---- JSON text source ---------------------------------------------------------------------

// A record in object or array form at the reader (whitespace before it allowed). `field(r,
// slot, rec)` reads the value of field `slot` and returns Decoded<void>. A fault raised by the
// record itself, or one from a member that has no position yet, is placed after the record's
// closing check (whitespace, then its closing bracket when that is the next byte).
template <class Rec, class Field>
Decoded<Rec> text_record(JsonReader& r, const RecordInfo& info, Field&& field) {
    const int c = r.skip_ws();
    Rec rec{};
    if (c == '{') {
        if (auto e = r.enter(); !e) return failed(std::move(e.error()));
        std::uint32_t met = 0;
        bool first = true;
        for (;;) {
            int d = r.skip_ws();
            if (d < 0) return failed(r.error_at_end("EOF while parsing an object"));
            if (d == '}') break;
            if (!first) {
                if (d != ',') return failed(r.error_at_byte("expected `,` or `}`"));
                r.bump();
                d = r.skip_ws();
                if (d < 0) return failed(r.error_at_end("EOF while parsing a value"));
                if (d == '}') return failed(r.error_at_byte("trailing comma"));
            }
            first = false;
            if (d != '"') return failed(r.error_at_byte("key must be a string"));
            auto key = r.read_string();
            if (!key) return failed(std::move(key.error()));
            const int slot = match_key(info, *key);
            if (slot < 0) {
                DecodeError e = unknown_field(*key, info.keys);
                r.settle_record('}');
                return failed(r.placed(std::move(e)));
            }
            const std::uint32_t bit = std::uint32_t{1} << slot;
            if (met & bit) {
                r.settle_record('}');
                return failed(r.placed(duplicate_field(info.keys[static_cast<std::size_t>(slot)])));
            }
            met |= bit;
            d = r.skip_ws();
            if (d < 0) return failed(r.error_at_end("EOF while parsing an object"));
            if (d != ':') return failed(r.error_at_byte("expected `:`"));
            r.bump();
            Decoded<void> got = field(r, static_cast<std::size_t>(slot), rec);
            if (!got) {
                if (got.error().line == 0) r.settle_record('}');
                return failed(r.placed(std::move(got.error())));
            }
        }
        r.bump();
        r.leave();
        for (std::size_t i = 0; i < info.keys.size(); ++i) {
            const std::uint32_t bit = std::uint32_t{1} << i;
            if ((info.required & bit) && !(met & bit)) return failed(r.placed(missing_field(info.keys[i])));
        }
        return rec;
    }
    if (c == '[') {
        if (auto e = r.enter(); !e) return failed(std::move(e.error()));
        std::size_t i = 0;
        for (; i < info.keys.size(); ++i) {
            int d = r.skip_ws();
            if (d < 0) return failed(r.error_at_end("EOF while parsing a list"));
            if (d == ']') break;
            if (i > 0) {
                if (d != ',') return failed(r.error_at_byte("expected `,` or `]`"));
                r.bump();
                d = r.skip_ws();
                if (d < 0) return failed(r.error_at_end("EOF while parsing a value"));
                if (d == ']') return failed(r.error_at_byte("trailing comma"));
            }
            Decoded<void> got = field(r, i, rec);
            if (!got) {
                if (got.error().line == 0) r.settle_record(']');
                return failed(r.placed(std::move(got.error())));
            }
        }
        if (i < info.array_required) {
            r.settle_record(']');
            return failed(r.placed(invalid_length(i, info.length_text)));
        }
        // The closing check: an element beyond the last field is never read.
        const int d = r.skip_ws();
        if (d == ']') {
            r.bump();
            r.leave();
            return rec;
        }
        if (d < 0) return failed(r.error_at_end("EOF while parsing a list"));
        if (d == ',') {
            r.bump();
            if (r.skip_ws() == ']') return failed(r.error_at_byte("trailing comma"));
        }
        return failed(r.error_at_byte("trailing characters"));
    }
    return failed(r.invalid_type(info.expected));
}

// An optional member: null (after whitespace) is not given; anything else goes to `read(r)`,
// which returns Decoded<T> or Decoded<std::optional<T>>.
template <class T, class Read>
Decoded<std::optional<T>> text_optional(JsonReader& r, Read&& read) {
    const int c = r.skip_ws();
    if (c < 0) return failed(r.error_at_end("EOF while parsing a value"));
    if (c == 'n') {
        if (auto n = r.read_null(); !n) return failed(std::move(n.error()));
        return std::optional<T>{};
    }
    auto got = read(r);
    if (!got) return failed(std::move(got.error()));
    return std::optional<T>(std::move(*got));
}

// Scalars on JSON text: the reader stands before the value (whitespace allowed); a data
// fault is placed after the offending token.
Decoded<std::string> text_string(JsonReader& r);   // "a string"
Decoded<bool> text_bool(JsonReader& r);            // "a boolean"
Decoded<double> text_f64(JsonReader& r);           // "f64"
Decoded<std::uint32_t> text_u32(JsonReader& r);    // "u32"
Decoded<std::optional<std::string>> text_opt_string(JsonReader& r);
Decoded<std::optional<bool>> text_opt_bool(JsonReader& r);
Decoded<std::optional<double>> text_opt_f64(JsonReader& r);
Decoded<std::optional<std::uint32_t>> text_opt_u32(JsonReader& r);

// ---- JsonValue source ---------------------------------------------------------------------

// A record in object or array form; the node is consumed. Faults carry no position. An
// array longer than the field list fails, after its fields decoded, with "invalid length
// {n}, expected fewer elements in array".
template <class Rec, class Field>
Decoded<Rec> tree_record(JsonValue&& v, const RecordInfo& info, Field&& field) {
    Rec rec{};
    if (v.is_object()) {
        std::uint32_t met = 0;
        for (JsonMember& member : v.as_object()) {
            const int slot = match_key(info, member.first);
            if (slot < 0) return failed(unknown_field(member.first, info.keys));
            const std::uint32_t bit = std::uint32_t{1} << slot;
            if (met & bit) return failed(duplicate_field(info.keys[static_cast<std::size_t>(slot)]));
            met |= bit;
            Decoded<void> got = field(std::move(member.second), static_cast<std::size_t>(slot), rec);
            if (!got) return failed(std::move(got.error()));
        }
        for (std::size_t i = 0; i < info.keys.size(); ++i) {
            const std::uint32_t bit = std::uint32_t{1} << i;
            if ((info.required & bit) && !(met & bit)) return failed(missing_field(info.keys[i]));
        }
        return rec;
    }
    if (v.is_array()) {
        JsonArray& items = v.as_array();
        const std::size_t n = items.size() < info.keys.size() ? items.size() : info.keys.size();
        for (std::size_t i = 0; i < n; ++i) {
            Decoded<void> got = field(std::move(items[i]), i, rec);
            if (!got) return failed(std::move(got.error()));
        }
        if (items.size() < info.array_required) return failed(invalid_length(items.size(), info.length_text));
        if (items.size() > info.keys.size()) return failed(invalid_length(items.size(), "fewer elements in array"));
        return rec;
    }
    return failed(invalid_type(describe(v), info.expected));
}

// An optional member: null is not given; anything else goes to `read(node)`.
template <class T, class Read>
Decoded<std::optional<T>> tree_optional(JsonValue&& v, Read&& read) {
    if (v.is_null()) return std::optional<T>{};
    auto got = read(std::move(v));
    if (!got) return failed(std::move(got.error()));
    return std::optional<T>(std::move(*got));
}

// A list: only an array; `element(node)` decodes each element in order.
template <class F>
Decoded<void> tree_list(JsonValue&& v, F&& element) {
    if (!v.is_array()) return failed(invalid_type(describe(v), "a sequence"));
    for (JsonValue& item : v.as_array()) {
        Decoded<void> got = element(std::move(item));
        if (!got) return got;
    }
    return {};
}

Decoded<std::string> tree_string(JsonValue&& v);
Decoded<bool> tree_bool(JsonValue&& v);
Decoded<double> tree_f64(JsonValue&& v);
Decoded<std::uint32_t> tree_u32(JsonValue&& v);
Decoded<std::optional<std::string>> tree_opt_string(JsonValue&& v);
Decoded<std::optional<bool>> tree_opt_bool(JsonValue&& v);
Decoded<std::optional<double>> tree_opt_f64(JsonValue&& v);
Decoded<std::optional<std::uint32_t>> tree_opt_u32(JsonValue&& v);

// ---- Per-source overloads, so one field function serves both sources ----------------------

inline Decoded<std::string> req_string(JsonReader& r) { return text_string(r); }
inline Decoded<std::string> req_string(JsonValue&& v) { return tree_string(std::move(v)); }
inline Decoded<std::optional<std::string>> opt_string(JsonReader& r) { return text_opt_string(r); }
inline Decoded<std::optional<std::string>> opt_string(JsonValue&& v) { return tree_opt_string(std::move(v)); }
inline Decoded<std::optional<bool>> opt_bool(JsonReader& r) { return text_opt_bool(r); }
inline Decoded<std::optional<bool>> opt_bool(JsonValue&& v) { return tree_opt_bool(std::move(v)); }
inline Decoded<std::optional<double>> opt_f64(JsonReader& r) { return text_opt_f64(r); }
inline Decoded<std::optional<double>> opt_f64(JsonValue&& v) { return tree_opt_f64(std::move(v)); }
inline Decoded<std::optional<std::uint32_t>> opt_u32(JsonReader& r) { return text_opt_u32(r); }
inline Decoded<std::optional<std::uint32_t>> opt_u32(JsonValue&& v) { return tree_opt_u32(std::move(v)); }

template <class Rec, class Field>
Decoded<Rec> read_record(JsonReader& r, const RecordInfo& info, Field&& field) {
    return text_record<Rec>(r, info, std::forward<Field>(field));
}
template <class Rec, class Field>
Decoded<Rec> read_record(JsonValue&& v, const RecordInfo& info, Field&& field) {
    return tree_record<Rec>(std::move(v), info, std::forward<Field>(field));
}
template <class T, class Read>
Decoded<std::optional<T>> read_optional(JsonReader& r, Read&& read) {
    return text_optional<T>(r, std::forward<Read>(read));
}
template <class T, class Read>
Decoded<std::optional<T>> read_optional(JsonValue&& v, Read&& read) {
    return tree_optional<T>(std::move(v), std::forward<Read>(read));
}
template <class F>
Decoded<void> read_list_of(JsonReader& r, F&& element) {
    return read_list(r, std::forward<F>(element));
}
template <class F>
Decoded<void> read_list_of(JsonValue&& v, F&& element) {
    return tree_list(std::move(v), std::forward<F>(element));
}

}  // namespace brelvo_core::record
