#include "brelvo_core/parse/unzip.hpp"

#include <algorithm>
#include <cstdint>
#include <new>

#include "brelvo_core/parse/inflate.hpp"
#include "brelvo_core/parse/pay.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::parse::unzip {

namespace {

constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint64_t kReserveRatio = 8;

std::uint32_t u16(std::string_view d, std::uint64_t at) {
    return std::uint32_t(std::uint8_t(d[at])) | (std::uint32_t(std::uint8_t(d[at + 1])) << 8);
}
std::uint32_t u32(std::string_view d, std::uint64_t at) { return u16(d, at) | (u16(d, at + 2) << 16); }

std::unexpected<ParseError> bad_zip() { return std::unexpected(ParseError::MalformedZip); }

// Whether an end record at `at` leads to a central directory (or declares no members).
bool plausible_end(std::string_view d, std::uint64_t at) {
    const std::uint64_t count = u16(d, at + 10);
    const std::uint64_t dir = u32(d, at + 16);
    if (count == 0) return true;
    return dir + 4 <= d.size() && u32(d, dir) == kCentralSig;
}

// The end record: the last signature whose comment length reaches exactly the end of the
// buffer and which leads to a central directory; failing that, the last one that leads to a
// central directory; failing that, the last one. A comment that happens to hold the
// signature bytes thus does not hide the real record.
std::expected<std::uint64_t, ParseError> find_end(std::string_view d) {
    std::uint64_t last = UINT64_MAX;
    std::uint64_t plausible = UINT64_MAX;
    for (std::uint64_t at = d.size() - 22 + 1; at-- > 0;) {
        if (d[at] != 'P' || u32(d, at) != kEndSig) continue;
        if (last == UINT64_MAX) last = at;
        if (!plausible_end(d, at)) continue;
        if (at + 22 + u16(d, at + 20) == d.size()) return at;
        if (plausible == UINT64_MAX) plausible = at;
    }
    if (plausible != UINT64_MAX) return plausible;
    if (last != UINT64_MAX) return last;
    return bad_zip();
}

std::expected<std::vector<Entry>, ParseError> read_all(std::string_view data, Budget& budget) {
    if (data.size() < 22) return bad_zip();
    auto end = find_end(data);
    if (!end) return std::unexpected(end.error());
    const std::uint64_t count = u16(data, *end + 10);
    std::uint64_t p = u32(data, *end + 16);
    const std::uint64_t len = data.size();

    std::vector<Entry> entries;
    // Each record takes at least 46 bytes, so the buffer bounds what can really follow.
    const std::uint64_t records = std::min<std::uint64_t>(count, p < len ? (len - p) / 46 : 0);
    pay(budget.bytes, records * sizeof(Entry));
    entries.reserve(static_cast<std::size_t>(records));
    std::string scratch;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (p + 4 > len || u32(data, p) != kCentralSig || p + 46 > len) return bad_zip();
        const std::uint32_t method = u16(data, p + 10);
        const std::uint64_t size = u32(data, p + 20);
        const std::uint64_t declared = u32(data, p + 24);
        const std::uint64_t n = u16(data, p + 28);
        const std::uint64_t e = u16(data, p + 30);
        const std::uint64_t c = u16(data, p + 32);
        const std::uint64_t local = u32(data, p + 42);
        if (p + 46 + n > len) return bad_zip();

        Entry entry;
        const std::string_view name = utf8::replace_invalid(data.substr(p + 46, n), scratch);
        pay(budget.bytes, text_cost(name.size()));
        entry.name = std::string(name);

        if (local + 30 > len || u32(data, local) != kLocalSig) return bad_zip();
        const std::uint64_t start = local + 30 + u16(data, local + 26) + u16(data, local + 28);
        if (start + size > len) return bad_zip();
        const std::string_view member = data.substr(start, size);

        // Reading the member costs its compressed size, whether or not it yields anything;
        // many records aimed at one member pay for each reading. A stored member is then its
        // own bytes in the input and costs nothing more.
        if (size > budget.bytes) return std::unexpected(ParseError::TooLarge);
        budget.bytes -= size;
        if (method == 0) {
            entry.data = member;
        } else if (method == 8) {
            // Reserve from what the member can plausibly yield, never from its declared size
            // alone: the reservation is address space held up front, so it is kept to a small
            // multiple of the bytes this record has already been charged for.
            const std::uint64_t reserve = std::min({declared, kReserveRatio * size + 4096, budget.bytes});
            auto out = inflate::inflate(member, budget.bytes, reserve);
            if (!out) return std::unexpected(out.error());
            // The memory held is what is paid for; it stays within the slack of the bytes left.
            if (out->capacity > budget.bytes) return std::unexpected(ParseError::TooLarge);
            budget.bytes -= out->capacity;
            entry.inflated = std::move(*out);
            entry.data = entry.inflated.view();
        } else {
            return bad_zip();
        }
        entries.push_back(std::move(entry));
        p += 46 + n + e + c;
    }
    return entries;
}

}  // namespace

std::expected<std::vector<Entry>, ParseError> read_entries(std::string_view data, Budget& budget) {
    try {
        return read_all(data, budget);
    } catch (const std::bad_alloc&) {
        // Past the budget, or past the memory the system grants: the input asked for more than
        // can be had.
        return std::unexpected(ParseError::TooLarge);
    }
}

std::expected<std::vector<Entry>, ParseError> read_entries(std::string_view data) {
    Budget budget = Budget::for_input(data.size());
    return read_entries(data, budget);
}

}  // namespace brelvo_core::parse::unzip
