// The quick road for cells. Every decoder here returns false to give up; it never builds a
// message. The member rules are those of the buffered cell members (a record in object form,
// unknown record keys refused, unknown cell keys skipped, null as not given for optional
// members), written once over two sources:
//   TextSource: the JSON text reader standing before a value;
//   TreeSource: a JsonValue node; its texts are only noted and moved once the cell is done.
#include "brelvo_core/cell_fast.hpp"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "brelvo_core/json_reader.hpp"

namespace brelvo_core::model {

namespace {

// A name of the schema (at most 16 bytes), with its bytes also held as two zero-padded
// words, lowest byte first, so that it can be compared with the text a word at a time.
struct Name {
    std::string_view text;
    std::uint64_t lo = 0, hi = 0;            // the bytes
    std::uint64_t lo_mask = 0, hi_mask = 0;  // the bits the bytes occupy

    constexpr Name(const char* name) : text(name) {
        for (std::size_t i = 0; i < text.size() && i < 16; ++i) {
            const std::uint64_t byte = static_cast<unsigned char>(text[i]);
            (i < 8 ? lo : hi) |= byte << (8 * (i % 8));
            (i < 8 ? lo_mask : hi_mask) |= std::uint64_t{0xFF} << (8 * (i % 8));
        }
    }
};

using Names = std::span<const Name>;

// Names in declared order; the position is the field slot or the enumerator's value.
constexpr Name kTypeKey[] = {"type"};
constexpr Name kCellTags[] = {"string", "number", "currency", "percent", "date", "boolean", "blank"};
constexpr Name kHAlignNames[] = {"left", "center", "right"};
constexpr Name kVAlignNames[] = {"top", "middle", "bottom"};
constexpr Name kBorderStyleNames[] = {"thin", "medium", "thick", "double"};
constexpr Name kNegativeNames[] = {"red", "parens", "minus", "red-parens"};
constexpr Name kDateKindNames[] = {"date", "datetime", "month-year"};

constexpr Name kCellStyleKeys[] = {"font", "fill", "align", "border"};
constexpr Name kFontKeys[] = {"bold", "italic", "size", "color", "name"};
constexpr Name kAlignKeys[] = {"horizontal", "vertical", "wrap"};
constexpr Name kBorderKeys[] = {"top", "bottom", "left", "right"};
constexpr Name kBorderEdgeKeys[] = {"style", "color"};
constexpr Name kNumberFormatKeys[] = {"decimals", "grouped", "negative", "raw"};
constexpr Name kCurrencyFormatKeys[] = {"code", "locale", "decimals", "negative", "symbol"};
constexpr Name kDateFormatKeys[] = {"kind", "raw"};

// Names are a few bytes long: comparing them in line beats a call to memcmp.
inline bool same_bytes(const char* x, const char* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return false;
    return true;
}

inline bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

int index_of(Names names, std::string_view name) {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (same_name(names[i].text, name)) return static_cast<int>(i);
    return -1;
}

// What a value is, as far as the member rules care.
enum class Shape : std::uint8_t { Null, Bool, Number, Text, Object, Other };

// ---- JSON text ----------------------------------------------------------------------------

struct TextSource {
    JsonReader& r;
};

Shape shape(TextSource s) {
    const int c = s.r.skip_ws();
    switch (c) {
        case 'n': return Shape::Null;
        case 't':
        case 'f': return Shape::Bool;
        case '"': return Shape::Text;
        case '{': return Shape::Object;
        default: return c == '-' || (c >= '0' && c <= '9') ? Shape::Number : Shape::Other;
    }
}

// The take_* functions expect the value at hand to have the shape asked for.
// Each tries the reader's plain form of the token first and its full reader only after.
bool take_null(TextSource s) { return s.r.read_plain_null() || s.r.read_null().has_value(); }

bool take_bool(TextSource s, bool& out) {
    if (s.r.read_plain_bool(out)) return true;
    auto b = s.r.read_bool();
    if (!b) return false;
    out = *b;
    return true;
}

bool take_number(TextSource s, JsonNumber& out) {
    if (s.r.read_short_number(out)) return true;
    auto n = s.r.read_number();
    if (!n) return false;
    out = *n;
    return true;
}

// The view lasts until the next string is read.
bool take_view(TextSource s, std::string_view& out) {
    if (s.r.read_plain_string(out)) return true;
    auto t = s.r.read_string();
    if (!t) return false;
    out = *t;
    return true;
}

bool take_text(TextSource s, std::string& out) {
    if (std::string_view plain; s.r.read_plain_string(plain)) {
        out.assign(plain);
        return true;
    }
    auto t = s.r.read_string();
    if (!t) return false;
    out.assign(*t);
    return true;
}

// At '"': the slot of the name the string spells, read past its closing quote; -1, with the
// reader kept, when the bytes are no name followed by its quote. (A name holds neither a
// quote nor a backslash, so bytes equal to it followed by a quote are that very string.)
int take_known_name(TextSource s, Names names) {
    const char* rest = s.r.text.data() + s.r.pos + 1;
    const std::size_t available = s.r.text.size() - s.r.pos - 1;
    if constexpr (std::endian::native == std::endian::little) {
        // Away from the end of the text: sixteen bytes at once against each name's words.
        if (available > 16) {
            std::uint64_t lo, hi;
            std::memcpy(&lo, rest, 8);
            std::memcpy(&hi, rest + 8, 8);
            for (std::size_t i = 0; i < names.size(); ++i) {
                const Name& name = names[i];
                const std::size_t n = name.text.size();
                if (n <= 16 && rest[n] == '"' && (lo & name.lo_mask) == name.lo && (hi & name.hi_mask) == name.hi) {
                    s.r.pos += n + 2;
                    return static_cast<int>(i);
                }
            }
            return -1;
        }
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::size_t n = names[i].text.size();
        if (available > n && rest[n] == '"' && same_bytes(rest, names[i].text.data(), n)) {
            s.r.pos += n + 2;
            return static_cast<int>(i);
        }
    }
    return -1;
}

// At '"': the slot of the name a key spells (escapes decoded), or -1 for another key; false
// when the string cannot be read.
bool take_key(TextSource s, Names names, int& slot) {
    slot = take_known_name(s, names);
    if (slot >= 0) return true;
    std::string_view key;
    if (!take_view(s, key)) return false;
    slot = index_of(names, key);
    return true;
}

// A cell member no variant declares: read past it with the reader's checks.
bool skip(TextSource s) { return buffer_from_text(s.r).has_value(); }

// Calls member(slot, source) for each member of the object at hand, in order, with the
// slot of its key among `names` (-1 for any other key).
template <class Member>
bool take_object(TextSource s, Names names, Member&& member) {
    JsonReader& r = s.r;
    if (!r.enter()) return false;
    int c = r.skip_ws();
    if (c == '}') {
        r.bump();
        r.leave();
        return true;
    }
    for (;;) {
        int slot = -1;
        if (c != '"' || !take_key(s, names, slot)) return false;
        if (r.skip_ws() != ':') return false;
        r.bump();
        if (!member(slot, s)) return false;
        c = r.skip_ws();
        if (c == '}') break;
        if (c != ',') return false;
        r.bump();
        c = r.skip_ws();
    }
    r.bump();
    r.leave();
    return true;
}

// ---- JsonValue ----------------------------------------------------------------------------

// Texts to move out of the tree once the whole cell has decoded, so that giving up leaves
// the tree as it was. A cell holds only a few texts; more than fit here take the general road.
struct PendingMoves {
    struct Move {
        std::string* from;
        std::string* to;
    };
    static constexpr int kCapacity = 16;
    Move items[kCapacity];
    int count = 0;

