#include "brelvo_core/parse/xml.hpp"

#include <algorithm>
#include <cstring>

namespace brelvo_core::parse::xml {

namespace {

constexpr bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Bytes that end a name: white space, "/", "=" and ">".
struct NameStops {
    bool stop[256] = {};
    constexpr NameStops() {
        for (unsigned char c : {' ', '\t', '\n', '\r', '\f', '/', '=', '>'}) stop[c] = true;
    }
};
constexpr NameStops NAME_STOPS;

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
constexpr RefChars REF_CHARS;

// Length of the UTF-8 character that starts with `lead` (1 for ASCII and stray bytes).
std::size_t char_len(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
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
        const int d = base == 16 ? hex_value(body[i]) : (body[i] >= '0' && body[i] <= '9' ? body[i] - '0' : -1);
        if (d < 0) return std::nullopt;
        v = v * base + static_cast<unsigned>(d);
        if (v > 0xFFFFFFFFull) return std::nullopt;
    }
    if (v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return std::nullopt;
    return static_cast<std::uint32_t>(v);
}

// `raw` as decoded text; `has_amp` tells whether it holds "&" at all.
void set_text(Text& t, std::string_view raw, bool has_amp) {
    if (!has_amp) {
        t.slice = raw;
        t.is_owned = false;
    } else {
        t.owned.clear();
        unescape_into(t.owned, raw);
        t.is_owned = true;
    }
}

void set_text(Text& t, std::string_view raw) { set_text(t, raw, std::memchr(raw.data(), '&', raw.size()) != nullptr); }

// The position of the next `stop` byte at or after `i` (or `n`), noting whether an "&" came
// before it. Eight bytes at a time: sheet parts are mostly short values and texts.
inline std::size_t scan_to(const char* s, std::size_t i, std::size_t n, char stop, bool& amp) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t highs = 0x8080808080808080ull;
    const std::uint64_t stops = ones * static_cast<unsigned char>(stop);
    constexpr std::uint64_t amps = ones * static_cast<unsigned char>('&');
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        const std::uint64_t xs = w ^ stops;
        const std::uint64_t xa = w ^ amps;
        // The lowest flagged byte of each mask is exactly the first match in the word.
        const std::uint64_t zs = (xs - ones) & ~xs & highs;
        const std::uint64_t za = (xa - ones) & ~xa & highs;
        if (zs != 0) {
            const unsigned k = static_cast<unsigned>(__builtin_ctzll(zs));
            if (za != 0 && static_cast<unsigned>(__builtin_ctzll(za)) < k) amp = true;
            return i + k / 8;
        }
        if (za != 0) amp = true;
        i += 8;
    }
    for (; i < n; ++i) {
        if (s[i] == stop) return i;
        amp |= s[i] == '&';
    }
    return n;
}

}  // namespace

void unescape_into(std::string& out, std::string_view s) {
    out.reserve(out.size() + s.size());
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        const void* amp = std::memchr(s.data() + i, '&', n - i);
        if (amp == nullptr) {
            out.append(s.data() + i, n - i);
            return;
        }
        const std::size_t a = static_cast<std::size_t>(static_cast<const char*>(amp) - s.data());
        out.append(s.data() + i, a - i);
        // A recognised body holds only letters, digits, "#" and "+", so the scan for its ";"
        // stops at the first other byte; no "&" is ever scanned twice.
        std::size_t j = a + 1;
        while (j < n && REF_CHARS.ok[static_cast<unsigned char>(s[j])]) ++j;
        if (j < n && s[j] == ';') {
            if (auto cp = reference(s.substr(a + 1, j - a - 1))) {
                push_utf8(out, *cp);
                i = j + 1;
                continue;
            }
        }
        out += '&';
        i = a + 1;
    }
}

Text unescape(std::string_view raw) {
    Text t;
    set_text(t, raw);
    return t;
}

