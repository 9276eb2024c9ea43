/*
 * Reads JSON text through one cursor, pos, and gives syntax errors a line and column counted from
 * the start of the text. The token readers expect the caller to have looked at the first byte
 * already, and on success they leave pos just past the token. Strings with escapes are decoded
 * into the shared scratch buffer, so such a result must be used or copied before the next one is
 * read. buffer_from_text assembles tokens into a buffered tree with its own stack, and
 * parse_json_value drains a work list to turn that tree into a JsonValue, so neither recurses on
 * nested input.
 */
#include "brelvo_core/json_reader.hpp"

#include "brelvo_core/util/unicode.hpp"
#include "brelvo_core/util/utf8.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

namespace brelvo_core {

namespace {

// Takes an int so that the negative result for the end of the text can be passed in and is simply
// not a digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";

}  // namespace

// Integers above 2^53 may be rounded: 9007199254740993 becomes 9007199254740992.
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

int JsonReader::skip_ws_run() {
    while (pos < text.size()) {
        char c = text[pos];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++pos;
    }
    return peek();
}

void JsonReader::position_of(std::size_t count, std::uint64_t& line, std::uint64_t& column) const {
    // error_at_byte asks for one byte past pos, which would overrun the text if pos were already
    // at its end.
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

// Counts the offending byte itself, so the column is that byte's place in its line, starting from
// 1. pos must still stand on it.
DecodeError JsonReader::error_at_byte(std::string_view message) const {
    return fault_at(*this, pos + 1, message, DecodeCategory::Syntax);
}

DecodeError JsonReader::error_at_end(std::string_view message) const {
    return fault_at(*this, text.size(), message, DecodeCategory::EndOfInput);
}

// Counts only the bytes already consumed, for faults that are known once a whole token or escape
// has been passed.
DecodeError JsonReader::error_after(std::string_view message, DecodeCategory category) const {
    return fault_at(*this, pos, message, category);
}

DecodeError JsonReader::placed(DecodeError e) const {
    if (e.line == 0) position_of(pos, e.line, e.column);
    return e;
}

// The caller has seen the 'n', so it is skipped unchecked. What follows the word is not looked at:
// "nullx" reads as null and leaves the x for the caller to refuse.
Decoded<void> JsonReader::read_null() {
    static constexpr std::string_view rest = "ull";
    ++pos;
    for (char want : rest) {
        if (at_end()) return std::unexpected(error_at_end(kEofValue));
        if (text[pos] != want) return std::unexpected(error_at_byte("expected ident"));
        ++pos;
    }
    return {};
}

Decoded<bool> JsonReader::read_bool() {
    // Any first byte but 't' is taken for the start of "false", so the caller must have checked
    // for 't' or 'f'.
    const bool value = text[pos] == 't';
    const std::string_view rest = value ? std::string_view("rue") : std::string_view("alse");
    ++pos;
    for (char want : rest) {
        if (at_end()) return std::unexpected(error_at_end(kEofValue));
        if (text[pos] != want) return std::unexpected(error_at_byte("expected ident"));
        ++pos;
    }
    return value;
}

// On success `escaped` tells where the result lives: false means a view into the input, true a
// view into scratch. Raw control characters are refused on both paths, while bytes from 0x80 up
// are passed through without a check of their encoding.
Decoded<std::string_view> JsonReader::read_string(bool& escaped) {
    ++pos;  // the opening quote
    const std::size_t start = pos;
    escaped = false;
    // Fast path: a string without escapes is a view into the input.
    pos = plain_run_end(pos);
    if (at_end()) return std::unexpected(error_at_end(kEofString));
    {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b == '"') {
            std::string_view out = text.substr(start, pos - start);
            ++pos;
            return out;
        }
        if (b < 0x20) return std::unexpected(error_at_byte("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Only a backslash is left as the reason the run stopped, so the string has to be rebuilt from
    // here on.
    escaped = true;
    // Replacing the contents of scratch ends the life of a view returned for an earlier escaped
    // string.
    scratch.assign(text.substr(start, pos - start));

    // Reads four hex digits at pos into `unit`.
    auto read_hex4 = [this](std::uint32_t& unit) -> Decoded<void> {
        // Fewer than four bytes left counts as the end of the input, even if one of them is not a
        // hex digit. pos never passes the end, so the subtraction cannot wrap.
        if (text.size() - pos < 4) return std::unexpected(error_at_end(kEofString));
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int h = unicode::hex_value(text[pos + k]);
            // The position covers all four digits whichever of them is bad, and the check above
            // guarantees that they exist.
            if (h < 0) return std::unexpected(fault_at(*this, pos + 4, "invalid escape", DecodeCategory::Syntax));
            // For "00e9" the value runs 0, 0, 14, 233, which is 0xE9.
            v = v * 16 + static_cast<std::uint32_t>(h);
        }
        pos += 4;
        unit = v;
        return {};
    };

    for (;;) {
        if (at_end()) return std::unexpected(error_at_end(kEofString));
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        if (b == '"') {
            ++pos;
            return std::string_view(scratch);
        }
        if (b < 0x20) return std::unexpected(error_at_byte("control character (\\u0000-\\u001F) found while parsing a string"));
        // Copies ordinary bytes up to the next special one in one append. The loop relies on
        // plain_run_end moving past pos here, since this byte is not special.
        if (b != '\\') {
            const std::size_t run_end = plain_run_end(pos);
            scratch.append(text.data() + pos, run_end - pos);
            pos = run_end;
            continue;
        }
        ++pos;
        if (at_end()) return std::unexpected(error_at_end(kEofString));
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
            default: return std::unexpected(error_at_byte("invalid escape"));
        }
        ++pos;  // the 'u'
        std::uint32_t unit = 0;
        if (auto h = read_hex4(unit); !h) return std::unexpected(std::move(h.error()));
        // The second half of a surrogate pair cannot come first. pos is already past the four
        // digits, hence error_after.
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return std::unexpected(error_after("lone leading surrogate in hex escape", DecodeCategory::Syntax));
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (at_end()) return std::unexpected(error_at_end(kEofString));
            if (text[pos] != '\\') return std::unexpected(error_at_byte("unexpected end of hex escape"));
            ++pos;
            if (at_end()) return std::unexpected(error_at_end(kEofString));
            if (text[pos] != 'u') return std::unexpected(error_at_byte("unexpected end of hex escape"));
            ++pos;
            std::uint32_t trail = 0;
            if (auto h = read_hex4(trail); !h) return std::unexpected(std::move(h.error()));
            if (trail < 0xDC00 || trail > 0xDFFF) {
                return std::unexpected(error_after("lone leading surrogate in hex escape", DecodeCategory::Syntax));
            }
            utf8::push(scratch, utf8::from_surrogates(unit, trail));
        } else {
            utf8::push(scratch, static_cast<char32_t>(unit));
        }
    }
}

// Handles the common short forms in one pass. False is not an error: it means that neither pos nor
// `out` has been touched, so read_number can start again from the same byte. The first byte is
// read without a bounds check, so pos must be inside the text.
bool JsonReader::read_short_number(JsonNumber& out) {
    // Powers of ten that doubles hold exactly.
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = pos;
    const bool negative = data[i] == '-';
    if (negative) ++i;
    const std::size_t int_start = i;
    // A long run of digits may wrap this unsigned value, which is harmless because the digit count
    // is checked before it is used. Nineteen digits always fit, as 9999999999999999999 is below
    // 2^64.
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
            // 2^63 has no positive counterpart in int64_t, so the smallest value is named instead
            // of being negated.
            out.i = mantissa == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(mantissa);
        }
        pos = i;
        return true;
    }
    // Only an exponent remains possible here. Forms such as 1e5, and 1.5e3 further down, are left
    // to the full reader.
    if (data[i] != '.') return false;
    ++i;
    const std::size_t frac_start = i;
    while (i < size && is_digit(data[i])) mantissa = mantissa * 10 + static_cast<std::uint64_t>(data[i++] - '0');
    const std::size_t frac_digits = i - frac_start;
    // One division of two exact doubles is correctly rounded: the significand must stay
    // below 2^53 and the power of ten within the exact ones.
    if (frac_digits == 0 || int_digits + frac_digits > 19 || frac_digits > 22 || mantissa >= (std::uint64_t{1} << 53))
        return false;
    if (i < size && (data[i] == 'e' || data[i] == 'E')) return false;
    // "12.50" gives mantissa 1250 and two fraction digits, so 1250 / 100 = 12.5.
    const double magnitude = static_cast<double>(mantissa) / kPow10[frac_digits];
    out.kind = JsonNumber::Kind::Float;
    // Negating after the division keeps the sign of zero: "-0.0" becomes -0.0.
    out.f = negative ? -magnitude : magnitude;
    pos = i;
    return true;
}

