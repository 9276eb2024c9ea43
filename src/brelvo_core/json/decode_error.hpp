// DecodeError: the one fault value of every record decoder and of the JSON text reader, the
// constructors that compose its fixed message texts, and the two policies by which a decoder
// meets a fault.
#pragma once

#include <cstdint>
#include <expected>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "brelvo_core/json/value.hpp"

namespace brelvo_core {

enum class DecodeCategory : std::uint8_t { Data, Syntax, EndOfInput };

struct DecodeError {
    std::string message;      // never holds the position ending
    std::uint64_t line = 0;   // from 1; 0 when the source has no positions
    std::uint64_t column = 0; // 0 when line is 0
    DecodeCategory category = DecodeCategory::Data;

    // The message, followed by " at line L column C" when line is not 0.
    std::string text() const;
};

// A description of an offending value, as it stands in "invalid type" / "invalid value":
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"..\"",
// "sequence", "map".
namespace unexpected {
std::string null();
std::string boolean(bool b);
std::string unsigned_int(std::uint64_t u);
std::string signed_int(std::int64_t i);
std::string floating(double f);
std::string string(std::string_view s);
std::string sequence();
std::string map();
// The description of a tree node, by its kind.
std::string of(const JsonValue& value);
}  // namespace unexpected

// Data-category constructors (line and column 0; the text source places them later).
DecodeError invalid_type(std::string_view unexpected, std::string_view expected);
DecodeError invalid_value(std::string_view unexpected, std::string_view expected);
DecodeError invalid_length(std::uint64_t count, std::string_view expected);
// `names` are the record's keys (or the union's names) in declared order.
DecodeError unknown_field(std::string_view key, std::initializer_list<std::string_view> names);
DecodeError unknown_variant(std::string_view name, std::initializer_list<std::string_view> names);
// The same, with the names held in a table.
DecodeError unknown_field(std::string_view key, std::span<const std::string_view> names);
DecodeError unknown_variant(std::string_view name, std::span<const std::string_view> names);
DecodeError missing_field(std::string_view key);
DecodeError duplicate_field(std::string_view key);
DecodeError custom_data(std::string_view text);  // "data did not match any variant of untagged enum DateValue"

// A syntax or end-of-input fault of the JSON text reader, with its position.
DecodeError syntax_fault(std::string_view text, DecodeCategory category, std::uint64_t line, std::uint64_t column);

// The list placeholder: "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string name_list(std::initializer_list<std::string_view> names);
std::string name_list(std::span<const std::string_view> names);

// The float text of decoding messages: shortest round-trip digits; plain notation with a
// decimal point for exponents -5..15 ("1.0", "0.00001"), else "1e+16", "1.5e-7".
std::string message_float_text(double value);

// The result of a decoder that reports its fault: the value or the one fault.
template <class T>
using Decoded = std::expected<T, DecodeError>;

// How a decoder meets a fault. Strict composes the one DecodeError and keeps it; GiveUp
// composes nothing and only fails, for a road that has another to fall back on. Decoders
// return false at their first fault, so the fault passes up unchanged.
struct Strict {
    static constexpr bool builds = true;
    DecodeError fault;
};

struct GiveUp {
    static constexpr bool builds = false;
};

// Fails with the fault `make()` composes, when the policy keeps one.
template <class P, class Make>
bool fail(P& p, Make&& make) {
    if constexpr (P::builds) p.fault = make();
    return false;
}

}  // namespace brelvo_core
