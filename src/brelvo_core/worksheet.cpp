#include "brelvo_core/worksheet.hpp"

#include <charconv>
#include <cmath>
#include <cstddef>

namespace brelvo_core::worksheet {

// ---- Primitives -------------------------------------------------------------------------

namespace {

// Below this magnitude every integral double is exactly an int64 and prints as such.
constexpr double kIntegerBound = 9e15;

}  // namespace

void push_num(std::string& out, double value) {
    if (!std::isfinite(value)) {
        out += '0';
        return;
    }
    if (std::fabs(value) < kIntegerBound && value == std::trunc(value)) {
        char buf[24];
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(value));
        out.append(buf, res.ptr);
        return;
    }
    // Shortest round-trip digits come from the scientific form ("-d.ddde+XX"); they are
    // then laid out positionally, padding with zeros as the exponent requires.
    char buf[40];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = res.ptr;
    if (*p == '-') {
        out += '-';
        ++p;
    }
    char digits[24];
    std::size_t n = 0;
    while (p != end && *p != 'e') {
        if (*p != '.') digits[n++] = *p;
        ++p;
    }
    int exp = 0;
    if (p != end) {
        ++p;  // 'e'
        bool neg = *p == '-';
        if (*p == '-' || *p == '+') ++p;
        std::from_chars(p, end, exp);
        if (neg) exp = -exp;
    }
    // Strip trailing zeros of the mantissa (the scientific form never has them, but a
    // lone "0" mantissa cannot reach here since zero is integral).
    while (n > 1 && digits[n - 1] == '0') --n;
    long point = static_cast<long>(exp) + 1;  // digits before the decimal point
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out.append(digits, n);
    } else if (static_cast<std::size_t>(point) >= n) {
        out.append(digits, n);
        out.append(static_cast<std::size_t>(point) - n, '0');
    } else {
        out.append(digits, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits + point, n - static_cast<std::size_t>(point));
    }
}

void push_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

void push_col_letters(std::string& out, std::uint32_t col) {
    char buf[8];
    std::size_t pos = sizeof buf;
    std::uint64_t n = col;
    buf[--pos] = static_cast<char>('A' + n % 26);
    while (n >= 26) {
        n = n / 26 - 1;
        buf[--pos] = static_cast<char>('A' + n % 26);
    }
    out.append(buf + pos, sizeof buf - pos);
}

// ---- Rows and frame ---------------------------------------------------------------------

}  // namespace brelvo_core::worksheet
