// Helpers shared by the cell, enumeration and single-record decoder tests: JSON text turned
// into BufferedValue or JsonValue inputs, and outcomes rendered as comparable text.
#pragma once

#include <string>
#include <string_view>

#include "brelvo_core/buffered.hpp"
#include "brelvo_core/json_reader.hpp"
#include "brelvo_core/json_value.hpp"

namespace cells_support {

using namespace brelvo_core;

// The value of a JSON text as a BufferedValue (texts may view `json`, which must outlive it).
inline BufferedValue buf(std::string_view json) {
    JsonReader r(json);
    auto v = buffer_from_text(r);
    if (!v) return BufferedValue("<<bad test input: " + v.error().text() + ">>");
    return std::move(*v);
}

inline JsonValue to_tree(BufferedValue&& b) {
    switch (b.kind()) {
        case BufferedValue::Kind::Null: return JsonValue(JsonNull{});
        case BufferedValue::Kind::Bool: return JsonValue(b.as_bool());
        case BufferedValue::Kind::UInt: return JsonValue(b.as_uint());
        case BufferedValue::Kind::Int: return JsonValue(b.as_int());
        case BufferedValue::Kind::Float: return JsonValue(b.as_float());
        case BufferedValue::Kind::Text: return JsonValue(b.take_text());
        case BufferedValue::Kind::List: {
            JsonArray a;
            for (auto& e : b.as_list()) a.push_back(to_tree(std::move(e)));
            return JsonValue(std::move(a));
        }
        case BufferedValue::Kind::Map: {
            JsonObject o;
            for (auto& [k, v] : b.as_map()) o.emplace_back(k, to_tree(std::move(v)));
            return JsonValue(std::move(o));
        }
    }
    return JsonValue();
}

// The value of a JSON text as a tree (test inputs are shallow, so recursion is fine here).
inline JsonValue tree(std::string_view json) { return to_tree(buf(json)); }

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
    if (r) return "ok";
    return category_tag(r.error().category) + r.error().text();
}

}  // namespace cells_support
