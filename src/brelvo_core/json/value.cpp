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

JsonValue JsonValue::clone() const {
    JsonValue root;
    // Pairs of (source, destination); destinations are stable because each container
    // is sized before its children are visited.
    std::vector<std::pair<const JsonValue*, JsonValue*>> work{{this, &root}};
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        switch (src->kind()) {
            case Kind::Array: {
                const auto& items = src->as_array();
                dst->v = JsonArray(items.size());
                auto& out = dst->as_array();
                for (std::size_t i = 0; i < items.size(); ++i) work.emplace_back(&items[i], &out[i]);
                break;
            }
            case Kind::Object: {
                const auto& members = src->as_object();
                JsonObject out;
                out.reserve(members.size());
                for (const auto& m : members) out.emplace_back(m.first, JsonValue());
                dst->v = std::move(out);
                auto& placed = dst->as_object();
                for (std::size_t i = 0; i < members.size(); ++i)
                    work.emplace_back(&members[i].second, &placed[i].second);
                break;
            }
            case Kind::Null: dst->v = JsonNull{}; break;
            case Kind::Bool: dst->v = src->as_bool(); break;
            case Kind::UInt: dst->v = src->as_uint(); break;
            case Kind::Int: dst->v = src->as_int(); break;
            case Kind::Float: dst->v = src->as_float(); break;
            case Kind::String: dst->v = src->as_string(); break;
        }
    }
    return root;
}

bool json_equal(const JsonValue& a, const JsonValue& b) {
    std::vector<std::pair<const JsonValue*, const JsonValue*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
            case JsonValue::Kind::Array: {
                const auto& xs = x->as_array();
                const auto& ys = y->as_array();
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
                break;
            }
            case JsonValue::Kind::Object: {
                const auto& xs = x->as_object();
                const auto& ys = y->as_object();
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    if (xs[i].first != ys[i].first) return false;
                    work.emplace_back(&xs[i].second, &ys[i].second);
                }
                break;
            }
            case JsonValue::Kind::Null: break;
            case JsonValue::Kind::Bool: if (x->as_bool() != y->as_bool()) return false; break;
            case JsonValue::Kind::UInt: if (x->as_uint() != y->as_uint()) return false; break;
            case JsonValue::Kind::Int: if (x->as_int() != y->as_int()) return false; break;
            case JsonValue::Kind::Float: if (x->as_float() != y->as_float()) return false; break;
            case JsonValue::Kind::String: if (x->as_string() != y->as_string()) return false; break;
        }
    }
    return true;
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
