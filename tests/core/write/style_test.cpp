/*
 * Pins the exact styles markup that a StyleTable renders and the indices it hands out while being
 * filled. Most tests build a CellStyle, pass it with a NumFmtRef to intern_record, then compare
 * the returned xf index, the interned lists or the whole to_xml text. A fresh table already holds
 * font 0, fills 0 and 1, border 0 and xf 0, so the first new entries land at 1, 2, 1 and 1.
 * Indices follow first use, which makes the order of intern calls within a test part of its
 * expectation. The rest covers colour normalisation, layering with overlay, rollback to a mark,
 * and the agreement of xml_size with the rendered text.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "brelvo_core/write/style.hpp"

using brelvo_core::ErrorCode;
using brelvo_core::model::Align;
using brelvo_core::model::Border;
using brelvo_core::model::BorderEdge;
using brelvo_core::model::BorderStyle;
using brelvo_core::model::CellStyle;
using brelvo_core::model::Font;
using brelvo_core::model::HAlign;
using brelvo_core::model::VAlign;
using brelvo_core::numfmt::NumFmtRef;
using brelvo_core::style::StyleTable;
namespace style = brelvo_core::style;

namespace {

// The expected documents are glued together from these pieces and compared byte for byte, so even
// a change of attribute order or whitespace in the renderer must be mirrored here.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
const std::string kFont0 =
    "<font><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>";
// Two fills are preset, unlike the single font and border, which is why the first fill a test adds
// gets fillId 2.
const std::string kFills01 =
    "<fill><patternFill patternType=\"none\"/></fill><fill><patternFill patternType=\"gray125\"/></fill>";
const std::string kBorder0 = "<border><left/><right/><top/><bottom/><diagonal/></border>";
// The preset record has no apply attributes. A style that resolves to font 0, fill 0, border 0 and
// format 0 without alignment produces this same text and therefore shares index 0.
const std::string kXf0 = "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
// The xf records expected below carry xfId="0", which refers to the single entry in this list.
const std::string kCellStyleXfs =
    "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\"/></cellStyleXfs>";
const std::string kTail =
    "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles></styleSheet>";

// Built-in format 0 adds no applyNumberFormat flag, so tests that pass it see only the effect of
// the style itself.
const NumFmtRef kGeneral = NumFmtRef::builtin(0);

CellStyle with_font(Font font) {
    CellStyle s;
    s.font = std::move(font);
    return s;
}

CellStyle with_fill(std::string fill) {
    CellStyle s;
    s.fill = std::move(fill);
    return s;
}

Font bold_font() {
    Font f;
    f.bold = true;
    return f;
}

// Style and colour are independently optional: an edge may have a colour without a style, and
// BordersAndEdges relies on being able to build that.
BorderEdge edge(std::optional<BorderStyle> s, std::optional<std::string> color = std::nullopt) {
    BorderEdge e;
    e.style = s;
    e.color = std::move(color);
    return e;
}

// Interns a pair that is expected to succeed and returns its xf index. An ASSERT can't be used in
// a function that returns a value, so a failure is recorded with its message and the largest
// size_t comes back, which matches none of the indices the tests expect.
std::size_t intern_ok(StyleTable& t, const CellStyle& s, const NumFmtRef& f) {
    auto r = t.intern_record(s, f);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
    return r.value_or(static_cast<std::size_t>(-1));
}

}  // namespace

// With no custom formats there is no numFmts element at all, rather than one with count 0: the
// fonts follow the head directly.
TEST(StyleTable, FreshTableRendersThePresets) {
    StyleTable t;
    EXPECT_EQ(t.to_xml(), kHead + "<fonts count=\"1\">" + kFont0 + "</fonts><fills count=\"2\">" +
                              kFills01 + "</fills><borders count=\"1\">" + kBorder0 +
                              "</borders>" + kCellStyleXfs + "<cellXfs count=\"1\">" + kXf0 +
                              "</cellXfs>" + kTail);
    EXPECT_TRUE(t.fmt_xf.empty());
    EXPECT_TRUE(t.num_fmts.empty());
}

// Every part of an empty style falls back to its preset, so the record text equals the one already
// stored and neither the xf list nor the font list grows.
TEST(StyleTable, EmptyStyleWithGeneralIsXfZero) {
    StyleTable t;
    EXPECT_EQ(intern_ok(t, CellStyle{}, kGeneral), 0u);
    EXPECT_EQ(t.cell_xfs.items.size(), 1u);
    EXPECT_EQ(t.fonts.items.size(), 1u);
}

TEST(StyleTable, RenderedStylesPartForASmallSet) {
    StyleTable t;
    // xf 1: bold font.
    EXPECT_EQ(intern_ok(t, with_font(bold_font()), kGeneral), 1u);
    // xf 2: red fill with built-in 10.
    EXPECT_EQ(intern_ok(t, with_fill("#ff0000"), NumFmtRef::builtin(10)), 2u);
    // xf 3: alignment with the first custom format.
    CellStyle aligned;
    // Middle is written as vertical="center" in the markup, the same word that horizontal centring
    // uses.
    aligned.align = Align{HAlign::Center, VAlign::Middle, true};
    EXPECT_EQ(intern_ok(t, aligned, NumFmtRef::custom("0.0%")), 3u);
    // xf 4: thin left border, a second custom code with a quote, an escaped font name.
    CellStyle bordered;
    bordered.border = Border{};
    bordered.border->left = edge(BorderStyle::Thin);
    Font named;
    named.name = "A&B";
    named.size = 10.5;
    named.italic = true;
    // Mixed case and a missing # are both accepted here; the rendered value is FF1A2B3C.
    named.color = "1a2B3c";
    bordered.font = named;
    EXPECT_EQ(intern_ok(t, bordered, NumFmtRef::custom("\"$\"#,##0.00")), 4u);
    // Repeats share their entries.
    EXPECT_EQ(intern_ok(t, with_font(bold_font()), kGeneral), 1u);
    // Both the style and the format match xf 3, so the index is reused. The next call keeps the
    // format but drops the alignment: its record text differs, giving a new xf 5 that still refers
    // to format id 164.
    EXPECT_EQ(intern_ok(t, aligned, NumFmtRef::custom("0.0%")), 3u);
    EXPECT_EQ(intern_ok(t, CellStyle{}, NumFmtRef::custom("0.0%")), 5u);

    // The counts include the presets: 3 fonts are 1 preset plus 2 new, 3 fills are 2 plus 1, and 6
    // xfs are 1 plus 5. Custom ids start at 164 in order of first use, while built-in 10 appears
    // only inside its xf. Each apply flag shows up only where the record departs from the preset.
    const std::string expected =
        kHead +
        "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.0%\"/>"
        "<numFmt numFmtId=\"165\" formatCode=\"&quot;$&quot;#,##0.00\"/></numFmts>"
        "<fonts count=\"3\">" + kFont0 +
        "<font><b/><sz val=\"11\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"
        "<font><i/><sz val=\"10.5\"/><color rgb=\"FF1A2B3C\"/><name val=\"A&amp;B\"/><family val=\"2\"/></font>"
        "</fonts>"
        "<fills count=\"3\">" + kFills01 +
        "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FFFF0000\"/><bgColor indexed=\"64\"/></patternFill></fill>"
        "</fills>"
        "<borders count=\"2\">" + kBorder0 +
        "<border><left style=\"thin\"><color rgb=\"FF000000\"/></left><right/><top/><bottom/><diagonal/></border>"
        "</borders>" + kCellStyleXfs +
        "<cellXfs count=\"6\">" + kXf0 +
        "<xf numFmtId=\"0\" fontId=\"1\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyFont=\"1\"/>"
        "<xf numFmtId=\"10\" fontId=\"0\" fillId=\"2\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyFill=\"1\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\" applyAlignment=\"1\">"
        "<alignment horizontal=\"center\" vertical=\"center\" wrapText=\"1\"/></xf>"
        "<xf numFmtId=\"165\" fontId=\"2\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyNumberFormat=\"1\" applyFont=\"1\" applyBorder=\"1\"/>"
        "<xf numFmtId=\"164\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>"
        "</cellXfs>" + kTail;
    EXPECT_EQ(t.to_xml(), expected);
}

// Unset font fields take the default's values, so a font is compared by its rendered text and not
// by which fields were set. Size 11, the name Calibri, or bold and italic set to false all give
// font 0 again.
TEST(StyleTable, FontsThatEqualTheDefault) {
    struct Case {
        Font font;
        std::size_t font_id;
        std::string fragment;
    };
    auto font = [](std::optional<bool> bold, std::optional<bool> italic, std::optional<double> size,
                   std::optional<std::string> color, std::optional<std::string> name) {
        Font f;
        f.bold = bold;
        f.italic = italic;
        f.size = size;
        f.color = std::move(color);
        f.name = std::move(name);
        return f;
    };
    const auto none = std::nullopt;
    // The later rows pin number and text output: 12.0 loses its fraction, 1e20 comes out as the
    // largest signed 64-bit integer, and a negative size is passed through. In the name, a tab
    // becomes a character reference and the control byte 1 becomes _x0001_.
    const std::vector<Case> cases = {
        {font(none, none, none, none, none), 0, kFont0},
        {font(none, none, 11.0, none, none), 0, kFont0},
        {font(false, false, none, none, none), 0, kFont0},
        {font(none, none, none, none, "Calibri"), 0, kFont0},
        {font(none, none, 12.0, none, none), 1,
         "<font><sz val=\"12\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"},
        {font(true, true, 1e20, none, none), 1,
         "<font><b/><i/><sz val=\"9223372036854775807\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"},
        {font(none, none, -3.0, none, none), 1,
         "<font><sz val=\"-3\"/><color theme=\"1\"/><name val=\"Calibri\"/><family val=\"2\"/></font>"},
        {font(none, none, 0.1, none, "Tab\tName\x01"), 1,
         "<font><sz val=\"0.1\"/><color theme=\"1\"/><name val=\"Tab&#9;Name_x0001_\"/><family val=\"2\"/></font>"},
    };
    for (const auto& c : cases) {
        StyleTable t;
        intern_ok(t, with_font(c.font), kGeneral);
        // The font list must hold exactly the preset plus at most one new entry. This has to be an
        // ASSERT because the next line indexes the list with font_id.
        ASSERT_EQ(t.fonts.items.size(), c.font_id + 1);
        EXPECT_EQ(t.fonts.items[c.font_id], c.fragment);
        // A font that falls back to the preset leaves the whole record equal to xf 0, so no second
        // xf may appear.
        if (c.font_id == 0) {
            EXPECT_EQ(t.cell_xfs.items.size(), 1u);
        }
    }
}

TEST(StyleTable, BordersAndEdges) {
    struct Case {
        Border border;
        std::string fragment;
    };
    // Parameters run top, bottom, left, right, but the rendered element runs left, right, top,
    // bottom. In the full case below, the Thick edge passed third is therefore the first one in
    // the markup.
    auto border = [](std::optional<BorderEdge> top, std::optional<BorderEdge> bottom,
                     std::optional<BorderEdge> left, std::optional<BorderEdge> right) {
        Border b;
        b.top = std::move(top);
        b.bottom = std::move(bottom);
        b.left = std::move(left);
        b.right = std::move(right);
        return b;
    };
    const auto none = std::nullopt;
    const std::vector<Case> cases = {
        {border(none, none, none, none), kBorder0},
        // A colour on an edge without a style is neither drawn nor checked.
        {border(edge(none, "not a colour"), edge(none, "#123456"), none, none), kBorder0},
        {border(edge(BorderStyle::Double, "#0000ff"), edge(BorderStyle::Medium), edge(BorderStyle::Thick),
                edge(BorderStyle::Thin, "abcdef")),
         "<border><left style=\"thick\"><color rgb=\"FF000000\"/></left>"
         "<right style=\"thin\"><color rgb=\"FFABCDEF\"/></right>"
         "<top style=\"double\"><color rgb=\"FF0000FF\"/></top>"
         "<bottom style=\"medium\"><color rgb=\"FF000000\"/></bottom><diagonal/></border>"},
    };
    for (const auto& c : cases) {
        StyleTable t;
        CellStyle s;
        s.border = c.border;
        std::size_t xf = intern_ok(t, s, kGeneral);
        // The last entry is the right one to check in both situations: a new border has just been
        // appended, or nothing was added and the last entry is still the preset.
        EXPECT_EQ(t.borders.items.back(), c.fragment);
        EXPECT_EQ(xf, c.fragment == kBorder0 ? 0u : 1u);
    }
}

// An alignment that is present but has no fields set still counts as an alignment: it yields
// applyAlignment and an empty element, hence a new xf. The three styles go into one table, so
// their records sit at 1, 2 and 3.
TEST(StyleTable, EmptyAlignmentStillApplies) {
    StyleTable t;
    CellStyle s;
    s.align = Align{};
    EXPECT_EQ(intern_ok(t, s, kGeneral), 1u);
    EXPECT_EQ(t.cell_xfs.items[1],
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
              "applyAlignment=\"1\"><alignment/></xf>");
    // Wrap set to false writes no wrapText attribute, just as an unset wrap does in the next
    // style. Bottom is written out explicitly.
    s.align = Align{HAlign::Right, VAlign::Bottom, false};
    intern_ok(t, s, kGeneral);
    EXPECT_EQ(t.cell_xfs.items[2],
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
              "applyAlignment=\"1\"><alignment horizontal=\"right\" vertical=\"bottom\"/></xf>");
    s.align = Align{HAlign::Left, VAlign::Top, std::nullopt};
    intern_ok(t, s, kGeneral);
    EXPECT_EQ(t.cell_xfs.items[3],
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" "
              "applyAlignment=\"1\"><alignment horizontal=\"left\" vertical=\"top\"/></xf>");
}

// Custom ids are handed out per distinct code, not per call. The built-in 14 in between uses up no
// id, so "0.0" gets 165, and the second use of "0.000" finds 164 again even though another code
// came after it.
TEST(StyleTable, CustomFormatIdsInOrderOfFirstUse) {
    StyleTable t;
    intern_ok(t, CellStyle{}, NumFmtRef::custom("0.000"));
    intern_ok(t, CellStyle{}, NumFmtRef::builtin(14));
    intern_ok(t, with_font(bold_font()), NumFmtRef::custom("0.0"));
    intern_ok(t, CellStyle{}, NumFmtRef::custom("0.000"));
    ASSERT_EQ(t.num_fmts.size(), 2u);
    EXPECT_EQ(t.num_fmts[0], (std::pair<std::uint32_t, std::string>{164, "0.000"}));
    EXPECT_EQ(t.num_fmts[1], (std::pair<std::uint32_t, std::string>{165, "0.0"}));
    EXPECT_EQ(t.num_fmt_ids.at("0.000"), 164u);
    EXPECT_EQ(t.num_fmt_ids.at("0.0"), 165u);
    std::string xml = t.to_xml();
    EXPECT_NE(xml.find(kHead + "<numFmts count=\"2\"><numFmt numFmtId=\"164\" formatCode=\"0.000\"/>"
                               "<numFmt numFmtId=\"165\" formatCode=\"0.0\"/></numFmts><fonts count=\"2\">"),
              std::string::npos);
    // The xf for format 14 does contain numFmtId="14", but followed by fontId. Searching with
    // formatCode attached therefore matches only a numFmt definition, which a built-in format must
    // not have.
    EXPECT_EQ(xml.find("numFmtId=\"14\" formatCode"), std::string::npos);
}

// A bad colour is reported whether it sits in the fill, the font or a border edge, and the message
// repeats the input as given. Eight digits are refused too, so callers can't supply their own
// alpha. The last row shows the quoting: quote, backslash and newline are escaped inside the
// message.
TEST(StyleTable, ColoursAreCheckedWithTheirMessage) {
    struct Case {
        CellStyle style;
        std::string message;
    };
    Font bad_font;
    bad_font.color = "red";
    CellStyle bad_edge;
    bad_edge.border = Border{};
    bad_edge.border->bottom = edge(BorderStyle::Thin, "#12345");
    const std::vector<Case> cases = {
        {with_fill("00ff00ff"), "invalid colour \"00ff00ff\"; expected #rrggbb hex"},
        {with_font(bad_font), "invalid colour \"red\"; expected #rrggbb hex"},
        {bad_edge, "invalid colour \"#12345\"; expected #rrggbb hex"},
        {with_fill("a\"b\\c\n"), "invalid colour \"a\\\"b\\\\c\\n\"; expected #rrggbb hex"},
    };
    for (const auto& c : cases) {
        StyleTable t;
        auto r = t.intern_record(c.style, kGeneral);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, ErrorCode::BadColor);
        EXPECT_EQ(r.error().message, c.message);
        EXPECT_EQ(t.cell_xfs.items.size(), 1u);  // no xf registered for a failed pair
    }
}

// intern_record isn't atomic. The format, font and fill are already registered when the top edge's
// colour fails, so they stay: 1 custom format, 2 fonts, 3 fills. The border and the xf are not
// added. A caller that wants the earlier entries gone has to take a mark first and roll back to
// it.
TEST(StyleTable, EntriesBeforeAFailedColourStay) {
    StyleTable t;
    CellStyle s = with_font(bold_font());
    s.fill = "#00ff00";
    s.border = Border{};
    s.border->top = edge(BorderStyle::Thin, "nope");
    auto r = t.intern_record(s, NumFmtRef::custom("0.0"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(t.num_fmts.size(), 1u);
    EXPECT_EQ(t.fonts.items.size(), 2u);
    EXPECT_EQ(t.fills.items.size(), 3u);
    EXPECT_EQ(t.borders.items.size(), 1u);
    EXPECT_EQ(t.cell_xfs.items.size(), 1u);
}

TEST(StyleTable, RollbackForgetsWhatCameAfterTheMark) {
    // A table that saw some styles, then more, then was rolled back, is the table that never
    // saw the later ones: same text, same maps, and the same indices for what comes next.
    CellStyle boxed = with_fill("#00ff00");
    boxed.border = Border{};
    boxed.border->top = edge(BorderStyle::Thin, "#112233");
    // Run on both tables so that they start identical. It creates xf 1 and records it in fmt_xf,
    // the map from a number format to an xf index.
    auto first = [](StyleTable& t) {
        intern_ok(t, with_font(bold_font()), NumFmtRef::custom("0.0"));
        t.fmt_xf.emplace(NumFmtRef::custom("0.0"), 1);
    };
    StyleTable plain;
    first(plain);
    StyleTable t;
    first(t);
    // At this point the table has xfs 0 and 1. The boxed style then becomes xf 2 and the built-in
    // 10 record xf 3, and both lie beyond the mark.
    const StyleTable::Mark mark = t.mark();
    const std::size_t late = intern_ok(t, boxed, NumFmtRef::custom("0.000"));
    t.fmt_xf.emplace(NumFmtRef::custom("0.000"), late);
    t.fmt_xf.emplace(NumFmtRef::builtin(14), 1);  // names a cell format from before: a valid memo
    intern_ok(t, with_font(Font{}), NumFmtRef::builtin(10));
    t.rollback(mark);
    EXPECT_EQ(t.to_xml(), plain.to_xml());
    // Each list keeps a map from text to position beside its items, and rollback has to shrink
    // both. A stale map entry would make a later intern return an index past the end of the list.
    for (const auto* list : {&t.fonts, &t.fills, &t.borders, &t.cell_xfs}) {
        EXPECT_EQ(list->index.size(), list->items.size());
        for (std::size_t i = 0; i < list->items.size(); ++i) EXPECT_EQ(list->index.at(list->items[i]), i);
    }
    EXPECT_EQ(t.num_fmt_ids.size(), 1u);
    EXPECT_FALSE(t.fmt_xf.contains(NumFmtRef::custom("0.000")));
    // What decides whether a memo survives is the xf it names, not when it was added. The entry
    // for 0.000 names xf 2 and is dropped; the one for built-in 14 was added after the mark but
    // names xf 1, so it stays beside the entry for 0.0.
    EXPECT_EQ(t.fmt_xf.size(), 2u);
    // Interning the same style again must give both tables the same index, and the final
    // comparison confirms that the format id, fill and border were numbered alike as well.
    EXPECT_EQ(intern_ok(t, boxed, NumFmtRef::custom("0.000")), intern_ok(plain, boxed, NumFmtRef::custom("0.000")));
    EXPECT_EQ(t.to_xml(), plain.to_xml());
}

// An accepted colour is exactly six hex digits after at most one leading #. The result is upper
// case with FF in front, so #1a2b3c and 1A2b3C end up as the same text and share an entry when
// interned.
TEST(NormalizeColor, Table) {
    struct Case {
        std::string text;
        std::optional<std::string> argb;
    };
    // The last row is six characters but seven bytes, since its first character takes two bytes in
    // UTF-8. Its literal is split because a hex escape takes in every hex digit that follows and
    // would otherwise swallow 12345.
    const std::vector<Case> cases = {
        {"#1a2b3c", "FF1A2B3C"}, {"1A2b3C", "FF1A2B3C"}, {"#000000", "FF000000"},
        {"ffffff", "FFFFFFFF"},  {"", std::nullopt},     {"#", std::nullopt},
        {"#12345", std::nullopt}, {"#1234567", std::nullopt}, {"#ff00ff00", std::nullopt},
        {"##123456", std::nullopt}, {"red", std::nullopt}, {"#12345g", std::nullopt},
        {" 123456", std::nullopt}, {"\xc3\xa9" "12345", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = style::normalize_color(c.text);
        if (c.argb) {
            ASSERT_TRUE(r.has_value()) << c.text;
            EXPECT_EQ(*r, *c.argb);
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_EQ(r.error().code, ErrorCode::BadColor);
            EXPECT_EQ(r.error().message,
                      "invalid colour " + brelvo_core::error::debug_quote(c.text) +
                          "; expected #rrggbb hex");
        }
    }
    // The loop builds its expected messages with debug_quote, so this fixed string checks the
    // wording without depending on that helper.
    EXPECT_EQ(style::normalize_color("red").error().message,
              "invalid colour \"red\"; expected #rrggbb hex");
}

// The helpers are checked on their own because the full documents are assembled from such
// fragments. An absent edge still yields an empty element, a false flag leaves the buffer
// untouched, a true one brings its own leading space, and push_list derives the count from the
// number of items.
TEST(StyleHelpers, EdgeFlagAndList) {
    EXPECT_EQ(style::edge_xml("top", std::nullopt).value(), "<top/>");
    EXPECT_EQ(style::edge_xml("left", edge(BorderStyle::Thin)).value(),
              "<left style=\"thin\"><color rgb=\"FF000000\"/></left>");
    EXPECT_EQ(style::edge_xml("left", edge(BorderStyle::Thin, "zz")).error().code, ErrorCode::BadColor);
    std::string buf;
    style::apply_flag(buf, "applyFont", false);
    EXPECT_EQ(buf, "");
    style::apply_flag(buf, "applyFont", true);
    EXPECT_EQ(buf, " applyFont=\"1\"");
    buf.clear();
    style::push_list(buf, "fonts", {"<a/>", "<b/>"});
    EXPECT_EQ(buf, "<fonts count=\"2\"><a/><b/></fonts>");
}

// overlay changes its first argument in place, and fields set in the second one win. Fonts and
// alignments merge field by field, borders edge by edge, and whatever the layer leaves unset is
// kept from the base.
TEST(Overlay, LayersFieldByField) {
    // Column: green fill, thin blue top edge, bold font of size 12.
    CellStyle column;
    column.fill = "#00ff00";
    column.border = Border{};
    column.border->top = edge(BorderStyle::Thin, "#0000ff");
    column.border->left = edge(BorderStyle::Medium);
    Font cf;
    cf.bold = true;
    cf.size = 12;
    column.font = cf;
    // Cell: double top edge without colour, bold false, wrap.
    CellStyle cell;
    cell.border = Border{};
    cell.border->top = edge(BorderStyle::Double);
    Font lf;
    // False is a set value, not a missing one, so it overrides the column's bold true while the
    // column's size 12 comes through.
    lf.bold = false;
    cell.font = lf;
    cell.align = Align{std::nullopt, std::nullopt, true};

    CellStyle base = column;
    style::overlay(base, cell);
    EXPECT_EQ(base.fill, "#00ff00");
    ASSERT_TRUE(base.border && base.border->top);
    EXPECT_EQ(base.border->top->style, BorderStyle::Double);
    // An edge is replaced as a whole. The cell's double edge has no colour, and the column's blue
    // must not leak into it.
    EXPECT_FALSE(base.border->top->color.has_value());
    ASSERT_TRUE(base.border->left);
    EXPECT_EQ(base.border->left->style, BorderStyle::Medium);
    EXPECT_EQ(base.font->bold, false);
    EXPECT_EQ(base.font->size, 12.0);
    EXPECT_EQ(base.align->wrap, true);
    EXPECT_FALSE(base.align->horizontal.has_value());

    StyleTable t;
    intern_ok(t, base, kGeneral);
    EXPECT_EQ(t.fills.items[2],
              "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"FF00FF00\"/><bgColor indexed=\"64\"/></patternFill></fill>");
    // The replaced top edge is therefore drawn in the default black, while the column's medium
    // left edge remains in place.
    EXPECT_EQ(t.borders.items[1],
              "<border><left style=\"medium\"><color rgb=\"FF000000\"/></left><right/>"
              "<top style=\"double\"><color rgb=\"FF000000\"/></top><bottom/><diagonal/></border>");

    // An empty layer changes nothing; a layer onto the empty style copies it.
    CellStyle copy = column;
    style::overlay(copy, CellStyle{});
    EXPECT_EQ(copy.fill, column.fill);
    EXPECT_EQ(copy.font->bold, true);
    CellStyle empty;
    style::overlay(empty, cell);
    EXPECT_EQ(empty.font->bold, false);
    EXPECT_FALSE(empty.fill.has_value());
    EXPECT_TRUE(style::is_empty(CellStyle{}));
    EXPECT_FALSE(style::is_empty(empty));
}

// The cell layer is applied after the total layer, so its bold false cancels the total's bold.
// What remains visible is the top border alone: the record has fontId 0 and applyBorder, but no
// applyFont.
TEST(Overlay, TotalRowLayer) {
    CellStyle total;
    total.font = bold_font();
    total.border = Border{};
    total.border->top = edge(BorderStyle::Thin);
    CellStyle cell;
    Font not_bold;
    not_bold.bold = false;
    cell.font = not_bold;

    CellStyle base;
    style::overlay(base, total);
    style::overlay(base, cell);
    StyleTable t;
    EXPECT_EQ(intern_ok(t, base, kGeneral), 1u);
    EXPECT_EQ(t.fonts.items.size(), 1u);  // bold false is the default font
    EXPECT_EQ(t.cell_xfs.items[1],
              "<xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"1\" xfId=\"0\" applyBorder=\"1\"/>");
}

TEST(Interner, KeepsFirstUseOrder) {
    style::Interner in;
    EXPECT_EQ(in.intern("b"), 0u);
    EXPECT_EQ(in.intern("a"), 1u);
    EXPECT_EQ(in.intern("b"), 0u);
    // The explicit length keeps the embedded zero byte. If the text were cut there it would equal
    // "a" and return 1 instead of a new index 2.
    EXPECT_EQ(in.intern(std::string("a\0b", 3)), 2u);
    EXPECT_EQ(in.intern("a"), 1u);
    EXPECT_EQ(in.items, (std::vector<std::string>{"b", "a", std::string("a\0b", 3)}));
}

// xml_size has to equal the rendered length after every change, not only at the end, so the check
// runs after each intern and each rollback.
TEST(StyleTable, ItsSizeIsTheLengthOfItsText) {
    // The size a growing package counts follows the table through new entries of every kind,
    // counts that gain a digit, escaped format codes and rollbacks.
    StyleTable t;
    auto same = [&](const char* when) { EXPECT_EQ(t.xml_size(), t.to_xml().size()) << when; };
    same("presets");
    StyleTable::Mark none = t.mark();
    // Twelve styles push several counts from one digit to two, at different steps: fills start at
    // 2 and reach 10 with the eighth style, xfs start at 1 and get there with the ninth, and
    // custom formats with the tenth. Each extra digit lengthens the text by one more byte.
    for (std::size_t i = 0; i < 12; ++i) {
        // The varying digit makes each fill distinct, from #000000 to #0000b0, so every pass adds
        // a fill. Borders are added on every third pass and a bold font on every fourth, so the
        // passes cover different mixtures of new and shared entries.
        CellStyle s = with_fill("#0000" + std::string(1, "0123456789ab"[i]) + "0");
        if (i % 3 == 0) {
            s.border = Border{};
            // Adding 10 keeps the suffix at two digits for every i, so the colour stays at the
            // required six.
            s.border->top = edge(BorderStyle::Thin, "#1122" + std::to_string(10 + i));
        }
        if (i % 4 == 0) s.font = bold_font();
        // The code contains quotes, angle brackets and an ampersand, whose escaped form is longer
        // than the source, and also text that looks like an _xHHHH_ escape. The appended i makes
        // each code a new custom format.
        intern_ok(t, s, NumFmtRef::custom("0.0\"<&>\"_x0041_" + std::to_string(i)));
        same("a new style");
    }
    const StyleTable::Mark twelve = t.mark();
    intern_ok(t, with_fill("#abcdef"), NumFmtRef::builtin(14));
    same("a built-in format");
    t.rollback(twelve);
    same("rolled back to twelve");
    // The older mark is still usable after rolling back to the newer one. Going back to the
    // presets removes all custom formats and takes the counts back to one digit, and the text must
    // then match that of a new table.
    t.rollback(none);
    same("rolled back to the presets");
    EXPECT_EQ(t.to_xml(), StyleTable().to_xml());
}
