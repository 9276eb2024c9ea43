// Cells: a union tagged by its member "type", which may stand anywhere in the cell's object
// (or first in its array form). Each variant's body is a record of the one driver whose
// unknown members are passed over. Everything inside a cell is read by the rules of a cell's
// members (CellRules, tree_source.hpp), whichever source the cell came from.
//
// On a tree (and on plain Python objects) the tag is looked up first and the body then reads
// the members in place, the tag passed over: the tree holds each key once, so this gives what
// copying the members aside and decoding them would. On JSON text a cell whose first member
// is its tag is decoded straight from the text under GiveUp; any other cell, and any that
// gives up, is read again from its start on the buffered road: its members other than the tag
// are copied into a tree while the tag is found, then the body decodes that tree. That road
// gives every fault and its position (a body's fault, having none, is placed by the list of
// cells after it has tried to close past the cell).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <utility>

#include "brelvo_core/decode/driver.hpp"
#include "brelvo_core/decode/tables.hpp"
#include "brelvo_core/decode/text_source.hpp"
#include "brelvo_core/decode/tree_source.hpp"
#include "brelvo_core/model.hpp"

namespace brelvo_core::decode {

// The seven tags, in the order of Cell's alternatives.
inline constexpr NameTable<7> kCellTags{{"string", "number", "currency", "percent", "date", "boolean", "blank"}};
inline constexpr NameTable<1> kTagKey{{"type"}};
// What a cell is expected to be, in the messages of a cell that is neither a map nor a list.
inline constexpr std::string_view kCellExpected = "internally tagged enum Cell";

struct CellBody : RecordDefaults {
    static constexpr std::string_view expected = kCellExpected;
    static constexpr bool skip_unknown = true;
    static constexpr bool tagged = true;
};

template <>
struct Table<model::Cell::String> : CellBody {
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct variant Cell::String with 2 elements";
    static constexpr std::tuple fields{
        Field<&model::Cell::String::value, kRequired>{"value"},
        Field<&model::Cell::String::style>{"style"},
    };
};

template <>
struct Table<model::Cell::Number> : CellBody {
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct variant Cell::Number with 3 elements";
    static constexpr std::tuple fields{
        Field<&model::Cell::Number::value, kRequired>{"value"},
        Field<&model::Cell::Number::format>{"format"},
        Field<&model::Cell::Number::style>{"style"},
    };
};

template <>
struct Table<model::Cell::Currency> : CellBody {
    static constexpr std::size_t array_required = 2;
    static constexpr std::string_view length_text = "struct variant Cell::Currency with 3 elements";
    static constexpr std::tuple fields{
        Field<&model::Cell::Currency::value, kRequired>{"value"},
        Field<&model::Cell::Currency::currency, kRequired>{"currency"},
        Field<&model::Cell::Currency::style>{"style"},
    };
};

template <>
struct Table<model::Cell::Percent> : CellBody {
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct variant Cell::Percent with 3 elements";
    static constexpr std::tuple fields{
        Field<&model::Cell::Percent::value, kRequired>{"value"},
        Field<&model::Cell::Percent::decimals>{"decimals"},
        Field<&model::Cell::Percent::style>{"style"},
    };
};

template <>
struct Table<model::Cell::Date> : CellBody {
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct variant Cell::Date with 3 elements";
    static constexpr std::tuple fields{
        Field<&model::Cell::Date::value, kRequired>{"value"},
        Field<&model::Cell::Date::format>{"format"},
        Field<&model::Cell::Date::style>{"style"},
    };
};

template <>
struct Table<model::Cell::Boolean> : CellBody {
    static constexpr std::size_t array_required = 1;
    static constexpr std::string_view length_text = "struct variant Cell::Boolean with 2 elements";
    static constexpr std::tuple fields{
        Field<&model::Cell::Boolean::value, kRequired>{"value"},
        Field<&model::Cell::Boolean::style>{"style"},
    };
};

template <>
struct Table<model::Cell::Blank> : CellBody {
    static constexpr std::tuple fields{
        Field<&model::Cell::Blank::style>{"style"},
    };
};

// A cell's tag: a string naming one of the seven variants.
template <class Src, class P>
bool read_tag(Src& s, P& p, int& variant) {
    if (s.kind() != Kind::String) return s.refuse(p, "variant identifier");
    return read_name(s, p, kCellTags, variant);
}

// Calls body(alternative) with `cell` holding the alternative of `variant`.
template <class Body>
bool with_variant(int variant, model::Cell& cell, Body&& body) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool ok = false;
        (void)((variant == static_cast<int>(I) && ((ok = body(cell.v.template emplace<I>())), true)) || ...);
        return ok;
    }(std::make_index_sequence<kCellTags.texts.size()>{});
}

