#include "brelvo_core/write/dates.hpp"

#include <cmath>
#include <cstdint>

#include "brelvo_core/util/number_text.hpp"
#include "brelvo_core/util/serial_dates.hpp"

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
    const std::int64_t year = ymd[0], month = ymd[1], day = ymd[2];
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const auto m = static_cast<unsigned>(month), d = static_cast<unsigned>(day);
    // A day its month does not have (2024-02-31) names no date; neither does a day before the
    // 1900 date system's first.
    if (d > serial_dates::days_in_month(year, m)) return std::nullopt;
    const std::optional<double> days = serial_dates::serial_1900(year, m, d);
    if (!days || !has_time) return days;
    return date_time_part(*days, time);
}

}  // namespace brelvo_core::worksheet
