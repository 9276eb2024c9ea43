#include "brelvo_core/util/number_text.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

namespace brelvo_core::number_text {

void push_uint(std::string& out, std::uint64_t value) {
    char buf[20];
    out.append(buf, put_uint(buf, value));
}

void push_int(std::string& out, std::int64_t value) {
    char buf[20];
    out.append(buf, put_int(buf, value));
}

namespace {

// Below this magnitude every integral double is exactly a 64-bit integer, and its digits are
// its shortest ones.
constexpr double kIntegerBound = 9e15;

// From this magnitude up to kIntegerBound lie the numbers sheets mostly hold; their positional
// text takes at most 24 bytes (17 digits, a point and up to five zeros).
constexpr double kCommonLow = 1e-5;

// 10^0 to 10^19, every power of ten a 64-bit integer holds.
constexpr std::uint64_t kPow10[] = {
    1ull,           10ull,           100ull,           1000ull,           10000ull,
    100000ull,      1000000ull,      10000000ull,      100000000ull,      1000000000ull,
    10000000000ull, 100000000000ull, 1000000000000ull, 10000000000000ull, 100000000000000ull,
    1000000000000000ull, 10000000000000000ull, 100000000000000000ull, 1000000000000000000ull,
    10000000000000000000ull};

bool whole_below_bound(double magnitude) { return magnitude < kIntegerBound && magnitude == std::trunc(magnitude); }

bool in_common_range(double magnitude) { return magnitude >= kCommonLow && magnitude < kIntegerBound; }

std::size_t digit_count(std::uint64_t v) {
    std::size_t n = 1;
    while (n < std::size(kPow10) && v >= kPow10[n]) ++n;
    return n;
}

Decimal without_trailing_zeros(Decimal d) {
    while (d.significand % 10 == 0 && d.significand != 0) {
        d.significand /= 10;
        ++d.exponent;
    }
    return d;
}

// Few decimals: the first count k of fractional digits whose integer m = a x 10^k reads back
// as a (m / 10^k is then the correctly rounded parse of the text) gives the shortest digits.
// Below 1e14 at most one integer lies close enough to read back, so it is also the one the
// nearest-value rule picks. Most numbers of a sheet end here, without the general algorithm.
[[gnu::always_inline]] inline bool few_decimals(double a, Decimal& out) {
    for (int k = 1; k <= 14; ++k) {
        const double t = a * kExactPow10[k];
        if (t >= 1e14) return false;
        const double m = std::round(t);
        if (m / kExactPow10[k] != a) continue;
        const auto mi = static_cast<std::uint64_t>(m);
        if (mi % 10 == 0) return false;  // cannot happen (k - 1 would have read back); the general path decides
        out = Decimal{mi, -k};
        return true;
    }
    return false;
}

// The value of eight ASCII digits, combined in pairs, then fours, then halves (the first digit
// in the lowest byte).
static_assert(std::endian::native == std::endian::little);
std::uint64_t eight_digits(const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    v -= 0x3030303030303030ull;
    v = v * 10 + (v >> 8);
    return ((v & 0x000000FF000000FFull) * 0x000F424000000064ull + ((v >> 16) & 0x000000FF000000FFull) * 0x0000271000000001ull) >> 32;
}

// The general case, from the shortest scientific form "d.ddde+XX" (or "de+XX") of the
// standard library, whose digits are the shortest that read back, nearest on ties.
Decimal from_scientific(double a) {
    char buf[32];
    const char* end = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::scientific).ptr;
    const char* e = static_cast<const char*>(std::memchr(buf, 'e', static_cast<std::size_t>(end - buf)));
    std::uint64_t significand = static_cast<std::uint64_t>(buf[0] - '0');
    const char* p = e == buf + 1 ? e : buf + 2;  // the fraction's digits, after "d."
    const int fraction_digits = static_cast<int>(e - p);
    for (; e - p >= 8; p += 8) significand = significand * 100000000ull + eight_digits(p);
    for (; p < e; ++p) significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
    int exponent = 0;
    for (p = e + 2; p != end; ++p) exponent = exponent * 10 + (*p - '0');
    if (e[1] == '-') exponent = -exponent;
    return without_trailing_zeros(Decimal{significand, exponent - fraction_digits});
}

std::size_t positional_size(const Decimal& d) {
    const std::size_t n = digit_count(d.significand);
    if (d.exponent >= 0) return n + static_cast<std::size_t>(d.exponent);
    const auto k = static_cast<std::size_t>(-d.exponent);
    return k < n ? n + 1 : k + 2;
}

// Positional notation, never an exponent: "ddd000", "dd.ddd" or "0.000ddd"; positional_size
// bytes.
[[gnu::always_inline]] inline char* put_positional(char* p, const Decimal& d) {
    if (d.exponent >= 0) {
        p = put_uint(p, d.significand);
        std::memset(p, '0', static_cast<std::size_t>(d.exponent));
        return p + d.exponent;
    }
    const auto k = static_cast<std::size_t>(-d.exponent);
    std::uint64_t fraction = d.significand;
    if (k < std::size(kPow10)) {
        p = put_uint(p, d.significand / kPow10[k]);
        fraction = d.significand % kPow10[k];
    } else {
        *p++ = '0';
    }
    // The k digits of the fraction, its leading zeros included.
    *p++ = '.';
    char* end = p + k;
    for (char* q = end; q != p;) {
        *--q = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    return end;
}

// The positional text of a magnitude in_common_range() that is not a whole number: at most 24
// bytes. Below 2^53, as here, the library's shortest fixed-point text is exactly the
// positional notation of its shortest digits, written in one step.
[[gnu::always_inline]] inline char* put_common_positional(char* p, double a) {
    Decimal d;
    if (few_decimals(a, d)) return put_positional(p, d);
    return std::to_chars(p, p + 24, a, std::chars_format::fixed).ptr;
}

// Appends the text that `put` writes in at most `size` bytes.
template <class Put>
void append(std::string& out, std::size_t size, Put put) {
    const std::size_t old = out.size();
    out.resize_and_overwrite(old + size, [&](char* base, std::size_t) { return static_cast<std::size_t>(put(base + old) - base); });
}

// The positional text of a finite, non-zero magnitude that is not a whole number below
// kIntegerBound, appended.
void push_positional(std::string& out, double a) {
    if (in_common_range(a)) {
        char buf[24];
        out.append(buf, put_common_positional(buf, a));
        return;
    }
    const Decimal d = from_scientific(a);
    append(out, positional_size(d), [&](char* p) { return put_positional(p, d); });
}

}  // namespace

Decimal shortest(double magnitude) {
    if (whole_below_bound(magnitude)) return without_trailing_zeros(Decimal{static_cast<std::uint64_t>(magnitude), 0});
    Decimal d;
    if (in_common_range(magnitude) && few_decimals(magnitude, d)) return d;
    return from_scientific(magnitude);
}

char* put_workbook(char* p, double value) {
    const double a = std::fabs(value);
    if (a < kIntegerBound) {
        if (a == std::trunc(a)) return put_int(p, static_cast<std::int64_t>(value));
        if (a >= kCommonLow) {
            if (value < 0) *p++ = '-';
            return put_common_positional(p, a);
        }
    } else if (!std::isfinite(a)) {
        *p = '0';
        return p + 1;
    }
    const Decimal d = from_scientific(a);
    if (positional_size(d) + (value < 0 ? 1 : 0) > kWorkbookRoom) return nullptr;
    if (value < 0) *p++ = '-';
    return put_positional(p, d);
}

void push_workbook(std::string& out, double value) {
    char buf[kWorkbookRoom];
    if (char* end = put_workbook(buf, value)) {
        out.append(buf, end);
        return;
    }
    // Very large or very small magnitudes, written at their full length.
    if (value < 0) out += '-';
    push_positional(out, std::fabs(value));
}

void push_plain(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::isinf(value)) {
        out += value < 0 ? "-inf" : "inf";
        return;
    }
    if (std::signbit(value)) out += '-';
    const double a = std::fabs(value);
    if (whole_below_bound(a)) {
        push_uint(out, static_cast<std::uint64_t>(a));
        return;
    }
    push_positional(out, a);
}