Attr& Attrs::push() {
    if (inline_count < inline_attrs.size()) {
        Attr& a = inline_attrs[inline_count++];
        a.name = {};
        a.value.is_owned = false;
        a.value.slice = {};
        return a;
    }
    return overflow.emplace_back();
}

void Attrs::clear() {
    inline_count = 0;
    overflow.clear();
}

std::optional<std::string_view> Tag::attr(std::string_view want) const {
    for (std::size_t i = 0; i < attrs.inline_count; ++i) {
        if (attrs.inline_attrs[i].name == want) return attrs.inline_attrs[i].value.str();
    }
    for (const Attr& a : attrs.overflow) {
        if (a.name == want) return a.value.str();
    }
    return std::nullopt;
}

bool Reader::read(Event& ev) {
    const std::size_t n = text.size();
    const char* s = text.data();
    for (;;) {
        if (pos >= n) return false;
        if (s[pos] != '<') {
            bool amp = false;
            const std::size_t stop = scan_to(s, pos, n, '<', amp);
            ev.kind = Event::Kind::Text;
            set_text(ev.text, text.substr(pos, stop - pos), amp);
            pos = stop;
            return true;
        }
        if (pos + 1 == n) {
            pos = n;
            ev.kind = Event::Kind::Tag;
            ev.tag.attrs.clear();
            ev.tag.name = {};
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
                ev.kind = Event::Kind::Text;
                ev.text.is_owned = false;
                ev.text.slice = text.substr(start, stop - start);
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
            ev.kind = Event::Kind::End;
            if (gt == nullptr) {
                ev.end = text.substr(start);
                pos = n;
            } else {
                const std::size_t close = static_cast<std::size_t>(static_cast<const char*>(gt) - s);
                ev.end = text.substr(start, close - start);
                pos = close + 1;
            }
            return true;
        }

        // A start tag.
        ev.kind = Event::Kind::Tag;
        Tag& tag = ev.tag;
        tag.attrs.clear();
        tag.self_closing = false;
        std::size_t i = pos + 1;
        while (i < n && !NAME_STOPS.stop[static_cast<unsigned char>(s[i])]) ++i;
        tag.name = text.substr(pos + 1, i - pos - 1);
        if (i >= n) {
            pos = n;
            return true;
        }
        for (;;) {
            while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
            if (i >= n) break;
            if (s[i] == '/') {
                tag.self_closing = true;
                // Skip the byte after "/" (normally ">"), or the whole character it starts.
                i += 1;
                if (i < n) i += char_len(static_cast<unsigned char>(s[i]));
                break;
            }
            if (s[i] == '>') {
                ++i;
                break;
            }
            const std::size_t name_start = i;
            while (i < n && !NAME_STOPS.stop[static_cast<unsigned char>(s[i])]) ++i;
            Attr& attr = tag.attrs.push();
            attr.name = text.substr(name_start, i - name_start);
            while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
            if (i < n && s[i] == '=') ++i;
            while (i < n && is_space(static_cast<unsigned char>(s[i]))) ++i;
            if (i >= n) break;
            // Whatever stands here delimits the value; a multi-byte character delimits as a
            // whole, so a value never splits a character.
            const std::size_t dlen = std::min(char_len(static_cast<unsigned char>(s[i])), n - i);
            const std::string_view delim = text.substr(i, dlen);
            const std::size_t vstart = i + dlen;
            std::size_t close;
            bool amp = false;
            if (dlen == 1) {
                close = scan_to(s, vstart, n, delim[0], amp);
                if (close == n) close = std::string_view::npos;
            } else {
                close = text.find(delim, vstart);
                const std::size_t e = close == std::string_view::npos ? n : close;
                amp = std::memchr(s + vstart, '&', e - vstart) != nullptr;
            }
            const std::size_t vend = close == std::string_view::npos ? n : close;
            set_text(attr.value, text.substr(vstart, vend - vstart), amp);
            i = close == std::string_view::npos ? n : close + dlen;
            if (i >= n) break;
        }
        pos = i >= n ? n : i;
        return true;
    }
}

}  // namespace brelvo_core::parse::xml
