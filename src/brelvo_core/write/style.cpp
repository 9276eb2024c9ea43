/*
 * Turns cell styles into the XML fragments of the styles part and uses the text itself as
 * identity: two styles that render alike share one index. Interning a record builds the font, fill
 * and border fragments first, because the cell format's fragment is made of their indices. A
 * position in a list doubles as the id that other fragments write, so entries are appended or cut
 * from the end and never reordered. Running byte totals are kept next to the lists, and one
 * template either writes the part or counts it from those totals. Undoing to a mark has to shrink
 * lists, lookup maps, totals and the format cache together.
 */
#include "brelvo_core/write/style.hpp"

#include <type_traits>

#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/write/tally.hpp"
#include "brelvo_core/write/xml.hpp"

namespace brelvo_core::style {

namespace {


// Character for character what push_font writes for a font with no field set, so such a font
// interns to index 0 and adds nothing. The preset border and cell format match the output of an
// empty border and an empty style in the same way; a change to either side must be made to both.
constexpr std::string_view kPresetFont =
    "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
constexpr std::string_view kPresetFillNone = "<fill><patternFill patternType=\"none\"/></fill>";
constexpr std::string_view kPresetFillGray = "<fill><patternFill patternType=\"gray125\"/></fill>";
constexpr std::string_view kPresetBorder =
    "<border><left/><right/><top/><bottom/><diagonal/></border>";
constexpr std::string_view kPresetXf =
    "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";

// Ids below this belong to the built-in number formats. A custom format's id is this plus its
// position in num_fmts, so the third one gets 166.
constexpr std::uint32_t kFirstCustomId = 164;

// The switch has no default; the return after it only serves a value outside the enumerators. The
// two functions below follow the same pattern.
std::string_view halign_word(model::HAlign h) {
    switch (h) {
        case model::HAlign::Left: return "left";
        case model::HAlign::Center: return "center";
        case model::HAlign::Right: return "right";
    }
    return "left";
}

std::string_view valign_word(model::VAlign v) {
    switch (v) {
        case model::VAlign::Top: return "top";
        // The file format's word for the middle is "center" on the vertical axis too.
        case model::VAlign::Middle: return "center";
        case model::VAlign::Bottom: return "bottom";
    }
    return "top";
}

std::string_view border_word(model::BorderStyle s) {
    switch (s) {
        case model::BorderStyle::Thin: return "thin";
        case model::BorderStyle::Medium: return "medium";
        case model::BorderStyle::Thick: return "thick";
        case model::BorderStyle::Double: return "double";
    }
    return "thin";
}

// Appends the 8-character ARGB form of a colour, or fails with BadColor.
Result<void> push_color(std::string& out, std::string_view text) {
    // All checks come before the first append, so a refused colour leaves `out` as it was. Only
    // one leading '#' is dropped, and the message quotes the text as given, with its '#'.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    // The length is tested first, and `ok` guards the loop, so a short text is never indexed past
    // its end.
    bool ok = digits.size() == 6;
    for (std::size_t i = 0; ok && i < 6; ++i) ok = xml::is_hex(digits[i]);
    if (!ok) {
        std::string message = "invalid colour ";
        error::debug_quote_into(message, text);
        message += "; expected #rrggbb hex";
        return fail(ErrorCode::BadColor, std::move(message));
    }
    out += "FF";
    // Upper-casing makes spellings of one colour equal as text: "#1a2b3c" and "1A2B3C" both give
    // FF1A2B3C and therefore share one font, fill or border.
    for (char c : digits) out += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 'a' + 'A') : c;
    return {};
}

// Reports a bad colour through `status` and returns with the element unfinished, so the caller
// must test `status` before using `out`. An unset bold or italic renders the same as false.
void push_font(std::string& out, const model::Font& font, Result<void>& status) {
    out += "<font>";
    if (font.bold.value_or(false)) out += "<b/>";
    if (font.italic.value_or(false)) out += "<i/>";
    out += "<sz val=\"";
    if (font.size) {
        number_text::push_font_size(out, *font.size);
    } else {
        out += "11";
    }
    out += "\"/>";
    if (font.color) {
        out += "<color rgb=\"";
        status = push_color(out, *font.color);
        if (!status) return;
        out += "\"/>";
    } else {
        out += "<color theme=\"1\"/>";
    }
    out += "<name val=\"";
    if (font.name) {
        xml::escape_xstring_attr_into(out, *font.name);
    } else {
        out += "Calibri";
    }
    out += "\"/><family val=\"2\"/></font>";
}

// An edge without a style becomes an empty element; a styled edge without a colour gets opaque
// black. On a bad colour the opening part is already in `out`, so the caller has to discard the
// text.
Result<void> push_edge(std::string& out, std::string_view name,
                       const std::optional<model::BorderEdge>& edge) {
    if (!edge || !edge->style) {
        // A colour on an edge without a style is not drawn and is not checked.
        out += '<';
        out += name;
        out += "/>";
        return {};
    }
    out += '<';
    out += name;
    out += " style=\"";
    out += border_word(*edge->style);
    out += "\"><color rgb=\"";
    if (edge->color) {
        auto status = push_color(out, *edge->color);
        if (!status) return status;
    } else {
        out += "FF000000";
    }
    out += "\"/></";
    out += name;
    out += '>';
    return {};
}

void push_index(std::string& out, std::size_t value) {
    number_text::push_uint(out, static_cast<std::uint64_t>(value));
}

}  // namespace