// The full path first checks the grammar and notes where the digits lie, then picks the type: an
// exact 64-bit integer if there is no fraction or exponent and it fits, otherwise a double. The
// caller must have seen a '-' or a digit at pos.
Decoded<JsonNumber> JsonReader::read_number() {
    if (JsonNumber quick; read_short_number(quick)) return quick;
    const std::size_t start = pos;
    bool negative = false;
    if (text[pos] == '-') {
        negative = true;
        ++pos;
        if (at_end()) return std::unexpected(error_at_end(kEofValue));
        if (!is_digit(peek())) return std::unexpected(error_at_byte("invalid number"));
    }
    const std::size_t int_start = pos;
    // A leading zero ends the integer part, so "0.5" goes on to the fraction while "01" is refused
    // at its second digit.
    if (text[pos] == '0') {
        ++pos;
        if (is_digit(peek())) return std::unexpected(error_at_byte("invalid number"));
    } else {
        while (is_digit(peek())) ++pos;
    }
    const std::size_t int_end = pos;
    bool is_float = false;
    // Records whether the significand has any digit other than 0. A zero significand stays zero
    // under any exponent, so "0e9999999999" must not be reported as out of range.
    bool nonzero = false;
    for (std::size_t k = int_start; k < int_end; ++k) nonzero |= text[k] != '0';
    std::size_t frac_start = pos, frac_end = pos;
    if (peek() == '.') {
        is_float = true;
        ++pos;
        if (at_end()) return std::unexpected(error_at_end(kEofValue));
        if (!is_digit(peek())) return std::unexpected(error_at_byte("invalid number"));
        frac_start = pos;
        while (is_digit(peek())) {
            nonzero |= text[pos] != '0';
            ++pos;
        }
        frac_end = pos;
    }
    std::int64_t exponent = 0;
    bool exponent_overflow = false;
    if (peek() == 'e' || peek() == 'E') {
        is_float = true;
        ++pos;
        bool exp_negative = false;
        if (peek() == '+' || peek() == '-') {
            exp_negative = peek() == '-';
            ++pos;
        }
        if (at_end()) return std::unexpected(error_at_end(kEofValue));
        if (!is_digit(peek())) return std::unexpected(error_at_byte("invalid number"));
        while (is_digit(peek())) {
            // Once the limit is passed, the remaining digits are consumed but no longer added. The
            // exponent is at most 2147483647 before each step, so multiplying by ten cannot
            // overflow 64 bits.
            if (!exponent_overflow) {
                exponent = exponent * 10 + (text[pos] - '0');
                if (exponent > 2147483647) {
                    // A huge positive power of a non-zero significand cannot be a double; any
                    // other huge power gives zero of the number's sign.
                    if (!exp_negative && nonzero) {
                        // Steps over the digit that crossed the limit so that the position
                        // includes it; later digits are not read.
                        ++pos;
                        return std::unexpected(error_after("number out of range", DecodeCategory::Syntax));
                    }
                    exponent_overflow = true;
                }
            }
            ++pos;
        }
        if (exp_negative) exponent = -exponent;
    }

    JsonNumber out;
    if (!is_float) {
        // Exact integer when it fits in 64 bits.
        std::uint64_t magnitude = 0;
        bool fits = true;
        for (std::size_t k = int_start; k < int_end; ++k) {
            const std::uint64_t d = static_cast<std::uint64_t>(text[k] - '0');
            // Tests for overflow before multiplying. With 1844674407370955161 so far, a next digit
            // 5 gives exactly UINT64_MAX and passes, while a 6 lowers the bound to
            // 1844674407370955160 and fails.
            if (magnitude > (UINT64_MAX - d) / 10) {
                fits = false;
                break;
            }
            magnitude = magnitude * 10 + d;
        }
        if (fits && !negative) {
            out.kind = JsonNumber::Kind::UInt;
            out.u = magnitude;
            return out;
        }
        // Integers that match neither branch go on to the double conversion: "-0", values below
        // INT64_MIN and values above UINT64_MAX.
        if (fits && negative && magnitude != 0 && magnitude <= (std::uint64_t{1} << 63)) {
            out.kind = JsonNumber::Kind::Int;
            out.i = magnitude == (std::uint64_t{1} << 63) ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
            return out;
        }
    }
    out.kind = JsonNumber::Kind::Float;
    // Settles zero results before the conversion, so the range handling below can count on a
    // non-zero digit and on an exponent that was read in full.
    if (exponent_overflow || !nonzero) {
        out.f = negative ? -0.0 : 0.0;
        return out;
    }
    double value = 0.0;
    auto res = std::from_chars(text.data() + start, text.data() + pos, value, std::chars_format::general);
    // from_chars reports overflow and underflow with the same code and leaves `value` unchanged,
    // so the direction has to be worked out from the digits. An infinite result is treated the
    // same way.
    if (res.ec == std::errc::result_out_of_range || (res.ec == std::errc() && std::isinf(value))) {
        // Which way it left the range: the power of ten of the first significant digit.
        std::int64_t lead = 0;
        std::size_t k = int_start;
        while (k < int_end && text[k] == '0') ++k;
        if (k < int_end) {
            // In 123e400 three digits remain from the first significant one, so lead is 2.
            lead = static_cast<std::int64_t>(int_end - k) - 1;
        } else {
            std::size_t z = frac_start;
            while (z < frac_end && text[z] == '0') ++z;
            // In 0.00123 two zeros precede the first significant digit, so lead is -3.
            lead = -static_cast<std::int64_t>(z - frac_start) - 1;
        }
        // Doubles overflow near 10^308 and underflow near 10^-324, so the sign of the sum is
        // enough: 1e400 gives 400 and is an error, 0.001e-400 gives -403 and becomes zero.
        if (lead + exponent > 0) return std::unexpected(error_after("number out of range", DecodeCategory::Syntax));
        out.f = negative ? -0.0 : 0.0;
        return out;
    }
    out.f = value;
    return out;
}

