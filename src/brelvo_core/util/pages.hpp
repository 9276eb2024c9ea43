// Memory hints for large buffers: fresh ones about to be written, and spent ones.
#pragma once

#include <cstddef>

namespace brelvo_core::pages {

// Buffers smaller than this get no hint: they hold no whole huge page worth the call.
inline constexpr std::size_t kHugeMin = std::size_t(4) << 20;

// A hint for a large buffer that is about to be written from start to end, given before its
// first byte is touched: huge pages on its 2 MiB-aligned interior spare most of its page
// faults. Only advice: nothing depends on it being honoured, and a refusal is ignored.
void advise_huge(char* base, std::size_t n);

// Gives the whole pages of a buffer whose bytes are no longer needed back to the system now,
// before the buffer is freed (which alone may keep them in the process: a block the allocator
// carved from its heap stays resident). The buffer stays usable: a page written again (by the
// allocator, say) is simply mapped anew, reading as zeros.
void release(char* base, std::size_t n);

}  // namespace brelvo_core::pages
