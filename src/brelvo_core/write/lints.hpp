// The lints of a write: input that was repaired, each with its code and exact message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brelvo_core::error {

enum class LintCode : std::uint8_t {
    ClampedColumnWidth,
    ClampedOutlineLevel,
    DroppedDuplicateMerge,
    ClampedFreeze,
};

// The stable code string shown to callers ("ClampedColumnWidth", ...).
std::string_view lint_code_name(LintCode code);

// A non-fatal finding: input that was repaired.
struct Lint {
    LintCode code;
    std::string message;
    bool operator==(const Lint&) const = default;
};

// The lints of one write, in the order they were raised.
using Diagnostics = std::vector<Lint>;

// The lints with their exact messages; numbers as shortest decimal text without ".0",
// merge ranges as received, nothing quoted.
Lint clamped_column_width(double width, double clamped);  // "column width {w} clamped to {c}"
Lint clamped_outline_level(std::uint32_t level);          // "outline level {n} clamped to {kMaxOutlineLevel}"
Lint dropped_duplicate_merge(std::string_view range);     // "duplicate merge {m} dropped"
Lint clamped_freeze(std::uint32_t split);                 // "freeze split {n} clamped to {kFreezeLimit}"

}  // namespace brelvo_core::error
