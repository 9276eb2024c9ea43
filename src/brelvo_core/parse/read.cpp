#include "brelvo_core/parse/read.hpp"

#include <cmath>
#include <limits>
#include <unordered_map>

#include "brelvo_core/parse/part_text.hpp"
#include "brelvo_core/parse/pay.hpp"
#include "brelvo_core/parse/unzip.hpp"
#include "brelvo_core/parse/xml.hpp"
#include "brelvo_core/parse/xstring.hpp"
#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/util/serial_dates.hpp"
#include "brelvo_core/util/utf8.hpp"

namespace brelvo_core::parse::read {

namespace {

using xml::Event;
using xml::Ns;

// Names of SpreadsheetML, in its namespace by any prefix, or unprefixed in a part that
// declares no namespace at all.
bool sml(Ns ns) { return ns == Ns::Main || ns == Ns::Undeclared; }
bool is(const xml::Tag& tag, std::string_view local) { return tag.local == local && sml(tag.ns); }
bool ends(const Event& ev, std::string_view local) { return ev.end_local == local && sml(ev.end_ns); }

// The attributes each part's reader looks at; the tokenizer keeps no others.
constexpr xml::AttrName kSheetAttrs[] = {{"t"}, {"s"}, {"r"}};
enum SheetAttr : std::size_t { kKind, kStyle, kRef };  // their positions
constexpr xml::AttrName kWorkbookAttrs[] = {{"name"}, {"id", Ns::Relationships}, {"date1904"}};
constexpr xml::AttrName kRelsAttrs[] = {{"Id"}, {"Target"}};
constexpr xml::AttrName kStylesAttrs[] = {{"numFmtId"}, {"formatCode"}};

// A listed sheet holds a record of this many cells' size, and is charged to the cell budget
// as those cells, so that a workbook part of nothing but sheet elements stays within it.
constexpr std::uint64_t kSheetCells = (sizeof(ParsedSheet) + sizeof(std::string) + sizeof(CellValue) - 1) / sizeof(CellValue);

// The text of an element `t` ends: its escapes are decoded. With `more`, the string may go on
// in another run, and `t_from` keeps the place of a high surrogate that run may complete.
void close_t(std::string& text, std::size_t& t_from, bool more) {
    if (t_from == kNoT) return;
    t_from = xstring::decode_from(text, t_from, more);
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only `a` is folded to lower case, so `b` must already be given in lower case.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != b[i]) return false;
    }
    return true;
}

