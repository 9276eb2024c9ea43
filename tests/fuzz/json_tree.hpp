// Builds a JsonValue tree from JSON text with the system's JSON text reader, for the fuzz
// targets that need trees. Returns false on any syntax fault and on an object that holds a key
// twice (trees the system builds never do).
#pragma once

#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"

namespace fuzz {

inline bool tree_from_text(std::string_view text, brelvo_core::JsonValue& result) {
    using namespace brelvo_core;
    JsonReader r(text);
    GiveUp p;
    if (!read_value(r, p, result) || !r.finish(p)) return false;
    std::vector<const JsonValue*> work{&result};
    while (!work.empty()) {
        const JsonValue* node = work.back();
        work.pop_back();
        if (node->is_array()) {
            for (const JsonValue& item : node->as_array()) work.push_back(&item);
        } else if (node->is_object()) {
            std::set<std::string_view> keys;
            for (const JsonMember& member : node->as_object()) {
                if (!keys.insert(member.first).second) return false;
                work.push_back(&member.second);
            }
        }
    }
    return true;
}

}  // namespace fuzz
