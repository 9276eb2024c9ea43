#include "brelvo_core/zip.hpp"

#include <cstring>

namespace brelvo_core::zip {

namespace crc_tables {

namespace {
Tables fill() {
    Tables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
}  // namespace

const Tables& tables() {
    // A function-local static is initialised once, and concurrent first callers wait for it.
    static const Tables t = fill();
    return t;
}

}  // namespace crc_tables

std::uint32_t crc32_update(std::uint32_t crc, std::string_view data) {
    const auto& t = crc_tables::tables();
    std::uint32_t c = ~crc;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    std::size_t n = data.size();
    while (n >= 8) {
        std::uint32_t x = c ^ (std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                               std::uint32_t(p[3]) << 24);
        c = t[7][x & 0xFF] ^ t[6][(x >> 8) & 0xFF] ^ t[5][(x >> 16) & 0xFF] ^ t[4][x >> 24] ^ t[3][p[4]] ^
            t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        n -= 8;
    }
    while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

std::uint32_t crc32(std::string_view data) { return crc32_update(0, data); }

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
void put_bytes(char*& p, std::string_view s) {
    if (!s.empty()) std::memcpy(p, s.data(), s.size());
    p += s.size();
}

std::unexpected<BrelvoError> too_large(const char* what) {
    std::string msg = "package too large for a ZIP archive without ZIP64: ";
    msg += what;
    return fail(ErrorCode::SchemaViolation, std::move(msg));
}

}  // namespace

Result<std::uint64_t> archive_size(const std::vector<MemberSize>& members) {
    if (members.size() > kMaxMembers) return too_large("more than 65535 members");
    std::uint64_t local = 0;
    std::uint64_t central = 0;
    for (const MemberSize& m : members) {
        if (m.name > kMaxName) return too_large("a member name of 64 KiB or more");
        if (m.data >= kMax32) return too_large("a member of 4 GiB or more");
        // The member's local header must start below 4 GiB.
        if (local >= kMax32) return too_large("an archive of 4 GiB or more");
        local += 30 + m.name + m.data;
        central += 46 + m.name;
    }
    // The central directory's offset and length are 32-bit fields too.
    if (local >= kMax32 || central >= kMax32) return too_large("an archive of 4 GiB or more");
    return local + central + 22;
}

Result<std::uint64_t> stored_size(const std::vector<Part>& parts) {
    std::vector<MemberSize> sizes;
    sizes.reserve(parts.size());
    for (const Part& part : parts) sizes.push_back({part.name.size(), part.data.size()});
    return archive_size(sizes);
}

Result<std::string> write_stored(const std::vector<Part>& parts) {
    auto size = stored_size(parts);
    if (!size) return std::unexpected(std::move(size.error()));
    std::uint64_t central_size = 0;
    for (const Part& part : parts) central_size += 46 + part.name.size();

    std::string out(*size, '\0');
    std::string central(central_size, '\0');
    char* p = out.data();
    char* c = central.data();
    for (const Part& part : parts) {
        auto offset = static_cast<std::uint32_t>(p - out.data());
        std::uint32_t crc = crc32(part.data);
        auto len = static_cast<std::uint32_t>(part.data.size());
        auto name_len = static_cast<std::uint16_t>(part.name.size());

        put32(p, 0x04034B50);
        put16(p, kVersion);
        put16(p, 0);  // flags
        put16(p, 0);  // stored
        put16(p, kDosTime);
        put16(p, kDosDate);
        put32(p, crc);
        put32(p, len);
        put32(p, len);
        put16(p, name_len);
        put16(p, 0);  // extra field length
        put_bytes(p, part.name);
        put_bytes(p, part.data);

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
        put32(c, offset);
        put_bytes(c, part.name);
    }
    auto cd_offset = static_cast<std::uint32_t>(p - out.data());
    put_bytes(p, central);
    put32(p, 0x06054B50);
    put16(p, 0);
    put16(p, 0);
    put16(p, static_cast<std::uint16_t>(parts.size()));
    put16(p, static_cast<std::uint16_t>(parts.size()));
    put32(p, static_cast<std::uint32_t>(central.size()));
    put32(p, cd_offset);
    put16(p, 0);
    return out;
}

}  // namespace brelvo_core::zip
