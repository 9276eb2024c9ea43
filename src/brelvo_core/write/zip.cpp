#include "brelvo_core/write/zip.hpp"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "brelvo_core/util/pages.hpp"
#include "brelvo_core/write/crc32.hpp"

namespace brelvo_core::zip {

namespace {

constexpr std::uint16_t kVersion = 20;
constexpr std::uint16_t kDosDate = 0x0021;  // 1980-01-01
constexpr std::uint16_t kDosTime = 0;       // 00:00:00

void put16(char*& p, std::uint16_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char(v >> 8);
    p += 2;
}
void put32(char*& p, std::uint32_t v) {
    p[0] = char(v & 0xFF);
    p[1] = char((v >> 8) & 0xFF);
    p[2] = char((v >> 16) & 0xFF);
    p[3] = char(v >> 24);
    p += 4;
}

}  // namespace

namespace {

std::unexpected<BrelvoError> too_large(std::string_view what) {
    std::string msg = "package too large for a ZIP archive without ZIP64: ";
    msg += what;
    return fail(ErrorCode::SchemaViolation, std::move(msg));
}

}  // namespace

Result<void> check_member_count(std::uint64_t members) {
    if (members > kMaxMembers) return too_large("more than " + std::to_string(kMaxMembers) + " members");
    return {};
}

Result<void> check_member_data(std::uint64_t bytes, std::uint64_t limit) {
    if (bytes >= limit) return too_large("a member of 4 GiB or more");
    return {};
}

Result<std::uint64_t> archive_size(const std::vector<MemberSize>& members, std::uint64_t limit) {
    if (auto count = check_member_count(members.size()); !count) return std::unexpected(std::move(count.error()));
    std::uint64_t local = 0;
    std::uint64_t central = 0;
    for (const MemberSize& m : members) {
        if (m.name > kMaxName) return too_large("a member name of 64 KiB or more");
        if (auto fits = check_member_data(m.data, limit); !fits) return std::unexpected(std::move(fits.error()));
        // The member's local header must start below 4 GiB.
        if (local >= limit) return too_large("an archive of 4 GiB or more");
        local += local_size(m);
        central += central_size(m);
    }
    // The central directory's offset and length are 32-bit fields too.
    if (local >= limit || central >= limit) return too_large("an archive of 4 GiB or more");
    return local + central + 22;
}

Result<std::uint64_t> stored_size(const std::vector<Part>& parts, std::uint64_t limit) {
    std::vector<MemberSize> sizes;
    sizes.reserve(parts.size());
    for (const Part& part : parts) sizes.push_back({part.name.size(), part.size()});
    return archive_size(sizes, limit);
}

namespace {

// A member text at least this long is moved into the archive as a piece of its own, so that
// the texts of a package of many small sheets are not held twice while it is built; shorter
// ones (sheet footers, say) are copied beside the headers.
constexpr std::size_t kOwnPiece = 256;

template <class Piece>
void release(Piece& piece) {
    if constexpr (!std::is_const_v<Piece>) std::string().swap(piece);
}

template <class Piece>
std::string take(Piece& piece) {
    if constexpr (std::is_const_v<Piece>) return piece;
    else return std::move(piece);
}

// Appends `n` bytes to `out` and returns where they start, for put16/put32 to fill.
char* grow(std::string& out, std::size_t n) {
    const std::size_t at = out.size();
    out.resize(at + n);
    return out.data() + at;
}

// Both forms of build_stored; with mutable parts the large texts are moved into the archive
// and the small ones released once copied, so the package is not held twice.
template <class PartList>
Result<Archive> build_parts(PartList& parts, std::uint64_t limit) {
    auto size = stored_size(parts, limit);
    if (!size) return std::unexpected(std::move(size.error()));
    std::uint64_t directory = 0;
    for (const Part& part : parts) directory += central_size({part.name.size(), 0});

    Archive archive;
    archive.size = *size;
    std::string central;
    central.reserve(static_cast<std::size_t>(directory) + 22);
    std::string run;  // headers and short texts since the last piece of its own
    std::uint64_t offset = 0;
    auto put_piece = [&](auto& piece) {
        if (piece.size() >= kOwnPiece) {
            if (!run.empty()) archive.pieces.push_back(std::exchange(run, std::string()));
            archive.pieces.push_back(take(piece));
        } else {
            run += piece;
        }
        release(piece);
    };
    for (auto& part : parts) {
        const auto len = static_cast<std::uint32_t>(part.size());
        const auto name_len = static_cast<std::uint16_t>(part.name.size());
        std::uint32_t crc = crc32(part.data);
        for (const std::string& piece : part.tail) crc = crc32_update(crc, piece);

        char* h = grow(run, 30);
        put32(h, 0x04034B50);
        put16(h, kVersion);
        put16(h, 0);  // flags
        put16(h, 0);  // stored
        put16(h, kDosTime);
        put16(h, kDosDate);
        put32(h, crc);
        put32(h, len);
        put32(h, len);
        put16(h, name_len);
        put16(h, 0);  // extra field length
        run += part.name;

        char* c = grow(central, 46);
        put32(c, 0x02014B50);
        put16(c, kVersion);  // made by
        put16(c, kVersion);  // needed
        put16(c, 0);
        put16(c, 0);
        put16(c, kDosTime);
        put16(c, kDosDate);
        put32(c, crc);
        put32(c, len);
        put32(c, len);
        put16(c, name_len);
        put16(c, 0);  // extra
        put16(c, 0);  // comment
        put16(c, 0);  // disk
        put16(c, 0);  // internal attributes
        put32(c, 0);  // external attributes
        put32(c, static_cast<std::uint32_t>(offset));
        central += part.name;

        put_piece(part.data);
        for (auto& piece : part.tail) put_piece(piece);
        offset += local_size({name_len, len});
    }
    char* e = grow(central, 22);
    put32(e, 0x06054B50);
    put16(e, 0);
    put16(e, 0);
    put16(e, static_cast<std::uint16_t>(parts.size()));
    put16(e, static_cast<std::uint16_t>(parts.size()));
    put32(e, static_cast<std::uint32_t>(directory));
    put32(e, static_cast<std::uint32_t>(offset));
    put16(e, 0);
    // The directory is short: it joins the last headers rather than standing alone.
    if (run.size() + central.size() <= kOwnPiece) {
        run += central;
        archive.pieces.push_back(std::move(run));
    } else {
        if (!run.empty()) archive.pieces.push_back(std::move(run));
        archive.pieces.push_back(std::move(central));
    }
    return archive;
}

// Frees a piece that is no longer needed, its pages given back to the system at once: the file
// is being copied into a destination of its full size.
void give_back(std::string& piece) noexcept {
    pages::release(piece.data(), piece.capacity());
    std::string().swap(piece);
}

}  // namespace

Archive Archive::of(std::string bytes) {
    Archive archive;
    archive.size = bytes.size();
    if (!bytes.empty()) archive.pieces.push_back(std::move(bytes));
    return archive;
}

void Archive::copy_to(char* out) const noexcept {
    for (const std::string& piece : pieces) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
    }
}

