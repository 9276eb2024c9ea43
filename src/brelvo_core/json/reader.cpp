/*
 * Turns JSON text into number tokens, decoded strings and a value tree, and places each fault it
 * composes by line and column. The short paths run first; a token they decline is taken up again
 * by the `_rest` and `literal_fault` routines, which know the full grammar and compose the exact
 * fault. All steps share the read position `pos`, and strings with escapes also share `scratch`,
 * so a decoded string must be used or copied before the next one is read. `read_value` drives
 * these steps with its own stack of open containers, and `parse_json_value` adds the check for
 * trailing text and the merging of repeated keys.
 */
#include "brelvo_core/json/reader.hpp"

#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace brelvo_core {

namespace {

// Takes an int so that the -1 of peek() at the end of the text simply counts as no digit; the
// digit loops below need no end check of their own.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";

}  // namespace

// An integer beyond 2^53 may lose its low bits here: 9007199254740993 becomes 9007199254740992.
double JsonNumber::to_f64() const {
    switch (kind) {
        case Kind::UInt: return static_cast<double>(u);
        case Kind::Int: return static_cast<double>(i);
        case Kind::Float: return f;
    }
    return f;
}

std::string JsonNumber::describe() const {
    switch (kind) {
        case Kind::UInt: return unexpected::unsigned_int(u);
        case Kind::Int: return unexpected::signed_int(i);
        case Kind::Float: return unexpected::floating(f);
    }
    return unexpected::floating(f);
}

