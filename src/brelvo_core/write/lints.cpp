/*
 * Turns each kind of repair into a Lint that pairs its code with a finished message; the repair
 * itself and the collecting of lints are left to the caller.
 */
#include "brelvo_core/write/lints.hpp"

#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/write/limits.hpp"

namespace brelvo_core::error {

// The switch has no default, so a compiler can warn when a new enumerator lacks a name; the return
// after it serves only values outside the enumeration.
std::string_view lint_code_name(LintCode code) {
    switch (code) {
        case LintCode::ClampedColumnWidth: return "ClampedColumnWidth";
        case LintCode::ClampedOutlineLevel: return "ClampedOutlineLevel";
        case LintCode::DroppedDuplicateMerge: return "DroppedDuplicateMerge";
        case LintCode::ClampedFreeze: return "ClampedFreeze";
    }
    return "ClampedColumnWidth";
}

Lint clamped_column_width(double width, double clamped) {
    std::string message = "column width ";
    number_text::push_workbook(message, width);
    message += " clamped to ";
    number_text::push_workbook(message, clamped);
    return Lint{LintCode::ClampedColumnWidth, std::move(message)};
}

// The limit comes from the shared constant, so message and bound change together: level 9 gives
// "outline level 9 clamped to 7".
Lint clamped_outline_level(std::uint32_t level) {
    std::string message = "outline level ";
    number_text::push_uint(message, level);
    message += " clamped to ";
    number_text::push_uint(message, worksheet::kMaxOutlineLevel);
    return Lint{LintCode::ClampedOutlineLevel, std::move(message)};
}

Lint dropped_duplicate_merge(std::string_view range) {
    std::string message = "duplicate merge ";
    message += range;
    message += " dropped";
    return Lint{LintCode::DroppedDuplicateMerge, std::move(message)};
}

// A split of 20000 gives "freeze split 20000 clamped to 16384".
Lint clamped_freeze(std::uint32_t split) {
    std::string message = "freeze split ";
    number_text::push_uint(message, split);
    message += " clamped to ";
    number_text::push_uint(message, worksheet::kFreezeLimit);
    return Lint{LintCode::ClampedFreeze, std::move(message)};
}

}  // namespace brelvo_core::error