    bool add(std::string* from, std::string* to) {
        if (count == kCapacity) return false;
        items[count++] = Move{from, to};
        return true;
    }
    void commit() {
        for (int i = 0; i < count; ++i) *items[i].to = std::move(*items[i].from);
    }
};

struct TreeSource {
    JsonValue& v;
    PendingMoves& moves;
};

Shape shape(TreeSource s) {
    switch (s.v.kind()) {
        case JsonValue::Kind::Null: return Shape::Null;
        case JsonValue::Kind::Bool: return Shape::Bool;
        case JsonValue::Kind::UInt:
        case JsonValue::Kind::Int:
        case JsonValue::Kind::Float: return Shape::Number;
        case JsonValue::Kind::String: return Shape::Text;
        case JsonValue::Kind::Object: return Shape::Object;
        case JsonValue::Kind::Array: return Shape::Other;
    }
    return Shape::Other;
}

bool take_null(TreeSource) { return true; }

bool take_bool(TreeSource s, bool& out) {
    out = s.v.as_bool();
    return true;
}

bool take_number(TreeSource s, JsonNumber& out) {
    switch (s.v.kind()) {
        case JsonValue::Kind::UInt:
            out.kind = JsonNumber::Kind::UInt;
            out.u = s.v.as_uint();
            return true;
        case JsonValue::Kind::Int:
            out.kind = JsonNumber::Kind::Int;
            out.i = s.v.as_int();
            return true;
        default:
            out.kind = JsonNumber::Kind::Float;
            out.f = s.v.as_float();
            return true;
    }
}

bool take_view(TreeSource s, std::string_view& out) {
    out = s.v.as_string();
    return true;
}

bool take_text(TreeSource s, std::string& out) { return s.moves.add(&s.v.as_string(), &out); }

bool take_key(TreeSource s, Names names, int& slot) {
    slot = index_of(names, s.v.as_string());
    return true;
}

bool skip(TreeSource) { return true; }

template <class Member>
bool take_object(TreeSource s, Names names, Member&& member) {
    for (JsonMember& m : s.v.as_object())
        if (!member(index_of(names, m.first), TreeSource{m.second, s.moves})) return false;
    return true;
}

// ---- Scalars ------------------------------------------------------------------------------

template <class Src>
bool req_text(Src s, std::string& out) {
    return shape(s) == Shape::Text && take_text(s, out);
}

template <class Src>
bool opt_text(Src s, std::optional<std::string>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    return k == Shape::Text && take_text(s, out.emplace());
}

template <class Src>
bool req_bool(Src s, bool& out) {
    return shape(s) == Shape::Bool && take_bool(s, out);
}

template <class Src>
bool opt_bool(Src s, std::optional<bool>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    return k == Shape::Bool && take_bool(s, out.emplace());
}

template <class Src>
bool req_f64(Src s, double& out) {
    JsonNumber n;
    if (shape(s) != Shape::Number || !take_number(s, n)) return false;
    out = n.to_f64();
    return true;
}

template <class Src>
bool opt_f64(Src s, std::optional<double>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    return k == Shape::Number && req_f64(s, out.emplace());
}

template <class Src>
bool opt_u32(Src s, std::optional<std::uint32_t>& out) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    JsonNumber n;
    if (k != Shape::Number || !take_number(s, n)) return false;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint32_t>::max();
    if (n.kind == JsonNumber::Kind::UInt && n.u <= kMax) {
        out = static_cast<std::uint32_t>(n.u);
        return true;
    }
    if (n.kind == JsonNumber::Kind::Int && n.i >= 0 && static_cast<std::uint64_t>(n.i) <= kMax) {
        out = static_cast<std::uint32_t>(n.i);
        return true;
    }
    return false;
}

template <class Src>
bool req_i64(Src s, std::int64_t& out) {
    JsonNumber n;
    if (shape(s) != Shape::Number || !take_number(s, n)) return false;
    if (n.kind == JsonNumber::Kind::UInt && n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        out = static_cast<std::int64_t>(n.u);
        return true;
    }
    if (n.kind == JsonNumber::Kind::Int) {
        out = n.i;
        return true;
    }
    return false;
}

// An enumeration given by name; the object forms take the general road.
template <class E, class Src>
bool opt_enum(Src s, std::optional<E>& out, Names names) {
    const Shape k = shape(s);
    if (k == Shape::Null) return take_null(s);
    int i = -1;
    if (k != Shape::Text || !take_key(s, names, i) || i < 0) return false;
    out = static_cast<E>(i);
    return true;
}

// ---- Records ------------------------------------------------------------------------------

// A record in object form: field(slot, source) per member; unknown and repeated keys give up.
// `met` gets the bits of the slots present.
template <class Src, class Field>
bool record(Src s, Names keys, std::uint32_t& met, Field&& field) {
    if (shape(s) != Shape::Object) return false;
    return take_object(s, keys, [&](int slot, Src v) {
        if (slot < 0) return false;
        const std::uint32_t bit = std::uint32_t{1} << slot;
        if (met & bit) return false;
        met |= bit;
        return field(slot, v);
    });
}

template <class Src, class Field>
bool record(Src s, Names keys, Field&& field) {
    std::uint32_t met = 0;
    return record(s, keys, met, std::forward<Field>(field));
}

// An optional record member: null is not given, anything else is decoded in place.
template <class Src, class T, class Read>
bool opt_record(Src s, std::optional<T>& slot, Read read) {
    if (shape(s) == Shape::Null) return take_null(s);
    return read(s, slot.emplace());
}

// The same for the records a cell holds behind a pointer.
template <class Src, class T, class Read>
bool boxed_record(Src s, std::unique_ptr<T>& slot, Read read) {
    if (shape(s) == Shape::Null) return take_null(s);
    slot = std::make_unique<T>();
    return read(s, *slot);
}

template <class Src>
bool font(Src s, Font& f) {
    return record(s, kFontKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_bool(v, f.bold);
            case 1: return opt_bool(v, f.italic);
            case 2: return opt_f64(v, f.size);
            case 3: return opt_text(v, f.color);
            default: return opt_text(v, f.name);
        }
    });
}

