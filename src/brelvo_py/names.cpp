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
        add(decode::Layout<T>::table.names);
        std::apply(
            [&](const auto&... field) {
                (for_each_table<typename MemberType<std::remove_cvref_t<decltype(field.member)>>::type>(add), ...);
            },
            decode::Table<T>::fields);
    } else if constexpr (decode::Enumeration<T>) {
        add(decode::Variants<T>::table.names);
    } else if constexpr (!std::is_void_v<typename Inner<T>::type>) {
        for_each_table<typename Inner<T>::type>(add);
    }
}

// The interned strs of every name, found by their addresses.
class Registry {
public:
    Registry() {
        auto add = [this](decode::Names names) {
            for (const decode::Name& name : names) insert(name.text);
        };
        for_each_table<model::Workbook>(add);
        for_each_table<RowsInput>(add);
    }

    std::string_view find(PyObject* str) const {
        for (std::size_t i = slot_of(str);; i = (i + 1) % kSlots) {
            if (slots_[i].str == str) return slots_[i].text;
            if (slots_[i].str == nullptr) return {};
        }
    }

private:
    struct Slot {
        PyObject* str = nullptr;
        std::string_view text;
    };
    // Some four times the schema's distinct names, so that a miss ends after a probe or two.
    static constexpr std::size_t kSlots = 512;

    static std::size_t slot_of(PyObject* str) {
        const auto bits = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(str));
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ull) >> 55);  // 9 bits
    }

    void insert(std::string_view text) {
        // The text of a table lives as long as the program; the str is the interpreter's,
        // held for as long.
        PyObject* str = PyUnicode_InternFromString(std::string(text).c_str());
        if (str == nullptr) {
            PyErr_Clear();
            return;
        }
        for (std::size_t i = slot_of(str);; i = (i + 1) % kSlots) {
            if (slots_[i].str == str) {
                Py_DECREF(str);
                return;
            }
            if (slots_[i].str == nullptr) {
                if (++filled_ * 2 > kSlots) {  // never with this schema; a miss must still end
                    Py_DECREF(str);
                    return;
                }
                slots_[i] = Slot{str, text};
                return;
            }
        }
    }

    std::array<Slot, kSlots> slots_{};
    std::size_t filled_ = 0;
};

const Registry& registry() {
    static const Registry names;
    return names;
}

}  // namespace

std::string_view interned_name(PyObject* str) { return registry().find(str); }

bool name_text(PyObject* str, std::string& scratch, std::string_view& out) {
    out = interned_name(str);
    if (!out.empty()) return true;
    if (!utf8_into(str, scratch)) return false;
    out = scratch;
    return true;
}

}  // namespace brelvo_py
