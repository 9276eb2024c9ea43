/*
 * Rounds the buffer's start up and its end down to 2 MiB boundaries and hands the whole huge pages
 * between them to madvise; where MADV_HUGEPAGE is not available the call does nothing.
 */
#include "brelvo_core/pages.hpp"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace brelvo_core::pages {

void advise_huge(char* base, std::size_t n) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHuge = std::uintptr_t(2) << 20;
    if (base == nullptr || n < kHugeMin) return;
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + n) & ~(kHuge - 1);
    if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)base;
    (void)n;
#endif
}

}  // namespace brelvo_core::pages
