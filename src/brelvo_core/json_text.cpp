/*
 * Turns a JsonValue tree into compact JSON text, appended to a string so that text already there
 * stays in front. Scalars go through one switch, while arrays and objects are walked with a stack
 * of frames that point into the tree and remember the next child. Strings are copied in runs
 * broken where a byte needs an escape, and doubles are laid out from their shortest digits and
 * decimal exponent.
 */
#include "brelvo_core/json_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <vector>

namespace brelvo_core::json_text {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The longest value has 20 digits, so 24 bytes suffice and the error code is not read. to_chars
// writes no terminating zero, hence the append by pointer range.
void push_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

void push_int(std::string& out, std::int64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    out.append(buf, end);
}

void push_scalar(std::string& out, const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::Null: out += "null"; break;
        case JsonValue::Kind::Bool: out += value.as_bool() ? "true" : "false"; break;
        case JsonValue::Kind::UInt: push_uint(out, value.as_uint()); break;
        case JsonValue::Kind::Int: push_int(out, value.as_int()); break;
        case JsonValue::Kind::Float:
            // JSON has no literal for NaN or the infinities, so they must not reach push_float,
            // which would spell them out.
            if (std::isfinite(value.as_float()))
                push_float(out, value.as_float());
            else
                out += "null";
            break;
        case JsonValue::Kind::String: push_string(out, value.as_string()); break;
        case JsonValue::Kind::Array:
        case JsonValue::Kind::Object: break;  // handled by the caller's stack
    }
}

// One open container: the node and the index of its next child.
struct Frame {
    // Borrowed from the tree being written, which must stay alive and unchanged until the write
    // ends.
    const JsonValue* node;
    std::size_t next;
};

}  // namespace

void push_string(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;  // start of the pending run of bytes copied unchanged
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed, compare
        // below 0x20 and be escaped.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        // Flushes the run before the escaped byte and restarts just after it. For a"b the quote at
        // index 1 appends a and sets run to 2; the append after the loop then writes b.
        out.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x09: out += "\\t"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0D: out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

void push_float(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    // NaN has already returned, so it gets no sign. A test for value < 0 would miss the minus of
    // -0.0.
    if (std::signbit(value)) out += '-';
    const double magnitude = std::fabs(value);
    if (std::isinf(magnitude)) {
        out += "inf";
        return;
    }
    if (magnitude == 0.0) {
        out += "0.0";
        return;
    }
    // Shortest round-trip digits, nearest to the exact value on ties: "d[.ddd]e[+-]XX".
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    // Shortest round-trip form needs at most 17 significant digits. The loop drops the point: 12.5
    // arrives as 1.25e+01 and leaves 125.
    char digits[20];
    int n = 0;
    while (p < end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exponent = 0;
    // from_chars accepts a minus but no plus; unless the plus is skipped, the exponent would stay
    // 0.
    std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);
    while (n > 1 && digits[n - 1] == '0') --n;

    if (exponent >= -5 && exponent <= 15) {
        // No digit falls after the point: 150 has digits 15 and exponent 2, so 2 + 1 - 2 = 1 zero
        // is added, giving 150.0.
        if (exponent >= n - 1) {
            out.append(digits, n);
            out.append(static_cast<std::size_t>(exponent + 1 - n), '0');
            out += ".0";
        } else if (exponent < 0) {
            // 0.00015 has digits 15 and exponent -4, so three zeros come between the point and the
            // digits.
            out += "0.";
            out.append(static_cast<std::size_t>(-exponent - 1), '0');
            out.append(digits, n);
        } else {
            // 12.5 has digits 125 and exponent 1, so two digits go before the point and one after.
            out.append(digits, exponent + 1);
            out += '.';
            out.append(digits + exponent + 1, n - exponent - 1);
        }
        return;
    }
    out += digits[0];
    if (n > 1) {
        out += '.';
        out.append(digits + 1, n - 1);
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    push_int(out, exponent < 0 ? -exponent : exponent);
}

std::string float_text(double value) {
    std::string out;
    push_float(out, value);
    return out;
}

void write_into(std::string& out, const JsonValue& value) {
    if (!value.is_array() && !value.is_object()) {
        push_scalar(out, value);
        return;
    }
    std::vector<Frame> stack;
    const JsonValue* pending = &value;  // the next value to write
    for (;;) {
        if (pending) {
            if (pending->is_array()) {
                out += '[';
                stack.push_back({pending, 0});
            } else if (pending->is_object()) {
                out += '{';
                stack.push_back({pending, 0});
            } else {
                push_scalar(out, *pending);
            }
            pending = nullptr;
        }
        // True once the root container has been closed. After any other pop, pending is still null
        // and the parent's frame resumes.
        if (stack.empty()) return;
        Frame& top = stack.back();
        if (top.node->is_array()) {
            const JsonArray& items = top.node->as_array();
            if (top.next == items.size()) {
                out += ']';
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out += ',';
            // The child is written on the next pass. If it is a container, its push_back may move
            // the frames, so top must be fetched again there.
            pending = &items[top.next++];
        } else {
            const JsonObject& members = top.node->as_object();
            if (top.next == members.size()) {
                out += '}';
                stack.pop_back();
                continue;
            }
            if (top.next > 0) out += ',';
            const JsonMember& member = members[top.next++];
            push_string(out, member.first);
            out += ':';
            pending = &member.second;
        }
    }
}

std::string to_json(const JsonValue& value) {
    std::string out;
    write_into(out, value);
    return out;
}

}  // namespace brelvo_core::json_text
