#include "brelvo_core/write/worksheet.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <queue>
#include <type_traits>
#include <variant>

#include "brelvo_core/write/dates.hpp"
#include "brelvo_core/write/numfmt.hpp"
#include "brelvo_core/util/pages.hpp"
#include "brelvo_core/util/keyed_hash.hpp"
#include "brelvo_core/write/xml.hpp"

namespace brelvo_core::worksheet {

// ---- Primitives -------------------------------------------------------------------------

namespace {

// The column letters written at `p` (at most 7).
char* put_letters(char* p, std::uint32_t col) {
    if (col < 26) {
        *p++ = static_cast<char>('A' + col);
        return p;
    }
    char buf[8];
    std::size_t pos = sizeof buf;
    std::uint64_t n = col;
    buf[--pos] = static_cast<char>('A' + n % 26);
    while (n >= 26) {
        n = n / 26 - 1;
        buf[--pos] = static_cast<char>('A' + n % 26);
    }
    std::memcpy(p, buf + pos, sizeof buf - pos);
    return p + (sizeof buf - pos);
}

}  // namespace

void push_col_letters(std::string& out, std::uint32_t col) {
    char buf[8];
    out.append(buf, put_letters(buf, col));
}

// ---- Rows and frame ---------------------------------------------------------------------

// Rows

namespace {

bool same_number_format(const std::optional<model::NumberFormat>& a, const model::NumberFormat* b) {
    if (!a || !b) return !a && !b;
    return a->decimals == b->decimals && a->grouped == b->grouped && a->negative == b->negative && a->raw == b->raw;
}

bool same_date_format(const std::optional<model::DateFormat>& a, const model::DateFormat* b) {
    if (!a || !b) return !a && !b;
    return a->kind == b->kind && a->raw == b->raw;
}

bool same_currency(const NumFmtKey::Currency& a, const model::CurrencyFormat& b) {
    return a.code == b.code && a.locale == b.locale && a.decimals == b.decimals && a.symbol == b.symbol &&
           a.negative == b.negative;
}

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

numfmt::NumFmtRef date_format(const model::DateFormat* f) {
    if (!f) return numfmt::NumFmtRef::builtin(14);
    if (f->raw) return numfmt::NumFmtRef::custom(*f->raw);
    if (!f->kind) return numfmt::NumFmtRef::builtin(14);
    switch (*f->kind) {
        case model::DateKind::Date: return numfmt::NumFmtRef::builtin(14);
        case model::DateKind::Datetime: return numfmt::NumFmtRef::builtin(22);
        case model::DateKind::MonthYear: return numfmt::NumFmtRef::builtin(17);
    }
    return numfmt::NumFmtRef::builtin(14);
}

const model::CellStyle& empty_style() {
    static const model::CellStyle empty{};
    return empty;
}

// The xf index of the empty style with `fmt`, through the table's format cache.
Result<std::size_t> xf_for_format(style::StyleTable& styles, numfmt::NumFmtRef&& fmt) {
    // xf 0 is the empty style with General, so that pair needs no look-up.
    if (auto* b = std::get_if<numfmt::NumFmtRef::Builtin>(&fmt.v); b && b->id == 0) return 0;
    if (auto it = styles.fmt_xf.find(fmt); it != styles.fmt_xf.end()) return it->second;
    auto xf = styles.intern_record(empty_style(), fmt);
    if (!xf) return xf;
    styles.fmt_xf.emplace(std::move(fmt), *xf);
    return xf;
}

enum class Form : std::uint8_t { Number, Inline, Boolean, Empty };

// What one cell writes, once its xf index is known.
struct CellOut {
    Form form = Form::Empty;
    double number = 0;
    std::string_view text;
    bool flag = false;
};

const model::CellStyle* style_of(const model::Cell& cell) {
    return std::visit([](const auto& c) { return c.style.get(); }, cell.v);
}

constexpr std::size_t kBlankKind = 6;
static_assert(std::is_same_v<std::variant_alternative_t<kBlankKind, decltype(model::Cell::v)>, model::Cell::Blank>);

// The kind a cell is written as: its variant, except that a number, a percent or a date serial
// that is NaN or infinite is a missing value, written as a blank cell (with the cell's layered
// style), never as a 0 that would read back as a real zero.
std::size_t written_kind(const model::Cell& cell) {
    double value;
    switch (cell.v.index()) {
        case 1: value = std::get<1>(cell.v).value; break;
        case 3: value = std::get<3>(cell.v).value; break;
        case 4: {
            const auto* s = std::get_if<model::DateValue::Serial>(&std::get<4>(cell.v).value.v);
            if (!s) return 4;
            value = s->value;
            break;
        }
        default: return cell.v.index();
    }
    return std::isfinite(value) ? cell.v.index() : kBlankKind;
}

// The cell's value and form, and its number format (General unless the kind has another).
Result<numfmt::NumFmtRef> describe(const model::Cell& cell, std::string_view locale, CellOut& out) {
    switch (written_kind(cell)) {
        case 0:
            out.form = Form::Inline;
            out.text = std::get<0>(cell.v).value;
            return numfmt::NumFmtRef::builtin(0);
        case 1: {
            const auto& c = std::get<1>(cell.v);
            out.form = Form::Number;
            out.number = c.value;
            if (!c.format) return numfmt::NumFmtRef::builtin(0);
            return numfmt::number(*c.format);
        }
        case 2: {
            const auto& c = std::get<2>(cell.v);
            out.form = Form::Number;
            out.number = currency_value(c);
            return numfmt::currency(c.currency ? *c.currency : model::CurrencyFormat{}, locale);
        }
        case 3: {
            const auto& c = std::get<3>(cell.v);
            out.form = Form::Number;
            out.number = c.value;
            return numfmt::percent(c.decimals.value_or(2));
        }
        case 4: {
            const auto& c = std::get<4>(cell.v);
            if (const auto* s = std::get_if<model::DateValue::Serial>(&c.value.v)) {
                out.form = Form::Number;
                out.number = s->value;
                return date_format(c.format.get());
            }
            const std::string& text = std::get<model::DateValue::Text>(c.value.v).value;
            if (auto serial = date_serial(text)) {
                out.form = Form::Number;
                out.number = *serial;
                return date_format(c.format.get());
            }
            out.form = Form::Inline;
            out.text = text;
            return numfmt::NumFmtRef::builtin(0);
        }
        case 5:
            out.form = Form::Boolean;
            out.flag = std::get<5>(cell.v).value;
            return numfmt::NumFmtRef::builtin(0);
        default:
            out.form = Form::Empty;
            return numfmt::NumFmtRef::builtin(0);
    }
}

// The xf index of the column's style (or the empty style) with `fmt`, kept in the column cache
// under `key`. A failure (a bad colour in the column's style) stores nothing.
Result<std::size_t> cache_xf(std::uint32_t k, const model::CellStyle* col_style,
                             numfmt::NumFmtRef&& fmt, style::StyleTable& styles, ColCache& cache, NumFmtKey&& key) {
    Result<std::size_t> xf = col_style && !style::is_empty(*col_style) ? styles.intern_record(*col_style, fmt)
                                                                       : xf_for_format(styles, std::move(fmt));
    if (!xf) return xf;
    if (k >= cache.size()) cache.resize(std::size_t(k) + 1);
    cache[k] = ColEntry{std::move(key), *xf};
    return xf;
}

// A cell without a style of its own in a row that is no total: its layered style is its
// column's (`col_style`, null when the column has none), fixed for the sheet, so the xf index
// depends on the column position and the format parameters alone and is kept in the column
// cache. Without a column style, strings, booleans, blanks and date texts that are no date
// always take xf 0.
Result<std::size_t> column_xf(const model::Cell& cell, std::uint32_t k, const model::CellStyle* col_style,
                              std::string_view locale, style::StyleTable& styles, ColCache& cache, CellOut& out) {
    std::optional<ColEntry>* slot = k < cache.size() ? &cache[k] : nullptr;
    const ColEntry* entry = slot && *slot ? &**slot : nullptr;
    NumFmtKey key;
    auto general = [&]() -> std::optional<std::size_t> {
        if (!col_style) return 0;
        if (entry && std::holds_alternative<NumFmtKey::General>(entry->key.v)) return entry->xf;
        key.v = NumFmtKey::General{};
        return std::nullopt;
    };
    switch (written_kind(cell)) {
        case 1: {
            const auto& c = std::get<1>(cell.v);
            out.form = Form::Number;
            out.number = c.value;
            if (entry) {
                const auto* e = std::get_if<NumFmtKey::Number>(&entry->key.v);
                if (e && same_number_format(e->format, c.format.get())) return entry->xf;
            }
            key.v = NumFmtKey::Number{c.format ? std::optional(*c.format) : std::nullopt};
            break;
        }
        case 2: {
            const auto& c = std::get<2>(cell.v);
            out.form = Form::Number;
            out.number = currency_value(c);
            static const model::CurrencyFormat kNone{};
            const model::CurrencyFormat& f = c.currency ? *c.currency : kNone;
            if (entry) {
                const auto* e = std::get_if<NumFmtKey::Currency>(&entry->key.v);
                if (e && same_currency(*e, f)) return entry->xf;
            }
            key.v = NumFmtKey::Currency{f.code, f.locale, f.decimals, f.symbol, f.negative};
            break;
        }
        case 3: {
            const auto& c = std::get<3>(cell.v);
            out.form = Form::Number;
            out.number = c.value;
            if (entry) {
                const auto* e = std::get_if<NumFmtKey::Percent>(&entry->key.v);
                if (e && e->decimals == c.decimals) return entry->xf;
            }
            key.v = NumFmtKey::Percent{c.decimals};
            break;
        }
        case 4: {
            const auto& c = std::get<4>(cell.v);
            if (const auto* s = std::get_if<model::DateValue::Serial>(&c.value.v)) {
                out.number = s->value;
            } else {
                const std::string& text = std::get<model::DateValue::Text>(c.value.v).value;
                auto serial = date_serial(text);
                if (!serial) {
                    out.form = Form::Inline;
                    out.text = text;
                    if (auto xf = general()) return *xf;
                    return cache_xf(k, col_style, numfmt::NumFmtRef::builtin(0), styles, cache, std::move(key));
                }
                out.number = *serial;
            }
            out.form = Form::Number;
            if (entry) {
                const auto* e = std::get_if<NumFmtKey::Date>(&entry->key.v);
                if (e && same_date_format(e->format, c.format.get())) return entry->xf;
            }
            key.v = NumFmtKey::Date{c.format ? std::optional(*c.format) : std::nullopt};
            break;
        }
        default:
            (void)describe(cell, locale, out);  // General, which cannot fail
            if (auto xf = general()) return *xf;
            return cache_xf(k, col_style, numfmt::NumFmtRef::builtin(0), styles, cache, std::move(key));
    }
    CellOut ignored;
    auto fmt = describe(cell, locale, ignored);
    if (!fmt) return std::unexpected(std::move(fmt.error()));
    return cache_xf(k, col_style, std::move(*fmt), styles, cache, std::move(key));
}


// Raw writing of the fixed parts of a cell: one capacity check per cell instead of one per
// piece. Every piece below is bounded, so a cell's fixed text fits in kCellRoom bytes.
constexpr std::size_t kCellRoom = 160;
static_assert(kCellRoom + 24 <= Body::kWriteRoom, "a chunk keeps room for a cell written in place");

template <std::size_t N>
char* put(char* p, const char (&text)[N]) {
    std::memcpy(p, text, N - 1);
    return p + N - 1;
}


}  // namespace

namespace {

void write_cell(std::string& body, std::uint32_t col, std::string_view row_digits, std::size_t xf, const CellOut& out) {
    bool number_done = false;
    const std::size_t old = body.size();
    body.resize_and_overwrite(old + kCellRoom + row_digits.size(), [&](char* base, std::size_t) {
        char* p = base + old;
        p = put(p, "<c r=\"");
        p = put_letters(p, col);
        std::memcpy(p, row_digits.data(), row_digits.size());
        p += row_digits.size();
        *p++ = '"';
        if (xf != 0) {
            p = put(p, " s=\"");
            p = number_text::put_uint(p, xf);
            *p++ = '"';
        }
        switch (out.form) {
            case Form::Number:
                p = put(p, "><v>");
                if (char* q = number_text::put_workbook(p, out.number)) {
                    p = put(q, "</v></c>");
                    number_done = true;
                }
                break;
            case Form::Inline:
                p = put(p, " t=\"inlineStr\"><is><t xml:space=\"preserve\">");
                break;
            case Form::Boolean:
                p = out.flag ? put(p, " t=\"b\"><v>1</v></c>") : put(p, " t=\"b\"><v>0</v></c>");
                break;
            case Form::Empty:
                p = put(p, "/>");
                break;
        }
        return static_cast<std::size_t>(p - base);
    });
    if (out.form == Form::Number && !number_done) {
        push_num(body, out.number);
        body.append("</v></c>", 8);
    } else if (out.form == Form::Inline) {
        xml::escape_xstring_into(body, out.text);
        body.append("</t></is></c>", 13);
    }
}

// A text kept until the package is stored gives back its spare room when that is more than an
// eighth of its length (a copy); a full-size chunk, whose untouched pages are never resident,
// only when it is less than half full.
void give_back(std::string& text) {
    const std::size_t spare = text.capacity() - text.size();
    if (spare > (text.capacity() >= Body::kChunk ? text.size() : text.size() / 8 + 256)) text = std::string(text);
}

}  // namespace

void Body::start(std::size_t expected) {
    current.reserve(std::min(expected, kChunk + kSlack));
    pages::advise_huge(current.data(), current.capacity());
}

void Body::seal() {
    if (current.empty()) return;
    // Four times the chunk just filled: what a body reserves stays in proportion to what it
    // holds, and a large one soon reaches chunks whose pages can be huge ones.
    const std::size_t next = std::clamp(current.size() * 4, kFirstChunk, kChunk);
    sealed.push_back(std::move(current));
    current = std::string();
    current.reserve(next == kChunk ? kChunk + kSlack : next);
    pages::advise_huge(current.data(), current.capacity());
}

std::uint64_t Body::size() const {
    std::uint64_t n = current.size();
    for (const std::string& s : sealed) n += s.size();
    return n;
}

SheetText Body::into_text(std::string header, std::string footer) && {
    SheetText text;
    text.reserve(sealed.size() + 3);
    give_back(header);
    text.push_back(std::move(header));
    for (std::string& s : sealed) text.push_back(std::move(s));
    sealed.clear();
    if (!current.empty()) {
        give_back(current);
        text.push_back(std::move(current));
    }
    give_back(footer);
    text.push_back(std::move(footer));
    return text;
}

Result<void> row_xml(std::string& body, const std::vector<model::Column>& columns, const model::Row& row,
                     std::uint32_t index, std::string_view locale, style::StyleTable& styles,
                     error::Diagnostics& diags, ColCache& cache) {
    const std::uint64_t row_number = std::uint64_t(index) + 1;
    // Spreadsheet programs refuse or cut a sheet beyond 1048576 rows of 16384 columns, so
    // such a row is refused here rather than written into a file that loses it.
    if (row_number > kMaxSheetRows)
        return fail(ErrorCode::SchemaViolation,
                    "row " + std::to_string(row_number) + " is beyond the last row of a sheet (1048576)");
    if (row.cells.size() > kMaxSheetColumns)
        return fail(ErrorCode::SchemaViolation, "row " + std::to_string(row_number) + " has " +
                                                    std::to_string(row.cells.size()) +
                                                    " cells; a sheet holds at most 16384 columns");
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
        Result<std::size_t> xf = 0;
        if (!total && !cell_style) {
            xf = column_xf(cell, k, col_style, locale, styles, cache, out);
        } else {
            model::CellStyle layered = col_style ? *col_style : model::CellStyle{};
            if (total) style::overlay(layered, total_layer());
            if (cell_style) style::overlay(layered, *cell_style);
            auto fmt = describe(cell, locale, out);
            if (!fmt) {
                xf = std::unexpected(std::move(fmt.error()));
            } else if (style::is_empty(layered)) {
                xf = xf_for_format(styles, std::move(*fmt));
            } else {
                xf = styles.intern_record(layered, *fmt);
            }
        }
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

constexpr std::string_view kSheetStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
static_assert(kSheetStart.size() == 133);

constexpr std::uint32_t kFreezeLimit = 16384;
constexpr std::uint32_t kOutlineLimit = 7;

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
    if (level <= kOutlineLimit) return level;
    diags.push_back(error::clamped_outline_level(level));
    return kOutlineLimit;
}

void push_sheet_head(std::string& out, const model::Sheet& sheet, std::uint32_t row_count, std::uint32_t widest) {
    out += kSheetStart;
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
                double c = w < 0 ? 0.0 : (w > 255 ? 255.0 : w);
                if (w < 0 || w > 255) diags.push_back(error::clamped_column_width(w, c));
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
                                                " is beyond the last column of a sheet (" +
                                                std::to_string(kMaxSheetColumns) + ")");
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
std::string_view range_fault(std::pair<std::uint32_t, std::uint32_t> a, std::pair<std::uint32_t, std::uint32_t> b) {
    if (std::max(a.first, b.first) >= kMaxSheetColumns) return " is beyond the last column of a sheet (XFD)";
    if (std::max(a.second, b.second) >= kMaxSheetRows) return " is beyond the last row of a sheet (1048576)";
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
            if (const std::string_view fault = range_fault(*a, *b); !fault.empty()) {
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
