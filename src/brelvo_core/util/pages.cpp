/*
 * Passes memory advice to the Linux kernel for the aligned interior of a buffer; on other systems
 * both functions do nothing.
 */
#include "brelvo_core/util/pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace brelvo_core::pages {

#if defined(__linux__)
namespace {

// Gives `advice` for the whole units of `unit` bytes (a power of two) inside [base, base + n).
void advise_inside(char* base, std::size_t n, std::uintptr_t unit, int advice) {
    if (base == nullptr) return;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    // Rounded inwards, since MADV_DONTNEED on a shared page would wipe a neighbour's bytes: with
    // 4096-byte units, 0x1800 to 0x3800 becomes 0x2000 to 0x3000.
    const std::uintptr_t begin = (start + unit - 1) & ~(unit - 1);
    const std::uintptr_t end = (start + n) & ~(unit - 1);
    // A small buffer may hold no whole unit, and end - begin could then wrap.
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

}  // namespace
#endif

void advise_huge(char* base, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (n >= kHugeMin) advise_inside(base, n, std::uintptr_t(2) << 20, MADV_HUGEPAGE);
#else
    (void)base;
    (void)n;
#endif
}

void release(char* base, std::size_t n) {
#if defined(__linux__)
    static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    advise_inside(base, n, page, MADV_DONTNEED);
#else
    (void)base;
    (void)n;
#endif
}

}  // namespace brelvo_core::pages
