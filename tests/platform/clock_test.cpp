/*
 * Checks wall time, monotonic time and local formatting with a manual clock in place of the
 * system's. While a ScopedManualClock lives, the static Clock calls answer from it, and its end
 * brings the system clock back.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/platform/clock.h"

namespace kz {
namespace {

using namespace std::chrono;

Clock::WallTime Utc(int y, int mo, int d, int h, int mi, int s) {
    return DateTime::FromUtc(LocalDateTime{y, mo, d, h, mi, s, 0});
}

TEST(Clock, ManualClockDrivesWallAndMonotonicTime) {
    ScopedManualClock clock(Utc(2024, 3, 1, 10, 0, 0), hours(1));
    const auto wall0 = Clock::Now();
    // Only differences from this reading are compared, as a monotonic clock has no meaningful
    // starting point.
    const auto mono0 = Clock::Monotonic();
    EXPECT_EQ(wall0, Utc(2024, 3, 1, 10, 0, 0));
    clock->Advance(minutes(90));
    EXPECT_EQ(Clock::Now() - wall0, minutes(90));
    EXPECT_EQ(Clock::Monotonic() - mono0, minutes(90));
    // The user moving the date back does not move the monotonic clock.
    clock->SetNow(Utc(2020, 1, 1, 0, 0, 0));
    EXPECT_EQ(Clock::Now(), Utc(2020, 1, 1, 0, 0, 0));
    EXPECT_EQ(Clock::Monotonic() - mono0, minutes(90));
}

TEST(Clock, LocalTimeUsesTheZoneOffset) {
    // One hour ahead of UTC, 23:30:05 on 31 December falls in the next year, so the carry has to
    // reach day, month and year.
    ScopedManualClock clock(Utc(2023, 12, 31, 23, 30, 5), hours(1));
    const LocalDateTime local = Clock::ToLocal(Clock::Now());
    EXPECT_EQ(local, (LocalDateTime{2024, 1, 1, 0, 30, 5, 0}));
    EXPECT_EQ(Clock::LogStamp(), "2024-01-01 00:30:05");
    EXPECT_EQ(Clock::FormatLocal(Clock::Now(), "yyyyMMdd-HHmm"), "20240101-0030");
    EXPECT_EQ(Clock::FromLocal(local), Clock::Now());
    // Changes only the local view. The instant stays, and 23:30:05 less five hours is 18:30:05 on
    // the old date.
    clock->SetUtcOffset(-hours(5));
    EXPECT_EQ(Clock::LogStamp(), "2023-12-31 18:30:05");
    EXPECT_EQ(Clock::UtcOffset(), -hours(5));
}

TEST(Clock, UnixSecondsKeepMilliseconds) {
    // A double of this size moves in steps of about 0.24 microseconds, so .123 is not exact but is
    // still clear to the millisecond.
    const auto t = Clock::FromUnixSeconds(1700000000.123);
    EXPECT_DOUBLE_EQ(Clock::UnixSeconds(t), 1700000000.123);
    EXPECT_EQ(DateTime::ToUtc(t), (LocalDateTime{2023, 11, 14, 22, 13, 20, 123}));
}

TEST(Clock, SystemClockIsBackWhenTheOverrideGoes) {
    { ScopedManualClock clock(Utc(2001, 1, 1, 0, 0, 0)); }
    // An override left in place would still answer with 2001.
    EXPECT_GT(Clock::Now(), Utc(2024, 1, 1, 0, 0, 0));
    const auto a = Clock::Monotonic();
    const auto b = Clock::Monotonic();
    // Two readings this close together may be equal, so only going backwards fails.
    EXPECT_LE(a, b);
    // Every zone on Earth is within 14 hours of UTC.
    EXPECT_LE(abs(Clock::UtcOffset().count()), 14 * 3600);
}

}  // namespace
}  // namespace kz