// The slow half of skip_ws(), also called directly by colon(). A byte that is not one of the four
// whitespace characters, even another control byte, is left unread for the caller to judge.
int JsonReader::skip_ws_run() {
    while (pos < text.size()) {
        char c = text[pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++pos;
    }
    return peek();
}

// Rescans the text from its start, so the reading steps carry no line counter. After the first 4
// bytes of "[\n1x", one LF at index 1 sets `line` to 2 and `line_start` to 2, so the column is 2,
// that of the 'x'. A count past the end is cut to the text's size.
void JsonReader::position_of(std::size_t count, std::uint64_t& line, std::uint64_t& column) const {
    if (count > text.size()) count = text.size();
    line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    column = count - line_start;
}

namespace {

DecodeError fault_at(const JsonReader& r, std::size_t count, std::string_view message, DecodeCategory category) {
    std::uint64_t line = 0, column = 0;
    r.position_of(count, line, column);
    return syntax_fault(message, category, line, column);
}

}  // namespace

DecodeError JsonReader::error_at_byte(std::string_view message) const {
    // The + 1 counts the offending byte itself as read, which gives its column from 1: a bad byte
    // at pos 0 stands at column 1.
    return fault_at(*this, pos + 1, message, DecodeCategory::Syntax);
}

DecodeError JsonReader::error_at_end(std::string_view message) const {
    // Uses the text's size rather than `pos`, since a step may notice the missing bytes before it
    // has walked up to the end, as read_hex4 does.
    return fault_at(*this, text.size(), message, DecodeCategory::EndOfInput);
}

DecodeError JsonReader::error_after(std::string_view message, DecodeCategory category) const {
    return fault_at(*this, pos, message, category);
}

DecodeError JsonReader::placed(DecodeError e) const {
    // position_of counts lines from 1, so a line of 0 can only mean that no position was given
    // yet.
    if (e.line == 0) position_of(pos, e.line, e.column);
    return e;
}

// Runs after read_literal has failed with the position kept at the first byte, which the caller
// has already matched, so comparing starts at k = 1. "nulx" fails at the 'x', column 4; "nul" runs
// out of text and gives the end-of-input fault.
template <class P>
bool JsonReader::literal_fault(P& p, std::string_view word) {
    for (std::size_t k = 1; k < word.size(); ++k) {
        ++pos;
        if (at_end()) return fail_at_end(p, kEofValue);
        if (text[pos] != word[k]) return fail_at_byte(p, "expected ident");
    }
    return fail_at_byte(p, "expected ident");  // not reached: a whole literal is read before
}

template <class P>
bool JsonReader::read_string_rest(P& p, std::size_t start, std::string_view& out) {
    if (at_end()) return fail_at_end(p, kEofString);
    if (static_cast<unsigned char>(text[pos]) < 0x20)
        return fail_at_byte(p, "control character (\\u0000-\\u001F) found while parsing a string");
    // The plain run before the first stop is copied in one piece, and this also drops whatever an
    // earlier string left in `scratch`.
    scratch.assign(text.substr(start, pos - start));

    // Reads four hex digits at pos into `unit`.
    auto read_hex4 = [&](std::uint32_t& unit) {
        // `pos` never exceeds the size here, so the unsigned subtraction cannot wrap.
        if (text.size() - pos < 4) return fail_at_end(p, kEofString);
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int h = unicode::hex_value(text[pos + k]);
            // The fault is placed after all four digits, whichever of them is bad, and `pos` stays
            // before them.
            if (h < 0) return fail(p, [&] { return fault_at(*this, pos + 4, "invalid escape", DecodeCategory::Syntax); });
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        pos += 4;
        unit = v;
        return true;
    };
    auto lone_surrogate = [&] {
        return fail(p, [&] { return error_after("lone leading surrogate in hex escape", DecodeCategory::Syntax); });
    };

    for (;;) {
        if (at_end()) return fail_at_end(p, kEofString);
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b == '"') {
            ++pos;
            out = scratch;
            return true;
        }
        if (b < 0x20) return fail_at_byte(p, "control character (\\u0000-\\u001F) found while parsing a string");
        if (b != '\\') {
            // Appends everything up to the next quote, backslash or control byte at once; the byte
            // at `pos` is none of these, so the run is never empty and the loop moves on.
            const std::size_t run_end = plain_run_end(pos);
            scratch.append(text.data() + pos, run_end - pos);
            pos = run_end;
            continue;
        }
        ++pos;
        if (at_end()) return fail_at_end(p, kEofString);
        const char e = text[pos];
        switch (e) {
            case '"': scratch += '"'; ++pos; continue;
            case '\\': scratch += '\\'; ++pos; continue;
            case '/': scratch += '/'; ++pos; continue;
            case 'b': scratch += '\b'; ++pos; continue;
            case 'f': scratch += '\f'; ++pos; continue;
            case 'n': scratch += '\n'; ++pos; continue;
            case 'r': scratch += '\r'; ++pos; continue;
            case 't': scratch += '\t'; ++pos; continue;
            case 'u': break;
            default: return fail_at_byte(p, "invalid escape");
        }
        ++pos;  // the 'u'
        std::uint32_t unit = 0;
        if (!read_hex4(unit)) return false;
        // A trailing half with no leading half before it is refused here, before the pair branch,
        // which expects a leading half.
        if (unit >= 0xDC00 && unit <= 0xDFFF) return lone_surrogate();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (at_end()) return fail_at_end(p, kEofString);
            if (text[pos] != '\\') return fail_at_byte(p, "unexpected end of hex escape");
            ++pos;
            if (at_end()) return fail_at_end(p, kEofString);
            if (text[pos] != 'u') return fail_at_byte(p, "unexpected end of hex escape");
            ++pos;
            std::uint32_t trail = 0;
            if (!read_hex4(trail)) return false;
            if (trail < 0xDC00 || trail > 0xDFFF) return lone_surrogate();
            utf8::push(scratch, utf8::from_surrogates(unit, trail));
        } else {
            utf8::push(scratch, static_cast<char32_t>(unit));
        }
    }
}

