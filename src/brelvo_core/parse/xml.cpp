#include "brelvo_core/parse/xml.hpp"

#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

#include <algorithm>
#include <cstring>

namespace brelvo_core::parse::xml {

namespace {

constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Bytes that end a name: white space, "/", "=" and ">"; and the same with ":", which ends a
// prefix.
struct NameStops {
    bool stop[256] = {};
    constexpr explicit NameStops(bool colon) {
        for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '/', '=', '>'}) stop[c] = true;
        stop[static_cast<unsigned char>(':')] = colon;
    }
};
constexpr NameStops kNameStops(false);
constexpr NameStops kPrefixStops(true);

// The end of the name that starts at `i`, and in `colon` the position of its first ":" (npos
// when it has none).
inline std::size_t scan_name(const char* s, std::size_t i, std::size_t n, std::size_t& colon) {
    while (i < n && !kPrefixStops.stop[static_cast<unsigned char>(s[i])]) ++i;
    colon = std::string_view::npos;
    if (i < n && s[i] == ':') {
        colon = i++;
        while (i < n && !kNameStops.stop[static_cast<unsigned char>(s[i])]) ++i;
    }
    return i;
}

// Bytes that may appear between "&" and ";" of a reference this decoder recognises.
struct RefChars {
    bool ok[256] = {};
    constexpr RefChars() {
        for (int c = '0'; c <= '9'; ++c) ok[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) ok[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) ok[c] = true;
        ok[static_cast<unsigned char>('#')] = true;
        ok[static_cast<unsigned char>('+')] = true;
    }
};
constexpr RefChars kRefChars;

// What XML makes of raw character data: in text a literal CR LF or lone CR is one LF; in an
// attribute value every literal CR LF, CR, LF and TAB is one space (references are kept as
// the characters they stand for); in a CDATA section only the line ends change.
enum class Form : std::uint8_t { Text, Attribute, Cdata };

// The bytes each form may have to change.
struct Specials {
    bool special[256] = {};
    constexpr explicit Specials(Form form) {
        special[static_cast<unsigned char>('\r')] = true;
        if (form != Form::Cdata) special[static_cast<unsigned char>('&')] = true;
        if (form == Form::Attribute) {
            special[static_cast<unsigned char>('\n')] = true;
            special[static_cast<unsigned char>('\t')] = true;
        }
    }
};
constexpr Specials kTextSpecials(Form::Text);
constexpr Specials kAttributeSpecials(Form::Attribute);
constexpr Specials kCdataSpecials(Form::Cdata);

constexpr const Specials& specials_of(Form form) {
    return form == Form::Text ? kTextSpecials : form == Form::Attribute ? kAttributeSpecials : kCdataSpecials;
}

bool has_special(std::string_view raw, Form form) {
    const Specials& sp = specials_of(form);
    for (char c : raw) {
        if (sp.special[static_cast<unsigned char>(c)]) return true;
    }
    return false;
}

