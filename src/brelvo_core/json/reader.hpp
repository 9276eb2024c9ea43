// The JSON text reader: walks RFC 8259 text byte by byte in one pass, reads literals,
// strings and numbers, keeps the nesting budget and gives every fault its line and column.
// The decoders drive it and decide what is read next; it builds no tree.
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
#include <utility>

#include "brelvo_core/buffered.hpp"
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

struct JsonReader {
    // At most 127 arrays and objects open at once; opening the 128th fails.
    static constexpr int kDepthBudget = 128;

    std::string_view text;
    std::size_t pos = 0;       // bytes read so far
    int depth = kDepthBudget;  // remaining nesting budget
    std::string scratch;       // decoded text of strings holding escapes

    explicit JsonReader(std::string_view t, int budget = kDepthBudget) : text(t), depth(budget) {}

    bool at_end() const { return pos >= text.size(); }
    // The byte at the read position, or -1 at the end.
    int peek() const { return pos < text.size() ? static_cast<unsigned char>(text[pos]) : -1; }
    // Skips space, tab, LF and CR, then peek().
    int skip_ws() {
        // Most tokens follow their separator directly.
        if (pos < text.size()) {
            const unsigned char c = static_cast<unsigned char>(text[pos]);
            if (c > ' ') return c;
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

    // ---- Tokens: each expects the read position at the token's first byte ----
    Decoded<void> read_null();  // at 'n'
    Decoded<bool> read_bool();  // at 't' or 'f'
    // At '"'. The text is a view into the input when the string holds no escape (then
    // `escaped` is false), else into `scratch`, valid until the next string is read.
    Decoded<std::string_view> read_string(bool& escaped);
    Decoded<std::string_view> read_string() {
        bool escaped = false;
        return read_string(escaped);
    }
    Decoded<JsonNumber> read_number();  // at '-' or a digit

    // ---- Containers ----
    // At '[' or '{': takes one level of the budget ("recursion limit exceeded" at the bracket
    // when none is left) and reads the bracket.
    Decoded<void> enter() {
        if (--depth <= 0) return std::unexpected(error_at_byte("recursion limit exceeded"));
        ++pos;
        return {};
    }
    // Gives the level back once the container has been read to its end.
    void leave() { ++depth; }

    // The value at the read position (after whitespace) is of the wrong kind for `expected`:
    // reads a string, number or literal whole and returns the data fault "invalid type: {},
    // expected {}" placed after it; an array or object is not entered (the fault is placed
    // before its bracket); a byte that starts no value gives "expected value", the end of the
    // text "EOF while parsing a value"; a syntax fault met while reading the token wins.
    DecodeError invalid_type(std::string_view expected);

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

    // At '"': a string without escapes or control bytes as a view into the text, the reader
    // left after its closing quote; false, with the position kept, for every other string.
    bool read_plain_string(std::string_view& out) {
        const std::size_t end = plain_run_end(pos + 1);
        if (end >= text.size() || text[end] != '"') return false;
        out = text.substr(pos + 1, end - pos - 1);
        pos = end + 1;
        return true;
    }

    // At 'n', 't' or 'f': the literal when it is whole; false, with the position kept, else.
    bool read_plain_null() { return read_literal("null"); }
    bool read_plain_bool(bool& out) {
        if (read_literal("true")) {
            out = true;
            return true;
        }
        if (read_literal("false")) {
            out = false;
            return true;
        }
        return false;
    }
    bool read_literal(std::string_view word) {
        if (text.size() - pos < word.size() || text.compare(pos, word.size(), word) != 0) return false;
        pos += word.size();
        return true;
    }
    // A number token of the common short forms (an integer of up to 19 digits, a decimal
    // fraction without exponent that converts exactly); false, with the position kept,
    // for every other token.
    bool read_short_number(JsonNumber& out);

    // Closing checks that only serve to place a data fault that has no position yet:
    // a record skips whitespace and reads its closing bracket when it is the next byte...
    void settle_record(char close);
    // ...a list also reads a comma and the whitespace after it.
    void settle_list();

    // After the document: whitespace, then "trailing characters" at any byte left.
    Decoded<void> finish();
};

// The rest of a list whose '[' has been read (and its level of the budget taken), from a
// state the list loop passes through: `first` while no element has been read yet;
// `at_element` when the reader stands at an element that follows its separator (whitespace
// skipped), else it stands after '[' or after an element. Leaves the reader after the ']'.
template <class F>
Decoded<void> read_list_rest(JsonReader& r, F&& element, bool first, bool at_element = false) {
    for (;;) {
        if (!at_element) {
            int c = r.skip_ws();
            if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a list"));
            if (c == ']') break;
            if (!first) {
                if (c != ',') return std::unexpected(r.error_at_byte("expected `,` or `]`"));
                r.bump();
                c = r.skip_ws();
                if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing a value"));
                if (c == ']') return std::unexpected(r.error_at_byte("trailing comma"));
            }
        }
        first = false;
        at_element = false;
        Decoded<void> got = element(r);
        if (!got) {
            if (got.error().line == 0) r.settle_list();
            return std::unexpected(r.placed(std::move(got.error())));
        }
    }
    r.bump();
    r.leave();
    return {};
}

// The array syntax shared by every list on JSON text. Skips whitespace; anything but '['
// is an invalid type ("a sequence"). `element(reader)` is called before each element with
// the reader at the element (whitespace skipped) and returns Decoded<void>. A fault of an
// element ends the list; a data fault without a position is placed after the list has tried
// to close (settle_list). Leaves the reader after the closing ']'.
template <class F>
Decoded<void> read_list(JsonReader& r, F&& element) {
    int c = r.skip_ws();
    if (c != '[') return std::unexpected(r.invalid_type("a sequence"));
    if (auto e = r.enter(); !e) return e;
    return read_list_rest(r, std::forward<F>(element), true);
}

// Reads one JSON value (whitespace before it allowed) into a BufferedValue with the
// reader's checks only (syntax, number range, nesting budget), leaving the reader after it.
// Iterative. Strings without escapes are held as views into the text.
Decoded<BufferedValue> buffer_from_text(JsonReader& reader);

// A whole text holding one JSON value (whitespace around it allowed, "trailing characters"
// after it) as a JsonValue tree, with the reader's faults and positions. A key repeated in
// one object keeps its first place and its last value. Iterative.
Decoded<JsonValue> parse_json_value(std::string_view text);

}  // namespace brelvo_core
