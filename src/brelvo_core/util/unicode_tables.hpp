// The generated Unicode tables (unicode_tables.cpp, written by tools/gen_unicode.py).
// Read through brelvo_core/util/unicode.hpp; every table is sorted by code point.
#pragma once

#include <cstddef>
#include <cstdint>

namespace brelvo_core::unicode::tables {

struct Range {
    std::uint32_t first;
    std::uint32_t last;  // inclusive
};

struct LowerRun {
    std::uint32_t first;
    std::uint32_t last;  // inclusive
    std::int32_t delta;
    std::uint8_t stride;  // 1 or 2
};

struct LowerMulti {
    std::uint32_t cp;
    std::uint32_t lower[3];
    std::uint8_t count;
};

extern const Range kCased[];
extern const std::size_t kCasedSize;
extern const Range kCaseIgnorable[];
extern const std::size_t kCaseIgnorableSize;
extern const Range kGraphemeExtend[];
extern const std::size_t kGraphemeExtendSize;
extern const std::uint32_t kCategoryRuns[];
extern const std::size_t kCategoryRunsSize;
extern const LowerRun kLowerRuns[];
extern const std::size_t kLowerRunsSize;
extern const LowerMulti kLowerMulti[];
extern const std::size_t kLowerMultiSize;

}  // namespace brelvo_core::unicode::tables