// The character a reference body (between "&" and ";") stands for, if it is recognised.
std::optional<std::uint32_t> reference(std::string_view body) {
    if (body == "lt") return '<';
    if (body == "gt") return '>';
    if (body == "amp") return '&';
    if (body == "quot") return '"';
    if (body == "apos") return '\'';
    if (body.size() < 2 || body[0] != '#') return std::nullopt;
    std::size_t i = 1;
    unsigned base = 10;
    if (body[i] == 'x' || body[i] == 'X') {
        base = 16;
        ++i;
    }
    if (i < body.size() && body[i] == '+') ++i;
    if (i == body.size()) return std::nullopt;
    std::uint64_t v = 0;
    for (; i < body.size(); ++i) {
        const int d = base == 16 ? unicode::hex_value(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
        if (d < 0) return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// Appends what `s` stands for in the given form.
void decode_into(std::string& out, std::string_view s, Form form) {
    const Specials& sp = specials_of(form);
    const char line_end = form == Form::Attribute ? ' ' : '\n';
    out.reserve(out.size() + s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        std::size_t j = i;
        while (j < n && !sp.special[static_cast<unsigned char>(s[j])]) ++j;
        out.append(s.data() + i, j - i);
        if (j == n) return;
        const char c = s[j];
        if (c == '\r') {
            out += line_end;
            i = j + 1 < n && s[j + 1] == '\n' ? j + 2 : j + 1;
            continue;
        }
        if (c != '&') {  // LF or TAB in an attribute value
            out += ' ';
            i = j + 1;
            continue;
        }
        // A recognised body holds only letters, digits, "#" and "+", so the scan for its ";"
        // stops at the first other byte; no "&" is ever scanned twice.
        std::size_t k = j + 1;
        while (k < n && kRefChars.ok[static_cast<unsigned char>(s[k])]) ++k;
        if (k < n && s[k] == ';') {
            if (auto cp = reference(s.substr(j + 1, k - j - 1))) {
                utf8::push(out, static_cast<char32_t>(*cp));
                i = k + 1;
                continue;
            }
        }
        out += '&';
        i = j + 1;
    }
}

// The decoded copy of `raw`, paid for from `purse` before it is made (decoding never
// lengthens a text).
[[gnu::noinline]] void set_owned(Text& t, std::string_view raw, Form form, Purse& purse) {
    t.owned.clear();
    purse.room(t.owned, raw.size());
    decode_into(t.owned, raw, form);
    t.is_owned = true;
}

// `raw` as decoded text; `special` tells whether it holds a byte the form may change.
[[gnu::always_inline]] inline void set_text(Text& t, std::string_view raw, bool special, Form form, Purse& purse) {
    if (!special) {
        t.slice = raw;
        t.is_owned = false;
    } else {
        set_owned(t, raw, form, purse);
    }
}

// The position of the next `stop` byte at or after `i` (or `n`), noting whether a byte the
// form may change came before it: "&" or CR in text; "&" or any control byte (a superset of
// the white space XML replaces) in an attribute value. Eight bytes at a time: sheet parts are
// mostly short values and texts.
template <Form F>
inline std::size_t scan_to(const char* s, std::size_t i, std::size_t n, char stop, bool& special) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t stops = ones * static_cast<unsigned char>(stop);
    constexpr std::uint64_t amps = ones * static_cast<unsigned char>('&');
    constexpr std::uint64_t crs = ones * static_cast<unsigned char>('\r');
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        const std::uint64_t xs = w ^ stops;
        const std::uint64_t xa = w ^ amps;
        // The lowest flagged byte of each mask is exactly the first match in the word.
        const std::uint64_t zs = (xs - ones) & ~xs & highs;
        std::uint64_t za = (xa - ones) & ~xa & highs;
        if constexpr (F == Form::Attribute) {
            za |= (w - ones * 0x20) & ~w & highs;  // a byte below 0x20
        } else {
            const std::uint64_t xc = w ^ crs;
            za |= (xc - ones) & ~xc & highs;
        }
        if (zs != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(zs));
            if (za != 0 && static_cast<unsigned>(__builtin_ctzll(za)) < k) special = true;
            return i + k / 8;
        }
        if (za != 0) special = true;
        i += 8;
    }
    for (; i < n; ++i) {
        if (s[i] == stop) return i;
        if constexpr (F == Form::Attribute) {
            special |= s[i] == '&' || static_cast<unsigned char>(s[i]) < 0x20;
        } else {
            special |= s[i] == '&' || s[i] == '\r';
        }
    }
    return n;
}

// Equal names; most differ in their first byte, which is tested before the rest.
inline bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    return a[0] == b[0] && (a.size() == 1 || std::memcmp(a.data() + 1, b.data() + 1, a.size() - 1) == 0);
}

// One attribute as lexed: its name and raw value.
struct RawAttr {
    std::string_view name;
    std::size_t colon = std::string_view::npos;  // within `name`
    std::string_view raw;
    bool special = false;  // `raw` may hold a byte that decoding changes
};

// A namespace declaration: "xmlns" (the default namespace) or "xmlns:" and its prefix.
bool is_declaration(std::string_view name, std::string_view& prefix) {
    if (name.size() < 5 || name.substr(0, 5) != "xmlns") return false;
    if (name.size() == 5) {
        prefix = {};
        return true;
    }
    if (name[5] != ':' || name.size() == 6) return false;
    prefix = name.substr(6);
    return true;
}

