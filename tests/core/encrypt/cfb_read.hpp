// A strict little compound-file reader for tests: it follows the DIFAT, FAT, mini FAT and
// directory the way a reader does, and checks what a careless writer gets wrong: header fields
// off their version's values (3 with 512-byte sectors, or 4 with 4096-byte sectors), chains out
// of range, looping, too long or too short, sectors claimed twice or never, unmarked FAT/DIFAT
// sectors, table entries past what they map, and a directory tree that is not a red-black
// search tree.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cfb_read {

// One 128-byte directory record. Type 0 is unused, 2 a stream and 5 the root; color 0 is red. The
// links are indexes into File::entries, with 0xFFFFFFFF for none. For a stream, start numbers a
// mini sector if the size is below the cutoff, else a regular sector.
struct Entry {
    std::u16string name;
    std::uint8_t type = 0;
    std::uint8_t color = 0;
    std::uint32_t left = 0, right = 0, child = 0, start = 0;
    std::uint64_t size = 0;
};

// Filled by read as it goes, so after a fault it holds just what was reached. Pass a fresh one for
// each file, because entries, order and sector offsets are appended to.
struct File {
    std::uint16_t minor = 0, major = 0, sector_shift = 0, mini_shift = 0;
    std::uint32_t cutoff = 0, fat_sectors = 0, difat_sectors = 0;
    std::uint32_t dir_sectors = 0;  // the length of the directory chain
    std::size_t sector_size = 0;
    std::vector<Entry> entries;
    std::map<std::string, std::string> streams;  // by ASCII name, in name order
    std::vector<std::string> order;              // stream names in directory-entry order
    // Streams over `read`'s gather limit: the file offsets of their sectors, in chain order.
    std::map<std::string, std::vector<std::size_t>> sector_offsets;
};

