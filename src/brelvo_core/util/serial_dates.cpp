#include "brelvo_core/util/serial_dates.hpp"

namespace brelvo_core::serial_dates {

namespace {

// Days are counted here in one plain count, day 0 being 1899-12-30, so that the 1900 system's
// serials from 61 on are their day in it.
//
// 1899-12-30 as days from 0000-03-01: the calendar is reckoned in eras of 400 years, each
// year starting in March so that the leap day ends it.
constexpr std::int64_t kDay0 = 693899;

// 1900-01-01, the first day of the 1900 system (serial 1), in the plain count.
constexpr std::int64_t kFirst1900 = 2;
// The serial of the 29 February 1900 that the 1900 system counts; the days before it are one
// lower in that system than in the plain count.
constexpr std::int64_t kLeapDay1900 = 60;
// 1904-01-01, the 1904 system's serial 0, in the plain count.
constexpr std::int64_t kFirst1904 = 1462;

// Years of up to twelve digits keep every step of the day count within 64 bits.
constexpr std::int64_t kNarrowYears = 1000000000000;

// The plain count of a date: month 1 to 12, day from 1.
template <class Int>
Int plain_day(Int year, Int month, Int day) {
    const Int y = month <= 2 ? year - 1 : year;
    const Int era = (y >= 0 ? y : y - 399) / 400;
    const Int yoe = y - 400 * era;  // 0 to 399
    const Int mp = month <= 2 ? month + 9 : month - 3;  // months from March
    return 146097 * era + 365 * yoe + yoe / 4 - yoe / 100 + (153 * mp + 2) / 5 + day - 1 - kDay0;
}

// The date of a day of the plain count.
CivilDate civil_of(std::int64_t plain) {
    const std::int64_t z = plain + kDay0;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::uint64_t doe = static_cast<std::uint64_t>(z - era * 146097);  // 0 to 146096
    const std::uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // from March 1
    const std::uint64_t mp = (5 * doy + 2) / 153;
    CivilDate date;
    date.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    date.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    date.year = static_cast<std::int64_t>(yoe) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

bool leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

}  // namespace

unsigned days_in_month(std::int64_t year, unsigned month) {
    static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : kDays[month - 1];
}

std::optional<double> serial_1900(std::int64_t year, unsigned month, unsigned day) {
    if (year <= -kNarrowYears) return std::nullopt;
    if (year >= kNarrowYears) {
        // Counted in 128 bits; such a serial is only a double anyway.
        return static_cast<double>(plain_day<__int128>(year, month, day));
    }
    std::int64_t serial = plain_day<std::int64_t>(year, month, day);
    if (serial < kFirst1900) return std::nullopt;
    if (serial <= kLeapDay1900) serial -= 1;
    return static_cast<double>(serial);
}

CivilDate date_of(std::int64_t serial_day, DateSystem system) {
    if (system == DateSystem::From1904) return civil_of(kFirst1904 + serial_day);
    if (serial_day == kLeapDay1900) return CivilDate{1900, 2, 29};  // shown as spreadsheet programs show it
    if (serial_day >= 1 && serial_day < kLeapDay1900) return civil_of(serial_day + 1);
    return civil_of(serial_day);
}

}  // namespace brelvo_core::serial_dates
