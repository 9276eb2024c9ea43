#include "brelvo_core/json/value.hpp"

#include <string_view>
#include <unordered_map>

namespace brelvo_core {

namespace {

bool has_children(const JsonValue& value) {
    if (auto* a = std::get_if<JsonArray>(&value.v)) return !a->empty();
    if (auto* o = std::get_if<JsonObject>(&value.v)) return !o->empty();
    return false;
}

// The next child of a container from index `next` on that holds children of its own (the
// leaves before it are passed over), or null when there is none; `next` moves past it.
template <class Items, class Value>
JsonValue* next_nested(Items& items, std::size_t& next, Value value_of) {
    while (next < items.size()) {
        JsonValue& child = value_of(items[next++]);
        if (has_children(child)) return &child;
    }
    return nullptr;
}

JsonValue* next_nested_child(JsonValue& value, std::size_t& next) {
    if (auto* a = std::get_if<JsonArray>(&value.v)) return next_nested(*a, next, [](JsonValue& v) -> JsonValue& { return v; });
    if (auto* o = std::get_if<JsonObject>(&value.v))
        return next_nested(*o, next, [](JsonMember& m) -> JsonValue& { return m.second; });
    return nullptr;
}

void clear_children(JsonValue& value) {
    if (auto* a = std::get_if<JsonArray>(&value.v)) a->clear();
    else if (auto* o = std::get_if<JsonObject>(&value.v)) o->clear();
}

// Empties the containers below `root` bottom-up, so that no destructor nests deeper than
// one level: a post-order walk over an explicit stack as deep as the tree. Nodes stay where
// they are; the stack lives on the C stack up to a modest depth.
void release_iteratively(JsonValue& root) {
    struct Frame {
        JsonValue* node;
        std::size_t next;
    };
    constexpr std::size_t kLocal = 32;
    Frame local[kLocal];
    std::vector<Frame> spill;  // the frames below the first kLocal
    std::size_t depth = 0;
    auto push = [&](JsonValue* node) {
        if (depth < kLocal) local[depth] = Frame{node, 0};
        else spill.push_back(Frame{node, 0});
        ++depth;
    };
    push(&root);
    while (depth > 0) {
        Frame& top = depth <= kLocal ? local[depth - 1] : spill[depth - 1 - kLocal];
        JsonValue* child = next_nested_child(*top.node, top.next);
        if (child == nullptr) {
            clear_children(*top.node);
            if (depth > kLocal) spill.pop_back();
            --depth;
            continue;
        }
        push(child);
    }
}

}  // namespace

JsonValue::~JsonValue() {
    if (has_children(*this)) release_iteratively(*this);
}

JsonValue& JsonValue::operator=(JsonValue&& other) noexcept {
    if (this != &other) {
        if (has_children(*this)) release_iteratively(*this);
        v = std::move(other.v);
    }
    return *this;
}

void merge_repeated_keys(JsonObject& members) {
    if (members.size() < 2) return;
    // One slot per key, in the order of first places: that place and the member giving the value.
    struct Slot {
        std::size_t first, last;
    };
    std::vector<Slot> slots;
    slots.reserve(members.size());
    if (members.size() <= 16) {
        for (std::size_t i = 0; i < members.size(); ++i) {
            std::size_t k = 0;
            while (k < slots.size() && members[slots[k].first].first != members[i].first) ++k;
            if (k == slots.size()) slots.push_back({i, i});
            else slots[k].last = i;
        }
    } else {
        std::unordered_map<std::string_view, std::size_t> index;
        for (std::size_t i = 0; i < members.size(); ++i) {
            auto [it, fresh] = index.emplace(members[i].first, slots.size());
            if (fresh) slots.push_back({i, i});
            else slots[it->second].last = i;
        }
    }
    if (slots.size() == members.size()) return;
    JsonObject kept(slots.size());
    for (std::size_t k = 0; k < slots.size(); ++k) {
        kept[k].first = std::move(members[slots[k].first].first);
        kept[k].second = std::move(members[slots[k].last].second);
    }
    members = std::move(kept);
}

}  // namespace brelvo_core
