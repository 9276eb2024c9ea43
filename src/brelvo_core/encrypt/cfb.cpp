/*
 * Builds a compound file (CFB) in memory from named streams and returns it as one string.
 * create_stream registers a validated name and returns the index that write takes; write only
 * records chunks and adds up sizes, and close does the rest. close hands the sizes to plan, which
 * fixes the place of each sector before a byte is written, then fills header, allocation tables,
 * directory and stream data at those places. Both halves rely on the same contiguous order: FAT,
 * DIFAT, directory, mini FAT, mini stream, then the larger streams.
 */
#include "brelvo_core/encrypt/cfb.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "brelvo_core/error.hpp"
#include "brelvo_core/util/pages.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::cfb {

namespace {

// With the terminating zero unit a name takes at most 32 units, or 64 bytes, which is exactly the
// room before the length field at offset 64 of a directory entry.
constexpr std::size_t kMaxNameUnits = 31;
constexpr std::uint64_t kDirEntrySize = 128;
// Sector numbers up to 0xFFFFFFFA are regular, so at most that many + 1 sectors.
constexpr std::uint64_t kMaxSectors = 0xFFFFFFFBull;

// Rounds up without forming a + b - 1, which could wrap for a stream size near the top of the
// 64-bit range. `b` must not be zero.
std::uint64_t div_ceil(std::uint64_t a, std::uint64_t b) { return a / b + (a % b != 0); }

// Little-endian whatever the host: 0xFFFE is stored as FE FF. The put functions overwrite bytes
// that must already exist; they never grow `out`.
void put16(std::string& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<char>(v & 0xFF);
    out[at + 1] = static_cast<char>(v >> 8);
}

void put32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

void put64(std::string& out, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Strict UTF-8 to UTF-16; false on any malformed sequence.
bool to_utf16(std::string_view text, std::u16string& out) {
    // Advances by the decoded length, so one code point may append one unit or a surrogate pair.
    // On failure `out` keeps what was converted so far.
    for (std::size_t pos = 0; pos < text.size();) {
        const utf8::Decoded d = utf8::decode(text, pos);
        if (!d.valid) return false;
        pos += d.length;
        const utf8::Utf16 units = utf8::utf16_of(d.cp);
        out.append(units.unit, units.count);
    }
    return true;
}

// Folds ASCII letters only; every other unit compares as it stands.
char16_t upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

// Directory order: shorter names first, then code unit by code unit after upper-casing.
int compare_names(const std::u16string& a, const std::u16string& b) {
    // Length decides before any letter does, so "Zed" comes before "Data".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char16_t x = upper(a[i]), y = upper(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The links of one directory entry. The defaults describe a black node without siblings, which
// close also uses as they are for the root entry.
struct TreeLinks {
    std::uint32_t left = kNoStream;
    std::uint32_t right = kNoStream;
    bool black = true;
};

// A size-balanced binary search tree over the root's children, coloured so that it is a
// valid red-black tree: only an incomplete deepest level is red. Returns the root entry id.
std::uint32_t build_tree(const std::vector<Stream>& streams, std::vector<TreeLinks>& links) {
    const std::size_t n = streams.size();
    // Indexed by directory entry id: 0 is the root entry and stream i has id i + 1. It is sized
    // once here because the loop below keeps pointers into it, which a later resize would
    // invalidate.
    links.assign(n + 1, TreeLinks{});
    if (n == 0) return kNoStream;
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = static_cast<std::uint32_t>(i + 1);
    // A strict order without ties, as create_stream refuses names that compare equal.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return compare_names(streams[a - 1].name, streams[b - 1].name) < 0;
    });

    // A half-open slice [lo, hi) of `order` still to be turned into a subtree.
    struct Range {
        std::size_t lo, hi, depth;
        std::uint32_t* link;  // where the subtree's root id goes
    };
    std::vector<std::size_t> depth(n + 1, 0);
    std::size_t height = 0;
    std::uint32_t root = kNoStream;
    // An explicit stack takes the place of recursion. An empty slice is dropped without touching
    // its link, which therefore stays kNoStream.
    std::vector<Range> todo{{0, n, 0, &root}};
    while (!todo.empty()) {
        Range r = todo.back();
        todo.pop_back();
        if (r.lo >= r.hi) continue;
        // The middle element becomes the subtree's root, so the two sides differ by at most one
        // element and only the deepest level can have gaps.
        std::size_t mid = r.lo + (r.hi - r.lo) / 2;
        std::uint32_t id = order[mid];
        *r.link = id;
        depth[id] = r.depth;
        height = std::max(height, r.depth + 1);
        todo.push_back({r.lo, mid, r.depth + 1, &links[id].left});
        todo.push_back({mid + 1, r.hi, r.depth + 1, &links[id].right});
    }
    // A tree with every level full has 2^height - 1 nodes and stays all black. For n = 3 the
    // height is 2 and 4 == 4. For n = 4 the height is 3 and 5 != 8, so the single node at depth 2
    // turns red; otherwise its path would hold one black node more than the others.
    const bool perfect = n + 1 == (std::size_t{1} << height);
    if (!perfect) {
        for (std::size_t id = 1; id <= n; ++id) links[id].black = depth[id] + 1 != height;
    }
    return root;
}

// Fills one 128-byte entry in a zeroed buffer: the name's terminator and the fields not written
// here rely on those zeros. The name must hold at most 31 units.
void write_dir_entry(std::string& out, std::size_t at, const std::u16string& name, std::uint8_t type,
                     const TreeLinks& link, std::uint32_t child, std::uint32_t start, std::uint64_t size) {
    for (std::size_t i = 0; i < name.size(); ++i) put16(out, at + 2 * i, static_cast<std::uint16_t>(name[i]));
    // The length is in bytes and counts the terminator: "Root Entry" has 10 units and gives 22.
    put16(out, at + 64, static_cast<std::uint16_t>((name.size() + 1) * 2));
    out[at + 66] = static_cast<char>(type);
    out[at + 67] = static_cast<char>(link.black ? 1 : 0);
    put32(out, at + 68, link.left);
    put32(out, at + 72, link.right);
    put32(out, at + 76, child);
    put32(out, at + 116, start);
    put64(out, at + 120, size);
}

// Writes the chain start, start+1, ..., start+count-1 into an allocation table whose
// sectors are contiguous from byte offset `table` (4 bytes an entry).
void write_chain(std::string& out, std::size_t table, std::uint32_t start, std::uint32_t count) {
    // For start 5 and count 3, entry 5 holds 6, entry 6 holds 7 and entry 7 the end mark. A count
    // of zero writes nothing.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t next = i + 1 == count ? kEndOfChain : start + i + 1;
        put32(out, table + 4 * static_cast<std::size_t>(start + i), next);
    }
}

}  // namespace