void Archive::move_to(char* out) && noexcept {
    for (std::string& piece : pieces) {
        std::memcpy(out, piece.data(), piece.size());
        out += piece.size();
        give_back(piece);
    }
    pieces.clear();
    size = 0;
}

std::string Archive::flat() const& {
    std::string out;
    // Every byte is written by copy_to, so the buffer is not cleared first. (The length handed
    // to the callback may exceed the one asked for, so it is not used.)
    const auto n = static_cast<std::size_t>(size);
    out.resize_and_overwrite(n, [&](char* p, std::size_t) {
        pages::advise_huge(p, n);
        copy_to(p);
        return n;
    });
    return out;
}

std::string Archive::flat() && {
    if (pieces.size() == 1) {
        std::string out = std::move(pieces.front());
        pieces.clear();
        size = 0;
        return out;
    }
    std::string out;
    const auto n = static_cast<std::size_t>(size);
    out.resize_and_overwrite(n, [&](char* p, std::size_t) {
        pages::advise_huge(p, n);
        std::move(*this).move_to(p);
        return n;
    });
    return out;
}

Result<Archive> build_stored(const std::vector<Part>& parts, std::uint64_t limit) { return build_parts(parts, limit); }

Result<Archive> build_stored(std::vector<Part>&& parts, std::uint64_t limit) {
    std::vector<Part> owned = std::move(parts);
    return build_parts(owned, limit);
}

Result<std::string> write_stored(const std::vector<Part>& parts) {
    auto archive = build_stored(parts);
    if (!archive) return std::unexpected(std::move(archive.error()));
    return std::move(*archive).flat();
}

Result<std::string> write_stored(std::vector<Part>&& parts) {
    auto archive = build_stored(std::move(parts));
    if (!archive) return std::unexpected(std::move(archive.error()));
    return std::move(*archive).flat();
}

}  // namespace brelvo_core::zip
