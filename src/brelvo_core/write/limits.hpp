// The grid of a sheet and the bounds of its frame: what a sheet past them would lose in the
// programs that open it, so the writer refuses it, or clamps the value with a lint.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brelvo_core::worksheet {

// The largest sheet spreadsheet programs open: rows and columns.
inline constexpr std::uint64_t kMaxSheetRows = 1048576;
inline constexpr std::size_t kMaxSheetColumns = 16384;

// A frozen split of more rows or columns than this is clamped to it (ClampedFreeze).
inline constexpr std::uint32_t kFreezeLimit = 16384;
// The deepest outline level; a deeper one is clamped to it (ClampedOutlineLevel).
inline constexpr std::uint32_t kMaxOutlineLevel = 7;
// Column widths run from 0 to this many characters; others are clamped (ClampedColumnWidth).
inline constexpr double kMaxColumnWidth = 255;

}  // namespace brelvo_core::worksheet