template <class Src>
bool align(Src s, Align& a) {
    return record(s, kAlignKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_enum(v, a.horizontal, kHAlignNames);
            case 1: return opt_enum(v, a.vertical, kVAlignNames);
            default: return opt_bool(v, a.wrap);
        }
    });
}

template <class Src>
bool border_edge(Src s, BorderEdge& e) {
    return record(s, kBorderEdgeKeys, [&](int slot, Src v) {
        if (slot == 0) return opt_enum(v, e.style, kBorderStyleNames);
        return opt_text(v, e.color);
    });
}

template <class Src>
bool border(Src s, Border& b) {
    return record(s, kBorderKeys, [&](int slot, Src v) {
        std::optional<BorderEdge>* edges[] = {&b.top, &b.bottom, &b.left, &b.right};
        return opt_record(v, *edges[slot], border_edge<Src>);
    });
}

template <class Src>
bool cell_style(Src s, CellStyle& st) {
    return record(s, kCellStyleKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_record(v, st.font, font<Src>);
            case 1: return opt_text(v, st.fill);
            case 2: return opt_record(v, st.align, align<Src>);
            default: return opt_record(v, st.border, border<Src>);
        }
    });
}

template <class Src>
bool number_format(Src s, NumberFormat& f) {
    return record(s, kNumberFormatKeys, [&](int slot, Src v) {
        switch (slot) {
            case 0: return opt_u32(v, f.decimals);
            case 1: return opt_bool(v, f.grouped);
            case 2: return opt_enum(v, f.negative, kNegativeNames);
            default: return opt_text(v, f.raw);
        }
    });
}