// Computes the whole layout from the sizes alone, in the order of the streams given. It fails only
// when the sectors cannot be numbered.
CfbResult<Layout> plan(std::span<const std::uint64_t> stream_sizes) {
    Layout layout;
    layout.streams.resize(stream_sizes.size());
    std::uint64_t mini = 0;
    bool fits_version3 = true;
    for (std::uint64_t size : stream_sizes) {
        // Rounded up for each stream, since streams do not share a mini sector: sizes 65 and 1
        // take 2 + 1 = 3 mini sectors of 64 bytes.
        if (size < kMiniStreamCutoff) mini += div_ceil(size, kMiniSectorSize);
        if (size > kVersion3MaxStreamSize) fits_version3 = false;
    }
    // The mini stream is itself stored as a stream, the root entry's, so its total size has to
    // respect the same limit.
    if (mini * kMiniSectorSize > kVersion3MaxStreamSize) fits_version3 = false;
    if (!fits_version3) {
        layout.major = 4;
        layout.sector_shift = 12;
    }
    const std::uint64_t sector_size = std::uint64_t{1} << layout.sector_shift;
    const std::uint64_t entries_per_sector = sector_size / 4;  // FAT, mini FAT, DIFAT
    std::uint64_t regular = 0;
    for (std::uint64_t size : stream_sizes) {
        if (size < kMiniStreamCutoff) continue;
        std::uint64_t count = div_ceil(size, sector_size);
        // Checked before adding, so that a huge size is refused here and `regular` stays far from
        // wrapping.
        if (count > kMaxSectors) return std::unexpected(std::string("file too large"));
        regular += count;
    }
    // The root entry is counted too, so even a file without streams has a directory sector.
    const std::uint64_t entries = 1 + stream_sizes.size();
    const std::uint64_t dir = div_ceil(entries * kDirEntrySize, sector_size);
    const std::uint64_t minifat = div_ceil(mini, entries_per_sector);
    const std::uint64_t mini_stream = div_ceil(mini * kMiniSectorSize, sector_size);
    const std::uint64_t data = dir + minifat + mini_stream + regular;
    if (data > kMaxSectors) return std::unexpected(std::string("file too large"));

    // The FAT maps every sector, its own and the DIFAT's included; grow it to a fixed point.
    // A DIFAT sector holds one entry less than a FAT sector: its last entry links the next.
    std::uint64_t fat = 0;
    std::uint64_t difat = 0;
    // Each pass can only raise `fat`, and it stops once the FAT covers itself. With 128 entries a
    // sector and data = 128, need is 1, then ceil(129 / 128) = 2, then ceil(130 / 128) = 2, and
    // the loop ends with two FAT sectors.
    for (;;) {
        difat = fat > kHeaderDifatEntries ? div_ceil(fat - kHeaderDifatEntries, entries_per_sector - 1) : 0;
        std::uint64_t need = div_ceil(data + fat + difat, entries_per_sector);
        if (need <= fat) break;
        fat = need;
    }
    const std::uint64_t total = data + fat + difat;
    if (total > kMaxSectors) return std::unexpected(std::string("file too large"));

    std::uint32_t next = 0;
    // Hands out consecutive sector numbers. The casts lose nothing, because `total` was checked
    // against kMaxSectors above.
    auto take = [&next](std::uint64_t count) {
        std::uint32_t first = next;
        next += static_cast<std::uint32_t>(count);
        return first;
    };
    layout.fat_sectors = static_cast<std::uint32_t>(fat);
    // The FAT must be taken first: close writes it at sector 0 and uses the index of a FAT sector
    // as its sector number.
    take(fat);
    layout.difat_sectors = static_cast<std::uint32_t>(difat);
    std::uint32_t first_difat = take(difat);
    // Stored only when such a sector exists; otherwise `first_difat` would name the sector of
    // whatever comes next. The mini FAT and the mini stream are treated alike.
    if (difat > 0) layout.first_difat = first_difat;
    layout.dir_sectors = static_cast<std::uint32_t>(dir);
    layout.first_dir = take(dir);
    layout.minifat_sectors = static_cast<std::uint32_t>(minifat);
    std::uint32_t first_minifat = take(minifat);
    if (minifat > 0) layout.first_minifat = first_minifat;
    layout.mini_sectors = static_cast<std::uint32_t>(mini);
    layout.mini_stream_sectors = static_cast<std::uint32_t>(mini_stream);
    std::uint32_t first_mini_stream = take(mini_stream);
    if (mini_stream > 0) layout.first_mini_stream = first_mini_stream;

    std::uint32_t next_mini = 0;
    for (std::size_t i = 0; i < stream_sizes.size(); ++i) {
        Placement& p = layout.streams[i];
        std::uint64_t size = stream_sizes[i];
        p.mini = size < kMiniStreamCutoff;
        // An empty stream owns no sector of either kind, and close skips it when writing chains
        // and data.
        if (size == 0) continue;
        if (p.mini) {
            p.count = static_cast<std::uint32_t>(div_ceil(size, kMiniSectorSize));
            // Counts mini sectors from the beginning of the mini stream, whereas the other branch
            // stores a sector number of the file.
            p.start = next_mini;
            next_mini += p.count;
        } else {
            p.count = static_cast<std::uint32_t>(div_ceil(size, sector_size));
            p.start = take(p.count);
        }
    }
    // For a file without streams this is 2, one FAT and one directory sector.
    layout.total_sectors = next;
    return layout;
}

