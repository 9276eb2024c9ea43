// The records that travel with every write: its options, its result and the lints it
// collects on the way.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/zip.hpp"

namespace brelvo_core::model {

// Document metadata; a present but empty value is still written.
struct DocMeta {
    std::optional<std::string> title;
    std::optional<std::string> author;
    std::optional<std::string> subject;
    std::optional<std::string> company;
};

struct WriteOptions {
    DocMeta meta;
    // Present and non-empty: the finished package is encrypted under it.
    std::optional<std::string> password;
};

}  // namespace brelvo_core::model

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
Lint clamped_outline_level(std::uint32_t level);          // "outline level {n} clamped to 7"
Lint dropped_duplicate_merge(std::string_view range);     // "duplicate merge {m} dropped"
Lint clamped_freeze(std::uint32_t split);                 // "freeze split {n} clamped to 16384"

}  // namespace brelvo_core::error

namespace brelvo_core::package {

struct WriteResult {
    // The stored ZIP archive, or the encrypted file replacing it, in pieces: whoever takes the
    // bytes copies them once, straight to where they go.
    zip::Archive file;
    error::Diagnostics diagnostics;

    // The file as one string (a copy).
    std::string bytes() const { return file.flat(); }
};

}  // namespace brelvo_core::package
