// The CRC-32 of ZIP and ISO-HDLC: the archive writer's checksum of every member.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace brelvo_core::zip {

namespace crc_tables {
// Slicing-by-eight tables T0..T7, filled once per process on first use.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;
const Tables& tables();
}  // namespace crc_tables

// The CRC-32 of ZIP (reflected 0xEDB88320, init and final xor 0xFFFFFFFF): eight bytes per step
// through the tables, or 64 bytes per step by carry-less multiplication where the processor has it.
std::uint32_t crc32(std::string_view data);
// Continues a CRC over more bytes: crc32_update(crc32_update(0, a), b) == crc32(a + b).
std::uint32_t crc32_update(std::uint32_t crc, std::string_view data);

}  // namespace brelvo_core::zip
