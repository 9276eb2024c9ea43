// JsonValue: a JSON document held in memory as a tree. It is the meeting point between
// Python objects, JSON text, the record decoders and the reader's JSON outputs, and it holds
// the members of a cell read from JSON text until the cell's tag is known.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace brelvo_core {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonMember = std::pair<std::string, JsonValue>;
// Members in insertion order. A document parsed from text or converted from Python objects
// holds each key once; the members of a cell read from text keep a repeated key, which the
// cell's decoder then refuses.
using JsonObject = std::vector<JsonMember>;

struct JsonNull {
    bool operator==(const JsonNull&) const = default;
};

// Non-negative whole numbers are held as UInt, negative whole numbers as Int,
// every other number as Float (always finite in a tree the system builds).
struct JsonValue {
    enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, String, Array, Object };

    std::variant<JsonNull, bool, std::uint64_t, std::int64_t, double, std::string, JsonArray, JsonObject> v;

    JsonValue() = default;
    JsonValue(JsonNull) {}
    JsonValue(bool b) : v(b) {}
    JsonValue(std::uint64_t u) : v(u) {}
    JsonValue(std::int64_t i) : v(i) {}
    JsonValue(double f) : v(f) {}
    JsonValue(std::string s) : v(std::move(s)) {}
    JsonValue(const char* s) : v(std::string(s)) {}
    JsonValue(JsonArray a) : v(std::move(a)) {}
    JsonValue(JsonObject o) : v(std::move(o)) {}

    // Deep copies would recurse; trees are moved, never copied.
    JsonValue(const JsonValue&) = delete;
    JsonValue& operator=(const JsonValue&) = delete;
    JsonValue(JsonValue&&) noexcept = default;
    JsonValue& operator=(JsonValue&& other) noexcept;
    // Releases nested containers with an explicit stack, so any depth is safe.
    ~JsonValue();

    Kind kind() const { return static_cast<Kind>(v.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_array() const { return kind() == Kind::Array; }
    bool is_object() const { return kind() == Kind::Object; }
    bool is_string() const { return kind() == Kind::String; }

    bool as_bool() const { return std::get<bool>(v); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v); }
    double as_float() const { return std::get<double>(v); }
    std::string& as_string() { return std::get<std::string>(v); }
    const std::string& as_string() const { return std::get<std::string>(v); }
    JsonArray& as_array() { return std::get<JsonArray>(v); }
    const JsonArray& as_array() const { return std::get<JsonArray>(v); }
    JsonObject& as_object() { return std::get<JsonObject>(v); }
    const JsonObject& as_object() const { return std::get<JsonObject>(v); }
};

// Gives each key of `members` one member: the later value of a repeated key replaces the
// earlier one, which keeps its place.
void merge_repeated_keys(JsonObject& members);

}  // namespace brelvo_core