// An unsigned decimal with at most one leading "+"; false when empty, malformed or above `max`.
bool parse_unsigned(std::string_view t, std::uint64_t max, std::uint64_t& out) {
    if (!t.empty() && t[0] == '+') t.remove_prefix(1);
    if (t.empty()) return false;
    std::uint64_t v = 0;
    for (char c : t) {
        if (!is_digit(c)) return false;
        const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d > max without overflowing. With max 4294967295 and v 429496729, the
        // digit 5 passes, while 6 lowers the right side to 429496728 and is refused. `max` must be
        // at least 9, or max - d could wrap.
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// An attribute that is missing, malformed or above `max` counts as 0, so a bad style or format id
// does not fail the read.
std::uint64_t unsigned_or_zero(std::optional<std::string_view> t, std::uint64_t max) {
    std::uint64_t v = 0;
    if (t && parse_unsigned(*t, max, v)) return v;
    return 0;
}

std::expected<Span, ParseError> add_text(SheetContext& ctx, std::string_view text) {
    if (text.size() > std::numeric_limits<std::uint32_t>::max()) return std::unexpected(ParseError::TooLarge);
    Span s{ctx.pool.size(), static_cast<std::uint32_t>(text.size())};
    append_paid(ctx.pool, text, ctx.bytes_left);
    return s;
}

// The longest date text: a year of up to sixteen digits and its sign, then the month, the day
// and the time of day.
constexpr std::size_t kDateTextRoom = 17 + 6 + 9;

// Expects v below 100; a larger value would give a first character that is not a digit.
void push_two(std::string& out, unsigned v) {
    out += static_cast<char>('0' + v / 10);
    out += static_cast<char>('0' + v % 10);
}

void push_date(std::string& out, const serial_dates::CivilDate& date) {
    const std::int64_t y = date.year;
    char buf[20];
    const std::size_t digits = static_cast<std::size_t>(number_text::put_int(buf, y < 0 ? -y : y) - buf);
    if (y < 0) out += '-';
    const std::size_t width = y < 0 ? 3 : 4;  // a minus sign counts towards the four
    for (std::size_t i = digits; i < width; ++i) out += '0';
    out.append(buf, digits);
    out += '-';
    push_two(out, date.month);
    out += '-';
    push_two(out, date.day);
}

}  // namespace

std::uint64_t column_of(std::string_view ref) {
    std::uint64_t v = 0;
    bool any = false;
    for (char c : ref) {
        unsigned letter;
        if (c >= 'A' && c <= 'Z') {
            letter = static_cast<unsigned>(c - 'A' + 1);
        } else if (c >= 'a' && c <= 'z') {
            letter = static_cast<unsigned>(c - 'a' + 1);
        } else {
            break;
        }
        any = true;
        v = v * 26 + letter;
        if (v > kMaxColumns) return kMaxColumns;
    }
    return any ? v - 1 : 0;
}

bool parse_number(std::string_view t, double& out) {
    // A decimal, one beyond the doubles reading as an infinity or a zero of its sign.
    if (number_text::read_decimal(t, out)) return true;
    // Or, after an optional sign, one of the words inf, infinity and nan in any letter case.
    std::string_view word = t;
    const bool negative = !word.empty() && word[0] == '-';
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.remove_prefix(1);
    double v = 0;
    if (iequals(word, "inf") || iequals(word, "infinity")) {
        v = std::numeric_limits<double>::infinity();
    } else if (iequals(word, "nan")) {
        v = std::numeric_limits<double>::quiet_NaN();
    } else {
        return false;
    }
    out = negative ? -v : v;
    return true;
}

// True at the first unquoted y or d, or at a colon directly after an h. So "yyyy-mm", "h:mm" and
// "[h]:mm" are dates, while "mm:ss" and "[Red]0.00" are not, since an m or s alone decides
// nothing.
bool is_date_format(std::string_view code) {
    // Only the parts that format the value count: bracketed sections (colours, conditions,
    // locales) are skipped, except the elapsed-time units [h], [m], [s]; so are quoted literal
    // text, backslash-escaped characters and the character after "_" (a space of its width)
    // or "*" (a fill).
    char prev = 0;
    const std::size_t n = code.size();
    for (std::size_t i = 0; i < n; ++i) {
        char c = lower(code[i]);
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            // An unclosed quote leaves only literal text, so the scan ends with nothing more to
            // find.
            if (close == std::string_view::npos) break;
            i = close;
            prev = 0;
            continue;
        }
        if (c == '\\' || c == '_' || c == '*') {
            // Skips the character that follows as well, so the d in "\d" does not count as a day.
            ++i;
            prev = 0;
            continue;
        }
        if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) break;
            const std::string_view inside = code.substr(i + 1, close - i - 1);
            bool elapsed = !inside.empty();
            for (char u : inside) elapsed = elapsed && (lower(u) == 'h' || lower(u) == 'm' || lower(u) == 's');
            i = close;
            // Keeping the unit as `prev` lets a colon after "[h]" or "[hh]" count as it does after
            // a plain h. Other bracketed text resets it.
            prev = elapsed ? lower(inside.back()) : 0;
            continue;
        }
        if (c == 'y' || c == 'd') return true;
        if (c == ':' && prev == 'h') return true;
        prev = c;
    }
    return false;
}

bool date_text(double serial, bool date1904, std::string& out) {
    if (!std::isfinite(serial)) return false;
    const double day = std::floor(serial);
    if (std::fabs(day) > 9007199254740992.0) return false;
    const double f = serial - day;
    const auto system = date1904 ? serial_dates::DateSystem::From1904 : serial_dates::DateSystem::From1900;
    push_date(out, serial_dates::date_of(static_cast<std::int64_t>(day), system));
    if (f > 1e-9) {
        const auto secs = static_cast<std::int64_t>(std::round(f * 86400.0));
        out += 'T';
        push_two(out, static_cast<unsigned>(secs / 3600));
        out += ':';
        push_two(out, static_cast<unsigned>((secs % 3600) / 60));
        out += ':';
        push_two(out, static_cast<unsigned>(secs % 60));
    }
    return true;
}

