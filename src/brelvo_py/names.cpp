/*
 * Finds which schema name a Python str stands for, mostly without reading its characters. On first
 * use a registry walks the types that decoding a Workbook or a RowsInput reads, interns their
 * names and files them by address and by hash, and files the name tables by address. After that it
 * is only read, so pointers and views taken from it stay good for the life of the process. Lookups
 * try the str's address first, then its hash with a comparison; match_by_value can also fall back
 * to the UTF-8 text.
 */
#include "brelvo_py/names.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "brelvo_core/decode/decode.hpp"
#include "brelvo_py/rows_input.hpp"
#include "brelvo_py/utf8.hpp"

namespace brelvo_py {

namespace {

namespace decode = brelvo_core::decode;
namespace model = brelvo_core::model;

// Peels one wrapper off a type; void means there is none. An optional<vector<Cell>> gives
// vector<Cell>, then Cell, one step per call of for_each_table.
template <class T>
struct Inner {
    using type = void;
};
template <class T>
struct Inner<std::vector<T>> {
    using type = T;
};
template <class T>
struct Inner<std::optional<T>> {
    using type = T;
};
template <class T>
struct Inner<std::unique_ptr<T>> {
    using type = T;
};

// The type of the field that a pointer to member names, so that the walk can go on from a record's
// field list.
template <class M>
struct MemberType;
template <class R, class T>
struct MemberType<T R::*> {
    using type = T;
};

// Calls add(names) for every name table of the values that decoding a T reads: a record's
// keys and those of its fields' types, an enumeration's names, a cell's key and tags.
template <class T, class Add>
void for_each_table(Add& add) {
    if constexpr (std::is_same_v<T, model::Cell>) {
        add(decode::kTagKey.names);
        add(decode::kCellTags.names);
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (for_each_table<std::variant_alternative_t<I, decltype(model::Cell::v)>>(add), ...);
        }(std::make_index_sequence<std::variant_size_v<decltype(model::Cell::v)>>{});
    } else if constexpr (decode::Record<T>) {
        // The walk keeps no note of types already visited, so a record that contained itself, even
        // through a vector, would recurse without end.
        add(decode::Layout<T>::table.names);
        std::apply(
            [&](const auto&... field) {
                (for_each_table<typename MemberType<std::remove_cvref_t<decltype(field.member)>>::type>(add), ...);
            },
            decode::Table<T>::fields);
    } else if constexpr (decode::Enumeration<T>) {
        add(decode::Variants<T>::table.names);
    } else if constexpr (!std::is_void_v<typename Inner<T>::type>) {
        // A type with no wrapper and no table, such as a number, adds nothing and ends the
        // recursion.
        for_each_table<typename Inner<T>::type>(add);
    }
}

std::uint64_t bits_of(const void* p) { return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)); }

// Open addressing by a key of 64 bits, in a power of two of slots kept at most half full, so
// that a miss ends after a probe or two.
template <class Slot, std::size_t Bits>
struct Slots {
    static constexpr std::size_t kSize = std::size_t{1} << Bits;
    std::array<Slot, kSize> at{};
    std::size_t filled = 0;

    // The multiplication carries the low bits of the key upward and the shift keeps the top Bits
    // of them, so aligned addresses still spread. With 9 bits, key 1 lands in slot 316 and key 2
    // in slot 120.
    static std::size_t first(std::uint64_t key) {
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> (64 - Bits));
    }
    static std::size_t after(std::size_t i) { return (i + 1) & (kSize - 1); }
    // Counts the slot as filled at once, so the caller must store a non-empty value in it. It does
    // not look for duplicates; callers do that first. With 9 bits there are 512 slots: the 256th
    // entry fits (256 * 2 = 512), the 257th gets nullptr.
    Slot* free_for(std::uint64_t key) {
        if ((filled + 1) * 2 > kSize) return nullptr;
        ++filled;
        std::size_t i = first(key);
        while (!at[i].empty()) i = after(i);
        return &at[i];
    }
};

struct NameSlot {
    PyObject* str = nullptr;  // the interned str, held for the life of the process
    // Views the decoder's name table, not the str, so that table must live as long as the
    // registry.
    std::string_view text;
    Py_hash_t hash = 0;
    bool empty() const { return str == nullptr; }
};

class Registry {
public:
    Registry() {
        auto add = [this](decode::Names names) { add_table(names); };
        for_each_table<model::Workbook>(add);
        for_each_table<RowsInput>(add);
    }

    // Comparing addresses is enough because the registry holds a reference to each str it files,
    // so no other object can take that address. The loop ends because at least half the slots are
    // empty.
    std::string_view text_of(PyObject* str) const {
        for (std::size_t i = by_address_.first(bits_of(str));; i = by_address_.after(i)) {
            const NameSlot& slot = by_address_.at[i];
            if (slot.str == str) return slot.text;
            if (slot.empty()) return {};
        }
    }

