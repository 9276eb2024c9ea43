// BufferedValue: one JSON value held in memory while a cell is decoded. A cell's "type" tag
// may stand after the members whose meaning depends on it, so the cell decoder copies every
// other member into a BufferedValue first and decodes the members once the tag is known.
//
// Builders: from a JsonValue tree (here, consuming the tree) and from JSON text (the text
// reader fills a BufferedValue with the constructors below). Readers of the target types
// (scalars, style and format records, enumerations) live in cells.hpp.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/value.hpp"

namespace brelvo_core {

// The result of every decoder: the value or one fault.
template <class T>
using Decoded = std::expected<T, DecodeError>;

struct BufferedValue;
using BufferedList = std::vector<BufferedValue>;
using BufferedPair = std::pair<std::string, BufferedValue>;
// Pairs in input order. A map buffered from JSON text keeps a repeated key as two pairs.
using BufferedMap = std::vector<BufferedPair>;

struct BufferedNull {
    bool operator==(const BufferedNull&) const = default;
};

// The text of a string without escape sequences may be held as a view into the JSON text
// being decoded (that text outlives the whole decode); both text alternatives are kind Text.
struct BufferedValue {
    enum class Kind : std::uint8_t { Null, Bool, UInt, Int, Float, Text, List, Map };

    std::variant<BufferedNull, bool, std::uint64_t, std::int64_t, double, std::string, std::string_view,
                 BufferedList, BufferedMap>
        v;

    BufferedValue() = default;
    BufferedValue(BufferedNull) {}
    BufferedValue(bool b) : v(b) {}
    BufferedValue(std::uint64_t u) : v(u) {}
    BufferedValue(std::int64_t i) : v(i) {}
    BufferedValue(double f) : v(f) {}
    BufferedValue(std::string s) : v(std::move(s)) {}
    BufferedValue(const char* s) : v(std::string(s)) {}
    BufferedValue(BufferedList l) : v(std::move(l)) {}
    BufferedValue(BufferedMap m) : v(std::move(m)) {}
    // A text held as a view; the viewed bytes must outlive the value.
    static BufferedValue view(std::string_view s) {
        BufferedValue b;
        b.v.emplace<std::string_view>(s);
        return b;
    }

    // Deep copies would recurse; buffers are moved, never copied.
    BufferedValue(const BufferedValue&) = delete;
    BufferedValue& operator=(const BufferedValue&) = delete;
    BufferedValue(BufferedValue&&) noexcept = default;
    BufferedValue& operator=(BufferedValue&& other) noexcept;
    // Releases nested containers with an explicit stack, so any depth is safe.
    ~BufferedValue();

    Kind kind() const {
        static constexpr Kind kinds[] = {Kind::Null, Kind::Bool, Kind::UInt, Kind::Int, Kind::Float,
                                         Kind::Text, Kind::Text, Kind::List, Kind::Map};
        return kinds[v.index()];
    }
    bool is_null() const { return v.index() == 0; }

    bool as_bool() const { return std::get<bool>(v); }
    std::uint64_t as_uint() const { return std::get<std::uint64_t>(v); }
    std::int64_t as_int() const { return std::get<std::int64_t>(v); }
    double as_float() const { return std::get<double>(v); }
    // The text of a Text value, owned or viewed.
    std::string_view text() const {
        if (auto* s = std::get_if<std::string>(&v)) return *s;
        return std::get<std::string_view>(v);
    }
    // Moves an owned text out, copies a viewed one.
    std::string take_text();
    BufferedList& as_list() { return std::get<BufferedList>(v); }
    const BufferedList& as_list() const { return std::get<BufferedList>(v); }
    BufferedMap& as_map() { return std::get<BufferedMap>(v); }
    const BufferedMap& as_map() const { return std::get<BufferedMap>(v); }
};

// The equivalent BufferedValue of a tree, kind by kind (numbers keep the tree's class,
// strings move, object members keep their order). Iterative: any depth is safe.
BufferedValue buffer_from_tree(JsonValue&& value);

// The description of a value in "invalid type" and "invalid value" faults: "null",
// "boolean `true`", "integer `5`", "floating point `1.5`", "string \"..\"", "sequence", "map".
std::string describe(const BufferedValue& value);

// Structural equality (for tests), iterative; a viewed and an owned text compare by content.
bool buffered_equal(const BufferedValue& a, const BufferedValue& b);

}  // namespace brelvo_core