std::size_t Interner::intern(std::string_view text) {
    if (auto it = index.find(text); it != index.end()) return it->second;
    const std::size_t pos = items.size();
    items.emplace_back(text);
    index.emplace(items.back(), pos);
    // Grows only for a new text, so it stays equal to the summed item lengths, which the counting
    // put_items uses instead of walking the list.
    bytes += text.size();
    return pos;
}

// The index entries go first because their keys are read from the items about to be dropped. With
// `n` at or past the end nothing changes.
void Interner::truncate(std::size_t n) {
    for (std::size_t i = n; i < items.size(); ++i) {
        index.erase(items[i]);
        bytes -= items[i].size();
    }
    if (n < items.size()) items.resize(n);
}

void StyleTable::rollback(const Mark& m) {
    fonts.truncate(m.fonts);
    fills.truncate(m.fills);
    borders.truncate(m.borders);
    cell_xfs.truncate(m.cell_xfs);
    // Codes and element sizes are read from num_fmts, so this loop must run before the resize.
    // With three custom formats and a mark taken at one, positions 1 and 2 are removed and the
    // next new code gets id 165 again.
    for (std::size_t i = m.num_fmts; i < num_fmts.size(); ++i) {
        num_fmt_ids.erase(num_fmts[i].second);
        num_fmt_bytes_ -= num_fmt_size(i);
    }
    if (m.num_fmts < num_fmts.size()) num_fmts.resize(m.num_fmts);
    // A cached format naming a forgotten cell format goes too (a new custom format always
    // makes a new cell format, so none is left naming a forgotten number format).
    std::erase_if(fmt_xf, [&](const auto& entry) { return entry.second >= m.cell_xfs; });
}

// The order of the two fills fixes their indices, so the first solid fill of a style gets index 2.
StyleTable::StyleTable() {
    fonts.intern(kPresetFont);
    fills.intern(kPresetFillNone);
    fills.intern(kPresetFillGray);
    borders.intern(kPresetBorder);
    cell_xfs.intern(kPresetXf);
}