void push_json(std::string& out, double value) {
    if (std::isnan(value)) {
        out += "NaN";
        return;
    }
    if (std::signbit(value)) out += '-';
    const double a = std::fabs(value);
    if (std::isinf(a)) {
        out += "inf";
        return;
    }
    if (a == 0) {
        out += "0.0";
        return;
    }
    const Decimal d = shortest(a);
    char digits[20];
    const auto n = static_cast<std::size_t>(put_uint(digits, d.significand) - digits);
    const int first = d.exponent + static_cast<int>(n) - 1;  // the power of ten of the first digit
    char buf[32];  // at most "1.2345678901234567e-308" or "0.000012345678901234567"
    char* p = buf;
    if (first >= -5 && first <= 15) {
        p = put_positional(p, d);
        if (d.exponent >= 0) {
            *p++ = '.';
            *p++ = '0';
        }
    } else {
        *p++ = digits[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, digits + 1, n - 1);
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = first < 0 ? '-' : '+';
        p = put_uint(p, static_cast<std::uint64_t>(first < 0 ? -first : first));
    }
    out.append(buf, p);
}

void push_font_size(std::string& out, double value) {
    if (std::isfinite(value) && value == std::trunc(value)) {
        std::int64_t whole;
        if (value >= 9223372036854775807.0) {
            whole = std::numeric_limits<std::int64_t>::max();
        } else if (value <= -9223372036854775808.0) {
            whole = std::numeric_limits<std::int64_t>::min();
        } else {
            whole = static_cast<std::int64_t>(value);
        }
        push_int(out, whole);
        return;
    }
    // Non-finite sizes cannot come out of the decoders; they are written as 0.
    push_workbook(out, value);
}

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Exponents are read up to this magnitude and held there beyond it: far more than any text has
// digits, so that a held exponent still tells which way a number leaves the doubles.
constexpr std::int64_t kExponentHeld = 100000000000000000;  // 10^17

}  // namespace