// Little-endian. The bytes go through unsigned char because plain char may be signed, and 0xFE
// would then spread ones over the upper bits. The caller must make sure that four bytes exist at
// the offset, as indexing a view is unchecked.
inline std::uint32_t u32(std::string_view b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
inline std::uint16_t u16(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}
// The high half is widened before the shift; shifting a 32-bit value by 32 would be undefined.
inline std::uint64_t u64(std::string_view b, std::size_t at) {
    return u32(b, at) | static_cast<std::uint64_t>(u32(b, at + 4)) << 32;
}

// Folds just a to z, which is enough for ASCII names.
inline char16_t up(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
// Directory order: the shorter name comes first whatever its letters, so "B" sorts before "AA",
// and names of equal length compare by upper-cased units. Names differing only in case compare
// equal, which the strict bounds of the tree walk then reject.
inline int cmp(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (up(a[i]) != up(b[i])) return up(a[i]) < up(b[i]) ? -1 : 1;
    }
    return 0;
}

// An empty range counts as zero, which the header padding check relies on when sectors are 512
// bytes and nothing follows the header.
inline bool all_zero(std::string_view b) { return b.find_first_not_of('\0') == std::string_view::npos; }

// Returns an empty string on success, else what is wrong. Streams longer than `gather_limit`
// are checked alike but not copied: their sector offsets are listed instead.
inline std::string read(std::string_view b, File& f, std::uint64_t gather_limit = ~std::uint64_t{0}) {
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kFat = 0xFFFFFFFD, kDif = 0xFFFFFFFC;
    // The length test comes first so that the header field reads below stay inside the view.
    if (b.size() < 512 || b.substr(0, 8) != std::string_view("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8)) return "signature";
    if (!all_zero(b.substr(8, 16))) return "header class id";
    f.minor = u16(b, 24);
    f.major = u16(b, 26);
    if (f.minor != 0x3E) return "minor version";
    if (u16(b, 28) != 0xFFFE) return "byte order";
    f.sector_shift = u16(b, 30);
    f.mini_shift = u16(b, 32);
    if (!((f.major == 3 && f.sector_shift == 9) || (f.major == 4 && f.sector_shift == 12))) {
        return "major version and sector shift";
    }
    if (f.mini_shift != 6) return "mini sector shift";
    if (!all_zero(b.substr(34, 6))) return "header reserved bytes";
    if (u32(b, 52) != 0) return "transaction signature";
    const std::size_t ss = std::size_t{1} << f.sector_shift;
    f.sector_size = ss;
    const std::size_t per_sector = ss / 4;
    if (b.size() % ss != 0 || b.size() < ss) return "file length not a whole number of sectors";
    if (!all_zero(b.substr(512, ss - 512))) return "header sector padding";
    // The header takes up one whole sector and is not numbered, hence the minus one here and the
    // plus one in the offset calculation: sector 0 starts at byte 512 or 4096.
    const std::uint64_t nsect = b.size() / ss - 1;
    auto at = [&](std::uint32_t s) { return (static_cast<std::size_t>(s) + 1) * ss; };
    const std::uint32_t dir_field = u32(b, 40);
    f.fat_sectors = u32(b, 44);
    const std::uint32_t first_dir = u32(b, 48);
    f.cutoff = u32(b, 56);
    if (f.cutoff != 4096) return "mini stream cutoff";
    const std::uint32_t first_minifat = u32(b, 60), n_minifat = u32(b, 64);
    const std::uint32_t first_difat = u32(b, 68);
    f.difat_sectors = u32(b, 72);
    if (f.major == 3 && dir_field != 0) return "version 3 directory sector count not zero";

    std::vector<char> owner(nsect, 0);  // 0 unclaimed, 1 claimed
    // Takes a sector for one owner. Refusing a second claim catches sharing and loops alike: a
    // chain 5, 6, 5 fails when it returns to 5. It also proves the number is in range, so claim a
    // sector before reading it.
    auto claim = [&](std::uint32_t s) -> bool {
        if (s >= nsect || owner[s]) return false;
        owner[s] = 1;
        return true;
    };
    // FAT sector numbers: header, then the DIFAT chain.
    std::vector<std::uint32_t> fat_list;
    // The header has room for 109 FAT sector numbers, from byte 76 up to byte 512. Slots beyond
    // the declared count must be marked free.
    for (int i = 0; i < 109; ++i) {
        std::uint32_t s = u32(b, 76 + 4 * i);
        if (fat_list.size() < f.fat_sectors) fat_list.push_back(s);
        else if (s != kFree) return "header DIFAT entry past the FAT count";
    }
    std::vector<std::uint32_t> difat_list;
    std::uint32_t d = first_difat;
    // Bounded by the declared count instead of the end marker, so a damaged link cannot keep it
    // running.
    for (std::uint32_t k = 0; k < f.difat_sectors; ++k) {
        if (!claim(d)) return "DIFAT sector out of range or shared";
        difat_list.push_back(d);
        if (fat_list.size() >= f.fat_sectors) return "DIFAT sector beyond the FAT count";
        // The last slot of a DIFAT sector is the link to the next one, so a 512-byte sector lists
        // 127 FAT sectors and not 128.
        for (std::size_t i = 0; i + 1 < per_sector; ++i) {
            std::uint32_t s = u32(b, at(d) + 4 * i);
            if (fat_list.size() < f.fat_sectors) fat_list.push_back(s);
            else if (s != kFree) return "DIFAT entry past the FAT count";
        }
        d = u32(b, at(d) + ss - 4);
    }
    // Also covers a file without DIFAT sectors, whose header must then hold the end marker
    // directly.
    if (d != kEnd) return "DIFAT chain end";
    if (fat_list.size() != f.fat_sectors) return "FAT sectors missing";
    for (std::uint32_t s : fat_list) {
        if (!claim(s)) return "FAT sector out of range or shared";
    }
    std::vector<std::uint32_t> fat;
    // Joined in list order, so the index into this table is the sector number itself.
    for (std::uint32_t s : fat_list) {
        for (std::size_t i = 0; i < per_sector; ++i) fat.push_back(u32(b, at(s) + 4 * i));
    }
    if (fat.size() < nsect) return "FAT too short";
    // Together with the check above this allows less than one sector of spare entries. With 100
    // sectors and 128 entries per FAT sector, one FAT sector passes, while two give 256 entries,
    // over the limit of 228.
    if (fat.size() >= nsect + per_sector) return "FAT longer than the file needs";
    for (std::uint32_t s : fat_list) {
        if (fat[s] != kFat) return "FAT sector not marked";
    }
    for (std::uint32_t s : difat_list) {
        if (fat[s] != kDif) return "DIFAT sector not marked";
    }
    for (std::uint64_t s = nsect; s < fat.size(); ++s) {
        if (fat[s] != kFree) return "FAT entry past the end of the file";
    }
    std::string err;
    auto chain = [&](std::uint32_t start, std::vector<std::uint32_t>& out) -> bool {
        for (std::uint32_t s = start; s != kEnd; s = fat[s]) {
            // The claim must stay first: it bounds s before the table is indexed, here and in the
            // loop's step. A start equal to the end marker yields an empty chain and counts as
            // success.
            if (!claim(s) || fat[s] == kFree || fat[s] == kFat || fat[s] == kDif) {
                err = "chain out of range, looping, shared or running into a special sector";
                return false;
            }
            out.push_back(s);
        }
        return true;
    };
    // Copies whole sectors, so the result may run past the real size; callers trim it or go by the
    // size.
    auto gather = [&](const std::vector<std::uint32_t>& secs) {
        std::string out;
        out.reserve(secs.size() * ss);
        for (std::uint32_t s : secs) out.append(b.substr(at(s), ss));
        return out;
    };
    std::vector<std::uint32_t> dir_secs;
    if (!chain(first_dir, dir_secs)) return "directory: " + err;
    if (dir_secs.empty()) return "directory: empty chain";
    if (f.major == 4 && dir_secs.size() != dir_field) return "directory sector count";
    f.dir_sectors = static_cast<std::uint32_t>(dir_secs.size());
    const std::string dir = gather(dir_secs);
    std::vector<std::uint32_t> minifat_secs;
    if (first_minifat != kEnd && !chain(first_minifat, minifat_secs)) return "mini FAT: " + err;
    if (minifat_secs.size() != n_minifat) return "mini FAT sector count";
    std::vector<std::uint32_t> minifat;
    for (std::uint32_t s : minifat_secs) {
        for (std::size_t i = 0; i < per_sector; ++i) minifat.push_back(u32(b, at(s) + 4 * i));
    }

    for (std::size_t e = 0; e * 128 < dir.size(); ++e) {
        std::string_view r(dir.data() + e * 128, 128);
        Entry en;
        // The length is in bytes and includes the two-byte terminator: "Root Entry" has 10 units
        // and a length of 22. The loop below stops before the terminator, and is written as i + 2
        // < len so that a zero length does not wrap.
        const std::uint16_t len = u16(r, 64);
        if (len > 64 || len % 2) return "name length";
        for (std::size_t i = 0; i + 2 < len; i += 2) en.name.push_back(static_cast<char16_t>(u16(r, i)));
        if (len > 0 && u16(r, len - 2) != 0) return "name terminator";
        en.type = static_cast<std::uint8_t>(r[66]);
        en.color = static_cast<std::uint8_t>(r[67]);
        en.left = u32(r, 68);
        en.right = u32(r, 72);
        en.child = u32(r, 76);
        en.start = u32(r, 116);
        en.size = u64(r, 120);
        if (en.type == 0 && (en.left != kFree || en.right != kFree || en.child != kFree)) return "unused entry links";
        if (en.type == 2 && en.child != kFree) return "stream with a child";
        if (f.major == 3 && en.size > 0x80000000) return "version 3 stream over 2 GiB";
        f.entries.push_back(en);
    }
    if (f.entries.empty() || f.entries[0].type != 5 || f.entries[0].name != u"Root Entry") return "root entry";
    const Entry& root = f.entries[0];
    if (root.left != kFree || root.right != kFree) return "root entry with siblings";
    // The root's start and size describe the mini stream, the container of the small streams. Its
    // chain must have exactly the rounded-up number of sectors: 1000 bytes need two of 512.
    std::vector<std::uint32_t> mini_secs;
    if (root.start != kEnd && !chain(root.start, mini_secs)) return "mini stream: " + err;
    if (mini_secs.size() != (root.size + ss - 1) / ss) return "mini stream chain length";
    const std::string mini = gather(mini_secs);
    const std::uint64_t mini_count = (root.size + 63) / 64;  // mini sectors in the mini stream
    if (minifat.size() < mini_count || minifat.size() >= mini_count + per_sector) return "mini FAT length";
    std::vector<char> mini_used(minifat.size(), 0);

    // The root's children: a red-black search tree, walked with an explicit stack.
    struct Visit {
        std::uint32_t id;
        const std::u16string* lo;
        const std::u16string* hi;
        int blacks;
        bool parent_red;
    };
    int black_height = -1;
    std::size_t reached = 0;
    std::vector<Visit> todo{{root.child, nullptr, nullptr, 0, false}};
    while (!todo.empty()) {
        Visit v = todo.back();
        todo.pop_back();
        if (v.id == kFree) {
            // A missing child ends a path. The first one reached sets the black height, and the
            // others must match it.
            if (black_height < 0) black_height = v.blacks;
            if (black_height != v.blacks) return "unequal black heights";
            continue;
        }
        // Entry 0 is the root storage and may not appear as a child. Counting visits against the
        // number of entries ends the walk even if links form a cycle.
        if (v.id == 0 || v.id >= f.entries.size() || ++reached > f.entries.size()) return "tree link";
        const Entry& en = f.entries[v.id];
        if (en.type != 2) return "tree holds a non-stream";
        if ((v.lo && cmp(*v.lo, en.name) >= 0) || (v.hi && cmp(en.name, *v.hi) >= 0)) return "tree order";
        const bool red = en.color == 0;
        if (red && v.parent_red) return "red child of a red node";
        const int blacks = v.blacks + (red ? 0 : 1);
        // Going left, this name becomes the upper bound; going right, the lower one. Checking the
        // inherited bounds, not just the parent, catches a node misplaced deeper in the tree.
        todo.push_back({en.left, v.lo, &en.name, blacks, red});
        todo.push_back({en.right, &en.name, v.hi, blacks, red});
    }
    std::size_t streams_in_dir = 0;
    for (std::size_t e = 1; e < f.entries.size(); ++e) streams_in_dir += f.entries[e].type == 2;
    if (reached != streams_in_dir) return "stream not reachable from the root";

    for (std::size_t e = 1; e < f.entries.size(); ++e) {
        const Entry& en = f.entries[e];
        if (en.type != 2) continue;
        std::string data;
        if (en.size == 0) {
            if (en.start != kEnd) return "empty stream with a start sector";
        } else if (en.size < f.cutoff) {
            // Same idea as the regular chain, but in 64-byte units through the mini FAT. The
            // second check is needed because the mini FAT is padded to whole sectors and so may
            // have entries beyond the mini stream.
            for (std::uint32_t m = en.start; m != kEnd; m = minifat[m]) {
                if (m >= minifat.size() || mini_used[m]) return "mini chain out of range, looping or shared";
                mini_used[m] = 1;
                if (m >= mini_count) return "mini sector past the mini stream";
                data.append(mini.substr(std::size_t{m} * 64, 64));
            }
        } else {
            std::vector<std::uint32_t> secs;
            if (!chain(en.start, secs)) return "stream: " + err;
            if (secs.size() != (en.size + ss - 1) / ss) return "stream length";
            if (en.size > gather_limit) {
                // Narrows unit by unit, which keeps a name intact only if it is ASCII.
                std::string ascii(en.name.begin(), en.name.end());
                f.order.push_back(ascii);
                for (std::uint32_t s : secs) f.sector_offsets[ascii].push_back(at(s));
                continue;
            }
            data = gather(secs);
        }
        // The chain must cover the size with less than one unit to spare: 100 bytes take two mini
        // sectors, 128 bytes, leaving 28. The padding is then cut off.
        if (data.size() < en.size || data.size() - en.size >= (en.size < f.cutoff ? 64u : ss)) return "stream length";
        data.resize(en.size);
        std::string ascii(en.name.begin(), en.name.end());
        f.order.push_back(ascii);
        f.streams[ascii] = std::move(data);
    }
    // Has to wait until the chains have been followed; a sector still unclaimed here belongs to no
    // table, directory or stream.
    for (std::uint64_t s = 0; s < nsect; ++s) {
        if (!owner[s]) return "sector " + std::to_string(s) + " is claimed by nothing";
    }
    // The mini FAT counterpart: entries that no stream used, padding included, must be marked
    // free.
    for (std::size_t m = 0; m < minifat.size(); ++m) {
        if (!mini_used[m] && minifat[m] != kFree) return "mini FAT entry of an unused mini sector";
    }
    return {};
}

}  // namespace cfb_read