std::expected<void, ParseError> end_cell(SheetState& st, SheetContext& ctx) {
    close_t(st.value, st.t_from, false);
    CellValue cell;
    const std::string_view value = st.value;
    switch (st.kind) {
        case CellKind::Number: {
            if (value.empty()) break;
            double d = 0;
            if (parse_number(value, d)) {
                if (st.style < ctx.date_flags.size() && ctx.date_flags[st.style]) {
                    room(ctx.pool, kDateTextRoom, ctx.bytes_left);
                    const std::uint64_t at = ctx.pool.size();
                    if (date_text(d, ctx.date1904, ctx.pool)) {
                        cell = CellValue::of_text(CellValue::Kind::Date, at,
                                                  static_cast<std::uint32_t>(ctx.pool.size() - at));
                        break;
                    }
                }
                cell = CellValue::of_number(d);
            } else {
                auto s = add_text(ctx, value);
                if (!s) return std::unexpected(s.error());
                cell = CellValue::of_text(CellValue::Kind::Text, s->offset, s->length);
            }
            break;
        }
        case CellKind::Shared: {
            std::uint64_t idx = 0;
            if (parse_unsigned(value, UINT64_MAX, idx) && idx < ctx.shared.size()) {
                const Span s = ctx.shared[idx];
                cell = CellValue::of_text(CellValue::Kind::Text, s.offset, s.length);
            }
            break;
        }
        case CellKind::Bool: cell = CellValue::of_bool(value == "1"); break;
        case CellKind::Text: {
            if (value.empty()) break;
            auto s = add_text(ctx, value);
            if (!s) return std::unexpected(s.error());
            cell = CellValue::of_text(CellValue::Kind::Text, s->offset, s->length);
            break;
        }
    }
    // A cell left of the row's end (or on a taken column) is appended at the end.
    const std::uint64_t pad = st.col > st.row_len ? st.col - st.row_len : 0;
    if (ctx.cells_left == 0) return std::unexpected(ParseError::TooLarge);
    --ctx.cells_left;
    cell.gap = static_cast<std::uint16_t>(pad);  // col < kMaxColumns, so the gap fits
    st.row_len += pad + 1;
    room(st.cells, 1, ctx.bytes_left);
    st.cells.push_back(cell);
    return {};
}

