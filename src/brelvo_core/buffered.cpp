/*
 * Converts parsed JSON trees into buffered values, and releases, compares and describes those
 * values. Releasing, converting and comparing walk the tree with an explicit vector of pending
 * nodes instead of recursion, so deep nesting uses heap rather than call stack. The destructor and
 * move assignment share one release routine, which flattens a tree before its containers are
 * destroyed. Conversion consumes its source: texts and keys are moved into the result.
 */
#include "brelvo_core/buffered.hpp"

namespace brelvo_core {

namespace {

// Scalars, texts and empty containers answer false, which lets them skip the release work and its
// vector entirely.
bool has_children(const BufferedValue& value) {
    if (auto* l = std::get_if<BufferedList>(&value.v)) return !l->empty();
    if (auto* m = std::get_if<BufferedMap>(&value.v)) return !m->empty();
    return false;
}

// Moves the nested containers of `value` onto `stack`, leaving `value` flat.
void take_children(BufferedValue& value, std::vector<BufferedValue>& stack) {
    // Only children that have children of their own are moved out; the rest are destroyed by
    // clear(), which then goes no deeper than one level. For [[1], 2], the list [1] goes to the
    // stack and 2 is dropped in place.
    if (auto* l = std::get_if<BufferedList>(&value.v)) {
        for (auto& child : *l)
            if (has_children(child)) stack.push_back(std::move(child));
        l->clear();
    } else if (auto* m = std::get_if<BufferedMap>(&value.v)) {
        for (auto& pair : *m)
            if (has_children(pair.second)) stack.push_back(std::move(pair.second));
        m->clear();
    }
}

// For [[[1]]] the stack receives [[1]], then [1], then nothing, and the loop ends. Each node is
// flat when it goes out of scope, so its destructor finds no children and does not start another
// release.
void release_iteratively(BufferedValue& value) {
    std::vector<BufferedValue> stack;
    take_children(value, stack);
    while (!stack.empty()) {
        // Moved to a local before the pop, because take_children pushes onto the same vector and
        // may reallocate it.
        BufferedValue node = std::move(stack.back());
        stack.pop_back();
        take_children(node, stack);
    }
}

}  // namespace

BufferedValue::~BufferedValue() {
    if (has_children(*this)) release_iteratively(*this);
}

BufferedValue& BufferedValue::operator=(BufferedValue&& other) noexcept {
    // Without this test, a self-assignment would release the very tree it is meant to keep.
    if (this != &other) {
        if (has_children(*this)) release_iteratively(*this);
        v = std::move(other.v);
    }
    return *this;
}

// An owned string is moved out, so the value's text should not be relied on afterwards; a view is
// copied into a new string. On any other kind std::get throws.
std::string BufferedValue::take_text() {
    if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
    return std::string(std::get<std::string_view>(v));
}

BufferedValue buffer_from_tree(JsonValue&& value) {
    BufferedValue root;
    // Pairs of (source, destination); each destination container is sized before its
    // children are visited, so the pointers stay valid.
    std::vector<std::pair<JsonValue*, BufferedValue*>> work{{&value, &root}};
    while (!work.empty()) {
        auto [src, dst] = work.back();
        work.pop_back();
        switch (src->kind()) {
            case JsonValue::Kind::Null: dst->v = BufferedNull{}; break;
            case JsonValue::Kind::Bool: dst->v = src->as_bool(); break;
            case JsonValue::Kind::UInt: dst->v = src->as_uint(); break;
            case JsonValue::Kind::Int: dst->v = src->as_int(); break;
            case JsonValue::Kind::Float: dst->v = src->as_float(); break;
            case JsonValue::Kind::String: dst->v = std::move(src->as_string()); break;
            case JsonValue::Kind::Array: {
                auto& items = src->as_array();
                dst->v = BufferedList(items.size());
                auto& out = dst->as_list();
                // Pushed in reverse so that the first element is popped first.
                for (std::size_t i = items.size(); i-- > 0;) work.emplace_back(&items[i], &out[i]);
                break;
            }
            case JsonValue::Kind::Object: {
                auto& members = src->as_object();
                BufferedMap out;
                out.reserve(members.size());
                // Keys move now, while values start as placeholders filled through the pointers
                // pushed below. Members keep their order, and repeated keys are not merged.
                for (auto& m : members) out.emplace_back(std::move(m.first), BufferedValue());
                dst->v = std::move(out);
                auto& placed = dst->as_map();
                for (std::size_t i = members.size(); i-- > 0;) work.emplace_back(&members[i].second, &placed[i].second);
                break;
            }
        }
    }
    // The source's scalars and texts have moved; its containers are released here
    // (iteratively, by JsonValue's own destructor) rather than when the caller drops it.
    JsonValue released = std::move(value);
    return root;
}

// Lists and maps are described by kind alone, without visiting their contents.
std::string describe(const BufferedValue& value) {
    switch (value.kind()) {
        case BufferedValue::Kind::Null: return unexpected::null();
        case BufferedValue::Kind::Bool: return unexpected::boolean(value.as_bool());
        case BufferedValue::Kind::UInt: return unexpected::unsigned_int(value.as_uint());
        case BufferedValue::Kind::Int: return unexpected::signed_int(value.as_int());
        case BufferedValue::Kind::Float: return unexpected::floating(value.as_float());
        case BufferedValue::Kind::Text: return unexpected::string(value.text());
        case BufferedValue::Kind::List: return unexpected::sequence();
        case BufferedValue::Kind::Map: return unexpected::map();
    }
    return unexpected::null();
}

// Kinds must match exactly, so an unsigned 1 and a float 1.0 differ. Floats compare with !=, so a
// NaN is unequal even to itself.
bool buffered_equal(const BufferedValue& a, const BufferedValue& b) {
    std::vector<std::pair<const BufferedValue*, const BufferedValue*>> work{{&a, &b}};
    while (!work.empty()) {
        auto [x, y] = work.back();
        work.pop_back();
        if (x->kind() != y->kind()) return false;
        switch (x->kind()) {
            case BufferedValue::Kind::Null: break;
            case BufferedValue::Kind::Bool: if (x->as_bool() != y->as_bool()) return false; break;
            case BufferedValue::Kind::UInt: if (x->as_uint() != y->as_uint()) return false; break;
            case BufferedValue::Kind::Int: if (x->as_int() != y->as_int()) return false; break;
            case BufferedValue::Kind::Float: if (x->as_float() != y->as_float()) return false; break;
            case BufferedValue::Kind::Text: if (x->text() != y->text()) return false; break;
            case BufferedValue::Kind::List: {
                const auto& xs = x->as_list();
                const auto& ys = y->as_list();
                if (xs.size() != ys.size()) return false;
                for (std::size_t i = 0; i < xs.size(); ++i) work.emplace_back(&xs[i], &ys[i]);
                break;
            }
            case BufferedValue::Kind::Map: {
                const auto& xs = x->as_map();
                const auto& ys = y->as_map();
                if (xs.size() != ys.size()) return false;
                // Members are compared by position: {"a":1,"b":2} and {"b":2,"a":1} are not equal.
                // The size check above keeps the index valid for both maps.
                for (std::size_t i = 0; i < xs.size(); ++i) {
                    if (xs[i].first != ys[i].first) return false;
                    work.emplace_back(&xs[i].second, &ys[i].second);
                }
                break;
            }
        }
    }
    return true;
}

}  // namespace brelvo_core
