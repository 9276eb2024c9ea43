// The compact JSON text form: writes a JsonValue tree with no white space, keys in insertion
// order, and the system's own number text. Used by the reader's JSON outputs and by decoding
// messages that quote a float.
#pragma once

#include <string>
#include <string_view>

#include "brelvo_core/json/value.hpp"

namespace brelvo_core::json_text {

// Appends `value` as compact JSON. Works with an explicit stack, so any depth is safe.
// Non-finite doubles (never in a tree the system builds) are written as null.
void write_into(std::string& out, const JsonValue& value);
std::string to_json(const JsonValue& value);

// Appends `text` as a JSON string literal: \" \\ \b \t \n \f \r, other bytes below 0x20 as
// \u00xx (lower-case hex); everything else, non-ASCII included, unchanged.
void push_string(std::string& out, std::string_view text);

// Appends the number text of a finite double: shortest round-trip digits, plain form with a
// decimal point for exponents -5..15 ("3.0", "0.00001", "-0.0"), otherwise "1e+16", "1e-6".
// NaN and the infinities give "NaN", "inf" and "-inf" (only ever seen in messages).
void push_float(std::string& out, double value);
std::string float_text(double value);

}  // namespace brelvo_core::json_text