CompoundFile create() { return CompoundFile{}; }

// Nothing is added to the file unless every check passes. The length limit is tested on the UTF-16
// form, not on the bytes of `name`.
CfbResult<std::size_t> create_stream(CompoundFile& file, std::string_view name) {
    Stream stream;
    if (!to_utf16(name, stream.name)) return std::unexpected(std::string("stream name is not valid UTF-8"));
    if (stream.name.empty()) return std::unexpected(std::string("stream name is empty"));
    if (stream.name.size() > kMaxNameUnits) {
        return std::unexpected("stream name " + error::debug_quote(name) + " is longer than " +
                               std::to_string(kMaxNameUnits) + " UTF-16 code units");
    }
    for (char16_t c : stream.name) {
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!') {
            return std::unexpected("stream name " + error::debug_quote(name) + " contains one of / \\ : !");
        }
    }
    for (const Stream& other : file.streams) {
        // Uses the directory's own comparison, so "Data" and "DATA" count as the same name.
        if (compare_names(other.name, stream.name) == 0) {
            return std::unexpected("stream " + error::debug_quote(name) + " already exists");
        }
    }
    file.streams.push_back(std::move(stream));
    // The index stays valid for write until close empties the list, as streams are only ever
    // appended.
    return file.streams.size() - 1;
}

