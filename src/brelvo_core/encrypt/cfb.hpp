// A small in-memory writer of MS-CFB compound files. Files are major version 3 (512-byte
// sectors), the one version every reader opens; version 3 records no stream over 2 GiB, so a
// file holding a larger stream is written as version 4 (4096-byte sectors) instead.
//
// Streams are registered under the root storage, each given its bytes as views that must
// stay alive until `close`, which lays the whole file out at once: FAT sectors, DIFAT sectors
// (only when the FAT needs more than the header's 109 entries), the directory, the mini FAT,
// the mini stream (streams under 4096 bytes, in 64-byte mini sectors), then the other streams,
// each in one contiguous run of sectors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace brelvo_core::cfb {

inline constexpr std::uint32_t kMiniSectorSize = 64;
inline constexpr std::uint64_t kMiniStreamCutoff = 4096;
inline constexpr std::uint32_t kHeaderDifatEntries = 109;
// The largest stream, and mini stream, that a version-3 file can record.
inline constexpr std::uint64_t kVersion3MaxStreamSize = 0x80000000;

// Special sector numbers.
inline constexpr std::uint32_t kDifSect = 0xFFFFFFFC;
inline constexpr std::uint32_t kFatSect = 0xFFFFFFFD;
inline constexpr std::uint32_t kEndOfChain = 0xFFFFFFFE;
inline constexpr std::uint32_t kFreeSect = 0xFFFFFFFF;
inline constexpr std::uint32_t kNoStream = 0xFFFFFFFF;

// Failures carry a plain description; callers add their own prefix.
template <class T>
using CfbResult = std::expected<T, std::string>;

// Where one stream lives: in the mini stream (start and count in mini sectors) or in
// regular sectors (start and count in sectors). An empty stream has count 0 and starts
// at kEndOfChain.
struct Placement {
    bool mini = false;
    std::uint32_t start = kEndOfChain;
    std::uint32_t count = 0;
};

// The sector map of a file, computed from the stream sizes alone. Sector numbers count
// from the first sector after the header.
struct Layout {
    std::uint16_t major = 3;         // 3, or 4 for a stream over kVersion3MaxStreamSize
    std::uint16_t sector_shift = 9;  // 9 in version 3, 12 in version 4
    std::uint32_t fat_sectors = 0;  // they start at sector 0
    std::uint32_t difat_sectors = 0;
    std::uint32_t first_difat = kEndOfChain;
    std::uint32_t dir_sectors = 0;
    std::uint32_t first_dir = 0;
    std::uint32_t minifat_sectors = 0;
    std::uint32_t first_minifat = kEndOfChain;
    std::uint32_t mini_sectors = 0;  // 64-byte units in the mini stream
    std::uint32_t mini_stream_sectors = 0;
    std::uint32_t first_mini_stream = kEndOfChain;
    std::uint32_t total_sectors = 0;  // header excluded
    std::vector<Placement> streams;   // in creation order
};

// Plans the file for streams of the given sizes (in creation order). Fails only when the
// file would need more sectors than version 4 can number.
CfbResult<Layout> plan(std::span<const std::uint64_t> stream_sizes);

struct Stream {
    std::u16string name;
    std::vector<std::string_view> chunks;  // borrowed, concatenated in order
    std::uint64_t size = 0;
};

struct CompoundFile {
    std::vector<Stream> streams;
};

// A new, empty compound file with only the root storage.
CompoundFile create();

// Adds an empty stream directly under the root storage and returns its index. The name is
// 1 to 31 UTF-16 code units, without / \ : !, and unique (ASCII letters compared without
// case, as readers look names up).
CfbResult<std::size_t> create_stream(CompoundFile& file, std::string_view name);

// Appends bytes to a stream. The bytes are not copied: they must outlive `close`.
CfbResult<void> write(CompoundFile& file, std::size_t stream, std::string_view data);

// Lays the file out and returns its bytes.
CfbResult<std::string> close(CompoundFile&& file);

}  // namespace brelvo_core::cfb
