/*
 * Yields a part's text as UTF-8, copying into the caller's storage only when the bytes are UTF-16
 * or need repair. UTF-16 is walked twice, once to measure and once to write, so the storage is
 * paid for and sized before any byte lands in it. A result that views the storage lasts only until
 * that string is next changed.
 */
#include "brelvo_core/parse/part_text.hpp"

#include "brelvo_core/parse/pay.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::parse {

namespace {

// Calls `emit` with each scalar value of the UTF-16 text after the byte-order mark.
template <bool BigEndian, class F>
void each_utf16(std::string_view bytes, F&& emit) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    const auto unit = [&](std::size_t i) -> char32_t {
        return BigEndian ? (char32_t(s[i]) << 8) | s[i + 1] : (char32_t(s[i + 1]) << 8) | s[i];
    };
    std::size_t i = 2;
    while (i + 2 <= n) {
        char32_t cp = unit(i);
        i += 2;
        if (utf8::is_surrogate(cp)) {
            // D83D DE00 joins into U+1F600; in D83D 0041 only the first unit is replaced, and 0041
            // is read on its own next round.
            if (cp <= 0xDBFF && i + 2 <= n && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
                cp = utf8::from_surrogates(cp, unit(i));
                i += 2;
            } else {
                cp = utf8::kReplacement;
            }
        }
        emit(cp);
    }
    if (i < n) emit(utf8::kReplacement);
}

template <bool BigEndian>
std::string_view from_utf16(std::string_view bytes, std::string& storage, std::uint64_t& budget) {
    std::size_t length = 0;
    // These lengths must match what utf8::put writes, since the second walk has no bounds check.
    each_utf16<BigEndian>(bytes, [&](char32_t cp) { length += cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; });
    storage.clear();
    room(storage, length, budget);
    storage.resize(length);
    char* out = storage.data();
    each_utf16<BigEndian>(bytes, [&](char32_t cp) { out = utf8::put(out, cp); });
    return storage;
}

}  // namespace

std::string_view part_text(std::string_view bytes, std::string& storage, std::uint64_t& budget) {
    if (bytes.starts_with("\xFF\xFE")) return from_utf16<false>(bytes, storage, budget);
    if (bytes.starts_with("\xFE\xFF")) return from_utf16<true>(bytes, storage, budget);
    if (utf8::valid(bytes)) return bytes;
    // Emptied first, so room counts the whole capacity left from an earlier part as free.
    storage.clear();
    room(storage, utf8::replaced_length(bytes), budget);
    return utf8::replace_invalid(bytes, storage);
}

}  // namespace brelvo_core::parse