// A cell on a source that holds its values (a tree, Python objects).
template <class Src, class P>
bool read(Src& src, P& p, model::Cell& cell) {
    auto s = src.cell_rules();
    using S = decltype(s);
    switch (s.kind()) {
        case Kind::Object: {
            int variant = -1;
            typename S::Object scan(s);
            if (!scan.open(p)) return false;
            for (;;) {
                int slot = -1;
                std::string_view key;
                const int more = scan.next(p, kTagKey.names, slot, key);
                if (more < 0) return false;
                if (more == 0) break;
                if (slot == 0) {
                    auto&& tag = scan.value();
                    if (!read_tag(tag, p, variant)) return false;
                    break;
                }
            }
            if (variant < 0) return s.fault(p, [] { return missing_field("type"); });
            // The members again from the first, the tag passed over.
            scan.restart_without_current();
            return with_variant(variant, cell, [&](auto& body) { return read_members(scan, p, body); });
        }
        case Kind::Array: {
            typename S::Array items(s, Settle::Record);
            if (!items.open(p)) return false;
            const int more = items.next(p);
            if (more < 0) return false;
            if (more == 0) return s.fault(p, [] { return missing_field("type"); });
            int variant = -1;
            auto&& tag = items.value();
            if (!read_tag(tag, p, variant)) return false;
            typename S::Array rest(s, Settle::Record, 1);
            return with_variant(variant, cell, [&](auto& body) { return read_elements(rest, p, body); });
        }
        default: return s.refuse(p, kCellExpected);
    }
}

// A cell whose first member is its tag, straight from the text; any other gives up.
template <class P>
bool read_cell_directly(TextSource& s, P& p, model::Cell& cell) {
    static_assert(!P::builds, "the direct road only gives up; the buffered road finds the fault");
    if (s.kind() != Kind::Object) return false;
    TextSource::Object members(s);
    int slot = -1;
    std::string_view key;
    if (!members.open(p) || members.next(p, kTagKey.names, slot, key) != 1 || slot != 0 || !members.colon(p))
        return false;
    int variant = -1;
    if (!read_tag(s, p, variant)) return false;
    return with_variant(variant, cell, [&](auto& body) { return read_members(members, p, body); });
}

// The buffered road: the members other than the tag copied into a tree (checked only as JSON
// text) while the tag is found, then the body over that tree.
template <class P>
bool read_cell_buffered(TextSource& s, P& p, model::Cell& cell) {
    JsonReader& r = s.r;
    switch (s.kind()) {
        case Kind::Object: {
            if (!r.enter(p)) return false;
            JsonObject& rest = s.members.as_object();
            rest.clear();
            int variant = -1;
            for (bool first = true;; first = false) {
                const int more = r.next_member(p, first);
                if (more < 0) return false;
                if (more == 0) break;
                std::string_view key;
                if (!r.read_string(p, key)) return false;
                if (key == "type") {
                    if (variant >= 0) {
                        r.skip_ws();
                        return s.fault(p, [] { return duplicate_field("type"); });
                    }
                    if (!r.colon(p) || !read_tag(s, p, variant)) return false;
                    continue;
                }
                JsonMember& member = rest.emplace_back(std::string(key), JsonValue());
                if (!r.colon(p) || !read_value(r, p, member.second)) return false;
            }
            r.close();
            if (variant < 0) return s.fault(p, [] { return missing_field("type"); });
            TreeSource<CellRules> held{&s.members};
            TreeSource<CellRules>::Object members(held);
            return with_variant(variant, cell, [&](auto& body) { return read_members(members, p, body); });
        }
        case Kind::Array: {
            if (!r.enter(p)) return false;
            int more = r.next_item(p, ']', true);
            if (more < 0) return false;
            if (more == 0) {
                r.close();
                return s.fault(p, [] { return missing_field("type"); });
            }
            int variant = -1;
            if (!read_tag(s, p, variant)) return false;
            JsonArray& rest = s.elements.as_array();
            rest.clear();
            while ((more = r.next_item(p, ']', false)) > 0)
                if (!read_value(r, p, rest.emplace_back())) return false;
            if (more < 0) return false;
            r.close();
            TreeSource<CellRules> held{&s.elements};
            TreeSource<CellRules>::Array elements(held, Settle::Record);
            return with_variant(variant, cell, [&](auto& body) { return read_elements(elements, p, body); });
        }
        default: return s.refuse(p, kCellExpected);
    }
}

template <class P>
bool read(TextSource& s, P& p, model::Cell& cell) {
    if constexpr (!P::builds) {
        return read_cell_directly(s, p, cell);
    } else {
        const std::size_t pos = s.r.pos;
        const int depth = s.r.depth;
        GiveUp quiet;
        if (read_cell_directly(s, quiet, cell)) return true;
        s.r.pos = pos;
        s.r.depth = depth;
        return read_cell_buffered(s, p, cell);
    }
}

}  // namespace brelvo_core::decode
