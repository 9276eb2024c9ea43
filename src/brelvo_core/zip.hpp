// The package container: a ZIP archive of stored (uncompressed) members, written in one pass
// into a buffer sized exactly in advance, with the CRC-32 of each member.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/error.hpp"

namespace brelvo_core::zip {

// One member: its path inside the archive and its bytes.
struct Part {
    std::string name;
    std::string data;
};

namespace crc_tables {
// Slicing-by-eight tables T0..T7, filled once per process on first use.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
const Tables& tables();
}  // namespace crc_tables

// The CRC-32 of ZIP (reflected 0xEDB88320, init and final xor 0xFFFFFFFF).
std::uint32_t crc32(std::string_view data);
// Continues a CRC over more bytes: crc32_update(crc32_update(0, a), b) == crc32(a + b).
std::uint32_t crc32_update(std::uint32_t crc, std::string_view data);

// Limits of an archive without ZIP64 records: fewer than 65536 members, names shorter than
// 65536 bytes, every size and offset below 0xFFFFFFFF (that value marks ZIP64 fields).
inline constexpr std::uint64_t kMaxMembers = 0xFFFF;
inline constexpr std::uint64_t kMaxName = 0xFFFF;
inline constexpr std::uint64_t kMax32 = 0xFFFFFFFFull;

// The lengths of one member, for the size check below.
struct MemberSize {
    std::uint64_t name = 0;
    std::uint64_t data = 0;
};

// The archive size for members of these lengths, or an error when they do not fit an archive
// without ZIP64 (such a package is refused rather than written with wrapped fields).
Result<std::uint64_t> archive_size(const std::vector<MemberSize>& members);
Result<std::uint64_t> stored_size(const std::vector<Part>& parts);

// The archive: local records in list order, then the central directory, then the end record.
// Dated 1980-01-01 00:00, no extra fields, no comments.
Result<std::string> write_stored(const std::vector<Part>& parts);

}  // namespace brelvo_core::zip
