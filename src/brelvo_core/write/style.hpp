// The style table of one write: fonts, fills, borders, custom number formats and cell
// formats, each held as the exact XML fragment written for it and deduplicated by that
// text in order of first use; and the rendering of xl/styles.xml.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "brelvo_core/error.hpp"
#include "brelvo_core/model.hpp"
#include "brelvo_core/write/numfmt.hpp"
#include "brelvo_core/util/keyed_hash.hpp"

namespace brelvo_core::style {

// Insertion-ordered set of texts; a text's index is the order of its first insertion.
struct Interner {
    std::vector<std::string> items;
    hash::TextMap<std::size_t> index;
    std::uint64_t bytes = 0;  // the items' total length

    // Index of `text`, appending it when new (the text is copied only then).
    std::size_t intern(std::string_view text);
    // Forgets the texts from position `n` on.
    void truncate(std::size_t n);
};

struct StyleTable {
    Interner fonts;
    Interner fills;
    Interner borders;
    Interner cell_xfs;  // a position here is a cell-format (xf) index
    std::vector<std::pair<std::uint32_t, std::string>> num_fmts;  // custom (id, code), from 164
    hash::TextMap<std::uint32_t> num_fmt_ids;
    // Format cache for cells whose resolved style is empty: format -> xf index. Only row
    // rendering reads and fills it; each value is what intern_record(empty style, key)
    // returns.
    std::unordered_map<numfmt::NumFmtRef, std::size_t, numfmt::NumFmtRefHash> fmt_xf;

    // A table holding the presets: font 0, fills 0 (none) and 1 (gray125), border 0, xf 0.
    StyleTable();

    // The xf index of (style, format), registering the number format, font, fill, border
    // and xf as needed. Fails only with BadColor; what was registered before the failing
    // colour stays.
    Result<std::size_t> intern_record(const model::CellStyle& style,
                                      const numfmt::NumFmtRef& format);

    // The complete text of xl/styles.xml. Changes nothing.
    std::string to_xml() const;
    // Its length, in a few additions: what a growing package counts without rendering it.
    std::uint64_t xml_size() const;

    // The lengths of the table's lists at one moment, for rollback.
    struct Mark {
        std::size_t fonts, fills, borders, cell_xfs, num_fmts;
        bool operator==(const Mark&) const = default;
    };
    Mark mark() const {
        return {fonts.items.size(), fills.items.size(), borders.items.size(), cell_xfs.items.size(), num_fmts.size()};
    }
    // Forgets everything registered since `m` was taken, format cache entries included: the
    // table is as it was then, and later registrations get the indices they would have got.
    void rollback(const Mark& m);

private:
    // Writes the styles part to a text, or counts its bytes.
    template <class Out>
    void render(Out& out) const;
    // The `<numFmt>` element of one custom format.
    static void push_num_fmt(std::string& out, std::uint32_t id, std::string_view code);
    std::uint64_t num_fmt_size(std::size_t i);

    std::string scratch_;  // fragment under construction, reused across calls
    std::uint64_t num_fmt_bytes_ = 0;  // the total length of the custom formats' elements
};

// Layers `layer` onto `base` field by field: every value present in the layer wins
// (a false boolean included); border edges are replaced whole.
void overlay(model::CellStyle& base, const model::CellStyle& layer);

// True when the style has no font, fill, align or border.
bool is_empty(const model::CellStyle& style);

// "#rrggbb" or "rrggbb" (hex, either case) -> "FFRRGGBB"; anything else fails with BadColor
// "invalid colour {text}; expected #rrggbb hex", the text in debug quoting.
Result<std::string> normalize_color(std::string_view text);

// Appends ` {name}="1"` when flag is true.
void apply_flag(std::string& buf, std::string_view name, bool flag);

// The fragment of one border edge named `name`, or BadColor for the colour of a styled edge.
Result<std::string> edge_xml(std::string_view name, const std::optional<model::BorderEdge>& edge);

// Appends `<{name} count="{n}">`, the items in order, `</{name}>`.
void push_list(std::string& buf, std::string_view name, const std::vector<std::string>& items);

}  // namespace brelvo_core::style
