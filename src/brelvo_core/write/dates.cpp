#include "brelvo_core/write/dates.hpp"

#include <cmath>
#include <cstdint>

#include "brelvo_core/util/number_text.hpp"

namespace brelvo_core::worksheet {

namespace {

// An optional sign and one or more ASCII digits, within the signed 64-bit range.
bool parse_i64(std::string_view s, std::int64_t& out) {
    if (s.empty()) return false;
    std::size_t i = 0;
    bool neg = false;
    if (s[0] == '+' || s[0] == '-') {
        neg = s[0] == '-';
        i = 1;
    }
    if (i == s.size()) return false;
    // Magnitude up to 2^63 (the negative bound).
    unsigned __int128 mag = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c < '0' || c > '9') return false;
        mag = mag * 10 + unsigned(c - '0');
        if (mag > (unsigned __int128)1 << 63) return false;
    }
    if (!neg && mag > (unsigned __int128)INT64_MAX) return false;
    out = neg ? static_cast<std::int64_t>(-static_cast<__int128>(mag)) : static_cast<std::int64_t>(mag);
    return true;
}

// A number of hours, minutes or seconds: a decimal; the words inf, infinity and nan are none,
// and neither is a number beyond the doubles, since a time must be finite. One nearer to zero
// than any double is a zero.
bool parse_time_piece(std::string_view s, double& out) { return number_text::read_decimal(s, out) && std::isfinite(out); }

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t days_in_month(std::int64_t y, std::int64_t m) {
    static constexpr std::int8_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : kDays[m - 1];
}

// The serial of a day count plus a time "h:m" or "h:m:s", or nothing when the time is malformed
// or not finite.
std::optional<double> date_time_part(double days, std::string_view time) {
    double hms[3] = {0, 0, 0};
    std::size_t k = 0;
    std::size_t s = 0;
    while (true) {
        std::size_t colon = time.find(':', s);
        std::string_view piece = time.substr(s, colon == std::string_view::npos ? std::string_view::npos : colon - s);
        if (k == 3 || !parse_time_piece(piece, hms[k])) return std::nullopt;
        ++k;
        if (colon == std::string_view::npos) break;
        s = colon + 1;
    }
    if (k < 2) return std::nullopt;
    double serial = days + (hms[2] + (hms[0] * 3600 + hms[1] * 60)) / 86400;
    if (!std::isfinite(serial)) return std::nullopt;
    return serial;
}

// The common form "YYYY-MM-DD", all digits where they stand: its three numbers, as the
// general reading below would give them. Any other text is left to that reading.
bool fixed_width_date(std::string_view date, std::int64_t (&ymd)[3]) {
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    std::int64_t v[8];
    constexpr int kDigits[8] = {0, 1, 2, 3, 5, 6, 8, 9};
    for (int i = 0; i < 8; ++i) {
        const char c = date[static_cast<std::size_t>(kDigits[i])];
        if (c < '0' || c > '9') return false;
        v[i] = c - '0';
    }
    ymd[0] = ((v[0] * 10 + v[1]) * 10 + v[2]) * 10 + v[3];
    ymd[1] = v[4] * 10 + v[5];
    ymd[2] = v[6] * 10 + v[7];
    return true;
}

}  // namespace

std::optional<double> date_serial(std::string_view text) {
    std::string_view date = text;
    std::string_view time;
    bool has_time = false;
    if (auto t = text.find('T'); t != std::string_view::npos) {
        date = text.substr(0, t);
        time = text.substr(t + 1);
        has_time = true;
    }
    std::int64_t ymd[3];
    if (!fixed_width_date(date, ymd)) {
        std::size_t n = 0;
        std::size_t start = 0;
        while (true) {
            std::size_t dash = date.find('-', start);
            std::string_view piece =
                date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
            if (n == 3 || !parse_i64(piece, ymd[n])) return std::nullopt;
            ++n;
            if (dash == std::string_view::npos) break;
            start = dash + 1;
        }
        if (n != 3) return std::nullopt;
    }
    std::int64_t year = ymd[0], month = ymd[1], day = ymd[2];
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    // A day its month does not have (2024-02-31) names no date.
    if (day > days_in_month(year, month)) return std::nullopt;

    // Days since 1899-12-30 in the proleptic Gregorian calendar; in 128 bits for years so
    // large that 64 bits could overflow.
    std::int64_t days = 0;
    if (year > -1000000000000LL && year < 1000000000000LL) {
        std::int64_t y = month <= 2 ? year - 1 : year;
        std::int64_t era = (y >= 0 ? y : y - 399) / 400;
        std::int64_t yoe = y - 400 * era;
        std::int64_t mp = month <= 2 ? month + 9 : month - 3;
        days = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5 + day - 693900;
    } else {
        __int128 y = month <= 2 ? __int128(year) - 1 : __int128(year);
        __int128 era = (y >= 0 ? y : y - 399) / 400;
        __int128 yoe = y - 400 * era;
        __int128 mp = month <= 2 ? month + 9 : month - 3;
        __int128 big = 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5 + day - 693900;
        // Such a serial is only a double anyway.
        double serial = static_cast<double>(big);
        return has_time ? date_time_part(serial, time) : std::optional<double>(serial);
    }
    // The 1900 date system starts at 1900-01-01 (serial 1) and counts a 29 February 1900 that
    // never was (serial 60), so days up to 1900-02-28 are one lower than the plain count.
    // Earlier days have no serial there; they stay text like any other non-date.
    if (days < 2) return std::nullopt;
    if (days <= 60) days -= 1;

    double serial = static_cast<double>(days);
    if (!has_time) return serial;
    return date_time_part(serial, time);
}

}  // namespace brelvo_core::worksheet
