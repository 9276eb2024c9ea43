// The JSON text reader: walks RFC 8259 text byte by byte in one pass, reads literals,
// strings and numbers, keeps the nesting budget, owns the separator syntax of arrays and
// objects, and gives every fault its line and column. The decoders drive it and decide what
// is read next.
//
// Every reading step takes a policy (decode_error.hpp): Strict keeps the fault it meets,
// GiveUp only fails. Steps return false (or -1) at a fault.
//
// Positions: line counts from 1 and only LF ends a line; the column counts bytes. A fault is
// placed at a byte (the column of that byte), at the end of the text, or after what has been
// read so far.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "brelvo_core/json/decode_error.hpp"
#include "brelvo_core/json/value.hpp"

namespace brelvo_core {

// A number token and its class: integers that fit are kept exactly (UInt from 0 up, Int
// below 0); "-0", numbers with a fraction or an exponent and integers beyond 64 bits are Float.
struct JsonNumber {
    enum class Kind : std::uint8_t { UInt, Int, Float };
    Kind kind = Kind::UInt;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;

    // The nearest double (ties to even) for integers, the value itself for floats.
    double to_f64() const;
    // "integer `5`", "integer `-1`", "floating point `1.5`".
    std::string describe() const;
};

// The most arrays and objects open at once, on every road that reads nested values (JSON
// text, Python objects), and the fault of opening one more.
inline constexpr int kMaxNesting = 127;
inline constexpr std::string_view kNestingFault = "recursion limit exceeded";

struct JsonReader {
    // One level more than may be open: opening the container that would take the last fails.
    static constexpr int kDepthBudget = kMaxNesting + 1;

    std::string_view text;
    std::size_t pos = 0;       // bytes read so far
    int depth = kDepthBudget;  // remaining nesting budget
    std::string scratch;       // decoded text of strings holding escapes

    explicit JsonReader(std::string_view t, int budget = kDepthBudget) : text(t), depth(budget) {}

    bool at_end() const { return pos >= text.size(); }
    // The byte at the read position, or -1 at the end.
    int peek() const { return pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1; }
    // Skips space, tab, LF and CR, then peek().
    [[gnu::always_inline]] int skip_ws() {
        // Most tokens follow their separator directly.
        if (pos < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[pos]);
            if (c > ' ') return c;
            // Or one space after it, as most writers put after their commas and colons.
            if (c == ' ' && pos + 1 < text.size()) {
                const unsigned char next = static_cast<unsigned char>(text[pos + 1]);
                if (next > ' ') {
                    ++pos;
                    return next;
                }
            }
        }
        return skip_ws_run();
    }
    int skip_ws_run();
    void bump() { ++pos; }

    // ---- Faults and positions ----
    // A syntax fault placed at the byte at the read position.
    DecodeError error_at_byte(std::string_view message) const;
    // A fault placed at the end of the text (the "EOF while parsing ..." texts).
    DecodeError error_at_end(std::string_view message) const;
    // A fault placed after what has been read.
    DecodeError error_after(std::string_view message, DecodeCategory category) const;
    // Gives a fault that has no position yet the position after what has been read; a fault
    // that has one keeps it.
    DecodeError placed(DecodeError e) const;
    // Line and column after the first `count` bytes of the text.
    void position_of(std::size_t count, std::uint64_t& line, std::uint64_t& column) const;

    template <class P>
    bool fail_at_byte(P& p, std::string_view message) const {
        return fail(p, [&] { return error_at_byte(message); });
    }
    template <class P>
    bool fail_at_end(P& p, std::string_view message) const {
        return fail(p, [&] { return error_at_end(message); });
    }

    // ---- Tokens: each expects the read position at the token's first byte ----
    template <class P>
    bool read_null(P& p) {  // at 'n'
        return read_literal("null") || literal_fault(p, "null");
    }
    template <class P>
    bool read_bool(P& p, bool& out) {  // at 't' or 'f'
        out = text[pos] == 't';
        return read_literal(out ? "true" : "false") || literal_fault(p, out ? "true" : "false");
    }
    // At '"'. The text is a view into the input when the string holds no escape, else into
    // `scratch`; either is valid until the next string is read.
    template <class P>
    bool read_string(P& p, std::string_view& out) {
        const std::size_t start = pos + 1;
        const std::size_t end = plain_run_end(start);
        if (end < text.size() && text[end] == '"') {
            out = text.substr(start, end - start);
            pos = end + 1;
            return true;
        }
        pos = end;
        return read_string_rest(p, start, out);
    }
    template <class P>
    bool read_number(P& p, JsonNumber& out) {  // at '-' or a digit
        return read_short_number(out) || read_number_rest(p, out);
    }

    // ---- Containers ----
    // At '[' or '{': takes one level of the budget (kNestingFault at the bracket when none is
    // left) and reads the bracket.
    template <class P>
    bool enter(P& p) {
        if (--depth <= 0) return fail_at_byte(p, kNestingFault);
        ++pos;
        return true;
    }
    // Gives the level back once the container has been read to its end.
    void leave() { ++depth; }
    // Reads the closing bracket at hand and gives its level back.
    void close() {
        ++pos;
        leave();
    }

