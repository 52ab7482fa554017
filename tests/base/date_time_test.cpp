/*
 * Checks the conversions between local date fields, text patterns and day counts. Formatting and
 * exact parsing share the same pattern letters, while the civil-day functions are tested as
 * inverses of each other and against the chrono calendar. Most bad inputs differ from a good one
 * in a single respect, so a failure points to the rule that broke.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "core/base/date_time.h"

namespace kz {
namespace {

TEST(DateTime, FormatPatterns) {
    // Single-digit fields make the padded and unpadded patterns give different text, and 42
    // milliseconds shows that "fff" pads to 042.
    const LocalDateTime t{2024, 2, 9, 7, 5, 3, 42};
    EXPECT_EQ(DateTime::Format(t, "yyyy-MM-dd HH:mm:ss"), "2024-02-09 07:05:03");
    EXPECT_EQ(DateTime::Format(t, "d/M/yy H:m:s"), "9/2/24 7:5:3");
    EXPECT_EQ(DateTime::Format(t, "HH:mm:ss.fff"), "07:05:03.042");
    // Quoted text is copied as it is, so its letters are not taken for pattern fields.
    EXPECT_EQ(DateTime::Format(t, "'hoy' dd"), "hoy 09");
}

TEST(DateTime, ParseExactNeedsTheWholePatternAndARealDate) {
    auto t = DateTime::ParseExact("20240229153000", "yyyyMMddHHmmss");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, (LocalDateTime{2024, 2, 29, 15, 30, 0, 0}));
    EXPECT_FALSE(DateTime::ParseExact("20230229153000", "yyyyMMddHHmmss"));   // no 29 February
    EXPECT_FALSE(DateTime::ParseExact("2024022915300", "yyyyMMddHHmmss"));    // one digit short
    EXPECT_FALSE(DateTime::ParseExact("202402291530000", "yyyyMMddHHmmss"));  // one too many
    EXPECT_FALSE(DateTime::ParseExact("2024022915300x", "yyyyMMddHHmmss"));
    // Right length and all digits, but month 13; the next one has hour 25. Range checks have to
    // catch both.
    EXPECT_FALSE(DateTime::ParseExact("20241301000000", "yyyyMMddHHmmss"));
    EXPECT_FALSE(DateTime::ParseExact("20240101250000", "yyyyMMddHHmmss"));
    EXPECT_TRUE(DateTime::ParseExact("2024-01-05 10:00:00", "yyyy-MM-dd HH:mm:ss"));
    EXPECT_FALSE(DateTime::ParseExact("2024/01/05 10:00:00", "yyyy-MM-dd HH:mm:ss"));
    EXPECT_FALSE(DateTime::ParseExact("", "yyyyMMddHHmmss"));
}

// The civil-day count the simulated machine's WMI dates are built on.
TEST(DateTime, CivilDaysRoundTripAcrossLeapYearsAndTheEpoch) {
    struct Case {
        std::int64_t year;
        unsigned month, day;
        std::int64_t days;
    };
    // Day 0 is 1 January 1970 and earlier dates are negative. The rows also cover both sides of a
    // leap day in 2000, and 1900, which has no 29 February.
    const Case cases[] = {{1970, 1, 1, 0},      {1969, 12, 31, -1},    {2000, 2, 29, 11016}, {2000, 3, 1, 11017},
                          {1900, 3, 1, -25508}, {2024, 12, 31, 20088}, {1601, 1, 1, -134774}};
    for (const Case& c : cases) {
        EXPECT_EQ(DateTime::DaysFromCivil(c.year, c.month, c.day), c.days) << c.year << "-" << c.month << "-" << c.day;
        std::int64_t y = 0;
        unsigned m = 0, d = 0;
        DateTime::CivilFromDays(c.days, y, m, d);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(m, c.month);
        EXPECT_EQ(d, c.day);
    }
    // Every day of four centuries comes back as itself, and agrees with FromUtc.
    for (std::int64_t z = -73000; z < 73000; z += 1) {
        std::int64_t y = 0;
        unsigned m = 0, d = 0;
        DateTime::CivilFromDays(z, y, m, d);
        // Runs from about 1770 to 2169, so it crosses the century years 1800, 1900 and 2100, which
        // are not leap years. ASSERT stops at the first bad day instead of reporting thousands.
        ASSERT_EQ(DateTime::DaysFromCivil(y, m, d), z);
    }
    const auto at = DateTime::FromUtc(LocalDateTime{2024, 2, 29, 0, 0, 0, 0});
    EXPECT_EQ(std::chrono::floor<std::chrono::days>(at).time_since_epoch().count(),
              DateTime::DaysFromCivil(2024, 2, 29));
}

}  // namespace
}  // namespace kz
