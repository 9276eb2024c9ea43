// The reader's one error value and the work budget that bounds a read of untrusted bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "brelvo_core/error.hpp"

namespace brelvo_core::parse {

enum class ParseError : std::uint8_t {
    MalformedDeflate,
    MalformedZip,
    MalformedPart,  // kept in the message table; malformed XML never fails a read
    NotXlsx,
    TooLarge,       // the package needs more memory or work than its size can justify
};

// The fixed text shown for each kind.
std::string_view message(ParseError error);

// The error as callers see it: code SchemaViolation with the kind's text.
BrelvoError to_brelvo_error(ParseError error);

// Limits of one read, all derived from the package size so that memory and time stay
// proportional to the input. Each limit stops growing with the input's multiple at a cap that
// still grows with the input itself, so that any package the writer can produce (stored, up
// to 4 GiB) reads back whole while a small package cannot claim gigabytes.
struct Budget {
    // Compressed bytes consumed plus decompressed bytes produced, over all members; once the
    // members are read, the memory the read holds: their decompressed bytes and everything
    // built from them (a stored member is a view of the input and holds nothing).
    std::uint64_t bytes = 0;
    // Cells placed in rows, over all sheets (their memory is paid from `bytes` too).
    std::uint64_t cells = 0;
    // Bytes of one serialized output text.
    std::uint64_t output = 0;

    static constexpr std::uint64_t MiB = 1024 * 1024;

    static Budget for_input(std::uint64_t input_size) {
        Budget b;
        b.bytes = std::min<std::uint64_t>(32 * MiB + 128 * input_size, 2048 * MiB + input_size);
        b.cells = std::min<std::uint64_t>(1 * MiB + 16 * input_size, 128 * MiB + input_size / 16);
        b.output = std::min<std::uint64_t>(64 * MiB + 64 * input_size, 2048 * MiB + 2 * input_size);
        return b;
    }
    // No limit below what 64-bit sizes can express (for trusted input and tests).
    static Budget unlimited() {
        return Budget{UINT64_MAX / 4, UINT64_MAX / 4, UINT64_MAX / 4};
    }
};

}  // namespace brelvo_core::parse