// Lexes the next attribute of a start tag from `i`; false at the tag's end, with `i` past it
// and `self_closing` set when the tag closed itself.
[[gnu::always_inline]] inline bool next_attr(std::string_view text, std::size_t& i, RawAttr& a, bool& self_closing) {
    const std::size_t n = text.size();
    const char* s = text.data();
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n) return false;
    if (s[i] == '/') {
        self_closing = true;
        // Skip the byte after "/" (normally ">"), or the whole character it starts.
        i += 1;
        if (i < n) i += utf8::decode(text, i).length;
        return false;
    }
    if (s[i] == '>') {
        ++i;
        return false;
    }
    const std::size_t name_start = i;
    i = scan_name(s, i, n, a.colon);
    if (a.colon != std::string_view::npos) a.colon -= name_start;
    a.name = text.substr(name_start, i - name_start);
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i < n && s[i] == '=') ++i;
    while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
    if (i >= n) {
        a.raw = {};
        a.special = false;
        return true;
    }
    // Whatever stands here delimits the value; a multi-byte character delimits as a whole, so
    // a value never splits a character.
    const std::size_t dlen = utf8::decode(text, i).length;
    const std::string_view delim = text.substr(i, dlen);
    const std::size_t vstart = i + dlen;
    std::size_t close;
    a.special = false;
    if (dlen == 1) {
        close = scan_to<Form::Attribute>(s, vstart, n, delim[0], a.special);
        if (close == n) close = std::string_view::npos;
    } else {
        close = text.find(delim, vstart);
    }
    const std::size_t vend = close == std::string_view::npos ? n : close;
    a.raw = text.substr(vstart, vend - vstart);
    if (dlen != 1) a.special = has_special(a.raw, Form::Attribute);
    i = close == std::string_view::npos ? n : close + dlen;
    return true;
}

// The decoded value of an attribute.
void set_value(Text& t, const RawAttr& a, Purse& purse) { set_text(t, a.raw, a.special, Form::Attribute, purse); }

}  // namespace

Ns namespace_of(std::string_view uri) {
    if (uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" || uri == "http://purl.oclc.org/ooxml/spreadsheetml/main") {
        return Ns::Main;
    }
    if (uri == "http://schemas.openxmlformats.org/officeDocument/2006/relationships" ||
        uri == "http://purl.oclc.org/ooxml/officeDocument/relationships") {
        return Ns::Relationships;
    }
    if (uri == "http://schemas.openxmlformats.org/package/2006/relationships") return Ns::Package;
    return Ns::Other;
}

std::optional<std::string_view> Tag::attr(std::string_view want, Ns ns) const {
    for (std::size_t i = 0; i < attrs.inline_count; ++i) {
        const Attr& a = attrs.inline_attrs[i];
        if (a.ns == ns && same(a.local, want)) return a.value.str();
    }
    for (const Attr& a : attrs.overflow) {
        if (a.ns == ns && same(a.local, want)) return a.value.str();
    }
    return std::nullopt;
}

Ns Reader::resolve(std::string_view prefix) {
    if (cached_ && same(prefix, cached_prefix_)) return cached_ns_;
    Ns ns = Ns::Other;
    if (!slots_.empty()) {
        const auto it = slots_.find(prefix);
        if (it != slots_.end()) ns = bindings_[it->second].ns;
    }
    cached_prefix_ = prefix;
    cached_ns_ = ns;
    cached_ = true;
    return ns;
}

Reader::Reader(std::string_view t, std::span<const AttrName> keep, Ns vocabulary, std::uint64_t* budget)
    : text(t), keep_(keep.first(std::min(keep.size(), kMaxKept))), keep_all_(false), vocabulary_(vocabulary), purse_(budget) {
    for (std::size_t k = 0; k < keep_.size(); ++k) {
        if (!keep_[k].local.empty()) keep_first_[static_cast<unsigned char>(keep_[k].local[0])] |= static_cast<std::uint8_t>(1u << k);
    }
}

Ns Reader::prefix_ns(std::string_view prefix) { return prefix.empty() ? Ns::Other : resolve(prefix); }

Ns Reader::attr_ns(std::string_view prefix) {
    const Ns ns = prefix_ns(prefix);
    // "r:id" has always been read as the relationship id in parts that leave "r" undeclared
    // or bind it to a namespace of no meaning here; it still is.
    return ns == Ns::Other && prefix == "r" ? Ns::Relationships : ns;
}

Ns Reader::ns_of(std::string_view uri) const {
    const Ns ns = namespace_of(uri);
    return ns == Ns::Other && aliased_ && uri == alias_ ? vocabulary_ : ns;
}