    // The one separator step of every array and object, before each of its items: 1 when an
    // item follows (the reader at it, whitespace skipped), 0 at the closing `close` (left
    // unread), -1 at a fault. `first` is set before the first item.
    template <class P>
    int next_item(P& p, char close, bool first) {
        const bool list = close == ']';
        int c = skip_ws();
        if (c < 0) return fail_at_end(p, list ? "EOF while parsing a list" : "EOF while parsing an object"), -1;
        if (c == close) return 0;
        if (!first) {
            if (c != ',') return fail_at_byte(p, list ? "expected `,` or `]`" : "expected `,` or `}`"), -1;
            ++pos;
            c = skip_ws();
            if (c < 0) return fail_at_end(p, "EOF while parsing a value"), -1;
            if (c == close) return fail_at_byte(p, "trailing comma"), -1;
        }
        return 1;
    }
    // next_item of an object, with the key's opening quote at hand when a member follows.
    template <class P>
    int next_member(P& p, bool first) {
        const int more = next_item(p, '}', first);
        if (more > 0 && text[pos] != '"') return fail_at_byte(p, "key must be a string"), -1;
        return more;
    }
    // The colon after a member's key.
    template <class P>
    bool colon(P& p) {
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            return true;
        }
        const int c = skip_ws_run();
        if (c < 0) return fail_at_end(p, "EOF while parsing an object");
        if (c != ':') return fail_at_byte(p, "expected `:`");
        ++pos;
        return true;
    }

    // ---- Data faults ----
    // The value at hand is of the wrong kind: a string, number or literal is read whole and
    // the fault `make(description)` is placed after it; an array or object is not entered
    // (the fault is placed before its bracket); a byte that starts no value gives "expected
    // value", the end of the text "EOF while parsing a value"; a syntax fault met while
    // reading the token wins.
    template <class Make>
    DecodeError refuse(Make&& make);
    // refuse with "invalid type: {}, expected {}".
    DecodeError invalid_type(std::string_view expected);
    // The closing check that only serves to place a data fault that has no position yet: skips
    // whitespace and reads the closing bracket when it is the next byte; in a list also a comma
    // and the whitespace after it.
    void settle(char close, bool list);

    // After the document: whitespace, then "trailing characters" at any byte left.
    template <class P>
    bool finish(P& p) {
        if (skip_ws() >= 0) return fail_at_byte(p, "trailing characters");
        return true;
    }

    // The position of the first byte at or after `from` that ends a plain run of string
    // text (a quote, a backslash or a control byte), or the text's size.
    std::size_t plain_run_end(std::size_t from) const {
        const char* data = text.data();
        const std::size_t size = text.size();
        std::size_t i = from;
        if constexpr (std::endian::native == std::endian::little) {
            // Eight bytes at a time: a byte is flagged when it is '"', '\\' or below 0x20.
            // The lowest flagged byte is always a true one (a false flag can only stand
            // above a true one), so the trailing zero bits find the first stop exactly.
            constexpr std::uint64_t ones = 0x0101010101010101ull;
            constexpr std::uint64_t highs = 0x8080808080808080ull;
            for (; i + 8 <= size; i += 8) {
                std::uint64_t w;
                std::memcpy(&w, data + i, 8);
                const std::uint64_t quote = w ^ (ones * '"');
                const std::uint64_t backslash = w ^ (ones * '\\');
                const std::uint64_t stops =
                    ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | ((w - ones * 0x20) & ~w);
                if (const std::uint64_t flagged = stops & highs)
                    return i + static_cast<std::size_t>(std::countr_zero(flagged) / 8);
            }
        }
        for (; i < size; ++i) {
            const unsigned char b = static_cast<unsigned char>(data[i]);
            if (b == '"' || b == '\\' || b < 0x20) return i;
        }
        return size;
    }

private:
    bool read_literal(std::string_view word) {
        if (text.size() - pos < word.size() || text.compare(pos, word.size(), word) != 0) return false;
        pos += word.size();
        return true;
    }
    // A literal that is not whole: the end of the text or the first byte that differs.
    template <class P>
    bool literal_fault(P& p, std::string_view word);
    // The rest of a string whose plain run ended at `pos` (at an escape, a control byte or
    // the end of the text).
    template <class P>
    bool read_string_rest(P& p, std::size_t start, std::string_view& out);
    // A number token of the common short forms (an integer of up to 19 digits, a decimal
    // fraction without exponent that converts exactly); false, with the position kept, for
    // every other token.
    bool read_short_number(JsonNumber& out);
    // Every other number token, from its first byte.
    template <class P>
    bool read_number_rest(P& p, JsonNumber& out);
};

template <class Make>
DecodeError JsonReader::refuse(Make&& make) {
    Strict p;
    bool read = true;
    std::string description;
    switch (skip_ws()) {
        case -1: return error_at_end("EOF while parsing a value");
        case 'n':
            read = read_null(p);
            description = unexpected::null();
            break;
        case 't':
        case 'f': {
            bool b = false;
            read = read_bool(p, b);
            description = unexpected::boolean(b);
            break;
        }
        case '"': {
            std::string_view s;
            read = read_string(p, s);
            if (read) description = unexpected::string(s);
            break;
        }
        case '[': description = unexpected::sequence(); break;
        case '{': description = unexpected::map(); break;
        default: {
            const int c = peek();
            if (c != '-' && (c < '0' || c > '9')) return error_at_byte("expected value");
            JsonNumber n;
            read = read_number(p, n);
            if (read) description = n.describe();
        }
    }
    if (!read) return std::move(p.fault);
    return placed(make(std::string_view(description)));
}

// One JSON value (whitespace before it allowed) read into a tree with the reader's checks only
// (syntax, number range, nesting budget), the reader left after it. A key repeated in an
// object keeps both its members. Iterative, so its depth is bounded by the budget alone.
template <class P>
bool read_value(JsonReader& reader, P& p, JsonValue& out);

// A whole text holding one JSON value (whitespace around it allowed, "trailing characters"
// after it) as a JsonValue tree, with the reader's faults and positions. A key repeated in
// one object keeps its first place and its last value.
Decoded<JsonValue> parse_json_value(std::string_view text);

}  // namespace brelvo_core
