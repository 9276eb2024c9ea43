/*
 * Checks the conversion of date and date-time text into spreadsheet serial numbers, where whole
 * days form the integer part and the time of day the fraction. One table pairs each text with its
 * expected serial, or with an empty optional when the text must be rejected, and a single loop
 * runs it. Extreme years and times follow separately, since they test floating-point behaviour
 * rather than parsing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "brelvo_core/write/dates.hpp"

namespace ws = brelvo_core::worksheet;

TEST(DateSerial, TextsAndNonDates) {
    struct Case {
        std::string text;
        std::optional<double> serial;
    };
    // A time adds hours / 24 + minutes / 1440 + seconds / 86400 to the day, and hours may pass 24:
    // 2024-01-15T36:00 gives 45306 + 1.5 = 45307.5. Serials jump from 59 to 61 after 28 February
    // 1900 because the 1900 date system counts a 29 February that never existed, yet that date is
    // rejected as text.
    std::vector<Case> cases = {
        {"1900-01-01", 1},  // the 1900 date system
        {"1900-01-01T06:00", 1.25},
        {"1900-01-31", 31},
        {"1900-02-28", 59},
        {"1900-03-01", 61},
        {"1970-01-01", 25569},
        {"2024-01-15", 45306},
        {"2024-1-5", 45296},
        {"+2024-01-15", 45306},
        {"2024-01-15T12:00", 45306.5},
        {"2024-01-15T06:00:00", 45306.25},
        {"2024-01-15T00:00:30.5", 45306 + 30.5 / 86400},
        {"2024-01-15T36:00", 45307.5},
        {"2024-01-15T.5:0", 45306 + 1800.0 / 86400},
        {"2024-01-15T1e1:0", 45306 + 36000.0 / 86400},
        {"2024-02-29", 45351},
        {"2000-02-29", 36585},
        {"9999-12-31", 2958465},
        // ten bytes, but not all digits where "YYYY-MM-DD" has them
        {"2024-+1-15", 45306},
        {"2024-01-+5", 45296},
        {"2024-1-015", 45306},
        {"20240-1-15", 6698563},
        // not dates
        {"1899-12-31", std::nullopt},  // before the 1900 date system: kept as text
        {"1899-12-30", std::nullopt},
        {"0001-01-01", std::nullopt},
        {"0000-01-01", std::nullopt},
        {"2024-0a-15", std::nullopt},
        {"-024-01-15", std::nullopt},
        {"2024-01-1 ", std::nullopt},
        {"2024-02-30", std::nullopt},
        {"2024-02-31", std::nullopt},
        {"2023-02-29", std::nullopt},
        {"1900-02-29", std::nullopt},
        {"2024-04-31", std::nullopt},
        {"2024/01/15", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"2024-01-00", std::nullopt},
        {"2024-01-32", std::nullopt},
        {"2024-01-15T", std::nullopt},
        {"2024-01-15T10", std::nullopt},
        {"2024-01-15t10:00", std::nullopt},
        {"2024-01-15T10:00:00:00", std::nullopt},
        {"2024-01-15T10: 00", std::nullopt},
        {"2024-01-15Tnan:00", std::nullopt},
        {"2024-01-15T10:inf", std::nullopt},
        {"2024-01-15T10:00:Infinity", std::nullopt},
        {"2024-01-15T1e400:00", std::nullopt},
        {"2024-01-15T..5:00", std::nullopt},
        {"2024-01-15T1e:00", std::nullopt},
        {"2024-01", std::nullopt},
        {"2024-01-15-1", std::nullopt},
        {"", std::nullopt},
        {"-2024-01-15", std::nullopt},
        {"2024--01-15", std::nullopt},
        {"99999999999999999999-01-01", std::nullopt},
        {"today", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = ws::date_serial(c.text);
        // Presence is compared first and fatally, so both dereferences below are valid.
        ASSERT_EQ(got.has_value(), c.serial.has_value()) << c.text;
        if (got) {
            EXPECT_DOUBLE_EQ(*got, *c.serial) << c.text;
        }
    }
    // Huge years stay within range of the arithmetic.
    auto far = ws::date_serial("9223372036854775807-12-31");
    ASSERT_TRUE(far.has_value());
    EXPECT_TRUE(std::isfinite(*far));
    // About 9.22e18 years of 365.2425 days make roughly 3.37e21 days, a count that no 64-bit
    // integer could hold.
    EXPECT_GT(*far, 3e21);
    // A tiny time underflows to zero and is still a time.
    EXPECT_EQ(ws::date_serial("2024-01-15T1e-400:0"), 45306.0);
}
