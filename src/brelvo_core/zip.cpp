#include "brelvo_core/zip.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace brelvo_core::zip {

namespace crc_tables {

namespace {
Tables fill() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
}  // namespace

const Tables& tables() {
    // A function-local static is initialised once, and concurrent first callers wait for it.
    static const Tables t = fill();
    return t;
}

}  // namespace crc_tables

namespace {

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define BRELVO_CRC_FOLD 1

// One 128-bit fold: acc times the constants, added to the next block.
__attribute__((target("pclmul,sse4.1"))) inline __m128i fold_into(__m128i acc, __m128i next, __m128i k) {
    __m128i lo = _mm_clmulepi64_si128(acc, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(acc, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(hi, next), lo);
}

// Carry-less multiplication folding of the same CRC (reflected polynomial 0xEDB88320), 64 bytes
// per step, for processors with PCLMULQDQ. Takes and returns the running register (not
// inverted); `n` is a multiple of 16 and at least 64. The constants are x^k mod P for the
// fold distances, and the Barrett pair (P, floor(x^64 / P)), all bit-reflected.
__attribute__((target("pclmul,sse4.1"))) std::uint32_t crc_fold(std::uint32_t c, const unsigned char* p,
                                                                 std::size_t n) {
    alignas(16) static const std::uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t poly[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    p += 64;
    n -= 64;
    while (n >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30)));
        p += 64;
        n -= 64;
    }
    // Four lanes into one.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x1 = fold_into(x1, x2, x0);
    x1 = fold_into(x1, x3, x0);
    x1 = fold_into(x1, x4, x0);
    while (n >= 16) {
        x1 = fold_into(x1, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), x0);
        p += 16;
        n -= 16;
    }
    // 128 bits to 64, then Barrett reduction to 32.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

bool have_fold() {
    static const bool yes = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return yes;
}
#endif

}  // namespace

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
    const auto& t = crc_tables::tables();
    std::uint32_t c = ~crc;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
#ifdef BRELVO_CRC_FOLD
    if (n >= 256 && have_fold()) {
        std::size_t bulk = n & ~std::size_t(15);
        c = crc_fold(c, p, bulk);
        p += bulk;
        n -= bulk;
    }
#endif
    while (n >= 8) {
        std::uint32_t x = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                               std::uint32_t(p[3]) << 24);
        c = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32(std::string_view data) { return crc32_update(0, data); }

namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0;       // 00:00:00

void put16(char*& p, std::uint16_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
    p += 2;
}
void put32(char*& p, std::uint32_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
    p += 4;
}
void put_bytes(char*& p, std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
}

}  // namespace

void advise_huge(char* base, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (n < 2 * kHuge) return;
    std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(base) + kHuge - 1) & ~(kHuge - 1);
    std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(base) + n) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)base;
    (void)n;
#endif
}

namespace {

std::unexpected<BrelvoError> too_large(const char* what) {
    std::string msg = "package too large for a ZIP archive without ZIP64: ";
    msg += what;
    return fail(ErrorCode::SchemaViolation, std::move(msg));
}

}  // namespace

Result<std::uint64_t> archive_size(const std::vector<MemberSize>& members) {
    if (members.size() > kMaxMembers) return too_large("more than 65535 members");
    std::uint64_t local = 0;
    std::uint64_t central = 0;
    for (const MemberSize& m : members) {
        if (m.name > kMaxName) return too_large("a member name of 64 KiB or more");
        if (m.data >= kMax32) return too_large("a member of 4 GiB or more");
        // The member's local header must start below 4 GiB.
        if (local >= kMax32) return too_large("an archive of 4 GiB or more");
        local += 30 + m.name + m.data;
        central += 46 + m.name;
    }
    // The central directory's offset and length are 32-bit fields too.
    if (local >= kMax32 || central >= kMax32) return too_large("an archive of 4 GiB or more");
    return local + central + 22;
}

