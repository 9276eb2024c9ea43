// Serial dates: the day numbers spreadsheets store for dates, both ways, in the proleptic
// Gregorian calendar. The writer turns dates into serials of the 1900 date system; the reader
// turns serials of either system back into dates.
//
// The 1900 system counts from 1900-01-01 (serial 1) and, as spreadsheet programs do, counts a
// 29 February 1900 that never was (serial 60): serials 1 to 59 are 1900-01-01 to 1900-02-28,
// and from 61 (1900-03-01) on a serial is its number of days after 1899-12-30. date_of shows
// serial 0 and below as the days back from 1899-12-30; serial_1900 gives a date before
// 1900-01-01 no serial. The 1904 system counts from 1904-01-01 (serial 0) without exception.
#pragma once

#include <cstdint>
#include <optional>

namespace brelvo_core::serial_dates {

struct CivilDate {
    std::int64_t year = 0;
    unsigned month = 1;  // 1 to 12
    unsigned day = 1;    // 1 to 31
};

enum class DateSystem : std::uint8_t { From1900, From1904 };

// The number of days of a month (1 to 12) of a year.
unsigned days_in_month(std::int64_t year, unsigned month);

// The serial of a date in the 1900 system (month 1 to 12, day 1 to 31; a day past its
// month's end counts on into the next month), as the nearest double: exact for any year of up
// to twelve digits. None for a date before 1900-01-01.
std::optional<double> serial_1900(std::int64_t year, unsigned month, unsigned day);

// The date a serial day shows (the day of a serial is its floor), for a day within
// +-2^62 of the system's start.
CivilDate date_of(std::int64_t serial_day, DateSystem system);

}  // namespace brelvo_core::serial_dates