Result<std::size_t> StyleTable::intern_record(const model::CellStyle& style,
                                              const numfmt::NumFmtRef& format) {
    // 1. Number-format id; custom codes keep the id they got first.
    std::uint32_t num_fmt_id = 0;
    if (const auto* b = std::get_if<numfmt::NumFmtRef::Builtin>(&format.v)) {
        num_fmt_id = b->id;
    } else {
        const std::string& code = std::get<numfmt::NumFmtRef::Custom>(format.v).code;
        // Looked up by code alone, so one code used with many different styles is registered once.
        if (auto it = num_fmt_ids.find(std::string_view(code)); it != num_fmt_ids.end()) {
            num_fmt_id = it->second;
        } else {
            num_fmt_id = kFirstCustomId + static_cast<std::uint32_t>(num_fmts.size());
            num_fmts.emplace_back(num_fmt_id, code);
            num_fmt_ids.emplace(code, num_fmt_id);
            // Called after the append because num_fmt_size reads the entry by its position.
            num_fmt_bytes_ += num_fmt_size(num_fmts.size() - 1);
        }
    }

    // `buf` is the same string that num_fmt_size overwrites, so number formats must be finished
    // before any fragment is built here. Each later step clears or reassigns it, which also drops
    // what a failed call left behind.
    std::string& buf = scratch_;

    // 2. Font.
    std::size_t font_id = 0;
    if (style.font) {
        buf.clear();
        Result<void> status;
        push_font(buf, *style.font, status);
        if (!status) return std::unexpected(std::move(status.error()));
        font_id = fonts.intern(buf);
    }

    // 3. Fill: always solid; the two presets are never produced by a style.
    std::size_t fill_id = 0;
    if (style.fill) {
        buf.assign("<fill><patternFill patternType=\"solid\"><fgColor rgb=\"");
        auto status = push_color(buf, *style.fill);
        if (!status) return std::unexpected(std::move(status.error()));
        buf += "\"/><bgColor indexed=\"64\"/></patternFill></fill>";
        fill_id = fills.intern(buf);
    }

    // 4. Border: edges in the order left, right, top, bottom.
    std::size_t border_id = 0;
    if (style.border) {
        const model::Border& border = *style.border;
        buf.assign("<border>");
        // The file format prescribes this order of edges. The pairs hold pointers, so no edge is
        // copied.
        for (auto [name, edge] : {std::pair{"left", &border.left}, std::pair{"right", &border.right},
                                  std::pair{"top", &border.top}, std::pair{"bottom", &border.bottom}}) {
            auto status = push_edge(buf, name, *edge);
            if (!status) return std::unexpected(std::move(status.error()));
        }
        buf += "<diagonal/></border>";
        border_id = borders.intern(buf);
    }

    // 5. Cell format.
    buf.assign("<xf numFmtId=\"");
    push_index(buf, num_fmt_id);
    buf += "\" fontId=\"";
    push_index(buf, font_id);
    buf += "\" fillId=\"";
    push_index(buf, fill_id);
    buf += "\" borderId=\"";
    push_index(buf, border_id);
    buf += "\" xfId=\"0\"";
    // The flags follow from the indices, not from which fields the style has: a font that renders
    // like the preset gets index 0 and no applyFont. In a fresh table, a style with only a bold
    // font and format 0 writes fontId 1 with applyFont alone and becomes cell format 1.
    apply_flag(buf, "applyNumberFormat", num_fmt_id != 0);
    apply_flag(buf, "applyFont", font_id != 0);
    apply_flag(buf, "applyFill", fill_id != 0);
    apply_flag(buf, "applyBorder", border_id != 0);
    // Alignment has no list of its own and is written inside the cell format. An alignment that is
    // present but has no field set still writes its element, so it makes a different cell format
    // from a style without one.
    if (!style.align) {
        buf += "/>";
    } else {
        const model::Align& align = *style.align;
        buf += " applyAlignment=\"1\"><alignment";
        if (align.horizontal) {
            buf += " horizontal=\"";
            buf += halign_word(*align.horizontal);
            buf += '"';
        }
        if (align.vertical) {
            buf += " vertical=\"";
            buf += valign_word(*align.vertical);
            buf += '"';
        }
        if (align.wrap.value_or(false)) buf += " wrapText=\"1\"";
        buf += "/></xf>";
    }
    return cell_xfs.intern(buf);
}

namespace {

using tally::Tally;

void put_items(std::string& out, const Interner& list) {
    for (const auto& item : list.items) out += item;
}
// Adds the running total, so the cost does not depend on how many items the list holds.
void put_items(Tally& out, const Interner& list) { out.n += list.bytes; }

// `<{name} count="{count}">`, what `items` writes, `</{name}>`.
template <class Out, class Items>
void put_list(Out& out, std::string_view name, std::size_t count, Items&& items) {
    out += '<';
    out += name;
    out += " count=\"";
    tally::push_uint(out, count);
    out += "\">";
    items();
    out += "</";
    out += name;
    out += '>';
}

// Takes the count from the list itself, so it cannot disagree with the items written.
template <class Out>
void put_list(Out& out, std::string_view name, const Interner& list) {
    put_list(out, name, list.items.size(), [&] { put_items(out, list); });
}

}  // namespace

