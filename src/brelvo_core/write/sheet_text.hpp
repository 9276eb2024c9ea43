// The memory of a worksheet's text: the rows' body grows in chunks and the text that is kept
// until the package is stored gives back the room it no longer needs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace brelvo_core::worksheet {

// A worksheet part's text in pieces, in order (header, row chunks, footer); the pieces are
// stored one after another and never joined in memory.
using SheetText = std::vector<std::string>;

// The rendered rows of one sheet, in chunks that grow fourfold from the first one up to kChunk
// bytes: a growing sheet is never copied whole, and its memory follows the text written.
// Rows are rendered into `current` (row_xml), then after_row() seals the chunk once it is full.
struct Body {
    static constexpr std::size_t kChunk = std::size_t(4) << 20;
    static constexpr std::size_t kSlack = std::size_t(64) << 10;  // room for the row that fills a chunk
    // The smallest chunk after the first; also the first of a sheet whose size is not known.
    static constexpr std::size_t kFirstChunk = std::size_t(4) << 10;
    // Room row_xml asks for past its text while it writes a cell in place.
    static constexpr std::size_t kWriteRoom = 256;

    std::vector<std::string> sealed;
    std::string current;

    // Reserves the first chunk: `expected` bytes, at most one chunk and its slack.
    void start(std::size_t expected);
    // Seals the chunk when it is full, or when a row like the last one would not fit in it
    // any more, with the room its writing asks for (a chunk is then never grown, so never
    // copied).
    void after_row() {
        const std::size_t row = current.size() - mark_;
        if (current.size() >= kChunk || current.capacity() - current.size() < row + kWriteRoom) seal();
        mark_ = current.size();
    }
    std::uint64_t size() const;
    // header, the chunks, footer; their spare room is given back, as the text is kept.
    SheetText into_text(std::string header, std::string footer) &&;

private:
    void seal();
    std::size_t mark_ = 0;  // length of `current` after the last row
};

}  // namespace brelvo_core::worksheet
