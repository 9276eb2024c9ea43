// The names of the schema (record keys, cell tags, enumeration names) as interned strs. A
// dict written with literal keys and values holds the interpreter's interned strs, so a key or
// a name that is one of these objects is known by its identity, without reading its text.
#pragma once

#include <Python.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "brelvo_core/decode/names.hpp"

namespace brelvo_py {

// The interned strs of one table of names, in its order (null where one could not be made).
struct InternedNames {
    const brelvo_core::decode::Name* names = nullptr;
    std::size_t count = 0;
    std::array<PyObject*, 8> strs{};
    bool empty() const { return names == nullptr; }
};

// Those of `names`; nullptr for a table the schema does not hold.
const InternedNames* find_interned(brelvo_core::decode::Names names);

// The tables asked for last, by their addresses: the decoders ask for a handful of tables over
// and over, one cell after another.
struct TableSeen {
    const brelvo_core::decode::Name* names = nullptr;
    const InternedNames* known = nullptr;
};
extern std::array<TableSeen, 16> g_tables_seen;

inline const InternedNames* interned(brelvo_core::decode::Names names) {
    TableSeen& seen = g_tables_seen[(reinterpret_cast<std::uintptr_t>(names.data()) >> 4) & 15];
    if (seen.names != names.data()) [[unlikely]]
        seen = TableSeen{names.data(), find_interned(names)};
    return seen.known;
}

// Which of `names` (interned as `known`) the str (or subclass) `str` spells by equality:
// `slot` (-1: none) and `text`, the name's own text, or for none of them the str's text read
// into `scratch`. False with the interpreter's error pending when the text of a str that is
// none of them cannot be encoded.
bool match_by_value(const InternedNames* known, brelvo_core::decode::Names names, PyObject* str,
                    std::string& scratch, int& slot, std::string_view& text);

// The same, first by identity with the interned names.
inline bool match_name(const InternedNames* known, brelvo_core::decode::Names names, PyObject* str,
                       std::string& scratch, int& slot, std::string_view& text) {
    if (known != nullptr) {
        for (std::size_t i = 0; i < known->count; ++i) {
            if (known->strs[i] == str) {
                slot = static_cast<int>(i);
                text = names[i].text;
                return true;
            }
        }
    }
    return match_by_value(known, names, str, scratch, slot, text);
}
inline bool match_name(brelvo_core::decode::Names names, PyObject* str, std::string& scratch, int& slot,
                       std::string_view& text) {
    return match_name(interned(names), names, str, scratch, slot, text);
}

// The text of `str` when it is the interned str of a schema name; empty otherwise.
std::string_view interned_text(PyObject* str);

// The text of an exact str that is a dict's key when it equals a schema name: by identity,
// or else through the hash the key holds since it was put in the dict; empty otherwise.
std::string_view key_name(PyObject* key);

}  // namespace brelvo_py
