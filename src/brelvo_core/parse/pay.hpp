// Paying for what a read holds. Every structure the reader grows from its input is paid for
// from the bytes the read may still hold before it grows. Running short throws std::bad_alloc,
// as memory the system refuses does: the read turns both into its budget error.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

namespace brelvo_core::parse {

inline void pay(std::uint64_t& left, std::uint64_t n) {
    if (n > left) throw std::bad_alloc();
    left -= n;
}

inline void refund(std::uint64_t& left, std::uint64_t n) { left += n; }

// The heap bytes of a text of `length` bytes: none while it fits inside the string itself.
inline std::uint64_t text_cost(std::size_t length) {
    static const std::size_t inline_room = std::string().capacity();
    return length <= inline_room ? 0 : length + 1;
}

// What one entry of a node-based map holds beyond its value: the links, the cached hash, the
// allocator's own header and a bucket.
inline constexpr std::uint64_t kNodeCost = 4 * sizeof(void*);

// The heap block a vector or string of this capacity holds.
template <class C>
std::uint64_t block_for(std::uint64_t capacity) {
    if constexpr (std::is_same_v<C, std::string>) {
        return text_cost(capacity);
    } else {
        return capacity * sizeof(typename C::value_type);
    }
}

template <class C>
[[gnu::noinline]] void grow(C& c, std::size_t extra, std::uint64_t& left) {
    const std::uint64_t old = block_for<C>(c.capacity());
    const std::uint64_t need = std::uint64_t(c.size()) + extra;
    // The new block is paid for in full while the old one is still held: both are there
    // while the contents move.
    const std::uint64_t affordable = std::is_same_v<C, std::string> ? (left > 0 ? left - 1 : 0) : left / sizeof(typename C::value_type);
    if (need > affordable) throw std::bad_alloc();
    const std::uint64_t want = std::max(need, std::min<std::uint64_t>(std::max<std::uint64_t>(2 * c.capacity(), 16), affordable));
    pay(left, block_for<C>(want));
    c.reserve(static_cast<std::size_t>(want));
    // Settle for the block actually taken (a string may round up), and give back the old one.
    const std::uint64_t taken = block_for<C>(c.capacity());
    if (taken > block_for<C>(want)) {
        pay(left, taken - block_for<C>(want));
    } else {
        refund(left, block_for<C>(want) - taken);
    }
    refund(left, old);
}

// Makes room in `c` (a vector or string) for `extra` more elements, paying for the capacity
// it adds; capacity grows geometrically while the budget allows, then by what it allows.
template <class C>
inline void room(C& c, std::size_t extra, std::uint64_t& left) {
    if (c.capacity() - c.size() < extra) [[unlikely]] grow(c, extra, left);
}

// Appends `text` to `out`, paying for the room it takes.
inline void append_paid(std::string& out, std::string_view text, std::uint64_t& left) {
    room(out, text.size(), left);
    out.append(text);
}

// The payments made for one holder, given back when it ends (and with it what it paid for).
struct Purse {
    std::uint64_t* left = nullptr;  // the budget paid from; none: no limit
    std::uint64_t paid = 0;

    explicit Purse(std::uint64_t* budget = nullptr) : left(budget) {}
    ~Purse() { refund_all(); }
    Purse(const Purse&) = delete;
    Purse& operator=(const Purse&) = delete;

    void pay(std::uint64_t n) {
        if (left == nullptr) return;
        parse::pay(*left, n);
        paid += n;
    }
    template <class C>
    void room(C& c, std::size_t extra) {
        if (left == nullptr || c.capacity() - c.size() >= extra) [[likely]] return;
        const std::uint64_t before = *left;
        grow(c, extra, *left);
        paid += before - *left;
    }
    void give_back(std::uint64_t n) {
        if (left != nullptr) refund(*left, n);
        paid -= n;
    }
    void refund_all() {
        if (left != nullptr) refund(*left, paid);
        paid = 0;
    }
};

}  // namespace brelvo_core::parse
