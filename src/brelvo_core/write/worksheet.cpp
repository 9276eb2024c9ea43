#include "brelvo_core/write/worksheet.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <queue>
#include <variant>

#include "brelvo_core/util/keyed_hash.hpp"
#include "brelvo_core/util/overloaded.hpp"
#include "brelvo_core/write/cell_text.hpp"
#include "brelvo_core/write/dates.hpp"
#include "brelvo_core/write/numfmt.hpp"
#include "brelvo_core/write/xml.hpp"

namespace brelvo_core::worksheet {

// ---- Primitives -------------------------------------------------------------------------

void push_col_letters(std::string& out, std::uint32_t col) {
    char buf[8];
    out.append(buf, put_letters(buf, col));
}

namespace {

// The ends of the messages of what leaves the grid: " is beyond the last row of a sheet
// (1048576)", and the same for the last column, named by `last`.
std::string past_last_row() { return " is beyond the last row of a sheet (" + std::to_string(kMaxSheetRows) + ")"; }
std::string past_last_column(std::string_view last) {
    std::string tail = " is beyond the last column of a sheet (";
    tail += last;
    tail += ')';
    return tail;
}

}  // namespace

// ---- Rows and frame ---------------------------------------------------------------------

// Rows

namespace {

using numfmt::NumFmtRef;

const model::CellStyle& total_layer() {
    static const model::CellStyle layer = [] {
        model::CellStyle s;
        s.font = model::Font{};
        s.font->bold = true;
        s.border = model::Border{};
        s.border->top = model::BorderEdge{model::BorderStyle::Thin, std::nullopt};
        return s;
    }();
    return layer;
}

// 10^n, exact for the powers a double holds exactly.
double pow10(std::uint32_t n) {
    const auto& exact = number_text::kExactPow10;
    return n < std::size(exact) ? exact[n] : std::pow(10.0, double(n));
}

double currency_value(const model::Cell::Currency& c) {
    auto d = c.currency ? c.currency->decimals : std::nullopt;
    return static_cast<double>(c.value) / (d ? pow10(*d) : 100.0);
}

NumFmtRef date_format(const model::DateFormat* f) {
    if (!f) return NumFmtRef::builtin(14);
    if (f->raw) return NumFmtRef::custom(*f->raw);
    if (!f->kind) return NumFmtRef::builtin(14);
    switch (*f->kind) {
        case model::DateKind::Date: return NumFmtRef::builtin(14);
        case model::DateKind::Datetime: return NumFmtRef::builtin(22);
        case model::DateKind::MonthYear: return NumFmtRef::builtin(17);
    }
    return NumFmtRef::builtin(14);
}

const model::CellStyle* style_of(const model::Cell& cell) {
    return std::visit([](const auto& c) { return c.style.get(); }, cell.v);
}

// A number cell whose format is built from `kind`. A number, a percent or a date serial that
// is NaN or infinite is a missing value, written as a blank cell (with the cell's layered
// style) in the General format, never as a 0 that would read back as a real zero.
template <class Kind>
void number_cell(double value, Kind kind, CellOut& out, FormatKey& key) {
    if (!std::isfinite(value)) return;
    out.form = Form::Number;
    out.number = value;
    key.v = kind;
}

void text_cell(std::string_view text, CellOut& out) {
    out.form = Form::Inline;
    out.text = text;
}

// The one description of a written cell: its form and value into `out` and the parameters of
// its number format into `key`, which both come empty (the Empty form, the General format).
void describe(const model::Cell& cell, CellOut& out, FormatKey& key) {
    std::visit(Overloaded{
                   [&](const model::Cell::String& c) { text_cell(c.value, out); },
                   [&](const model::Cell::Number& c) { number_cell(c.value, FormatKey::Number{c.format.get()}, out, key); },
                   [&](const model::Cell::Currency& c) {
                       number_cell(currency_value(c), FormatKey::Currency{c.currency.get()}, out, key);
                   },
                   [&](const model::Cell::Percent& c) {
                       number_cell(c.value, FormatKey::Percent{c.decimals ? &*c.decimals : nullptr}, out, key);
                   },
                   [&](const model::Cell::Date& c) {
                       const FormatKey::Date kind{c.format.get()};
                       if (const auto* s = std::get_if<model::DateValue::Serial>(&c.value.v))
                           return number_cell(s->value, kind, out, key);
                       const std::string& text = std::get<model::DateValue::Text>(c.value.v).value;
                       if (auto serial = date_serial(text)) return number_cell(*serial, kind, out, key);
                       text_cell(text, out);
                   },
                   [&](const model::Cell::Boolean& c) {
                       out.form = Form::Boolean;
                       out.flag = c.value;
                   },
                   [](const model::Cell::Blank&) {},
               },
               cell.v);
}

// The number format of a cell from its parameters.
Result<NumFmtRef> number_format(const FormatKey& key, std::string_view locale) {
    return std::visit(Overloaded{
                          [&](const FormatKey::Currency& k) {
                              return numfmt::currency(k.format ? *k.format : model::CurrencyFormat{}, locale);
                          },
                          [](const FormatKey::Number& k) -> Result<NumFmtRef> {
                              if (!k.format) return NumFmtRef::builtin(0);
                              return numfmt::number(*k.format);
                          },
                          [](const FormatKey::Percent& k) { return numfmt::percent(k.decimals ? *k.decimals : 2); },
                          [](const FormatKey::Date& k) -> Result<NumFmtRef> { return date_format(k.format); },
                          [](const FormatKey::General&) -> Result<NumFmtRef> { return NumFmtRef::builtin(0); },
                      },
                      key.v);
}

// Whether `kept` holds the alternative `Kept` with a copy of what `seen` points at (both absent
// counts as equal).
template <class Kept, class T>
bool holds_same(const NumFmtKey& kept, std::optional<T> Kept::*field, const T* seen) {
    const Kept* k = std::get_if<Kept>(&kept.v);
    if (!k) return false;
    const std::optional<T>& held = k->*field;
    return held ? seen && *held == *seen : !seen;
}

bool same_key(const NumFmtKey& kept, const FormatKey& seen) {
    return std::visit(
        Overloaded{
            [&](const FormatKey::Currency& s) { return holds_same(kept, &NumFmtKey::Currency::format, s.format); },
            [&](const FormatKey::Number& s) { return holds_same(kept, &NumFmtKey::Number::format, s.format); },
            [&](const FormatKey::Percent& s) { return holds_same(kept, &NumFmtKey::Percent::decimals, s.decimals); },
            [&](const FormatKey::Date& s) { return holds_same(kept, &NumFmtKey::Date::format, s.format); },
            [&](const FormatKey::General&) { return std::holds_alternative<NumFmtKey::General>(kept.v); },
        },
        seen.v);
}

template <class T>
std::optional<T> copy_of(const T* seen) {
    return seen ? std::optional<T>(*seen) : std::nullopt;
}

NumFmtKey kept_key(const FormatKey& seen) {
    return std::visit(Overloaded{
                          [](const FormatKey::Currency& s) { return NumFmtKey{NumFmtKey::Currency{copy_of(s.format)}}; },
                          [](const FormatKey::Number& s) { return NumFmtKey{NumFmtKey::Number{copy_of(s.format)}}; },
                          [](const FormatKey::Percent& s) { return NumFmtKey{NumFmtKey::Percent{copy_of(s.decimals)}}; },
                          [](const FormatKey::Date& s) { return NumFmtKey{NumFmtKey::Date{copy_of(s.format)}}; },
                          [](const FormatKey::General&) { return NumFmtKey{NumFmtKey::General{}}; },
                      },
                      seen.v);
}

// The xf index of the empty style with `fmt`, through the table's format cache.
Result<std::size_t> xf_for_format(style::StyleTable& styles, NumFmtRef&& fmt) {
    // xf 0 is the empty style with General, so that pair needs no look-up.
    if (auto* b = std::get_if<NumFmtRef::Builtin>(&fmt.v); b && b->id == 0) return 0;
    if (auto it = styles.fmt_xf.find(fmt); it != styles.fmt_xf.end()) return it->second;
    static const model::CellStyle empty{};
    auto xf = styles.intern_record(empty, fmt);
    if (!xf) return xf;
    styles.fmt_xf.emplace(std::move(fmt), *xf);
    return xf;
}

// The xf index of `style` (null: the empty style) with `fmt`.
Result<std::size_t> xf_of(style::StyleTable& styles, const model::CellStyle* style, NumFmtRef&& fmt) {
    if (style && !style::is_empty(*style)) return styles.intern_record(*style, fmt);
    return xf_for_format(styles, std::move(fmt));
}

// A cell without a style of its own in a row that is no total: its layered style is its
// column's (`col_style`, null when the column has none), fixed for the sheet, so the xf index
// depends on the column position and the format parameters alone and is kept in the column
// cache. A failure (a bad colour in the column's style, a format refused) keeps nothing.
Result<std::size_t> column_xf(const FormatKey& key, std::uint32_t k, const model::CellStyle* col_style,
                              std::string_view locale, style::StyleTable& styles, ColCache& cache) {
    // Without a column style, the General format is xf 0, with no look-up to keep.
    if (!col_style && std::holds_alternative<FormatKey::General>(key.v)) return 0;
    if (auto kept = cache.find(k, key)) return *kept;
    auto fmt = number_format(key, locale);
    if (!fmt) return std::unexpected(std::move(fmt.error()));
    auto xf = xf_of(styles, col_style, std::move(*fmt));
    if (xf) cache.store(k, key, *xf);
    return xf;
}

// Any other cell: the column's style, the total layer and the cell's own style, layered.
Result<std::size_t> layered_xf(const FormatKey& key, const model::CellStyle* col_style,
                               const model::CellStyle* cell_style, bool total, std::string_view locale,
                               style::StyleTable& styles) {
    model::CellStyle layered = col_style ? *col_style : model::CellStyle{};
    if (total) style::overlay(layered, total_layer());
    if (cell_style) style::overlay(layered, *cell_style);
    auto fmt = number_format(key, locale);
    if (!fmt) return std::unexpected(std::move(fmt.error()));
    return xf_of(styles, &layered, std::move(*fmt));
}

}  // namespace

std::optional<std::size_t> ColCache::find(std::uint32_t k, const FormatKey& key) const {
    if (k >= entries.size() || !entries[k] || !same_key(entries[k]->key, key)) return std::nullopt;
    return entries[k]->xf;
}

void ColCache::store(std::uint32_t k, const FormatKey& key, std::size_t xf) {
    if (k >= entries.size()) entries.resize(std::size_t(k) + 1);
    entries[k] = ColEntry{kept_key(key), xf};
}

void ColCache::rollback(const style::StyleTable::Mark& m) {
    for (auto& entry : entries)
        if (entry && entry->xf >= m.cell_xfs) entry.reset();
}

Result<void> row_xml(std::string& body, const std::vector<model::Column>& columns, const model::Row& row,
                     std::uint32_t index, std::string_view locale, style::StyleTable& styles,
                     error::Diagnostics& diags, ColCache& cache) {
    const std::uint64_t row_number = std::uint64_t(index) + 1;
    // Spreadsheet programs refuse or cut a sheet beyond 1048576 rows of 16384 columns, so
    // such a row is refused here rather than written into a file that loses it.
    if (row_number > kMaxSheetRows)
        return fail(ErrorCode::SchemaViolation, "row " + std::to_string(row_number) + past_last_row());
    if (row.cells.size() > kMaxSheetColumns)
        return fail(ErrorCode::SchemaViolation, "row " + std::to_string(row_number) + " has " +
                                                    std::to_string(row.cells.size()) + " cells; a sheet holds at most " +
                                                    std::to_string(kMaxSheetColumns) + " columns");
    const std::size_t start = body.size();
    char num[24];
    const std::size_t num_len = static_cast<std::size_t>(number_text::put_uint(num, row_number) - num);
    const std::string_view row_digits(num, num_len);

    body += "<row r=\"";
    body += row_digits;
    body += '"';
    if (row.height) {
        body += " ht=\"";
        push_num(body, *row.height);
        body += "\" customHeight=\"1\"";
    }
    if (row.outlineLevel) {
        std::uint32_t level = clamp_outline_level(*row.outlineLevel, diags);
        if (level != 0) {
            body += " outlineLevel=\"";
            number_text::push_uint(body, level);
            body += '"';
        }
    }
    body += '>';

    const bool total = row.isTotal.value_or(false);
    const std::size_t ncols = columns.size();
    std::uint32_t k = 0;
    for (const model::Cell& cell : row.cells) {
        const model::CellStyle* cell_style = style_of(cell);
        const model::CellStyle* col_style = k < ncols && columns[k].style ? &*columns[k].style : nullptr;
        CellOut out;
        FormatKey key{FormatKey::General{}};
        describe(cell, out, key);
        auto xf = !total && !cell_style ? column_xf(key, k, col_style, locale, styles, cache)
                                        : layered_xf(key, col_style, cell_style, total, locale, styles);
        if (!xf) {
            body.resize(start);
            return std::unexpected(std::move(xf.error()));
        }
        write_cell(body, k, row_digits, *xf, out);
        ++k;
    }
    body += "</row>";
    return {};
}

// Frame

namespace {

// The declaration and the root start tag: `<worksheet xmlns="{SpreadsheetML main namespace}">`.
constexpr std::string_view kWorksheetOpen = "<worksheet xmlns=\"";
static_assert(xml::kDeclaration.size() + kWorksheetOpen.size() + xml::kSpreadsheetNs.size() + 2 == 133);

std::uint32_t clamp_freeze(std::optional<std::uint32_t> v, error::Diagnostics& diags) {
    std::uint32_t n = v.value_or(0);
    if (n > kFreezeLimit) {
        diags.push_back(error::clamped_freeze(n));
        n = kFreezeLimit;
    }
    return n;
}

void push_cell_ref(std::string& out, std::uint32_t col, std::uint64_t row_number) {
    push_col_letters(out, col);
    number_text::push_uint(out, row_number);
}

}  // namespace

std::uint32_t clamp_outline_level(std::uint32_t level, error::Diagnostics& diags) {
    if (level <= kMaxOutlineLevel) return level;
    diags.push_back(error::clamped_outline_level(level));
    return kMaxOutlineLevel;
}

void push_sheet_head(std::string& out, const model::Sheet& sheet, std::uint32_t row_count, std::uint32_t widest) {
    out += xml::kDeclaration;
    out += kWorksheetOpen;
    out += xml::kSpreadsheetNs;
    out += "\">";
    if (sheet.outline) out += "<sheetPr><outlinePr summaryBelow=\"1\" summaryRight=\"1\"/></sheetPr>";

    if (row_count == 0) {
        out += "<dimension ref=\"A1\"/>";
    } else {
        out += "<dimension ref=\"A1:";
        push_cell_ref(out, widest == 0 ? 0 : widest - 1, row_count);
        out += "\"/>";
    }
}

void push_sheet_views(std::string& out, const model::Sheet& sheet, error::Diagnostics& diags) {
    out += "<sheetViews><sheetView workbookViewId=\"0\">";
    if (sheet.freeze) {
        std::uint32_t rows = clamp_freeze(sheet.freeze->rows, diags);
        std::uint32_t cols = clamp_freeze(sheet.freeze->cols, diags);
        if (rows != 0 || cols != 0) {
            std::string top_left;
            push_cell_ref(top_left, cols, std::uint64_t(rows) + 1);
            out += "<pane";
            if (cols != 0) {
                out += " xSplit=\"";
                number_text::push_uint(out, cols);
                out += '"';
            }
            if (rows != 0) {
                out += " ySplit=\"";
                number_text::push_uint(out, rows);
                out += '"';
            }
            out += " topLeftCell=\"";
            out += top_left;
            out += "\" activePane=\"bottomRight\" state=\"frozen\"/>";
            out += "<selection pane=\"bottomRight\" activeCell=\"";
            out += top_left;
            out += "\" sqref=\"";
            out += top_left;
            out += "\"/>";
        }
    }
    out += "</sheetView></sheetViews>";
    out += "<sheetFormatPr defaultRowHeight=\"15\"/>";

    if (!sheet.columns.empty()) {
        bool collapsed = sheet.outline && sheet.outline->columnsCollapsed.value_or(false);
        std::string cols;
        cols.reserve(sheet.columns.size() * 64 + 16);
        cols += "<cols>";
        std::uint64_t i = 0;
        for (const model::Column& col : sheet.columns) {
            ++i;
            cols += "<col min=\"";
            number_text::push_uint(cols, i);
            cols += "\" max=\"";
            number_text::push_uint(cols, i);
            cols += '"';
            // A NaN width (only a C++ caller can give one) counts as no width.
            if (!col.width || std::isnan(*col.width)) {
                cols += " width=\"8.43\"";
            } else {
                double w = *col.width;
                double c = w < 0 ? 0.0 : (w > kMaxColumnWidth ? kMaxColumnWidth : w);
                if (w < 0 || w > kMaxColumnWidth) diags.push_back(error::clamped_column_width(w, c));
                cols += " width=\"";
                push_num(cols, c);
                cols += "\" customWidth=\"1\"";
            }
            std::uint32_t level = 0;
            if (col.outlineLevel) {
                level = clamp_outline_level(*col.outlineLevel, diags);
                if (level != 0) {
                    cols += " outlineLevel=\"";
                    number_text::push_uint(cols, level);
                    cols += '"';
                }
            }
            if (col.hidden.value_or(false) || (collapsed && level != 0)) cols += " hidden=\"1\"";
            cols += "/>";
        }
        cols += "</cols>";
        out += cols;
    }
    out += "<sheetData>";
}

std::string sheet_prefix(const model::Sheet& sheet, std::uint32_t row_count, std::uint32_t widest,
                         error::Diagnostics& diags) {
    std::string out;
    out.reserve(512 + sheet.columns.size() * 64);
    push_sheet_head(out, sheet, row_count, widest);
    push_sheet_views(out, sheet, diags);
    return out;
}

Result<void> check_columns(const std::vector<model::Column>& columns) {
    if (columns.size() <= kMaxSheetColumns) return {};
    return fail(ErrorCode::SchemaViolation, "column " + std::to_string(kMaxSheetColumns + 1) +
                                                past_last_column(std::to_string(kMaxSheetColumns)));
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> parse_cell_ref(std::string_view text) {
    std::size_t digit = 0;
    while (digit < text.size() && !(text[digit] >= '0' && text[digit] <= '9')) ++digit;
    if (digit == text.size() || digit == 0 || digit > 3) return std::nullopt;
    std::uint32_t col = 0;
    for (std::size_t i = 0; i < digit; ++i) {
        char ch = text[i];
        if (ch < 'A' || ch > 'Z') return std::nullopt;
        col = col * 26 + std::uint32_t(ch - 'A' + 1);
    }
    std::uint64_t row = 0;
    for (std::size_t i = digit; i < text.size(); ++i) {
        char ch = text[i];
        if (ch < '0' || ch > '9') return std::nullopt;
        row = row * 10 + std::uint64_t(ch - '0');
        if (row > 0xFFFFFFFFull) return std::nullopt;
    }
    if (row == 0) return std::nullopt;
    return std::pair{col - 1, static_cast<std::uint32_t>(row - 1)};
}

namespace {

// Why a range of two well-formed references cannot be merged (empty when it can): spreadsheet
// programs refuse a file whose range leaves the grid or names its corners the wrong way round.
std::string range_fault(std::pair<std::uint32_t, std::uint32_t> a, std::pair<std::uint32_t, std::uint32_t> b) {
    if (std::max(a.first, b.first) >= kMaxSheetColumns) {
        std::string last;
        push_col_letters(last, static_cast<std::uint32_t>(kMaxSheetColumns - 1));
        return past_last_column(last);
    }
    if (std::max(a.second, b.second) >= kMaxSheetRows) return past_last_row();
    if (a.first > b.first || a.second > b.second)
        return " is reversed; a range runs from its top-left to its bottom-right cell";
    return {};
}

struct MergeRect {
    std::uint32_t left, top, right, bottom;
    std::size_t index;  // position among the kept ranges
};

std::unexpected<BrelvoError> overlap_error(const std::string& a, const std::string& b) {
    std::string msg = "merge range ";
    error::debug_quote_into(msg, a);
    msg += " overlaps merge range ";
    error::debug_quote_into(msg, b);
    return fail(ErrorCode::BadCellRef, std::move(msg));
}

// Finds two kept ranges that share a cell. A sweep over the rows: the ranges that span the
// current top row are pairwise disjoint in their columns, so each new range needs to be
// compared with its two neighbours by left column only.
Result<void> check_overlaps(std::vector<MergeRect> rects, const std::vector<const std::string*>& texts) {
    if (rects.size() < 2) return {};
    std::sort(rects.begin(), rects.end(), [](const MergeRect& a, const MergeRect& b) {
        return a.top != b.top ? a.top < b.top : a.index < b.index;
    });
    std::map<std::uint32_t, const MergeRect*> active;  // by left column
    using Ending = std::pair<std::uint32_t, const MergeRect*>;
    std::priority_queue<Ending, std::vector<Ending>, std::greater<>> ending;  // by bottom row
    for (const MergeRect& r : rects) {
        while (!ending.empty() && ending.top().first < r.top) {
            active.erase(ending.top().second->left);
            ending.pop();
        }
        auto next = active.lower_bound(r.left);
        if (next != active.end() && next->second->left <= r.right)
            return overlap_error(*texts[r.index], *texts[next->second->index]);
        if (next != active.begin()) {
            auto prev = std::prev(next);
            if (prev->second->right >= r.left) return overlap_error(*texts[r.index], *texts[prev->second->index]);
        }
        active.emplace(r.left, &r);
        ending.emplace(r.bottom, &r);
    }
    return {};
}

}  // namespace

Result<std::string> sheet_suffix(const std::vector<std::string>& merges, error::Diagnostics& diags) {
    std::string out = "</sheetData>";
    if (!merges.empty()) {
        hash::TextSet seen;
        std::vector<const std::string*> kept;
        std::vector<MergeRect> rects;
        for (const std::string& m : merges) {
            auto colon = m.find(':');
            std::optional<std::pair<std::uint32_t, std::uint32_t>> a, b;
            if (colon != std::string::npos) {
                a = parse_cell_ref(std::string_view(m).substr(0, colon));
                b = parse_cell_ref(std::string_view(m).substr(colon + 1));
            }
            if (!a || !b) {
                std::string msg = "invalid merge range ";
                error::debug_quote_into(msg, m);
                return fail(ErrorCode::BadCellRef, std::move(msg));
            }
            if (const std::string fault = range_fault(*a, *b); !fault.empty()) {
                std::string msg = "merge range ";
                error::debug_quote_into(msg, m);
                msg += fault;
                return fail(ErrorCode::BadCellRef, std::move(msg));
            }
            std::string upper = m;
            for (char& ch : upper)
                if (ch >= 'a' && ch <= 'z') ch = char(ch - 'a' + 'A');
            if (!seen.insert(std::move(upper)).second) {
                diags.push_back(error::dropped_duplicate_merge(m));
                continue;
            }
            rects.push_back({std::min(a->first, b->first), std::min(a->second, b->second),
                             std::max(a->first, b->first), std::max(a->second, b->second), kept.size()});
            kept.push_back(&m);
        }
        if (auto ok = check_overlaps(std::move(rects), kept); !ok) return std::unexpected(std::move(ok.error()));
        out += "<mergeCells count=\"";
        number_text::push_uint(out, kept.size());
        out += "\">";
        for (const std::string* m : kept) {
            out += "<mergeCell ref=\"";
            xml::escape_attr_into(out, *m);
            out += "\"/>";
        }
        out += "</mergeCells>";
    }
    out += "</worksheet>";
    return out;
}

}  // namespace brelvo_core::worksheet
