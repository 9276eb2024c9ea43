// Builds a JsonValue tree from JSON text with the system's JSON text reader, without
// recursion, for the fuzz targets that need trees. Returns false on any syntax fault and on
// an object that holds a key twice (trees the system builds never do).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"

namespace fuzz {

inline bool tree_from_text(std::string_view text, brelvo_core::JsonValue& result) {
    using namespace brelvo_core;
    struct Frame {
        JsonValue container;
        std::string key;
    };
    JsonReader r(text);
    std::vector<Frame> stack;
    for (;;) {
        // Read one value, or open a container.
        int c = r.skip_ws();
        JsonValue value;
        bool have_value = true;
        if (c == '{' || c == '[') {
            if (!r.enter()) return false;
            Frame f;
            f.container = c == '{' ? JsonValue(JsonObject{}) : JsonValue(JsonArray{});
            stack.push_back(std::move(f));
            have_value = false;
            int d = r.skip_ws();
            if (d == (c == '{' ? '}' : ']')) {
                r.bump();
                r.leave();
                value = std::move(stack.back().container);
                stack.pop_back();
                have_value = true;
            } else if (c == '{') {
                if (d != '"') return false;
                auto k = r.read_string();
                if (!k) return false;
                stack.back().key.assign(*k);
                if (r.skip_ws() != ':') return false;
                r.bump();
                continue;
            } else {
                continue;
            }
        } else if (c == '"') {
            auto s = r.read_string();
            if (!s) return false;
            value = JsonValue(std::string(*s));
        } else if (c == 't' || c == 'f') {
            auto b = r.read_bool();
            if (!b) return false;
            value = JsonValue(*b);
        } else if (c == 'n') {
            if (!r.read_null()) return false;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            auto n = r.read_number();
            if (!n) return false;
            switch (n->kind) {
            case JsonNumber::Kind::UInt: value = JsonValue(n->u); break;
            case JsonNumber::Kind::Int: value = JsonValue(n->i); break;
            case JsonNumber::Kind::Float: value = JsonValue(n->f); break;
            }
        } else {
            return false;
        }
        // Place the value, closing every container that ends after it.
        while (have_value) {
            if (stack.empty()) {
                result = std::move(value);
                return static_cast<bool>(r.finish());
            }
            Frame& top = stack.back();
            if (top.container.is_object()) {
                for (const auto& m : top.container.as_object())
                    if (m.first == top.key) return false;
                top.container.as_object().emplace_back(std::move(top.key), std::move(value));
                top.key.clear();
            } else {
                top.container.as_array().push_back(std::move(value));
            }
            const int d = r.skip_ws();
            const char close = top.container.is_object() ? '}' : ']';
            if (d == ',') {
                r.bump();
                if (top.container.is_object()) {
                    if (r.skip_ws() != '"') return false;
                    auto k = r.read_string();
                    if (!k) return false;
                    top.key.assign(*k);
                    if (r.skip_ws() != ':') return false;
                    r.bump();
                }
                have_value = false;
            } else if (d == close) {
                r.bump();
                r.leave();
                value = std::move(top.container);
                stack.pop_back();
            } else {
                return false;
            }
        }
    }
}

}  // namespace fuzz