bool read_decimal(std::string_view text, double& out) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const bool negative = p != end && *p == '-';
    if (p != end && (*p == '+' || *p == '-')) ++p;
    const char* const body = p;
    // The digits from the first non-zero one on: their count, and their value while it fits.
    std::uint64_t significand = 0;
    std::size_t significant = 0;
    std::size_t digits = 0;
    std::size_t fraction_digits = 0;
    auto digit = [&](char c) {
        ++digits;
        if (significant == 0 && c == '0') return;
        if (++significant <= 19) significand = significand * 10 + static_cast<std::uint64_t>(c - '0');
    };
    for (; p != end && is_digit(*p); ++p) digit(*p);
    if (p != end && *p == '.') {
        const std::size_t before = digits;
        for (++p; p != end && is_digit(*p); ++p) digit(*p);
        fraction_digits = digits - before;
    }
    if (digits == 0) return false;
    std::int64_t exponent = 0;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool exponent_negative = false;
        if (p != end && (*p == '+' || *p == '-')) exponent_negative = *p++ == '-';
        if (p == end || !is_digit(*p)) return false;
        for (; p != end && is_digit(*p); ++p) {
            if (exponent < kExponentHeld) exponent = exponent * 10 + (*p - '0');
        }
        if (exponent_negative) exponent = -exponent;
    }
    if (p != end) return false;
    // value = digits x 10^power, digits being the whole run of digits as one integer.
    const std::int64_t power = exponent - static_cast<std::int64_t>(fraction_digits);
    double magnitude = 0.0;  // all its digits zero
    if (significant != 0 && (significant > 19 || !exact_decimal(significand, power, magnitude))) {
        const auto r = std::from_chars(body, end, magnitude, std::chars_format::general);
        if (r.ec == std::errc::result_out_of_range) {
            // Beyond the doubles one way or the other: the power of ten of the first
            // significant digit tells which.
            const std::int64_t first = static_cast<std::int64_t>(significant) - 1 + power;
            magnitude = first > 0 ? std::numeric_limits<double>::infinity() : 0.0;
        }
    }
    out = negative ? -magnitude : magnitude;
    return true;
}

}  // namespace brelvo_core::number_text