// Builds the error for a value of the wrong type. Scalars are read in full first, so a malformed
// one is reported as the syntax error it is, and a well-formed one is placed just after its last
// byte.
DecodeError JsonReader::invalid_type(std::string_view expected) {
    const int c = skip_ws();
    switch (c) {
        case -1: return error_at_end(kEofValue);
        case 'n': {
            if (auto r = read_null(); !r) return std::move(r.error());
            return placed(brelvo_core::invalid_type(unexpected::null(), expected));
        }
        case 't':
        case 'f': {
            auto r = read_bool();
            if (!r) return std::move(r.error());
            return placed(brelvo_core::invalid_type(unexpected::boolean(*r), expected));
        }
        case '"': {
            auto r = read_string();
            if (!r) return std::move(r.error());
            return placed(brelvo_core::invalid_type(unexpected::string(*r), expected));
        }
        // The opening bracket alone decides, and it is not consumed; the position counts the bytes
        // before it, and the contents are not checked.
        case '[': return placed(brelvo_core::invalid_type(unexpected::sequence(), expected));
        case '{': return placed(brelvo_core::invalid_type(unexpected::map(), expected));
        default: break;
    }
    if (c == '-' || is_digit(c)) {
        auto r = read_number();
        if (!r) return std::move(r.error());
        return placed(brelvo_core::invalid_type(r->describe(), expected));
    }
    return error_at_byte("expected value");
}