std::expected<void, ParseError> read_sheet(std::string_view text, SheetContext& ctx, ParsedSheet& out) {
    xml::Reader reader(text, kSheetAttrs, Ns::Main, &ctx.bytes_left);
    Event ev;
    SheetState st;
    Purse value_purse(&ctx.bytes_left);  // the current cell's text, held while the sheet is read
    st.cells = std::move(out.cells);
    st.cells.clear();
    st.row_ends = std::move(out.row_ends);
    st.row_ends.clear();
    while (reader.read(ev)) {
        if (ev.kind == Event::Kind::Text) {
            if ((st.in_v || st.in_t) && !st.in_phonetic) {
                const std::string_view t = ev.text.str();
                value_purse.room(st.value, t.size());
                st.value.append(t);
            }
            continue;
        }
        if (ev.kind == Event::Kind::Tag) {
            const xml::Tag& tag = ev.tag;
            if (!sml(tag.ns)) continue;
            const std::string_view name = tag.local;
            if (name == "c") {
                const auto t = tag.kept(kKind);
                if (!t) {
                    st.kind = CellKind::Number;
                } else if (*t == "s") {
                    st.kind = CellKind::Shared;
                } else if (*t == "b") {
                    st.kind = CellKind::Bool;
                } else if (*t == "e" || *t == "str" || *t == "inlineStr") {
                    st.kind = CellKind::Text;
                } else {
                    st.kind = CellKind::Number;
                }
                st.style = unsigned_or_zero(tag.kept(kStyle), UINT64_MAX);
                const auto ref = tag.kept(kRef);
                if (ref) {
                    st.col = column_of(*ref);
                    if (st.col >= kMaxColumns) st.col = st.row_len;
                } else {
                    st.col = st.row_len;
                }
                st.value.clear();
                st.t_from = kNoT;
                st.in_t = false;
                st.in_v = false;
                if (tag.self_closing) {
                    if (auto r = end_cell(st, ctx); !r) return r;
                }
            } else if (name == "v") {
                st.value.clear();
                st.t_from = kNoT;
                st.in_v = !tag.self_closing;
            } else if (name == "t") {
                close_t(st.value, st.t_from, true);
                st.in_t = !tag.self_closing;
                if (st.in_t && st.t_from == kNoT) st.t_from = st.value.size();
            } else if (name == "row") {
                st.cells.resize(st.row_start);
                st.row_len = 0;
            } else if (name == "rPh") {
                st.in_phonetic = !tag.self_closing;
            }
            continue;
        }
        if (!sml(ev.end_ns)) continue;
        const std::string_view name = ev.end_local;
        if (name == "c") {
            if (auto r = end_cell(st, ctx); !r) return r;
        } else if (name == "v") {
            st.in_v = false;
        } else if (name == "t") {
            close_t(st.value, st.t_from, true);
            st.in_t = false;
        } else if (name == "row") {
            room(st.row_ends, 1, ctx.bytes_left);
            st.row_ends.push_back(st.cells.size());
            st.row_start = st.cells.size();
            st.row_len = 0;
        } else if (name == "rPh") {
            st.in_phonetic = false;
        }
    }
    st.cells.resize(st.row_start);
    out.cells = std::move(st.cells);
    out.row_ends = std::move(st.row_ends);
    return {};
}

namespace {

// The items' texts go straight to the pool: the open item's text runs from `start` to the
// pool's end.
std::expected<void, ParseError> read_shared_strings(std::string_view text, SheetContext& ctx) {
    xml::Reader reader(text, {}, Ns::Main, &ctx.bytes_left);
    Event ev;
    std::string& pool = ctx.pool;
    std::size_t start = pool.size();
    std::size_t t_from = kNoT;
    bool in_t = false;
    bool in_phonetic = false;
    auto restart = [&] {
        pool.resize(start);
        t_from = kNoT;
    };
    auto finish = [&]() -> bool {
        close_t(pool, t_from, false);
        const std::size_t length = pool.size() - start;
        if (length > std::numeric_limits<std::uint32_t>::max()) return false;
        room(ctx.shared, 1, ctx.bytes_left);
        ctx.shared.push_back(Span{start, static_cast<std::uint32_t>(length)});
        start = pool.size();
        return true;
    };
    while (reader.read(ev)) {
        switch (ev.kind) {
            case Event::Kind::Tag:
                if (is(ev.tag, "si")) {
                    restart();
                    if (ev.tag.self_closing && !finish()) return std::unexpected(ParseError::TooLarge);
                } else if (is(ev.tag, "t")) {
                    close_t(pool, t_from, true);
                    in_t = !ev.tag.self_closing;
                    if (in_t && t_from == kNoT) t_from = pool.size();
                } else if (is(ev.tag, "rPh")) {
                    in_phonetic = !ev.tag.self_closing;
                }
                break;
            case Event::Kind::End:
                if (ends(ev, "si")) {
                    if (!finish()) return std::unexpected(ParseError::TooLarge);
                } else if (ends(ev, "t")) {
                    close_t(pool, t_from, true);
                    in_t = false;
                } else if (ends(ev, "rPh")) {
                    in_phonetic = false;
                }
                break;
            case Event::Kind::Text:
                if (in_t && !in_phonetic) append_paid(pool, ev.text.str(), ctx.bytes_left);
                break;
        }
    }
    restart();  // an item left open is not in the list
    return {};
}

void read_styles(std::string_view text, SheetContext& ctx) {
    // First pass: custom number formats, each tested once as it is read.
    std::unordered_map<std::uint32_t, bool> custom_is_date;
    constexpr std::uint64_t kFormatCost = sizeof(std::pair<const std::uint32_t, bool>) + kNodeCost;
    Purse map_purse(&ctx.bytes_left);
    {
        xml::Reader reader(text, kStylesAttrs, Ns::Main, &ctx.bytes_left);
        Event ev;
        while (reader.read(ev)) {
            if (ev.kind != Event::Kind::Tag || !is(ev.tag, "numFmt")) continue;
            const auto id = ev.tag.attr("numFmtId");
            const auto code = ev.tag.attr("formatCode");
            std::uint64_t v = 0;
            if (!id || !code || !parse_unsigned(*id, 0xFFFFFFFFull, v)) continue;
            map_purse.pay(kFormatCost);
            if (!custom_is_date.insert_or_assign(static_cast<std::uint32_t>(v), is_date_format(*code)).second) {
                map_purse.give_back(kFormatCost);
            }
        }
    }
    // Second pass: one flag per cell format of cellXfs.
    xml::Reader reader(text, kStylesAttrs, Ns::Main, &ctx.bytes_left);
    Event ev;
    bool in_cell_xfs = false;
    while (reader.read(ev)) {
        if (ev.kind == Event::Kind::End) {
            if (ends(ev, "cellXfs")) in_cell_xfs = false;
            continue;
        }
        if (ev.kind != Event::Kind::Tag) continue;
        if (is(ev.tag, "cellXfs")) {
            in_cell_xfs = !ev.tag.self_closing;
        } else if (is(ev.tag, "xf") && in_cell_xfs) {
            const std::uint64_t id = unsigned_or_zero(ev.tag.attr("numFmtId"), 0xFFFFFFFFull);
            bool date = (id >= 14 && id <= 22) || (id >= 45 && id <= 47);
            if (!date) {
                const auto it = custom_is_date.find(static_cast<std::uint32_t>(id));
                date = it != custom_is_date.end() && it->second;
            }
            room(ctx.date_flags, 1, ctx.bytes_left);
            ctx.date_flags.push_back(date ? 1 : 0);
        }
    }
}

bool xsd_true(std::optional<std::string_view> v) { return v && (*v == "1" || *v == "true"); }

}  // namespace

