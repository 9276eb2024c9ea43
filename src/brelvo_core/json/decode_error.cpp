/*
 * Builds the `DecodeError` values for JSON decoding and the wording of their messages. The
 * functions in `unexpected` describe the value that was met, `name_list` describes the names that
 * were allowed, and `met_expected` joins such parts into one sentence. Position is kept apart from
 * the message until `text` puts the two together. The functions share no state and can be called
 * in any order.
 */
#include "brelvo_core/json/decode_error.hpp"

#include <charconv>
#include <cmath>

#include "brelvo_core/error.hpp"
#include "brelvo_core/util/number_text.hpp"

namespace brelvo_core {

std::string DecodeError::text() const {
    if (line == 0) return message;
    std::string out = message;
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
    return out;
}

namespace unexpected {

std::string null() { return "null"; }

std::string boolean(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

std::string unsigned_int(std::uint64_t u) {
    std::string out = "integer `";
    out += std::to_string(u);
    out += '`';
    return out;
}

std::string signed_int(std::int64_t i) {
    std::string out = "integer `";
    out += std::to_string(i);
    out += '`';
    return out;
}

std::string floating(double f) {
    std::string out = "floating point `";
    // Uses the JSON number layout instead of `std::to_string`, which would always print six
    // decimals.
    out += message_float_text(f);
    out += '`';
    return out;
}

std::string string(std::string_view s) {
    std::string out = "string ";
    // Quotes and escapes the text, so control characters in the input cannot break up the message.
    // Field and variant names, by contrast, are put between backticks as they are.
    error::debug_quote_into(out, s);
    return out;
}

std::string sequence() { return "sequence"; }
std::string map() { return "map"; }

// Scalars are shown with their value, while arrays and objects are named by kind alone, however
// large they are. Each accessor is called just for its own kind.
std::string of(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: return null();
        case JsonValue::Kind::Bool: return boolean(value.as_bool());
        case JsonValue::Kind::UInt: return unsigned_int(value.as_uint());
        case JsonValue::Kind::Int: return signed_int(value.as_int());
        case JsonValue::Kind::Float: return floating(value.as_float());
        case JsonValue::Kind::String: return string(value.as_string());
        case JsonValue::Kind::Array: return sequence();
        case JsonValue::Kind::Object: return map();
    }
    // Reached just for a kind outside the listed ones; without it the function could end with no
    // return value.
    return null();
}

}  // namespace unexpected

namespace {

DecodeError data(std::string message) {
    DecodeError e;
    e.message = std::move(message);
    return e;
}

// The messages that name what was met and what was expected: "<what>, expected <expected>".
DecodeError met_expected(std::string_view head, std::string_view met, std::string_view expected) {
    std::string m;
    // 11 is the length of ", expected ", so the message is built with a single allocation at most.
    m.reserve(head.size() + met.size() + 11 + expected.size());
    m += head;
    m += met;
    m += ", expected ";
    m += expected;
    return data(std::move(m));
}

}  // namespace

DecodeError invalid_type(std::string_view unexpected, std::string_view expected) {
    return met_expected("invalid type: ", unexpected, expected);
}

DecodeError invalid_value(std::string_view unexpected, std::string_view expected) {
    return met_expected("invalid value: ", unexpected, expected);
}

DecodeError invalid_length(std::uint64_t count, std::string_view expected) {
    // This head has no colon, unlike the two above: a count of 3 gives "invalid length 3, expected
    // ...". The temporary string lives until the call returns, so viewing it is enough.
    return met_expected("invalid length ", std::to_string(count), expected);
}

DecodeError unknown_field(std::string_view key, std::initializer_list<std::string_view> names) {
    // The list's backing array outlives this call, so the span needs no copy.
    return unknown_field(key, std::span<const std::string_view>(names.begin(), names.size()));
}

DecodeError unknown_variant(std::string_view name, std::initializer_list<std::string_view> names) {
    return unknown_variant(name, std::span<const std::string_view>(names.begin(), names.size()));
}

DecodeError unknown_field(std::string_view key, std::span<const std::string_view> names) {
    // Key "colr" with names "color" and "size" gives "unknown field `colr`, expected `color` or
    // `size`".
    return met_expected("unknown field ", "`" + std::string(key) + "`", name_list(names));
}

DecodeError unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    return met_expected("unknown variant ", "`" + std::string(name) + "`", name_list(names));
}

DecodeError missing_field(std::string_view key) {
    std::string m = "missing field `";
    m += key;
    m += '`';
    return data(std::move(m));
}

DecodeError duplicate_field(std::string_view key) {
    std::string m = "duplicate field `";
    m += key;
    m += '`';
    return data(std::move(m));
}

DecodeError custom_data(std::string_view text) { return data(std::string(text)); }

// The one builder here that sets line, column and category; the others leave them at their
// defaults.
DecodeError syntax_fault(std::string_view text, DecodeCategory category, std::uint64_t line, std::uint64_t column) {
    DecodeError e;
    e.message = std::string(text);
    e.line = line;
    e.column = column;
    e.category = category;
    return e;
}

std::string name_list(std::initializer_list<std::string_view> names) {
    return name_list(std::span<const std::string_view>(names.begin(), names.size()));
}

std::string name_list(std::span<const std::string_view> names) {
    std::string out;
    const std::size_t n = names.size();
    // One name gives `a`, two give `a` or `b`, and three give one of `a`, `b`, `c`. An empty list
    // gives an empty string.
    if (n >= 3) out += "one of ";
    std::size_t i = 0;
    for (std::string_view name : names) {
        if (i > 0) out += (n == 2) ? " or " : ", ";
        out += '`';
        out += name;
        out += '`';
        ++i;
    }
    return out;
}

// Messages show floats in the same layout as the JSON text form.
std::string message_float_text(double value) {
    std::string out;
    number_text::push_json(out, value);
    return out;
}

}  // namespace brelvo_core
