/*
 * Turns one scalar into a C++ string, bool, double or 32-bit unsigned integer, either straight
 * from JSON text or from an already parsed JsonValue. The text functions look at the next
 * significant byte before reading, while the tree functions branch on the node's kind. Both report
 * a mismatch through the returned Decoded, naming what was expected. The optional variants wrap
 * the plain ones, so null is dealt with before a plain decoder runs.
 */
#include "brelvo_core/record.hpp"

namespace brelvo_core::record {

std::string describe(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: return unexpected::null();
        case JsonValue::Kind::Bool: return unexpected::boolean(value.as_bool());
        case JsonValue::Kind::UInt: return unexpected::unsigned_int(value.as_uint());
        case JsonValue::Kind::Int: return unexpected::signed_int(value.as_int());
        case JsonValue::Kind::Float: return unexpected::floating(value.as_float());
        case JsonValue::Kind::String: return unexpected::string(value.as_string());
        case JsonValue::Kind::Array: return unexpected::sequence();
        case JsonValue::Kind::Object: return unexpected::map();
    }
    // Every case above returns, so this is reached only by a kind outside them; without it control
    // would run off the end of a non-void function.
    return unexpected::null();
}

// ---- JSON text ----

Decoded<std::string> text_string(JsonReader& r) {
    if (r.skip_ws() != '"') return failed(r.invalid_type("a string"));
    auto s = r.read_string();
    if (!s) return failed(std::move(s.error()));
    return std::string(*s);
}

Decoded<bool> text_bool(JsonReader& r) {
    const int c = r.skip_ws();
    if (c != 't' && c != 'f') return failed(r.invalid_type("a boolean"));
    return r.read_bool();
}

namespace {

// Takes an int because skip_ws() gives a negative value at the end of input, which fails both
// tests here. A leading `+` or `.` fails them too.
bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

Decoded<double> text_f64(JsonReader& r) {
    if (!starts_number(r.skip_ws())) return failed(r.invalid_type("f64"));
    auto n = r.read_number();
    if (!n) return failed(std::move(n.error()));
    return n->to_f64();
}

// The whole number is read before its range is checked, so 4294967295 passes, while 4294967296 and
// every Int are invalid values.
Decoded<std::uint32_t> text_u32(JsonReader& r) {
    if (!starts_number(r.skip_ws())) return failed(r.invalid_type("u32"));
    auto n = r.read_number();
    if (!n) return failed(std::move(n.error()));
    switch (n->kind) {
        case JsonNumber::Kind::UInt:
            if (n->u <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(n->u);
            return failed(r.placed(invalid_value(n->describe(), "u32")));
        case JsonNumber::Kind::Int: return failed(r.placed(invalid_value(n->describe(), "u32")));
        case JsonNumber::Kind::Float: break;
    }
    // Only Float gets here: it is a fault of type, not of value, even when the number is whole.
    return failed(r.placed(invalid_type(n->describe(), "u32")));
}

Decoded<std::optional<std::string>> text_opt_string(JsonReader& r) {
    return text_optional<std::string>(r, text_string);
}
Decoded<std::optional<bool>> text_opt_bool(JsonReader& r) { return text_optional<bool>(r, text_bool); }
Decoded<std::optional<double>> text_opt_f64(JsonReader& r) { return text_optional<double>(r, text_f64); }
Decoded<std::optional<std::uint32_t>> text_opt_u32(JsonReader& r) {
    return text_optional<std::uint32_t>(r, text_u32);
}

// ---- JsonValue ----

Decoded<std::string> tree_string(JsonValue&& v) {
    if (!v.is_string()) return failed(invalid_type(describe(v), "a string"));
    // Moves the text out of the node, so the kind check has to come first and the node's string
    // must not be relied on afterwards.
    return std::move(v.as_string());
}

Decoded<bool> tree_bool(JsonValue&& v) {
    if (v.kind() != JsonValue::Kind::Bool) return failed(invalid_type(describe(v), "a boolean"));
    return v.as_bool();
}

Decoded<double> tree_f64(JsonValue&& v) {
    switch (v.kind()) {
        // A double holds integers exactly only up to 2^53, so larger ones may be rounded.
        case JsonValue::Kind::UInt: return static_cast<double>(v.as_uint());
        case JsonValue::Kind::Int: return static_cast<double>(v.as_int());
        case JsonValue::Kind::Float: return v.as_float();
        default: return failed(invalid_type(describe(v), "f64"));
    }
}

Decoded<std::uint32_t> tree_u32(JsonValue&& v) {
    switch (v.kind()) {
        case JsonValue::Kind::UInt:
            if (v.as_uint() <= 0xFFFFFFFFu) return static_cast<std::uint32_t>(v.as_uint());
            return failed(invalid_value(describe(v), "u32"));
        case JsonValue::Kind::Int:
            // Unlike text_u32, an Int node is accepted when it fits: 7 held as Int gives 7, while
            // -1 is an invalid value. The sign test comes before the cast, which would otherwise
            // wrap -1 to 4294967295.
            if (v.as_int() >= 0 && v.as_int() <= 0xFFFFFFFF) return static_cast<std::uint32_t>(v.as_int());
            return failed(invalid_value(describe(v), "u32"));
        default: return failed(invalid_type(describe(v), "u32"));
    }
}

Decoded<std::optional<std::string>> tree_opt_string(JsonValue&& v) {
    return tree_optional<std::string>(std::move(v), tree_string);
}
Decoded<std::optional<bool>> tree_opt_bool(JsonValue&& v) { return tree_optional<bool>(std::move(v), tree_bool); }
Decoded<std::optional<double>> tree_opt_f64(JsonValue&& v) { return tree_optional<double>(std::move(v), tree_f64); }
Decoded<std::optional<std::uint32_t>> tree_opt_u32(JsonValue&& v) {
    return tree_optional<std::uint32_t>(std::move(v), tree_u32);
}

}  // namespace brelvo_core::record