    // For an equal str that is a different object. The hash is compared first, so characters are
    // read only when the hashes agree.
    std::string_view equal_to(PyObject* str, Py_hash_t hash) const {
        for (std::size_t i = by_hash_.first(static_cast<std::uint64_t>(hash));; i = by_hash_.after(i)) {
            const NameSlot& slot = by_hash_.at[i];
            if (slot.empty()) return {};
            if (slot.hash == hash && PyUnicode_Compare(str, slot.str) == 0) return slot.text;
        }
    }

    const InternedNames* table(decode::Names names) const {
        for (std::size_t i = tables_.first(bits_of(names.data()));; i = tables_.after(i)) {
            const InternedNames& slot = tables_.at[i];
            if (slot.names == names.data()) return &slot;
            if (slot.empty()) return nullptr;
        }
    }

private:
    // The interned str of a name; nullptr (no error pending) when it cannot be made.
    PyObject* intern(std::string_view text) {
        // Copied into a std::string because a string_view need not end in a zero byte.
        PyObject* str = PyUnicode_InternFromString(std::string(text).c_str());
        const Py_hash_t hash = str == nullptr ? -1 : PyObject_Hash(str);
        // Python keeps -1 for a failed hash, so this one test covers both a str that was not made
        // and a hash that failed.
        if (hash == -1) {
            PyErr_Clear();
            Py_XDECREF(str);
            return nullptr;
        }
        // The slot already owns a reference, so the new one is dropped and the pointer stays
        // valid.
        if (!text_of(str).empty()) {  // a name of another table too: held once
            Py_DECREF(str);
            return str;
        }
        NameSlot* at_address = by_address_.free_for(bits_of(str));
        NameSlot* at_hash = by_hash_.free_for(static_cast<std::uint64_t>(hash));
        if (at_address == nullptr || at_hash == nullptr) return nullptr;  // never with this schema
        *at_address = *at_hash = NameSlot{str, text, hash};
        return str;
    }

    void add_table(decode::Names names) {
        // Two types can lead to the same table, which is filed once. A table with more names than
        // strs can hold is left out, and find_interned gives nullptr for it.
        if (table(names) != nullptr || names.size() > InternedNames{}.strs.size()) return;
        InternedNames entry;
        entry.names = names.data();
        entry.count = names.size();
        // strs[i] belongs to names[i], so an index found in one is the slot in the other. A name
        // that could not be interned leaves nullptr there, which match_by_value passes over.
        for (std::size_t i = 0; i < names.size(); ++i) entry.strs[i] = intern(names[i].text);
        if (InternedNames* slot = tables_.free_for(bits_of(names.data()))) *slot = entry;
    }

    Slots<NameSlot, 9> by_address_;
    Slots<NameSlot, 9> by_hash_;
    Slots<InternedNames, 7> tables_;
};

// Made on first use, while the interpreter lock is held, and kept for the life of the process.
const Registry* g_registry = nullptr;

// Kept out of line so that registry() inlines to little more than a null test.
[[gnu::noinline]] const Registry& make_registry() {
    g_registry = new Registry();
    return *g_registry;
}

[[gnu::always_inline]] inline const Registry& registry() {
    if (g_registry == nullptr) [[unlikely]]
        return make_registry();
    return *g_registry;
}

}  // namespace

std::array<TableSeen, 16> g_tables_seen{};

const InternedNames* find_interned(decode::Names names) { return registry().table(names); }

std::string_view interned_text(PyObject* str) { return registry().text_of(str); }

// Returns false only when the text cannot be written as UTF-8; an unknown name still returns true,
// with whatever slot index_of gives. On that road text views scratch, so it lasts only until
// scratch changes. When given, table must be the one made from names.
bool match_by_value(const InternedNames* table, decode::Names names, PyObject* str, std::string& scratch, int& slot,
                    std::string_view& text) {
    if (table != nullptr) {
        const Py_ssize_t length = PyUnicode_GetLength(str);
        for (std::size_t i = 0; i < table->count; ++i) {
            // Characters are counted on one side and bytes on the other, which agree for ASCII
            // names: "cells" is 5 in both. The cheap length test spares most comparisons.
            if (table->strs[i] != nullptr && static_cast<std::size_t>(length) == names[i].text.size() &&
                PyUnicode_Compare(str, table->strs[i]) == 0) {
                slot = static_cast<int>(i);
                text = names[i].text;
                return true;
            }
        }
    }
    if (!utf8_into(str, scratch)) return false;
    text = scratch;
    slot = brelvo_core::decode::index_of(names, text);
    return true;
}

// Gives an empty view, with no error left pending by a failed hash, when the key is no known name.
// The key must be a str, since equal_to compares it as one.
std::string_view key_name(PyObject* key) {
    const Registry& names = registry();
    const std::string_view text = names.text_of(key);
    if (!text.empty()) return text;
    const Py_hash_t hash = PyObject_Hash(key);  // the dict's own, kept by the str
    if (hash == -1) {
        PyErr_Clear();
        return {};
    }
    return names.equal_to(key, hash);
}

}  // namespace brelvo_py