namespace {

std::expected<ParsedWorkbook, ParseError> read_package(std::string_view data, const Budget& limits) {
    Budget budget = limits;
    auto entries = unzip::read_entries(data, budget);
    if (!entries) return std::unexpected(entries.error());

    SheetContext ctx;
    ctx.cells_left = budget.cells;
    // The members hold their inflated bytes and their records; the rest of the bytes budget
    // pays for everything else the read holds. A stored member is a view of the input, and the
    // compressed bytes read were work, not memory held.
    std::uint64_t held = entries->capacity() * sizeof(unzip::Entry);
    for (const unzip::Entry& e : *entries) held += e.inflated.capacity + text_cost(e.name.size());
    ctx.bytes_left = limits.bytes - std::min(held, limits.bytes);
    std::uint64_t& left = ctx.bytes_left;

    // The first member of each name, found in constant time.
    std::unordered_map<std::string_view, std::size_t> by_name;
    Purse scratch_purse(&left);  // what is held only while the package is read
    scratch_purse.pay(entries->size() * (sizeof(std::pair<const std::string_view, std::size_t>) + kNodeCost));
    by_name.reserve(entries->size());
    for (std::size_t i = 0; i < entries->size(); ++i) by_name.try_emplace((*entries)[i].name, i);
    auto find = [&](std::string_view name) -> const unzip::Entry* {
        const auto it = by_name.find(name);
        return it == by_name.end() ? nullptr : &(*entries)[it->second];
    };

    const unzip::Entry* workbook = find("xl/workbook.xml");
    if (workbook == nullptr) return std::unexpected(ParseError::NotXlsx);

    // XML bytes tokenized, over all parts: each part once (the styles twice) in a sound package.
    std::uint64_t xml_left = 2 * limits.bytes;
    std::string storage;  // a part's text when it had to be decoded; paid for as it grows

    ParsedWorkbook result;
    std::vector<std::string> sheet_ids;  // the relationship id of each sheet
    {
        xml::Reader reader(part_text(workbook->data, storage, left), kWorkbookAttrs, Ns::Main, &left);
        Event ev;
        while (reader.read(ev)) {
            if (ev.kind != Event::Kind::Tag) continue;
            if (is(ev.tag, "sheet")) {
                const auto name = ev.tag.attr("name");
                const auto id = ev.tag.attr("id", Ns::Relationships);
                if (!name || !id) continue;
                if (ctx.cells_left < kSheetCells) return std::unexpected(ParseError::TooLarge);
                ctx.cells_left -= kSheetCells;
                pay(left, text_cost(name->size()));
                scratch_purse.pay(text_cost(id->size()));
                scratch_purse.room(sheet_ids, 1);
                room(result.sheets, 1, left);
                ParsedSheet& sheet = result.sheets.emplace_back();
                // A sheet name is of the escaped string type too: a writer stores "_x0031_" in
                // a name given as "_x005F_x0031_".
                sheet.name = *name;
                xstring::decode_from(sheet.name, 0);
                sheet.output_budget = budget.output;
                sheet_ids.emplace_back(*id);
            } else if (is(ev.tag, "workbookPr")) {
                // The 1904 date system counts serials from 1904-01-01.
                ctx.date1904 = xsd_true(ev.tag.attr("date1904"));
            }
        }
    }

    std::unordered_map<std::string, std::string> rels;
    if (const unzip::Entry* e = find("xl/_rels/workbook.xml.rels")) {
        xml::Reader reader(part_text(e->data, storage, left), kRelsAttrs, Ns::Package, &left);
        Event ev;
        while (reader.read(ev)) {
            if (ev.kind != Event::Kind::Tag || ev.tag.local != "Relationship") continue;
            if (ev.tag.ns != Ns::Package && ev.tag.ns != Ns::Undeclared) continue;
            const auto id = ev.tag.attr("Id");
            const auto target = ev.tag.attr("Target");
            if (!id || !target) continue;
            // Paid for as a new entry before it is made; a later entry of the same id only
            // replaces the target.
            const std::uint64_t entry_cost = sizeof(std::pair<const std::string, std::string>) + kNodeCost + text_cost(id->size());
            scratch_purse.pay(entry_cost + text_cost(target->size()));
            const auto [it, added] = rels.try_emplace(std::string(*id));
            if (!added) scratch_purse.give_back(entry_cost + text_cost(it->second.size()));
            it->second.assign(*target);
        }
    }

    if (const unzip::Entry* e = find("xl/sharedStrings.xml")) {
        if (auto r = read_shared_strings(part_text(e->data, storage, left), ctx); !r) return std::unexpected(r.error());
    }
    if (const unzip::Entry* e = find("xl/styles.xml")) read_styles(part_text(e->data, storage, left), ctx);

    std::string part;
    for (std::size_t i = 0; i < result.sheets.size(); ++i) {
        const auto rel = rels.find(sheet_ids[i]);
        if (rel == rels.end()) continue;
        const std::string& target = rel->second;
        part.clear();
        scratch_purse.room(part, target.size() + 3);
        if (!target.empty() && target[0] == '/') {
            part.assign(target, 1);
        } else {
            part.assign("xl/");
            part.append(target);
        }
        if (const unzip::Entry* e = find(part)) {
            // Many sheet elements may name one part; each reading of it is paid for.
            if (e->data.size() > xml_left) return std::unexpected(ParseError::TooLarge);
            xml_left -= e->data.size();
            if (auto r = read_sheet(part_text(e->data, storage, left), ctx, result.sheets[i]); !r) return std::unexpected(r.error());
        }
    }
    auto pool = std::make_shared<const std::string>(std::move(ctx.pool));
    for (ParsedSheet& s : result.sheets) s.pool = pool;
    result.pool = std::move(pool);
    result.output_budget = budget.output;
    return result;
}

}  // namespace

std::expected<ParsedWorkbook, ParseError> parse(std::string_view data, const Budget& limits) {
    try {
        return read_package(data, limits);
    } catch (const std::bad_alloc&) {
        // Past the budget, or past the memory the system grants: the input asked for too much.
        return std::unexpected(ParseError::TooLarge);
    }
}

std::expected<ParsedWorkbook, ParseError> parse(std::string_view data) {
    return parse(data, Budget::for_input(data.size()));
}

}  // namespace brelvo_core::parse::read
