// The package container: a ZIP archive of stored (uncompressed) members with the CRC-32 of
// each, held in pieces so the member texts are not copied to build it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "brelvo_core/error.hpp"

namespace brelvo_core::zip {

// One member: its path inside the archive and its bytes, which are `data` followed by the
// `tail` pieces in order (a large worksheet arrives in pieces and is never joined in memory).
struct Part {
    std::string name;
    std::string data;
    std::vector<std::string> tail = {};

    std::uint64_t size() const {
        std::uint64_t n = data.size();
        for (const std::string& piece : tail) n += piece.size();
        return n;
    }
};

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

// The bytes a member takes among the local records: its header, its name and its data.
inline std::uint64_t local_size(const MemberSize& m) { return 30 + m.name + m.data; }
// The bytes its record takes in the central directory: the header and the name.
inline std::uint64_t central_size(const MemberSize& m) { return 46 + m.name; }

// Refuses more members than an archive without ZIP64 can count.
Result<void> check_member_count(std::uint64_t members);
// Refuses a member of `bytes` bytes or more than one that an archive without ZIP64 can store
// (`limit`: the bound every size stays below).
Result<void> check_member_data(std::uint64_t bytes, std::uint64_t limit = kMax32);

// The archive size for members of these lengths, or an error when they do not fit an archive
// without ZIP64 (such a package is refused rather than written with wrapped fields). Every
// size and offset must stay below `limit`, which only tests of the limit itself lower.
Result<std::uint64_t> archive_size(const std::vector<MemberSize>& members, std::uint64_t limit = kMax32);
Result<std::uint64_t> stored_size(const std::vector<Part>& parts, std::uint64_t limit = kMax32);

// A finished file held as its byte pieces in order, never joined unless asked: for a stored
// archive, the local headers with the small members, each large member text as it was
// rendered (moved in, not copied), and the central directory with the end record.
struct Archive {
    std::vector<std::string> pieces;
    std::uint64_t size = 0;  // the pieces' total length

    // A file that is one string already (an encrypted package, say).
    static Archive of(std::string bytes);

    // Writes the `size` bytes to `out`.
    void copy_to(char* out) const noexcept;
    // The same, giving each piece's memory back as soon as it is copied, so that the file is
    // not held twice while it lands in its destination. The archive is left empty.
    void move_to(char* out) && noexcept;
    // The file as one string: a copy, or the one piece itself when there is only one.
    std::string flat() const&;
    std::string flat() &&;
};

// The archive: local records in list order, then the central directory, then the end record.
// Dated 1980-01-01 00:00, no extra fields, no comments. Fails only when the members do not
// fit an archive without ZIP64 (every size and offset below `limit`).
Result<Archive> build_stored(const std::vector<Part>& parts, std::uint64_t limit = kMax32);
// The same, moving the parts' bytes into the archive instead of copying the large ones.
Result<Archive> build_stored(std::vector<Part>&& parts, std::uint64_t limit = kMax32);

// The archive as one string.
Result<std::string> write_stored(const std::vector<Part>& parts);
Result<std::string> write_stored(std::vector<Part>&& parts);

}  // namespace brelvo_core::zip
