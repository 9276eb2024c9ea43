/*
 * Computes a CRC-32 by two routes that leave the same running register. crc32_update undoes the
 * final inversion of the value it is given, sends long input through crc_fold where the processor
 * allows it, and takes the rest through the slicing tables, eight bytes at a time and then singly.
 * The register passes between these stages uninverted, so where the input is split does not affect
 * the result. The tables and the processor check are each made once, on first use, and only read
 * afterwards.
 */
#include "brelvo_core/write/crc32.hpp"

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace brelvo_core::zip {

namespace crc_tables {

namespace {
// t[0][i] is the register after byte i has been shifted out, and t[k][i] the same with k zero
// bytes following. For i = 0x80, seven plain shifts leave 1 and the eighth xors in the polynomial,
// so t[0][0x80] is 0xEDB88320.
Tables fill() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // Each table derives from the one before it and from t[0], so k must ascend and t[0] must be
    // complete first.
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
    // The aligned loads of these constants require 16-byte addresses, hence alignas; the input may
    // start anywhere and is read with unaligned loads.
    alignas(16) static const std::uint64_t kFold512[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const std::uint64_t kFold128[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const std::uint64_t kFold64[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const std::uint64_t kBarrett[] = {0x01db710641, 0x01f7011641};

    __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x00));
    __m128i x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x10));
    __m128i x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x20));
    __m128i x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 0x30));
    // The incoming register is xored into the first four bytes of input, as the table loop does,
    // and this must precede the first fold.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold512));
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
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kFold128));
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
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kFold64));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(kBarrett));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

// crc_fold is compiled for instructions the rest of the program does not assume, so calling it
// without this check could stop the process with an illegal instruction.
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
    // Rounding down to a multiple of 16 meets crc_fold's precondition. For n = 1000, bulk is 992
    // and the remaining 8 bytes take one table step.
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
        // The first byte has seven more after it in the step and so uses t[7]; the last has none
        // and uses t[0].
        c = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32(std::string_view data) { return crc32_update(0, data); }

}  // namespace brelvo_core::zip