template <class Src>
bool currency_format(Src s, CurrencyFormat& f) {
    std::uint32_t met = 0;
    const bool ok = record(s, kCurrencyFormatKeys, met, [&](int slot, Src v) {
        switch (slot) {
            case 0: return req_text(v, f.code);
            case 1: return opt_text(v, f.locale);
            case 2: return opt_u32(v, f.decimals);
            case 3: return opt_enum(v, f.negative, kNegativeNames);
            default: return opt_bool(v, f.symbol);
        }
    });
    return ok && (met & 1u);  // "code" is required
}

template <class Src>
bool date_format(Src s, DateFormat& f) {
    return record(s, kDateFormatKeys, [&](int slot, Src v) {
        if (slot == 0) return opt_enum(v, f.kind, kDateKindNames);
        return opt_text(v, f.raw);
    });
}

template <class Src>
bool date_value(Src s, DateValue& out) {
    const Shape k = shape(s);
    if (k == Shape::Number) return req_f64(s, out.v.template emplace<DateValue::Serial>().value);
    return k == Shape::Text && take_text(s, out.v.template emplace<DateValue::Text>().value);
}

template <class Src>
bool style_member(Src s, std::unique_ptr<CellStyle>& slot) {
    return boxed_record(s, slot, cell_style<Src>);
}

