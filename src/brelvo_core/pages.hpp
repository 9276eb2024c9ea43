// Memory hints for large fresh buffers.
#pragma once

#include <cstddef>

namespace brelvo_core::pages {

// Buffers smaller than this get no hint: they hold no whole huge page worth the call.
inline constexpr std::size_t kHugeMin = std::size_t(4) << 20;

// A hint for a large buffer that is about to be written from start to end, given before its
// first byte is touched: huge pages on its 2 MiB-aligned interior spare most of its page
// faults. Only advice: nothing depends on it being honoured, and a refusal is ignored.
void advise_huge(char* base, std::size_t n);

}  // namespace brelvo_core::pages
