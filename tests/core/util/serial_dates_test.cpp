/*
 * Checks the conversion between spreadsheet serial numbers and calendar dates in both directions.
 * Two tables pin exact values, a sweep sends millions of serials to dates and back, and the last
 * test fixes the month lengths that the sweep leans on. The directions are not symmetrical:
 * date_of is asked for dates far before 1900, while serial_1900 must give nothing before
 * 1900-01-01.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

#include "brelvo_core/util/serial_dates.hpp"

namespace sd = brelvo_core::serial_dates;

namespace {

std::tuple<std::int64_t, unsigned, unsigned> ymd(const sd::CivilDate& d) { return {d.year, d.month, d.day}; }

}  // namespace

TEST(SerialDates, DatesOfSerials) {
    struct Case {
        std::int64_t serial;
        sd::DateSystem system;
        std::int64_t year;
        unsigned month, day;
    };
    const auto s1900 = sd::DateSystem::From1900, s1904 = sd::DateSystem::From1904;
    // In the 1900 rows serials 0 and 1 lie two days apart, 1899-12-30 and 1900-01-01, so
    // 1899-12-31 has no serial. The extra day at 60 takes up that gap: from 61 on a serial again
    // counts days from 1899-12-30.
    const std::vector<Case> cases = {
        {45292, s1900, 2024, 1, 1},
        {0, s1900, 1899, 12, 30},
        {1, s1900, 1900, 1, 1},
        {59, s1900, 1900, 2, 28},
        {60, s1900, 1900, 2, 29},  // the day that never was, as spreadsheet programs show it
        {61, s1900, 1900, 3, 1},
        {-1, s1900, 1899, 12, 29},
        {-693594, s1900, 0, 12, 31},
        {-693959, s1900, 0, 1, 1},
        {-700000, s1900, -17, 6, 18},
        {2958465, s1900, 9999, 12, 31},
        {0, s1904, 1904, 1, 1},
        {1, s1904, 1904, 1, 2},
        {-1, s1904, 1903, 12, 31},
        {-1402, s1904, 1900, 2, 28},  // no leap day in the 1904 system
        {-1401, s1904, 1900, 3, 1},
        {43830, s1904, 2024, 1, 1},
        {std::int64_t{1} << 53, s1900, 24660873954797, 1, 8},
        {-(std::int64_t{1} << 53), s1900, -24660873950998, 12, 21},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ymd(sd::date_of(c.serial, c.system)), std::make_tuple(c.year, c.month, c.day)) << c.serial;
    }
}

TEST(SerialDates, SerialsOfDates) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        // Empty where no serial is expected, which is not the same as a serial of 0.
        std::optional<double> serial;
    };
    const std::vector<Case> cases = {
        {1900, 1, 1, 1},
        {1900, 1, 31, 31},
        {1900, 2, 28, 59},
        {1900, 3, 1, 61},
        {1970, 1, 1, 25569},
        {2024, 1, 15, 45306},
        {2024, 2, 29, 45351},
        {2000, 2, 29, 36585},
        {9999, 12, 31, 2958465},
        {20240, 1, 15, 6698563},
        {2024, 2, 30, 45352},  // past the month's end, into the next month
        {1899, 12, 31, std::nullopt},  // before the 1900 date system
        {1899, 12, 30, std::nullopt},
        {1, 1, 1, std::nullopt},
        {0, 1, 1, std::nullopt},
        {-5, 3, 1, std::nullopt},
        {-1000000000000, 3, 1, std::nullopt},
        {999999999999, 12, 31, 365242499306040.0},
        {1000000000000, 1, 1, 365242499306041.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sd::serial_1900(c.year, c.month, c.day), c.serial) << c.year << "-" << c.month << "-" << c.day;
    }
    // The farthest years are counted beyond 64 bits.
    const auto far = sd::serial_1900(INT64_MAX, 12, 31);
    ASSERT_TRUE(far.has_value());
    // Doubles of this size lie 524288 apart, so the exact comparison pins the nearest one and
    // cannot tell single days apart.
    EXPECT_EQ(*far, 3368767461170929991680.0);
}

TEST(SerialDates, BothWaysAgree) {
    // From 1900-01-01 on every date is the date of its serial; 60 alone has no date to come
    // from. From 1900-03-01 on the two systems differ by 1462 days.
    for (std::int64_t serial = 1; serial < 3000000; ++serial) {
        // date_of gives 1900-02-29 here, and day 29 would fail the check against that month's 28
        // days.
        if (serial == 60) continue;
        const sd::CivilDate d = sd::date_of(serial, sd::DateSystem::From1900);
        ASSERT_EQ(sd::serial_1900(d.year, d.month, d.day), static_cast<double>(serial)) << serial;
        ASSERT_LE(d.day, sd::days_in_month(d.year, d.month)) << serial;
        // From 1 to 59 the systems are only 1461 days apart: 1900-02-28 is 59 in one and -1402 in
        // the other. At 61 the other serial is -1401, and both give 1900-03-01.
        if (serial > 60) ASSERT_EQ(ymd(sd::date_of(serial - 1462, sd::DateSystem::From1904)), ymd(d)) << serial;
    }
    for (std::int64_t serial = -1000000; serial <= 0; ++serial) {
        const sd::CivilDate d = sd::date_of(serial, sd::DateSystem::From1900);
        ASSERT_EQ(sd::serial_1900(d.year, d.month, d.day), std::nullopt) << serial;
    }
}

TEST(SerialDates, DaysInMonth) {
    // A year divisible by 100 is a leap year only if 400 divides it too: 2000 and 0 are, 1900 and
    // 2100 are not.
    const std::vector<std::tuple<std::int64_t, unsigned, unsigned>> cases = {
        {2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29}, {2100, 2, 28}, {0, 2, 29},
        {2024, 1, 31}, {2024, 4, 30}, {2024, 6, 30}, {2024, 9, 30}, {2024, 11, 30}, {2024, 12, 31},
    };
    for (const auto& [year, month, days] : cases) EXPECT_EQ(sd::days_in_month(year, month), days) << year << "-" << month;
}