// May be called repeatedly for a stream, and the chunks follow each other in call order. The bytes
// are not copied here: they are read in close and have to stay alive and unchanged until then.
CfbResult<void> write(CompoundFile& file, std::size_t stream, std::string_view data) {
    if (stream >= file.streams.size()) return std::unexpected(std::string("no such stream"));
    Stream& s = file.streams[stream];
    if (!data.empty()) s.chunks.push_back(data);
    // The size must equal the sum of the chunks, because close reserves room by it and then copies
    // the chunks without another bounds check.
    s.size += data.size();
    return {};
}

// Consumes the file: its streams are cleared on success, while a failed plan returns before
// anything is changed.
CfbResult<std::string> close(CompoundFile&& file) {
    std::vector<std::uint64_t> sizes;
    sizes.reserve(file.streams.size());
    for (const Stream& s : file.streams) sizes.push_back(s.size);
    auto planned = plan(sizes);
    if (!planned) return std::unexpected(std::move(planned.error()));
    const Layout& layout = *planned;
    const std::size_t ss = std::size_t{1} << layout.sector_shift;
    const std::uint32_t per_sector = static_cast<std::uint32_t>(ss / 4);  // FAT, mini FAT, DIFAT entries
    // Sector 0 follows the header, which takes the first sector (its 512 bytes, zero-padded
    // to 4096 in version 4).
    auto at = [ss](std::uint32_t sector) { return (static_cast<std::size_t>(sector) + 1) * ss; };

    const std::size_t total = (static_cast<std::size_t>(layout.total_sectors) + 1) * ss;
    std::string out;
    // The string's memory is first touched by the memset, after the huge page advice. The zeroing
    // is needed, since the code below leaves padding and unused fields unwritten.
    out.resize_and_overwrite(total, [total](char* p, std::size_t) {
        pages::advise_huge(p, total);
        std::memset(p, 0, total);
        return total;
    });

    // Header.
    static constexpr unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(out.data(), kSignature, sizeof kSignature);
    put16(out, 24, 0x003E);  // minor version
    put16(out, 26, layout.major);
    put16(out, 28, 0xFFFE);  // little-endian byte order mark
    put16(out, 30, layout.sector_shift);
    put16(out, 32, 6);  // mini sector shift: 64
    // Version 3 leaves the directory sector count at zero: readers follow the chain.
    put32(out, 40, layout.major == 3 ? 0 : layout.dir_sectors);
    put32(out, 44, layout.fat_sectors);
    put32(out, 48, layout.first_dir);
    put32(out, 56, static_cast<std::uint32_t>(kMiniStreamCutoff));
    put32(out, 60, layout.first_minifat);
    put32(out, 64, layout.minifat_sectors);
    put32(out, 68, layout.first_difat);
    put32(out, 72, layout.difat_sectors);
    for (std::uint32_t i = 0; i < kHeaderDifatEntries; ++i) {
        // The header lists the first FAT sectors, and as the FAT starts at sector 0, entry i is
        // simply i.
        put32(out, 76 + 4 * i, i < layout.fat_sectors ? i : kFreeSect);
    }

    // DIFAT sectors: the FAT sector numbers past the header's, a sector less one entry each,
    // then the link to the next.
    for (std::uint32_t d = 0; d < layout.difat_sectors; ++d) {
        const std::size_t base = at(layout.first_difat + d);
        for (std::uint32_t k = 0; k + 1 < per_sector; ++k) {
            // Continues where the header's list stopped. With 128 entries a sector, DIFAT sector 1
            // begins at kHeaderDifatEntries + 127.
            std::uint64_t fat_index = kHeaderDifatEntries + std::uint64_t{d} * (per_sector - 1) + k;
            put32(out, base + 4 * k, fat_index < layout.fat_sectors ? static_cast<std::uint32_t>(fat_index) : kFreeSect);
        }
        std::uint32_t link = d + 1 == layout.difat_sectors ? kEndOfChain : layout.first_difat + d + 1;
        put32(out, base + 4 * std::size_t{per_sector - 1}, link);
    }

    // FAT: free everywhere, then the special and chained sectors.
    const std::size_t fat = at(0);
    // Entries beyond the last sector of the file keep this free mark.
    std::memset(out.data() + fat, 0xFF, static_cast<std::size_t>(layout.fat_sectors) * ss);
    // The tables' own sectors get a special mark instead of a chain; they are found through the
    // header and the DIFAT.
    for (std::uint32_t i = 0; i < layout.fat_sectors; ++i) put32(out, fat + 4 * std::size_t{i}, kFatSect);
    for (std::uint32_t i = 0; i < layout.difat_sectors; ++i) {
        put32(out, fat + 4 * static_cast<std::size_t>(layout.first_difat + i), kDifSect);
    }
    write_chain(out, fat, layout.first_dir, layout.dir_sectors);
    if (layout.minifat_sectors > 0) write_chain(out, fat, layout.first_minifat, layout.minifat_sectors);
    if (layout.mini_stream_sectors > 0) write_chain(out, fat, layout.first_mini_stream, layout.mini_stream_sectors);
    for (const Placement& p : layout.streams) {
        // Mini streams are left out: their chains belong to the mini FAT, and the FAT sees only
        // the mini stream as a whole.
        if (!p.mini && p.count > 0) write_chain(out, fat, p.start, p.count);
    }

    // Mini FAT.
    if (layout.minifat_sectors > 0) {
        const std::size_t minifat = at(layout.first_minifat);
        std::memset(out.data() + minifat, 0xFF, static_cast<std::size_t>(layout.minifat_sectors) * ss);
        for (const Placement& p : layout.streams) {
            // Both `start` and the entry index count mini sectors here, so the same chain writer
            // serves.
            if (p.mini && p.count > 0) write_chain(out, minifat, p.start, p.count);
        }
    }

    // Directory: the root, the streams in creation order, then unused entries.
    std::vector<TreeLinks> links;
    const std::uint32_t tree_root = build_tree(file.streams, links);
    const std::size_t dir = at(layout.first_dir);
    const std::size_t dir_entries = static_cast<std::size_t>(layout.dir_sectors) * ss / kDirEntrySize;
    for (std::size_t e = 1 + file.streams.size(); e < dir_entries; ++e) {
        // Offsets 68 to 79 hold left, right and child. Left at zero they would refer to entry 0,
        // the root.
        std::memset(out.data() + dir + kDirEntrySize * e + 68, 0xFF, 12);  // siblings and child: none
    }
    // Type 5 marks the root. Its child is the top of the stream tree, and its start and size
    // describe the mini stream, counted in whole mini sectors.
    write_dir_entry(out, dir, u"Root Entry", 5, TreeLinks{}, tree_root, layout.first_mini_stream,
                    std::uint64_t{layout.mini_sectors} * kMiniSectorSize);
    for (std::size_t i = 0; i < file.streams.size(); ++i) {
        const Placement& p = layout.streams[i];
        // Type 2 marks a stream. The entry's position i + 1 has to match the ids build_tree put
        // into the links.
        write_dir_entry(out, dir + kDirEntrySize * (i + 1), file.streams[i].name, 2, links[i + 1], kNoStream, p.start,
                        file.streams[i].size);
    }

    // Stream bytes. Mini sectors are contiguous in the mini stream, which is contiguous in
    // the file, so every stream is one run of bytes; padding is already zero.
    for (std::size_t i = 0; i < file.streams.size(); ++i) {
        const Placement& p = layout.streams[i];
        if (p.count == 0) continue;
        // A mini stream starting at mini sector 3 lies 192 bytes into the mini stream.
        std::size_t pos = p.mini ? at(layout.first_mini_stream) + std::size_t{p.start} * kMiniSectorSize : at(p.start);
        for (std::string_view chunk : file.streams[i].chunks) {
            std::memcpy(out.data() + pos, chunk.data(), chunk.size());
            pos += chunk.size();
        }
    }
    file.streams.clear();
    return out;
}

}  // namespace brelvo_core::cfb