void Reader::declare(std::string_view prefix, Ns ns, std::size_t level) {
    const auto depth = static_cast<std::uint32_t>(level);
    Binding* b = &default_;
    std::uint32_t slot = kDefaultSlot;
    if (!prefix.empty()) {
        // Paid for as a new prefix before it is looked up; a known one gives it back.
        constexpr std::uint64_t slot_cost = sizeof(std::pair<const std::string_view, std::uint32_t>) + kNodeCost;
        purse_.pay(slot_cost);
        purse_.room(bindings_, 1);
        const auto [it, added] = slots_.try_emplace(prefix, static_cast<std::uint32_t>(bindings_.size()));
        if (added) {
            bindings_.push_back(Binding{Ns::Other, 0});
        } else {
            purse_.give_back(slot_cost);
        }
        slot = it->second;
        b = &bindings_[slot];
    }
    if (b->ns == ns) return;
    cached_ = false;
    if (b->depth == depth) {
        // Declared twice in one tag: the later declaration counts.
        b->ns = ns;
        return;
    }
    purse_.room(undo_, 1);
    undo_.push_back(Undo{slot, depth, *b});
    scope_depth_ = depth;
    *b = Binding{ns, depth};
}

void Reader::leave_scopes() {
    while (!undo_.empty() && undo_.back().depth > depth_) {
        const Undo& u = undo_.back();
        (u.slot == kDefaultSlot ? default_ : bindings_[u.slot]) = u.before;
        undo_.pop_back();
        cached_ = false;
    }
    scope_depth_ = undo_.empty() ? 0 : undo_.back().depth;
}

bool Reader::changes_scope(std::string_view prefix, std::string_view raw, bool special) {
    set_text(scratch_, raw, special, Form::Attribute, purse_);
    return (prefix.empty() ? default_.ns : resolve(prefix)) != ns_of(scratch_.str());
}

void Reader::declare_all(std::size_t i, std::size_t level) {
    RawAttr d;
    bool ignored = false;
    std::string_view prefix;
    while (next_attr(text, i, d, ignored)) {
        if (!is_declaration(d.name, prefix)) continue;
        set_value(scratch_, d, purse_);
        declare(prefix, ns_of(scratch_.str()), level);
    }
}

void Reader::take_vocabulary(std::size_t i, std::string_view root_prefix) {
    // The root's own declaration, the last one when it has several, names the part's vocabulary.
    RawAttr d;
    bool ignored = false;
    std::string_view prefix;
    bool found = false;
    while (next_attr(text, i, d, ignored)) {
        if (!is_declaration(d.name, prefix) || prefix != root_prefix) continue;
        set_value(scratch_, d, purse_);
        found = true;
    }
    if (!found || namespace_of(scratch_.str()) != Ns::Other) return;
    purse_.pay(text_cost(scratch_.str().size()));
    alias_ = scratch_.str();
    aliased_ = true;
}

[[gnu::always_inline]] inline void Reader::read_tag(Tag& tag) {
    tag.attrs.clear();
    tag.slots.fill(0);
    tag.self_closing = false;
    const std::size_t n = text.size();
    const char* s = text.data();
    const std::size_t start = pos + 1;
    std::size_t colon;
    std::size_t i = scan_name(s, start, n, colon);
    // Built in locals first: storing a view and reading it straight back stalls.
    const std::string_view name = text.substr(start, i - start);
    tag.name = name;
    tag.local = colon == std::string_view::npos ? name : text.substr(colon + 1, i - colon - 1);

    if (!root_seen_) [[unlikely]] {
        root_seen_ = true;
        if (vocabulary_ != Ns::Other) take_vocabulary(i, colon == std::string_view::npos ? std::string_view() : text.substr(start, colon - start));
    }

    // The tag's own declarations are in scope for its name and all its attributes, wherever
    // they stand in it. A tag whose declarations change the scope is therefore read again
    // from its first attribute once they are all in place; every tag is read at most three
    // times, so the work stays linear.
    const std::size_t level = depth_ + 1;
    const std::size_t first = i;
    bool declared = false;
    RawAttr a;
    std::string_view prefix;
    while (next_attr(text, i, a, tag.self_closing)) {
        if (a.name.size() >= 5 && a.name[0] == 'x' && is_declaration(a.name, prefix)) {
            if (!declared && changes_scope(prefix, a.raw, a.special)) {
                declare_all(first, level);
                declared = true;
                tag.attrs.clear();
                tag.slots.fill(0);
                tag.self_closing = false;
                i = first;
                continue;
            }
            if (!keep_all_) continue;
        }
        const bool prefixed = a.colon != std::string_view::npos;
        const std::string_view local = prefixed ? a.name.substr(a.colon + 1) : a.name;
        Ns ns = Ns::Undeclared;
        if (keep_all_) {
            if (prefixed) ns = attr_ns(a.name.substr(0, a.colon));
        } else {
            // The first attribute of each wanted name counts.
            bool wanted = false;
            bool resolved = !prefixed;
            const unsigned candidates = local.empty() ? 0u : keep_first_[static_cast<unsigned char>(local[0])];
            for (unsigned m = candidates; m != 0; m &= m - 1) {
                const auto k = static_cast<std::size_t>(__builtin_ctz(m));
                if (!same(keep_[k].local, local)) continue;
                if (!resolved) ns = attr_ns(a.name.substr(0, a.colon));
                resolved = true;
                if (keep_[k].ns != ns) continue;
                if (tag.slots[k] == 0) {
                    wanted = true;
                    tag.slots[k] = static_cast<std::uint8_t>(tag.attrs.size() + 1);
                }
                break;
            }
            if (!wanted) continue;
        }
        Attr& kept = tag.attrs.push();
        kept.name = a.name;
        kept.local = local;
        kept.ns = ns;
        set_value(kept.value, a, purse_);
    }
    pos = std::min(i, n);
    tag.ns = colon == std::string_view::npos ? default_.ns : prefix_ns(name.substr(0, colon - start));
    if (!tag.self_closing) depth_ = level;
}