void StyleTable::push_num_fmt(std::string& out, std::uint32_t id, std::string_view code) {
    out += "<numFmt numFmtId=\"";
    push_index(out, id);
    out += "\" formatCode=\"";
    xml::escape_xstring_attr_into(out, code);
    out += "\"/>";
}

// Measures by rendering into scratch_, destroying what was there. The same measure is added on
// registration and subtracted on rollback, so the total returns to its earlier value.
std::uint64_t StyleTable::num_fmt_size(std::size_t i) {
    scratch_.clear();
    push_num_fmt(scratch_, num_fmts[i].first, num_fmts[i].second);
    return scratch_.size();
}

template <class Out>
void StyleTable::render(Out& out) const {
    out += xml::kDeclaration;
    out += "<styleSheet xmlns=\"";
    out += xml::kSpreadsheetNs;
    out += "\">";
    // The element is left out entirely when there are no custom formats, while the other lists
    // hold at least their presets.
    if (!num_fmts.empty()) {
        put_list(out, "numFmts", num_fmts.size(), [&] {
            // Must be decided at compile time: push_num_fmt accepts only a std::string and would
            // not compile for a Tally.
            if constexpr (std::is_same_v<Out, Tally>) {
                out.n += num_fmt_bytes_;
            } else {
                for (const auto& [id, code] : num_fmts) push_num_fmt(out, id, code);
            }
        });
    }
    put_list(out, "fonts", fonts);
    put_list(out, "fills", fills);
    put_list(out, "borders", borders);
    // The single base record that xfId 0 refers to, both in each cell format and in the Normal
    // style below.
    out += "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
    put_list(out, "cellXfs", cell_xfs);
    out += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    out += "</styleSheet>";
}

std::string StyleTable::to_xml() const {
    std::string out;
    // The counted size is the exact length, so the text is written without regrowing.
    out.reserve(xml_size());
    render(out);
    return out;
}

std::uint64_t StyleTable::xml_size() const {
    Tally out;
    render(out);
    return out.n;
}

// Tests whether a value is present, not what it is: a layer with bold false over a base with bold
// true and size 12 gives bold false, size 12. A font, alignment or border missing in the base is
// created first, so even a layer part with no field set makes it present.
void overlay(model::CellStyle& base, const model::CellStyle& layer) {
    if (layer.font) {
        if (!base.font) base.font.emplace();
        model::Font& f = *base.font;
        const model::Font& l = *layer.font;
        if (l.bold) f.bold = l.bold;
        if (l.italic) f.italic = l.italic;
        if (l.size) f.size = l.size;
        if (l.color) f.color = l.color;
        if (l.name) f.name = l.name;
    }
    if (layer.fill) base.fill = layer.fill;
    if (layer.align) {
        if (!base.align) base.align.emplace();
        model::Align& a = *base.align;
        const model::Align& l = *layer.align;
        if (l.horizontal) a.horizontal = l.horizontal;
        if (l.vertical) a.vertical = l.vertical;
        if (l.wrap) a.wrap = l.wrap;
    }
    if (layer.border) {
        if (!base.border) base.border.emplace();
        model::Border& b = *base.border;
        const model::Border& l = *layer.border;
        if (l.top) b.top = l.top;
        if (l.bottom) b.bottom = l.bottom;
        if (l.left) b.left = l.left;
        if (l.right) b.right = l.right;
    }
}

// Looks at presence only: a style whose font exists but has no field set is not empty.
bool is_empty(const model::CellStyle& style) {
    return !style.font && !style.fill && !style.align && !style.border;
}

Result<std::string> normalize_color(std::string_view text) {
    std::string out;
    auto status = push_color(out, text);
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
}

// Writes its own leading space, so it can directly follow the previous attribute's closing quote.
void apply_flag(std::string& buf, std::string_view name, bool flag) {
    if (!flag) return;
    buf += ' ';
    buf += name;
    buf += "=\"1\"";
}

Result<std::string> edge_xml(std::string_view name, const std::optional<model::BorderEdge>& edge) {
    std::string out;
    auto status = push_edge(out, name, edge);
    if (!status) return std::unexpected(std::move(status.error()));
    return out;
}

void push_list(std::string& buf, std::string_view name, const std::vector<std::string>& items) {
    put_list(buf, name, items.size(), [&] {
        for (const auto& item : items) buf += item;
    });
}

}  // namespace brelvo_core::style