// Passes the closing byte if it comes next. Otherwise only whitespace is skipped and no error is
// raised, which leaves the unexpected byte for whoever reads on.
void JsonReader::settle_record(char close) {
    if (skip_ws() == static_cast<unsigned char>(close)) ++pos;
}

// Passes either one ']' or one ',' with the whitespace behind it, so that after a comma pos stands
// at the next element. Like settle_record, it reports nothing when neither is found.
void JsonReader::settle_list() {
    const int c = skip_ws();
    if (c == ']') {
        ++pos;
    } else if (c == ',') {
        ++pos;
        skip_ws();
    }
}

// To be called after the last value: only whitespace may remain, so "1 2" fails at the 2.
Decoded<void> JsonReader::finish() {
    if (skip_ws() >= 0) return std::unexpected(error_at_byte("trailing characters"));
    return {};
}

namespace {

// A container whose end has not been read yet. is_map tells which of list and map is in use, and
// key holds the name of the member whose value is being read.
struct Frame {
    bool is_map;
    BufferedList list;
    BufferedMap map;
    std::string key;
};

// Reads a member key and its colon; the reader stands at the key's opening quote.
Decoded<void> read_key_colon(JsonReader& r, std::string& key) {
    auto k = r.read_string();
    if (!k) return std::unexpected(std::move(k.error()));
    // Copied because the view may point into scratch, which the member's value can overwrite.
    key.assign(*k);
    const int c = r.skip_ws();
    if (c < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
    if (c != ':') return std::unexpected(r.error_at_byte("expected `:`"));
    r.bump();
    return {};
}

}  // namespace

// The outer loop reads one value or opens a container; the inner loop puts a finished value where
// it belongs. Repeated keys are kept as separate pairs in reading order. Unescaped strings are
// passed on as views, so the reader's text should outlive the result.
Decoded<BufferedValue> buffer_from_text(JsonReader& r) {
    std::vector<Frame> stack;
    for (;;) {
        // Read one value, or open a container and go on with its first member.
        BufferedValue value;
        const int c = r.skip_ws();
        switch (c) {
            case -1: return std::unexpected(r.error_at_end(kEofValue));
            case 'n': {
                if (auto n = r.read_null(); !n) return std::unexpected(std::move(n.error()));
                // Nothing is assigned, as a fresh BufferedValue already stands for null.
                break;
            }
            case 't':
            case 'f': {
                auto b = r.read_bool();
                if (!b) return std::unexpected(std::move(b.error()));
                value = BufferedValue(*b);
                break;
            }
            case '"': {
                bool escaped = false;
                auto s = r.read_string(escaped);
                if (!s) return std::unexpected(std::move(s.error()));
                // A decoded string lies in scratch and needs its own copy; an unescaped one lies
                // in the input and can be viewed there.
                value = escaped ? BufferedValue(std::string(*s)) : BufferedValue::view(*s);
                break;
            }
            case '[': {
                // A successful enter is paired with one leave where the container closes, either
                // just below if it is empty or in the inner loop. Error returns skip the leave and
                // abandon the read.
                if (auto e = r.enter(); !e) return std::unexpected(std::move(e.error()));
                const int d = r.skip_ws();
                if (d < 0) return std::unexpected(r.error_at_end("EOF while parsing a list"));
                if (d == ']') {
                    r.bump();
                    r.leave();
                    value = BufferedValue(BufferedList{});
                    break;
                }
                // pos already stands at the first element, which the next turn of the outer loop
                // reads.
                stack.push_back(Frame{false, {}, {}, {}});
                continue;
            }
            case '{': {
                if (auto e = r.enter(); !e) return std::unexpected(std::move(e.error()));
                const int d = r.skip_ws();
                if (d < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
                if (d == '}') {
                    r.bump();
                    r.leave();
                    value = BufferedValue(BufferedMap{});
                    break;
                }
                if (d != '"') return std::unexpected(r.error_at_byte("key must be a string"));
                Frame frame{true, {}, {}, {}};
                // The key is read before the frame is pushed, so a map on the stack has its key
                // ready when its value arrives.
                if (auto k = read_key_colon(r, frame.key); !k) return std::unexpected(std::move(k.error()));
                stack.push_back(std::move(frame));
                continue;
            }
            default: {
                if (c == '-' || is_digit(c)) {
                    auto n = r.read_number();
                    if (!n) return std::unexpected(std::move(n.error()));
                    switch (n->kind) {
                        case JsonNumber::Kind::UInt: value = BufferedValue(n->u); break;
                        case JsonNumber::Kind::Int: value = BufferedValue(n->i); break;
                        case JsonNumber::Kind::Float: value = BufferedValue(n->f); break;
                    }
                    break;
                }
                return std::unexpected(r.error_at_byte("expected value"));
            }
        }
        // Hand the value to its container, closing every container that ends here.
        for (;;) {
            // With no open container the value is the result. For [1,[2]] the first ']' turns the
            // inner list into a value, the next turn adds it to the outer list, and the second ']'
            // closes that one and ends here. Text after the value is left to the caller.
            if (stack.empty()) return value;
            Frame& f = stack.back();
            if (!f.is_map) {
                f.list.push_back(std::move(value));
                const int d = r.skip_ws();
                if (d < 0) return std::unexpected(r.error_at_end("EOF while parsing a list"));
                if (d == ']') {
                    r.bump();
                    r.leave();
                    // The list must be moved out before pop_back, which destroys the frame that f
                    // refers to.
                    value = BufferedValue(std::move(f.list));
                    stack.pop_back();
                    continue;
                }
                if (d != ',') return std::unexpected(r.error_at_byte("expected `,` or `]`"));
                r.bump();
                const int e = r.skip_ws();
                if (e < 0) return std::unexpected(r.error_at_end(kEofValue));
                // A comma promises another element, so "[1,]" is refused here instead of as a
                // missing value in the outer loop.
                if (e == ']') return std::unexpected(r.error_at_byte("trailing comma"));
                break;
            }
            f.map.emplace_back(std::move(f.key), std::move(value));
            const int d = r.skip_ws();
            if (d < 0) return std::unexpected(r.error_at_end("EOF while parsing an object"));
            if (d == '}') {
                r.bump();
                r.leave();
                value = BufferedValue(std::move(f.map));
                stack.pop_back();
                continue;
            }
            if (d != ',') return std::unexpected(r.error_at_byte("expected `,` or `}`"));
            r.bump();
            const int e = r.skip_ws();
            if (e < 0) return std::unexpected(r.error_at_end(kEofValue));
            if (e == '}') return std::unexpected(r.error_at_byte("trailing comma"));
            if (e != '"') return std::unexpected(r.error_at_byte("key must be a string"));
            // The old key was moved into the map above, which leaves its contents unspecified.
            f.key.clear();
            if (auto k = read_key_colon(r, f.key); !k) return std::unexpected(std::move(k.error()));
            break;
        }
    }
}

// Accepts exactly one value with optional whitespace around it. Repeated keys are merged while
// converting: the first occurrence fixes the place, the last one the value.
Decoded<JsonValue> parse_json_value(std::string_view text) {
    JsonReader reader(text);
    auto buffered = buffer_from_text(reader);
    if (!buffered) return std::unexpected(std::move(buffered.error()));
    if (auto end = reader.finish(); !end) return std::unexpected(std::move(end.error()));

    JsonValue root;
    // Each destination container is sized before its children are queued, so the pointers
    // stay valid while the work list is drained.
    std::vector<std::pair<BufferedValue*, JsonValue*>> work{{&*buffered, &root}};
    while (!work.empty()) {
        // The pair is copied out because pop_back removes the original and later additions may
        // move the list's storage.
        auto [src, dst] = work.back();
        work.pop_back();
        switch (src->kind()) {
            case BufferedValue::Kind::Null: dst->v = JsonNull{}; break;
            case BufferedValue::Kind::Bool: dst->v = src->as_bool(); break;
            case BufferedValue::Kind::UInt: dst->v = src->as_uint(); break;
            case BufferedValue::Kind::Int: dst->v = src->as_int(); break;
            case BufferedValue::Kind::Float: dst->v = src->as_float(); break;
            case BufferedValue::Kind::Text: dst->v = src->take_text(); break;
            case BufferedValue::Kind::List: {
                BufferedList& items = src->as_list();
                dst->v = JsonArray(items.size());
                JsonArray& out = dst->as_array();
                // Elements are converted last to first, which does not matter as each has its own
                // destination.
                for (std::size_t i = 0; i < items.size(); ++i) work.emplace_back(&items[i], &out[i]);
                break;
            }
            case BufferedValue::Kind::Map: {
                BufferedMap& pairs = src->as_map();
                // For the keys a, b, a this ends as 2, 1: a keeps the first place but takes its
                // value from the third pair.
                std::vector<std::size_t> last_of;  // by slot: the pair giving the value
                last_of.reserve(pairs.size());
                // A few members are compared one by one, which spares building a hash table. A
                // slot's index may have moved to a later pair, but that pair has an equal key, so
                // the comparison still holds.
                if (pairs.size() <= 16) {
                    for (std::size_t i = 0; i < pairs.size(); ++i) {
                        std::size_t k = 0;
                        while (k < last_of.size() && pairs[last_of[k]].first != pairs[i].first) ++k;
                        if (k == last_of.size()) last_of.push_back(i);
                        else last_of[k] = i;
                    }
                } else {
                    // The views point at the keys inside `pairs`, so those keys must not be moved
                    // or changed while this table is in use.
                    std::unordered_map<std::string_view, std::size_t> slots;
                    for (std::size_t i = 0; i < pairs.size(); ++i) {
                        auto [it, fresh] = slots.emplace(pairs[i].first, last_of.size());
                        if (fresh) last_of.push_back(i);
                        else last_of[it->second] = i;
                    }
                }
                dst->v = JsonObject(last_of.size());
                JsonObject& out = dst->as_object();
                for (std::size_t k = 0; k < last_of.size(); ++k) out[k].first = pairs[last_of[k]].first;
                // Only the winning values are queued; the values of earlier repeats stay behind in
                // the buffered tree.
                for (std::size_t k = 0; k < last_of.size(); ++k) work.emplace_back(&pairs[last_of[k]].second, &out[k].second);
                break;
            }
        }
    }
    return root;
}

}  // namespace brelvo_core