bool Reader::read(Event& ev) {
    if (scope_depth_ > depth_) leave_scopes();
    const std::size_t n = text.size();
    const char* s = text.data();
    for (;;) {
        if (pos >= n) return false;
        if (s[pos] != '<') {
            bool special = false;
            const std::size_t stop = scan_to<Form::Text>(s, pos, n, '<', special);
            ev.kind = Event::Kind::Text;
            set_text(ev.text, text.substr(pos, stop - pos), special, Form::Text, purse_);
            pos = stop;
            return true;
        }
        if (pos + 1 == n) {
            pos = n;
            ev.kind = Event::Kind::Tag;
            ev.tag.attrs.clear();
            ev.tag.name = {};
            ev.tag.local = {};
            ev.tag.ns = default_.ns;
            ev.tag.self_closing = false;
            return true;
        }
        const char next = s[pos + 1];
        if (next == '!' || next == '?') {
            const std::string_view rest = text.substr(pos);
            if (rest.starts_with("<![CDATA[")) {
                // Character data taken as written, up to "]]>" (or the end of the text).
                const std::size_t start = pos + 9;
                const std::size_t close = text.find("]]>", start);
                const std::size_t stop = close == std::string_view::npos ? n : close;
                const std::string_view raw = text.substr(start, stop - start);
                ev.kind = Event::Kind::Text;
                set_text(ev.text, raw, std::memchr(raw.data(), '\r', raw.size()) != nullptr, Form::Cdata, purse_);
                pos = close == std::string_view::npos ? n : close + 3;
                return true;
            }
            if (rest.starts_with("<!--")) {
                const std::size_t close = text.find("-->", pos + 4);
                if (close == std::string_view::npos) {
                    pos = n;
                    return false;
                }
                pos = close + 3;
                continue;
            }
            const void* gt = std::memchr(s + pos, '>', n - pos);
            if (gt == nullptr) {
                pos = n;
                return false;
            }
            pos = static_cast<std::size_t>(static_cast<const char*>(gt) - s) + 1;
            continue;
        }
        if (next == '/') {
            const std::size_t start = pos + 2;
            const void* gt = std::memchr(s + start, '>', n - start);
            std::string_view name;
            if (gt == nullptr) {
                name = text.substr(start);
                pos = n;
            } else {
                const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(gt) - s);
                name = text.substr(start, close - start);
                pos = close + 1;
            }
            ev.kind = Event::Kind::End;
            ev.end = name;
            std::size_t colon = 0;
            while (colon < name.size() && name[colon] != ':') ++colon;
            if (colon == name.size()) {
                ev.end_local = name;
                ev.end_ns = default_.ns;
            } else {
                ev.end_local = name.substr(colon + 1);
                ev.end_ns = prefix_ns(name.substr(0, colon));
            }
            // The element's own declarations end with it, once this event has been handled.
            if (depth_ > 0) --depth_;
            return true;
        }
        ev.kind = Event::Kind::Tag;
        read_tag(ev.tag);
        return true;
    }
}

}  // namespace brelvo_core::parse::xml