// ---- Cell bodies --------------------------------------------------------------------------

// Per variant: its member keys in declared order, the members the object form requires, and
// the decoding of one member by slot.
template <class Alt>
struct Body;

constexpr Name kValueStyle[] = {"value", "style"};
constexpr Name kNumberKeys[] = {"value", "format", "style"};
constexpr Name kCurrencyKeys[] = {"value", "currency", "style"};
constexpr Name kPercentKeys[] = {"value", "decimals", "style"};
constexpr Name kStyleOnly[] = {"style"};

template <>
struct Body<Cell::String> {
    static constexpr Names keys{kValueStyle};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::String& c, int slot, Src v) {
        return slot == 0 ? req_text(v, c.value) : style_member(v, c.style);
    }
};

template <>
struct Body<Cell::Number> {
    static constexpr Names keys{kNumberKeys};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Number& c, int slot, Src v) {
        switch (slot) {
            case 0: return req_f64(v, c.value);
            case 1: return boxed_record(v, c.format, number_format<Src>);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Currency> {
    static constexpr Names keys{kCurrencyKeys};
    static constexpr std::uint32_t required = 3;
    template <class Src>
    static bool member(Cell::Currency& c, int slot, Src v) {
        switch (slot) {
            case 0: return req_i64(v, c.value);
            case 1:
                // Required: null is refused.
                if (shape(v) != Shape::Object) return false;
                c.currency = std::make_unique<CurrencyFormat>();
                return currency_format(v, *c.currency);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Percent> {
    static constexpr Names keys{kPercentKeys};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Percent& c, int slot, Src v) {
        switch (slot) {
            case 0: return req_f64(v, c.value);
            case 1: return opt_u32(v, c.decimals);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Date> {
    static constexpr Names keys{kNumberKeys};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Date& c, int slot, Src v) {
        switch (slot) {
            case 0: return date_value(v, c.value);
            case 1: return boxed_record(v, c.format, date_format<Src>);
            default: return style_member(v, c.style);
        }
    }
};

template <>
struct Body<Cell::Boolean> {
    static constexpr Names keys{kValueStyle};
    static constexpr std::uint32_t required = 1;
    template <class Src>
    static bool member(Cell::Boolean& c, int slot, Src v) {
        return slot == 0 ? req_bool(v, c.value) : style_member(v, c.style);
    }
};

template <>
struct Body<Cell::Blank> {
    static constexpr Names keys{kStyleOnly};
    static constexpr std::uint32_t required = 0;
    template <class Src>
    static bool member(Cell::Blank& c, int, Src v) {
        return style_member(v, c.style);
    }
};

// One member of a cell other than its tag, by its slot among the variant's keys. A repeated
// member gives up.
template <class Alt, class Src>
bool body_slot(Alt& c, std::uint32_t& met, int slot, Src v) {
    const std::uint32_t bit = std::uint32_t{1} << slot;
    if (met & bit) return false;
    met |= bit;
    return Body<Alt>::member(c, slot, v);
}

// The same by key. Keys no variant declares are skipped; a second "type" gives up.
template <class Alt, class Src>
bool body_member(Alt& c, std::uint32_t& met, std::string_view key, Src v) {
    const int slot = index_of(Body<Alt>::keys, key);
    if (slot < 0) return !same_name(key, "type") && skip(v);
    return body_slot(c, met, slot, v);
}

// ---- Cells on JSON text -------------------------------------------------------------------

// The rest of a cell object after its tag.
template <class Alt>
bool text_body(JsonReader& r, Cell& cell) {
    Alt& c = cell.v.emplace<Alt>();
    std::uint32_t met = 0;
    for (;;) {
        int ch = r.skip_ws();
        if (ch == '}') break;
        if (ch != ',') return false;
        r.bump();
        if (r.skip_ws() != '"') return false;
        if (const int slot = take_known_name(TextSource{r}, Body<Alt>::keys); slot >= 0) {
            if (r.skip_ws() != ':') return false;
            r.bump();
            if (!body_slot(c, met, slot, TextSource{r})) return false;
            continue;
        }
        std::string_view key;
        if (!take_view(TextSource{r}, key)) return false;
        if (r.skip_ws() != ':') return false;
        r.bump();
        if (!body_member(c, met, key, TextSource{r})) return false;
    }
    r.bump();
    r.leave();
    return (met & Body<Alt>::required) == Body<Alt>::required;
}

bool text_cell(JsonReader& r, Cell& cell) {
    if (r.skip_ws() != '{' || !r.enter()) return false;
    int slot = -1;
    if (r.skip_ws() != '"' || !take_key(TextSource{r}, kTypeKey, slot) || slot != 0) return false;
    if (r.skip_ws() != ':') return false;
    r.bump();
    if (r.skip_ws() != '"' || !take_key(TextSource{r}, kCellTags, slot)) return false;
    switch (slot) {
        case 0: return text_body<Cell::String>(r, cell);
        case 1: return text_body<Cell::Number>(r, cell);
        case 2: return text_body<Cell::Currency>(r, cell);
        case 3: return text_body<Cell::Percent>(r, cell);
        case 4: return text_body<Cell::Date>(r, cell);
        case 5: return text_body<Cell::Boolean>(r, cell);
        case 6: return text_body<Cell::Blank>(r, cell);
        default: return false;
    }
}

// ---- Cells on a JsonValue -----------------------------------------------------------------

template <class Alt>
bool tree_body(JsonObject& members, const JsonValue* tag, Cell& cell) {
    Alt& c = cell.v.emplace<Alt>();
    PendingMoves moves;
    std::uint32_t met = 0;
    for (JsonMember& m : members) {
        if (&m.second == tag) continue;
        if (!body_member(c, met, m.first, TreeSource{m.second, moves})) return false;
    }
    if ((met & Body<Alt>::required) != Body<Alt>::required) return false;
    moves.commit();
    return true;
}

}  // namespace

bool quick_cell_from_text(JsonReader& reader, Cell& cell) {
    const std::size_t pos = reader.pos;
    const int depth = reader.depth;
    if (text_cell(reader, cell)) return true;
    reader.pos = pos;
    reader.depth = depth;
    return false;
}

bool quick_cell_from_tree(JsonValue& value, Cell& cell) {
    if (!value.is_object()) return false;
    JsonObject& members = value.as_object();
    const JsonValue* tag = nullptr;
    for (const JsonMember& m : members) {
        if (!same_name(m.first, "type")) continue;
        if (tag) return false;
        tag = &m.second;
    }
    if (!tag || !tag->is_string()) return false;
    switch (index_of(kCellTags, tag->as_string())) {
        case 0: return tree_body<Cell::String>(members, tag, cell);
        case 1: return tree_body<Cell::Number>(members, tag, cell);
        case 2: return tree_body<Cell::Currency>(members, tag, cell);
        case 3: return tree_body<Cell::Percent>(members, tag, cell);
        case 4: return tree_body<Cell::Date>(members, tag, cell);
        case 5: return tree_body<Cell::Boolean>(members, tag, cell);
        case 6: return tree_body<Cell::Blank>(members, tag, cell);
        default: return false;
    }
}

}  // namespace brelvo_core::model