Result<std::uint64_t> stored_size(const std::vector<Part>& parts) {
    std::vector<MemberSize> sizes;
    sizes.reserve(parts.size());
    for (const Part& part : parts) sizes.push_back({part.name.size(), part.size()});
    return archive_size(sizes);
}

namespace {

// Copies one piece into the archive and folds it into the member's CRC, block by block while
// the copied bytes are still in cache.
void copy_piece(char*& p, std::string_view piece, std::uint32_t& crc) {
    constexpr std::size_t kBlock = std::size_t(256) << 10;
    while (!piece.empty()) {
        std::size_t n = std::min(kBlock, piece.size());
        std::memcpy(p, piece.data(), n);
        crc = crc32_update(crc, std::string_view(p, n));
        p += n;
        piece.remove_prefix(n);
    }
}

template <class Pieces>
void release(Pieces& piece) {
    if constexpr (!std::is_const_v<Pieces>) std::string().swap(piece);
}

// Both forms of write_stored; with mutable parts each piece is released as soon as it is in
// the archive, so the package is not held twice.
template <class PartList>
Result<std::string> write_parts(PartList& parts) {
    auto size = stored_size(parts);
    if (!size) return std::unexpected(std::move(size.error()));
    std::uint64_t central_size = 0;
    for (const Part& part : parts) central_size += 46 + part.name.size();

    std::string out;
    const auto n = static_cast<std::size_t>(*size);
    // Every byte is written below, so the buffer is not cleared first. (The length handed to
    // the callback may exceed the one asked for, so it is not used.)
    out.resize_and_overwrite(n, [&](char* base, std::size_t) {
        advise_huge(base, n);
        char* p = base;
        // The central directory goes behind the local records, whose total length is known.
        char* c = base + (n - 22 - central_size);
        for (auto& part : parts) {
            auto offset = static_cast<std::uint32_t>(p - base);
            auto len = static_cast<std::uint32_t>(part.size());
            auto name_len = static_cast<std::uint16_t>(part.name.size());

            // The data goes in first; its CRC is filled into the header behind it.
            char* header = p;
            p += 30;
            put_bytes(p, part.name);
            std::uint32_t crc = 0;
            copy_piece(p, part.data, crc);
            release(part.data);
            for (auto& piece : part.tail) {
                copy_piece(p, piece, crc);
                release(piece);
            }

            char* h = header;
            put32(h, 0x04034B50);
            put16(h, kVersion);
            put16(h, 0);  // flags
            put16(h, 0);  // stored
            put16(h, kDosTime);
            put16(h, kDosDate);
            put32(h, crc);
            put32(h, len);
            put32(h, len);
            put16(h, name_len);
            put16(h, 0);  // extra field length

            put32(c, 0x02014B50);
            put16(c, kVersion);  // made by
            put16(c, kVersion);  // needed
            put16(c, 0);
            put16(c, 0);
            put16(c, kDosTime);
            put16(c, kDosDate);
            put32(c, crc);
            put32(c, len);
            put32(c, len);
            put16(c, name_len);
            put16(c, 0);  // extra
            put16(c, 0);  // comment
            put16(c, 0);  // disk
            put16(c, 0);  // internal attributes
            put32(c, 0);  // external attributes
            put32(c, offset);
            put_bytes(c, part.name);
        }
        auto cd_offset = static_cast<std::uint32_t>(p - base);
        put32(c, 0x06054B50);
        put16(c, 0);
        put16(c, 0);
        put16(c, static_cast<std::uint16_t>(parts.size()));
        put16(c, static_cast<std::uint16_t>(parts.size()));
        put32(c, static_cast<std::uint32_t>(central_size));
        put32(c, cd_offset);
        put16(c, 0);
        return n;
    });
    return out;
}

}  // namespace

Result<std::string> write_stored(const std::vector<Part>& parts) { return write_parts(parts); }

Result<std::string> write_stored(std::vector<Part>&& parts) {
    std::vector<Part> owned = std::move(parts);
    return write_parts(owned);
}

}  // namespace brelvo_core::zip