// Needs a byte at `pos`, which it reads unchecked. Works on the local index `i` and writes `out`
// and `pos` only on success, so that after false read_number_rest can start again from the token's
// first byte.
bool JsonReader::read_short_number(JsonNumber& out) {
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = pos;
    const bool negative = data[i] == '-';
    if (negative) ++i;
    const std::size_t int_start = i;
    // A long run of digits may wrap this value, which is harmless for an unsigned type: the digit
    // counts are tested before it is used. Up to 19 digits always fit, as 10^19 - 1 is below 2^64.
    std::uint64_t mantissa = 0;
    while (i < size && is_digit(data[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(data[i++] - '0');
    const std::size_t int_digits = i - int_start;
    // A leading zero must stand alone; overlong or malformed tokens take the full reader.
    if (int_digits == 0 || int_digits > 19 || (data[int_start] == '0' && int_digits > 1)) return false;
    if (i == size || (data[i] != '.' && data[i] != 'e' && data[i] != 'E')) {
        if (!negative) {
            out.kind = JsonNumber::Kind::UInt;
            out.u = mantissa;
        } else {
            // "-0" and magnitudes beyond the signed range are floats.
            if (mantissa == 0 || mantissa > (std::uint64_t{1} << 63)) return false;
            out.kind = JsonNumber::Kind::Int;
            // The magnitude 2^63 has no positive int64 counterpart, so negating it would overflow;
            // it is mapped to INT64_MIN directly.
            out.i = mantissa == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mantissa);
        }
        pos = i;
        return true;
    }
    if (data[i] != '.') return false;
    ++i;
    const std::size_t frac_start = i;
    while (i < size && is_digit(data[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(data[i++] - '0');
    // The fraction's digits continue the same mantissa: 12.50 gives mantissa 1250 with 2 fraction
    // digits, that is 1250 * 10^-2. The limit of 19 therefore covers both parts together.
    const std::size_t frac_digits = i - frac_start;
    if (frac_digits == 0 || int_digits + frac_digits > 19) return false;
    if (i < size && (data[i] == 'e' || data[i] == 'E')) return false;
    double magnitude = 0.0;
    // A value that does not convert exactly is declined here and left to read_decimal in the full
    // reader.
    if (!number_text::exact_decimal(mantissa, -static_cast<std::int64_t>(frac_digits), magnitude)) return false;
    out.kind = JsonNumber::Kind::Float;
    out.f = negative ? -magnitude : magnitude;
    pos = i;
    return true;
}

// Checks the token against the number grammar while moving `pos` over it, then converts it in a
// second pass over the same bytes. The conversions below rely on that check.
template <class P>
bool JsonReader::read_number_rest(P& p, JsonNumber& out) {
    const std::size_t start = pos;
    bool negative = false;
    if (text[pos] == '-') {
        negative = true;
        ++pos;
        if (at_end()) return fail_at_end(p, kEofValue);
        if (!is_digit(peek())) return fail_at_byte(p, "invalid number");
    }
    const std::size_t int_start = pos;
    if (text[pos] == '0') {
        ++pos;
        // "01" is refused at the '1', since a leading zero must be the whole integer part.
        if (is_digit(peek())) return fail_at_byte(p, "invalid number");
    } else {
        while (is_digit(peek())) ++pos;
    }
    const std::size_t int_end = pos;
    bool is_float = false;
    // Records whether the significand has a digit other than 0; it decides whether a huge positive
    // exponent is a fault or still zero.
    bool nonzero = false;
    for (std::size_t k = int_start; k < int_end; ++k) nonzero |= text[k] != '0';
    if (peek() == '.') {
        is_float = true;
        ++pos;
        if (at_end()) return fail_at_end(p, kEofValue);
        if (!is_digit(peek())) return fail_at_byte(p, "invalid number");
        while (is_digit(peek())) {
            nonzero |= text[pos] != '0';
            ++pos;
        }
    }
    std::int64_t exponent = 0;  // its magnitude, read up to the first digit past 2147483647
    bool exponent_overflow = false;
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        ++pos;
        bool exp_negative = false;
        if (peek() == '+' || peek() == '-') {
            exp_negative = peek() == '-';
            ++pos;
        }
        if (at_end()) return fail_at_end(p, kEofValue);
        if (!is_digit(peek())) return fail_at_byte(p, "invalid number");
        while (is_digit(peek())) {
            // Once the limit is passed the digits are only skipped, so `exponent` cannot overflow
            // however long the token is. "0e99999999999" and "1e-99999999999" both end as zero.
            if (!exponent_overflow) {
                exponent = exponent * 10 + (text[pos] - '0');
                if (exponent > 2147483647) {
                    // A huge positive power of a non-zero significand cannot be a double; any
                    // other huge power gives zero of the number's sign.
                    if (!exp_negative && nonzero) {
                        // Counts the digit that passed the limit as read, so "1e99999999999" is
                        // faulted after its tenth exponent digit, at column 12, and not after the
                        // whole token.
                        ++pos;
                        return fail(p, [&] { return error_after("number out of range", DecodeCategory::Syntax); });
                    }
                    exponent_overflow = true;
                }
            }
            ++pos;
        }
    }

    if (!is_float) {
        // Exact integer when it fits in 64 bits.
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (std::size_t k = int_start; k < int_end; ++k) {
            const std::uint64_t d = static_cast<std::uint64_t>(text[k] - '0');
            // Tests before multiplying, so the sum cannot wrap. With magnitude 1844674407370955161
            // a last digit 5 still fits and gives 2^64 - 1; a 6 does not, and the number becomes a
            // Float.
            if (magnitude > (UINT64_MAX - d) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + d;
        }
        if (fits && !negative) {
            out.kind = JsonNumber::Kind::UInt;
            out.u = magnitude;
            return true;
        }
        if (fits && negative && magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
            out.kind = JsonNumber::Kind::Int;
            out.i = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
            return true;
        }
    }
    // Integers arrive here too: "-0", which needs the sign of a floating zero, and those outside
    // the 64-bit ranges.
    out.kind = JsonNumber::Kind::Float;
    if (exponent_overflow) {
        out.f = negative ? -0.0 : 0.0;
        return true;
    }
    // The token is of read_decimal's grammar; a number beyond the doubles is a fault here, one
    // too small for them a zero.
    number_text::read_decimal(text.substr(start, pos - start), out.f);
    // "1e400" passes the exponent limit above but converts to infinity, which JSON cannot express,
    // so it is refused after the token.
    if (std::isinf(out.f)) return fail(p, [&] { return error_after("number out of range", DecodeCategory::Syntax); });
    return true;
}

DecodeError JsonReader::invalid_type(std::string_view expected) {
    // The namespace is spelled out because this member's own name hides the free function of the
    // same name.
    return refuse([&](std::string_view description) { return brelvo_core::invalid_type(description, expected); });
}

// Moves only `pos`, and reports nothing: a missing bracket or comma is passed over in silence and
// `depth` is untouched. It must run before placed() to have an effect. In "[5, 6]" with the 5 just
// read, it moves `pos` from 2 to 4, and the fault lands at column 4.
void JsonReader::settle(char close, bool list) {
    const int c = skip_ws();
    if (c == static_cast<unsigned char>(close)) {
        ++pos;
    } else if (list && c == ',') {
        ++pos;
        skip_ws();
    }
}

// Alternates between reading one value into `slot` and finding the next slot. For {"a":[1]}, the
// object opens, the key gives a slot, the array opens in it, its item takes the 1, and then both
// containers close in the inner loop until `open` is empty. On a fault `out` is left partly
// filled.
template <class P>
bool read_value(JsonReader& r, P& p, JsonValue& out) {
    // The containers open around the value being read, innermost last.
    std::vector<JsonValue*> open;
    JsonValue* slot = &out;
    for (;;) {
        // Read one value into `slot`, or open a container and go on with its first item.
        switch (r.skip_ws()) {
            case -1: return r.fail_at_end(p, kEofValue);
            case 'n':
                if (!r.read_null(p)) return false;
                slot->v = JsonNull{};
                break;
            case 't':
            case 'f': {
                bool b = false;
                if (!r.read_bool(p, b)) return false;
                slot->v = b;
                break;
            }
            case '"': {
                std::string_view s;
                if (!r.read_string(p, s)) return false;
                // Must copy, because `s` may view `scratch`, which the next string with an escape
                // overwrites.
                slot->v.emplace<std::string>(s);
                break;
            }
            case '[':
            case '{': {
                const bool object = r.peek() == '{';
                if (!r.enter(p)) return false;
                if (object) slot->v.emplace<JsonObject>();
                else slot->v.emplace<JsonArray>();
                open.push_back(slot);
                // A null slot tells the step below that no value was completed, so the first item
                // must come without a comma.
                slot = nullptr;
                break;
            }
            default: {
                const int c = r.peek();
                if (c != '-' && (c < '0' || c > '9')) return r.fail_at_byte(p, "expected value");
                JsonNumber n;
                if (!r.read_number(p, n)) return false;
                switch (n.kind) {
                    case JsonNumber::Kind::UInt: slot->v = n.u; break;
                    case JsonNumber::Kind::Int: slot->v = n.i; break;
                    case JsonNumber::Kind::Float: slot->v = n.f; break;
                }
            }
        }
        // Find the next slot: the next item of the innermost open container, closing every
        // container that ends here.
        bool first = slot == nullptr;  // a container has just opened
        for (;;) {
            if (open.empty()) return true;
            JsonValue& top = *open.back();
            const int more = top.is_array() ? r.next_item(p, ']', first) : r.next_member(p, first);
            if (more < 0) return false;
            if (more > 0) {
                if (top.is_array()) {
                    // Growing the innermost container may move its finished items, but never a
                    // value on the `open` stack: those are this container and the ones around it.
                    // The pointers held there stay good.
                    slot = &top.as_array().emplace_back();
                    break;
                }
                std::string_view key;
                if (!r.read_string(p, key)) return false;
                // The member is added with its key copied before its value is read, so `slot` can
                // point straight into the tree and the value's strings may reuse `scratch`.
                JsonMember& member = top.as_object().emplace_back(std::string(key), JsonValue());
                if (!r.colon(p)) return false;
                slot = &member.second;
                break;
            }
            r.close();
            open.pop_back();
            // The container just closed was itself an item of the next one out, so that one must
            // go on with a comma or its closing bracket.
            first = false;
        }
    }
}

// The template bodies live in this source file, so other sources can link only against the
// policies instantiated here. A further policy needs its own line for read_value and for each
// member below.
template bool read_value(JsonReader&, Strict&, JsonValue&);
template bool read_value(JsonReader&, GiveUp&, JsonValue&);

template bool JsonReader::literal_fault(Strict&, std::string_view);
template bool JsonReader::literal_fault(GiveUp&, std::string_view);
template bool JsonReader::read_string_rest(Strict&, std::size_t, std::string_view&);
template bool JsonReader::read_string_rest(GiveUp&, std::size_t, std::string_view&);
template bool JsonReader::read_number_rest(Strict&, JsonNumber&);
template bool JsonReader::read_number_rest(GiveUp&, JsonNumber&);

Decoded<JsonValue> parse_json_value(std::string_view text) {
    JsonReader reader(text);
    Strict p;
    JsonValue root;
    // finish runs only after a value was read without fault, so `p.fault` holds the first fault
    // met.
    if (!read_value(reader, p, root) || !reader.finish(p)) return std::unexpected(std::move(p.fault));
    // Each object keeps one member per key, through the whole tree.
    std::vector<JsonValue*> work{&root};
    // Walks the finished tree with a stack of its own instead of recursion. The order of `work`
    // does not matter, as each object is merged independently.
    while (!work.empty()) {
        JsonValue* node = work.back();
        work.pop_back();
        if (node->is_array()) {
            for (JsonValue& item : node->as_array()) work.push_back(&item);
        } else if (node->is_object()) {
            // Must come before the members' addresses are taken: merging changes the member list,
            // and pointers into it from before could dangle. Values dropped by the merge are then
            // never visited.
            merge_repeated_keys(node->as_object());
            for (JsonMember& member : node->as_object()) work.push_back(&member.second);
        }
    }
    return root;
}

}  // namespace brelvo_core
