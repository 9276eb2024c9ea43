// The quick road for cells. Every decoder here returns false to give up; it never builds a
// message. The member rules are those of the buffered cell members (a record in object form,
// unknown record keys refused, unknown cell keys skipped, null as not given for optional
// members), written once (in cell_fast.hpp) over the sources:
//   TextSource: the JSON text reader standing before a value;
//   TreeSource: a JsonValue node; its texts are only noted and moved once the cell is done.
// (The Python module adds a source of its own for Python objects.)
#include "brelvo_core/cell_fast.hpp"

namespace brelvo_core::model {

namespace {

using namespace quick;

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