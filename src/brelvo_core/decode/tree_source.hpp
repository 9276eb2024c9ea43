// The JsonValue source: a tree walked in its own order (object members as inserted, array
// elements by index) and consumed as it is decoded (texts move into the records). Faults
// carry no position.
//
// A tree is read by one of two rule sets. TreeRules hold for a document given as a tree; the
// members of a cell, which are held as a tree whichever source the cell came from, are read
// by CellRules: a record in array form with too many elements names its field count ("{k}
// elements in sequence" rather than "fewer elements in array"), and an enumeration's
// one-member object may hold an empty map for the unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brelvo_core/decode/names.hpp"
#include "brelvo_core/decode/source.hpp"
#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/reader.hpp"
#include "brelvo_core/json/value.hpp"

namespace brelvo_core::decode {

struct TreeRules {
    static constexpr bool empty_map_is_unit = false;
    static std::string too_long(std::size_t) { return "fewer elements in array"; }
};

struct CellRules {
    static constexpr bool empty_map_is_unit = true;
    static std::string too_long(std::size_t fields) {
        return std::to_string(fields) + (fields == 1 ? " element in sequence" : " elements in sequence");
    }
};

// Whether the one member of an enumeration's object form stands for the unit: null, or by the
// rules of a cell's members also an empty map.
template <class Rules>
bool holds_unit(Kind kind, bool empty) {
    return kind == Kind::Null || (Rules::empty_map_is_unit && kind == Kind::Object && empty);
}

template <class Rules>
struct TreeSource {
    JsonValue* v;

    Kind kind() const {
        switch (v->kind()) {
            case JsonValue::Kind::Null: return Kind::Null;
            case JsonValue::Kind::Bool: return Kind::Bool;
            case JsonValue::Kind::UInt:
            case JsonValue::Kind::Int:
            case JsonValue::Kind::Float: return Kind::Number;
            case JsonValue::Kind::String: return Kind::String;
            case JsonValue::Kind::Array: return Kind::Array;
            case JsonValue::Kind::Object: return Kind::Object;
        }
        return Kind::Other;
    }

    template <class P>
    bool null(P&) {
        return true;
    }
    template <class P>
    bool boolean(P&, bool& out) {
        out = v->as_bool();
        return true;
    }
    template <class P>
    bool number(P&, JsonNumber& out) {
        switch (v->kind()) {
            case JsonValue::Kind::UInt:
                out.kind = JsonNumber::Kind::UInt;
                out.u = v->as_uint();
                break;
            case JsonValue::Kind::Int:
                out.kind = JsonNumber::Kind::Int;
                out.i = v->as_int();
                break;
            default:
                out.kind = JsonNumber::Kind::Float;
                out.f = v->as_float();
        }
        return true;
    }
    template <class P>
    bool text(P&, std::string& out) {
        out = std::move(v->as_string());
        return true;
    }
    template <class P>
    bool name(P&, Names names, int& slot, std::string_view& text) {
        text = v->as_string();
        slot = index_of(names, text);
        return true;
    }
    template <class P>
    bool skip(P&) {
        return true;
    }

    template <class P>
    bool refuse(P& p, std::string_view expected) {
        return fail(p, [&] { return invalid_type(unexpected::of(*v), expected); });
    }
    template <class P, class Make>
    bool refuse_with(P& p, Make&& make) {
        return fail(p, [&] { return make(std::string_view(unexpected::of(*v))); });
    }
    template <class P, class Make>
    bool fault(P& p, Make&& make) {
        return fail(p, make);
    }

    template <class P>
    bool not_a_variant(P& p) {
        return refuse(p, "string or map");
    }
    template <class P>
    bool variant_object(P& p, Names names, std::span<const std::string_view> keys, int& slot) {
        JsonObject& members = v->as_object();
        if (members.size() != 1)
            return fail(p, [] { return invalid_value(unexpected::map(), "map with a single key"); });
        slot = index_of(names, members[0].first);
        if (slot < 0) return fail(p, [&] { return unknown_variant(members[0].first, keys); });
        const JsonValue& unit = members[0].second;
        if (holds_unit<Rules>(TreeSource{&members[0].second}.kind(), unit.is_object() && unit.as_object().empty()))
            return true;
        return fail(p, [&] { return invalid_type(unexpected::of(unit), "unit"); });
    }

    TreeSource<CellRules> cell_rules() const { return {v}; }

    struct Object {
        JsonObject* members;
        std::size_t i = 0;
        std::size_t left_out = SIZE_MAX;  // a member passed over (a cell's tag)

        explicit Object(const TreeSource& s) : members(&s.v->as_object()) {}
        template <class P>
        bool open(P&) {
            return true;
        }
        template <class P>
        int next(P&, Names names, int& slot, std::string_view& key) {
            if (i == left_out) ++i;
            if (i == members->size()) return 0;
            key = (*members)[i++].first;
            slot = index_of(names, key);
            return 1;
        }
        // Starts again from the first member; the one just read is passed over. (When it was
        // the first, the members after it are the ones left.)
        void restart_without_current() {
            if (i == 1) return;
            left_out = i - 1;
            i = 0;
        }
        template <class P>
        bool colon(P&) {
            return true;
        }
        TreeSource value() const { return {&(*members)[i - 1].second}; }
        void close() {}
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            return fail(p, make);
        }
        template <class P, class Make>
        bool fault_closed(P& p, Make&& make) {
            return fail(p, make);
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }
    };

    struct Array {
        JsonArray* items;
        std::size_t from, i;

        // `from`: the elements before it are not the array's to read (a cell's tag).
        Array(const TreeSource& s, Settle, std::size_t first = 0) : items(&s.v->as_array()), from(first), i(first) {}
        template <class P>
        bool open(P&) {
            return true;
        }
        template <class P>
        int next(P&) {
            // The element decoded last is released while it is still in the cache.
            if (i > from) (*items)[i - 1] = JsonValue();
            if (i >= items->size()) return 0;
            ++i;
            return 1;
        }
        TreeSource value() const { return {&(*items)[i - 1]}; }
        void close() {}
        std::size_t size() const { return items->size() - from; }
        std::size_t size_hint() const { return size(); }
        template <class P, class Make>
        bool fault(P& p, Make&& make) {
            return fail(p, make);
        }
        template <class P>
        bool failed_inside(P&) {
            return false;
        }
        template <class P>
        bool end_record(P& p, std::size_t fields) {
            if (size() <= fields) return true;
            return fail(p, [&] { return invalid_length(size(), Rules::too_long(fields)); });
        }
    };
};

}  // namespace brelvo_core::decode
